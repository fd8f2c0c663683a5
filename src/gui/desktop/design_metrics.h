#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace nestwick {

// The screen widget stands on; the primary screen while it has none (or null without any).
QScreen* screen_of(const QWidget* widget);

// The program's windows are laid out in pixels at the resolution they were drawn for (96 or 120
// dots per inch). This turns those pixels into pixels of the screen the window is shown on, so
// that controls, text and gaps keep their proportions at any resolution.
class design_metrics {
public:
    // design_dpi: the resolution the layout was drawn at; the screen is widget's (the primary
    // screen while widget has none).
    design_metrics(const QWidget* widget, double design_dpi);
    // The same for a layout drawn around text design_font_pixels high: where the desktop's
    // font is well larger than that, the whole layout grows with it, so that a dialog placed
    // by hand follows the desktop's font as a laid-out one does.
    design_metrics(const QWidget* widget, double design_dpi, int design_font_pixels);

    double factor() const noexcept { return factor_; }
    int px(int design_pixels) const;
    QRect rect(int left, int top, int width, int height) const;
    QSize size(int width, int height) const;

    // The application's font at the design's pixel height: the layout's gaps were measured
    // against text of that height, so a larger desktop font would spill out of the controls.
    QFont font(int design_pixel_height) const;

private:
    double factor_;
};

// Moves a top-level widget so that it stands in the middle of its screen: integer halves of
// the free width and height, never above or left of the screen's corner.
void centre_on_screen(QWidget& window);

} // namespace nestwick
