#include "desktop/design_metrics.h"

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace nestwick {

QScreen* screen_of(const QWidget* widget)
{
    if (widget != nullptr) {
        if (QScreen* screen = widget->screen())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

design_metrics::design_metrics(const QWidget* widget, double design_dpi) : factor_(1.0)
{
    // Logical dots per inch already leave out Qt's own device-pixel scaling, so on a screen
    // that Qt scales by 2 this stays 1 and the two do not multiply.
    const QScreen* screen = screen_of(widget);
    if (screen != nullptr && design_dpi > 0 && screen->logicalDotsPerInch() > 0)
        factor_ = screen->logicalDotsPerInch() / design_dpi;
}

design_metrics::design_metrics(const QWidget* widget, double design_dpi, int design_font_pixels)
    : design_metrics(widget, design_dpi)
{
    // A font a size or two apart is what the design was drawn with; a larger one (a 15 point
    // desktop font) takes the layout with it.
    constexpr double room = 1.25;
    const double at_design = design_font_pixels * factor_;
    const int desktop = QFontInfo(QApplication::font()).pixelSize();
    if (at_design > 0 && desktop > at_design * room)
        factor_ *= desktop / at_design;
}

int design_metrics::px(int design_pixels) const
{
    return static_cast<int>(std::lround(design_pixels * factor_));
}

QRect design_metrics::rect(int left, int top, int width, int height) const
{
    // Edges are rounded, not sizes, so that neighbours that touch in the design still touch.
    const int x = px(left);
    const int y = px(top);
    return QRect(x, y, px(left + width) - x, px(top + height) - y);
}

QSize design_metrics::size(int width, int height) const
{
    return QSize(px(width), px(height));
}

QFont design_metrics::font(int design_pixel_height) const
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, px(design_pixel_height)));
    return font;
}

void centre_on_screen(QWidget& window)
{
    const QScreen* screen = screen_of(&window);
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    // Before the window is shown its frame is not known yet; the frame is the same few pixels
    // on each side, so the client size centres it to within them.
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    const int left = std::max(0, (area.width() - size.width()) / 2);
    const int top = std::max(0, (area.height() - size.height()) / 2);
    window.move(area.left() + left, area.top() + top);
}

} // namespace nestwick
