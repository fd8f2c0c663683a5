#pragma once

#include <cerrno>

#include "os/fault_seam.h"

namespace nestwick::testing {

// From now on this thread's calls meet a file system with neither a rename that refuses a taken
// name nor hard links (FAT and exFAT through FUSE), as the fault seam lets them: renameat2
// refuses the flag, and every link is refused. os::clear_faults() ends it.
inline void act_without_links()
{
    os::fail_from(os::op::renameat2, 1, EINVAL);
    os::fail_from(os::op::rename_link, 1, EPERM);
    os::fail_from(os::op::hard_link, 1, EPERM);
}

} // namespace nestwick::testing
