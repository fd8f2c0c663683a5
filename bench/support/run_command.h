#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nestwick::bench {

struct command_options {
    // Folder the command runs in; empty: this process's current folder.
    std::string working_directory;
    // Send the command's standard output / standard error to /dev/null instead of this
    // process's. Its standard input is always /dev/null.
    bool discard_stdout = false;
    bool discard_stderr = false;
};

struct command_result {
    // The program was found and its exec succeeded. When false, error says why
    // (ENOENT: not found on PATH; otherwise the errno of fork, chdir or exec).
    bool started = false;
    int error = 0;
    // How it ended: exited with exit_status, or ended by signal (exit_status -1 then).
    bool exited = false;
    int exit_status = -1;
    int signal = 0;
    // Wall time from just before fork to the child being reaped, on the monotonic clock.
    double seconds = 0;
    // The child's own CPU times and peak resident set size (wait4's rusage); the peak is -1
    // when it could not be had.
    double user_seconds = 0;
    double system_seconds = 0;
    std::int64_t peak_rss_bytes = -1;

    // Started, exited, exit status 0.
    bool succeeded() const { return started && exited && exit_status == 0; }
    // "exit status 0", "exit status 3", "killed by signal 9 (Killed)",
    // "could not start: No such file or directory".
    std::string describe() const;
};

// Runs argv[0] with the arguments argv[1...] exactly as given: no shell, so no quoting,
// globbing or variable expansion. A name without '/' is looked up on PATH (as execvp does);
// a name with '/' is taken as a path (relative to working_directory when one is given).
// Waits for the command to end and returns how it ended and how long it took. Never throws
// for a failing command; an empty argv gives started == false with error EINVAL.
command_result run_command(const std::vector<std::string>& argv,
                           const command_options& options = {});

} // namespace nestwick::bench
