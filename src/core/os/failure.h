#pragma once

#include <string>

#include "os/fault_seam.h"

namespace nestwick::os {

// What failed: the step (the wrapper's operation), the path it was about and the system's error.
// A step of count_ is no system call: the program's own rule refused, and error tells which.
struct failure {
    op step = op::count_;
    std::string path;
    int error = 0;
};

} // namespace nestwick::os
