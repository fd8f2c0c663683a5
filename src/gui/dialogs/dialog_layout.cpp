#include "dialogs/dialog_layout.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QMargins>
#include <QScreen>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

#include "desktop/design_metrics.h"

namespace nestwick {
namespace {

// The window manager's frame around a top-level window, as it framed shown (a window on the
// screen, or none); until a window of the program is framed, a typical title bar and border.
QMargins frame_margins(const QWidget* shown, const design_metrics& metrics)
{
    if (shown != nullptr) {
        const QRect outer = shown->frameGeometry();
        const QRect inner = shown->geometry();
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                             outer.right() - inner.right(), outer.bottom() - inner.bottom());
        if (!frame.isNull())
            return frame;
    }
    return QMargins(metrics.px(4), metrics.px(30), metrics.px(4), metrics.px(4));
}

// The top-left corner of a window of outer size (frame and all) centred on centre and then
// moved inside area; at area's corner when it is larger than area.
QPoint placed_inside(const QSize& outer, const QPoint& centre, const QRect& area)
{
    QRect place(QPoint(0, 0), outer);
    place.moveCenter(centre);
    return QPoint(std::max(area.left(), std::min(place.left(), area.right() + 1 - place.width())),
                  std::max(area.top(), std::min(place.top(), area.bottom() + 1 - place.height())));
}

} // namespace

int fit_text(QWidget& control)
{
    const QSize needed = control.sizeHint();
    const int wider = std::max(0, needed.width() - control.width());
    const int taller = std::max(0, needed.height() - control.height());
    control.setGeometry(control.x(), control.y() - taller / 2, control.width() + wider,
                        control.height() + taller);
    return wider;
}

void widen_dialog(QWidget& dialog, int extra, std::initializer_list<QWidget*> stretching,
                  std::initializer_list<QWidget*> anchored_right)
{
    if (extra <= 0)
        return;
    dialog.setFixedSize(dialog.width() + extra, dialog.height());
    for (QWidget* control : stretching)
        control->resize(control->width() + extra, control->height());
    for (QWidget* control : anchored_right)
        control->move(control->x() + extra, control->y());
}

void size_chooser(QFileDialog& chooser)
{
    const design_metrics metrics(&chooser, 96);
    const QSize design = metrics.size(780, 460);
    QSize size = design;
    if (const QScreen* screen = screen_of(&chooser)) {
        // The owner's window while it is on the screen: the window manager frames the chooser
        // as it framed that window.
        const QWidget* owner = chooser.parentWidget();
        if (owner != nullptr)
            owner = owner->window();
        if (owner != nullptr && !owner->isVisible())
            owner = nullptr;
        const QRect area = screen->availableGeometry();
        const QMargins frame = frame_margins(owner, metrics);
        size = design.boundedTo(area.size().shrunkBy(frame));
        // Centred over the owner's window, as Qt would place it, or else on the screen; then
        // moved onto the screen frame and all, which Qt's own placing leaves to chance (it
        // reckons with the frame's top and left only).
        const QPoint centre = owner != nullptr ? owner->frameGeometry().center() : area.center();
        chooser.move(placed_inside(size.grownBy(frame), centre, area));
    }
    chooser.resize(size);
    // The columns share what width there is as the design shared its own.
    if (auto* details = chooser.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        const int widths[] = {250, 80, 140, 160}; // name, size, type, date
        for (int column = 0; column < 4 && column < header->count(); ++column)
            header->resizeSection(column,
                                  metrics.px(widths[column]) * size.width() / design.width());
    }
}

} // namespace nestwick
