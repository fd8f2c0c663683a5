#include "desktop/qt_message_presenter.h"

#include <QApplication>
#include <QGridLayout>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QSpacerItem>
#include <QTimer>

#include <algorithm>

#include "desktop/design_metrics.h"

namespace nestwick {
namespace {

// How wide a box's text runs before it wraps, reckoned short of QMessageBox's own limit so
// that the rows are not undercounted.
constexpr int text_width = 380;

// How many rows the text takes in a box: each line, wrapped where it runs past the width.
int rows_of(const QStringList& lines, const QFontMetrics& metrics, int width)
{
    int rows = 0;
    for (const QString& line : lines)
        rows += std::max(1, (metrics.horizontalAdvance(line) + width - 1) / width);
    return rows;
}

// The text a box can show whole on its screen, beside its caption, icon, buttons and the
// details button; what does not fit goes into the details, the whole text first.
void fit_on_screen(QMessageBox& box, QString& text, QString& details)
{
    const QScreen* screen = screen_of(box.parentWidget());
    if (!screen)
        return;
    const design_metrics m(&box, 96);
    const QFontMetrics metrics(box.font());
    const int width = std::min(text_width, screen->availableGeometry().width() / 2);
    const int room = std::max(3, (screen->availableGeometry().height() - m.px(260)) / metrics.lineSpacing());
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (rows_of(lines, metrics, width) <= room)
        return;
    details = details.isEmpty() ? text : text + QStringLiteral("\n\n") + details;
    QStringList shown;
    for (const QString& line : lines) {
        shown.push_back(line);
        if (rows_of(shown, metrics, width) > room - 1) {
            shown.pop_back();
            break;
        }
    }
    shown.push_back(QStringLiteral("\u2026"));
    text = shown.join(QLatin1Char('\n'));
}

} // namespace

int qt_message_presenter::show(const std::string& caption, const std::string& text, mb_flags flags)
{
    return show_with_details(caption, text, {}, flags);
}

int qt_message_presenter::show_with_details(const std::string& caption, const std::string& text,
                                            const std::string& details, mb_flags flags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption));
    QString shown = QString::fromStdString(text);
    QString listed = QString::fromStdString(details);
    fit_on_screen(box, shown, listed);
    box.setText(shown);
    if (!listed.isEmpty())
        box.setDetailedText(listed);
    switch (flags & MB_ICONMASK) {
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    const bool question = (flags & MB_TYPEMASK) == MB_YESNO;
    if (question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // A short text ("File exists") would leave the box too narrow for its own caption.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(design_metrics(&box, 96).px(260), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    // With no window of the program on screen (at start-up, from the icon) the box stands in
    // the middle of the screen, not where the window manager happens to put it.
    if (!box.parentWidget())
        QTimer::singleShot(0, &box, [&box] { centre_on_screen(box); });
    const int answer = box.exec();
    if (!question)
        return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

} // namespace nestwick
