#pragma once

#include <sys/types.h>

#include <string>

#include "os/fault_seam.h"

// What other programs leave beside a file to say that they hold it: the target of a symbolic
// link, whether a process still runs, the name of this machine.
namespace nestwick::os {

// The target of the symbolic link at path, as it is written (not resolved).
bool read_link(const std::string& path, std::string& out);
// Whether the process pid runs on this machine (one of another user's counts too). False with
// errno ESRCH where it does not; a pid of 0 or below names no process (EINVAL).
bool process_runs(pid_t pid);
// The name of this machine, as programs write it into their lock files; empty where unknown.
std::string host_name();

} // namespace nestwick::os
