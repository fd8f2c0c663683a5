#pragma once

#include <string>
#include <vector>

namespace nestwick {

// Opens a file or a folder with the desktop's own application for it, as a file manager's
// double click does. The GUI asks the desktop; tests record what would be opened.
class opener {
public:
    virtual ~opener() = default;
    // False when nothing could open it.
    virtual bool open(const std::string& path) = 0;
    // Starts a program of the user's choice with its arguments (argv[0] the program), on its
    // own, without a shell and without waiting for it. False when it could not be started.
    virtual bool run(const std::vector<std::string>& argv) = 0;
};

} // namespace nestwick
