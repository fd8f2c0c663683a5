#pragma once

#include <string>

namespace nestwick {

// Opens a file or a folder with the desktop's own application for it, as a file manager's
// double click does. The GUI asks the desktop; tests record what would be opened.
class opener {
public:
    virtual ~opener() = default;
    // False when nothing could open it.
    virtual bool open(const std::string& path) = 0;
};

} // namespace nestwick
