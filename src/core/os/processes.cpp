/*
 * Asks the kernel for a link's target, a process's existence and the host name, keeping no state
 * between calls.
 */
#include "os/processes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace nestwick::os {

using detail::bad_path;
using detail::faulted;

bool read_link(const std::string& path, std::string& out)
{
    if (faulted(op::read_link) || bad_path(path))
        return false;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (got < 0)
        return false;
    // readlink cuts a long target silently, so a full buffer is refused: with PATH_MAX 4096, 4096
    // bytes pass and 4097 do not.
    if (static_cast<std::size_t>(got) >= buffer.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    out.assign(buffer.data(), static_cast<std::size_t>(got));
    return true;
}

bool process_runs(pid_t pid)
{
    if (faulted(op::signal_process))
        return false;
    // kill takes 0 and negative numbers as process groups and could succeed for them.
    if (pid <= 0) {
        errno = EINVAL;
        return false;
    }
    // Signal 0 is only a question; EPERM: it runs, as another user's.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (faulted(op::host_name) || ::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace nestwick::os
