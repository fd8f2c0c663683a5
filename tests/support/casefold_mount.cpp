/*
 * Starts a case-folding FUSE tool as a child process, waits until its file system is in place, and
 * later takes it down again. Mounting returns an empty string on success and otherwise the reason,
 * while unmounting returns a bool and leaves its reasons in error_. Both work on the child's pid_,
 * the read end of its stderr pipe in output_, and mountpoint_. A pid_ of -1 means no child is
 * running, so unmounting then does nothing.
 */
#include "support/casefold_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace nestwick::testing {
namespace {

using namespace std::chrono_literals;

bool device_of(const std::string& path, dev_t& device)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    device = st.st_dev;
    return true;
}

// Runs a program and waits for it; its exit status, or -1 when it could not be started.
int run(std::vector<std::string> args)
{
    // These pointers reach into the strings of args, so args must stay unchanged until the spawn
    // has returned.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal also gives -1, so callers comparing with 0 count it as failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the process ended within the time; status then holds how.
bool ended_within(pid_t pid, std::chrono::milliseconds time, int& status)
{
    const auto until = std::chrono::steady_clock::now() + time;
    do {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for; status then keeps the value the
        // caller gave it.
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

} // namespace

// Reads until end of file, so it blocks while any process holds the write end; call it once the
// tool has ended.
std::string casefold_mount::tool_output()
{
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(output_, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

std::string casefold_mount::mount(const std::string& tool, const std::string& backing,
                                  const std::string& mountpoint)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "/dev/fuse cannot be opened (" + std::string(std::strerror(errno)) +
               "): no FUSE mount here";
    // The parent folder's device is the yardstick: the mount is up once the mountpoint's own
    // device differs from it.
    dev_t outside = 0;
    if (!device_of(mountpoint + "/..", outside))
        return "no folder " + mountpoint;
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return "pipe: " + std::string(std::strerror(errno));
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    // With -f the tool stays in the foreground, so pid_ remains the process that serves the mount
    // and can be waited for.
    std::vector<std::string> args{tool, backing, mountpoint, "-f", "-o", "fsname=casefold,subtype=casefold"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    // Our copy of the write end is closed by now; otherwise tool_output would never see end of
    // file.
    output_ = pipe_ends[0];
    if (spawned != 0) {
        pid_ = -1;
        ::close(output_);
        output_ = -1;
        return "cannot start " + tool + ": " + std::strerror(spawned);
    }
    mountpoint_ = mountpoint;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        dev_t inside = 0;
        if (device_of(mountpoint, inside) && inside != outside)
            return {};
        int status = 0;
        // The tool ended before the mount appeared; this call has reaped it, so pid_ is cleared
        // and its stderr gives the reason.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            const std::string said = tool_output();
            ::close(output_);
            output_ = -1;
            return "the case-folding file system could not be mounted: " + said;
        }
        std::this_thread::sleep_for(10ms);
    }
    unmount();
    return "the case-folding file system was not mounted within 10 s";
}

bool casefold_mount::unmount()
{
    if (pid_ < 0)
        return true;
    error_.clear();
    // A file the test still holds open keeps the mount busy for a moment after it is closed.
    bool gone = false;
    // Up to 50 tries with 20 ms pauses, so about 1 s of waiting plus the time the attempts take.
    for (int attempt = 0; attempt < 50 && !gone; ++attempt) {
        // The direct umount2 is tried when fusermount3 fails or cannot be started.
        gone = run({"fusermount3", "-u", "-q", mountpoint_}) == 0 || ::umount2(mountpoint_.c_str(), 0) == 0;
        if (!gone)
            std::this_thread::sleep_for(20ms);
    }
    if (!gone) {
        error_ = "the mount at " + mountpoint_ + " stayed busy; detached";
        ::umount2(mountpoint_.c_str(), MNT_DETACH);
    }
    int status = 0;
    if (!ended_within(pid_, 10s, status)) {
        error_ += " the case-folding file system did not end; killed";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error_ += " the case-folding file system ended badly: " + tool_output();
    }
    pid_ = -1;
    ::close(output_);
    output_ = -1;
    return error_.empty();
}

} // namespace nestwick::testing
