#pragma once

#include <string>

class QWidget;

namespace nestwick {

// Lets the user pick one existing folder, starting with none preselected. title is shown as the
// chooser's caption. path is cleared on entry and, when the user chose a folder, holds its path
// as the file system spells it. Returns false when the user cancelled.
bool BrowseFolder(const std::string& title, std::string& path, QWidget* owner = nullptr);

} // namespace nestwick
