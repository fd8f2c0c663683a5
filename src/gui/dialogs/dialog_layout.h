#pragma once

#include <initializer_list>

class QFileDialog;
class QWidget;

namespace nestwick {

// Where the font needs more room than the design gave a hand-placed label or check box, gives
// it that room: wider to the right, taller about its middle, never smaller than drawn. Returns
// how much wider it became.
int fit_text(QWidget& control);

// Widens a fixed-size dialog by extra pixels (none when extra is not positive) the way its
// controls are anchored: those anchored left and right stretch with it, those anchored right
// keep their distance to its right edge.
void widen_dialog(QWidget& dialog, int extra, std::initializer_list<QWidget*> stretching,
                  std::initializer_list<QWidget*> anchored_right);

// Gives one of Qt's own file or folder choosers room for the size, type and date columns
// beside the names: at Qt's default size they would show only their ends. A screen with less
// room (a small one, or one that Qt scales up) gets a chooser that fits it, frame and all, and
// the chooser stands over its owner's window as far as the screen lets it.
void size_chooser(QFileDialog& chooser);

} // namespace nestwick
