#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include <initializer_list>

class QFileDialog;
class QWidget;

namespace nestwick {

// The dialogs are laid out in pixels at the resolution they were drawn for (96 or 120 dots per
// inch). This turns those pixels into pixels of the screen the dialog is shown on, so that
// controls, text and gaps keep their proportions at any resolution.
class design_metrics {
public:
    // design_dpi: the resolution the layout was drawn at; the screen is widget's (the primary
    // screen while widget has none).
    design_metrics(const QWidget* widget, double design_dpi);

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

// Where the font needs more room than the design gave a hand-placed label or check box, gives
// it that room: wider to the right, taller about its middle, never smaller than drawn. Returns
// how much wider it became.
int fit_text(QWidget& control);

// Widens a fixed-size dialog by extra pixels (none when extra is not positive) the way its
// controls are anchored: those anchored left and right stretch with it, those anchored right
// keep their distance to its right edge.
void widen_dialog(QWidget& dialog, int extra, std::initializer_list<QWidget*> stretching,
                  std::initializer_list<QWidget*> anchored_right);

// Moves a top-level widget so that it stands in the middle of its screen: integer halves of
// the free width and height, never above or left of the screen's corner.
void centre_on_screen(QWidget& window);

// Gives one of Qt's own file or folder choosers room for the size, type and date columns
// beside the names: at Qt's default size they would show only their ends. A screen with less
// room (a small one, or one that Qt scales up) gets a chooser that fits it, frame and all, and
// the chooser stands over its owner's window as far as the screen lets it.
void size_chooser(QFileDialog& chooser);

} // namespace nestwick
