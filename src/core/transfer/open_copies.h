#pragma once

#include <string>
#include <vector>

namespace nestwick {

class tray_model;

// The copies in the tray folder that some program (an editor) holds open for writing now, by
// their paths: what the user is asked about before the program ends and takes the copies away.
// A copy that cannot be opened, or whose writers cannot be known, is not named.
std::vector<std::string> copies_held_open(const tray_model& tray);

} // namespace nestwick
