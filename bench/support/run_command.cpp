/*
 * Starts a program as a child process, waits for it and records how it ended, with its wall time,
 * CPU times and peak memory. The program is located and its argument array built before fork, so
 * the child only redirects its streams, changes folder and calls exec. If one of those steps
 * fails, the child sends its errno back through a pipe. The parent drains that pipe first and
 * reaps the child after, which keeps a failed start distinct from a program that ran and failed.
 */
#include "support/run_command.h"

#include "support/stopwatch.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nestwick::bench {
namespace {

bool is_executable_file(const std::string& path)
{
    // The regular-file test matters because a folder with search permission also passes access
    // with X_OK.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// execvp's search, done before fork: the child may then only make async-signal-safe calls,
// and a missing program is told apart from a program that fails.
std::string find_program(const std::string& name)
{
    // Returned unchecked: if the path is wrong, execv fails in the child and its errno comes back
    // through the pipe.
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    const std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    // With <= a trailing empty entry is still visited: for "/bin:" the second round starts at 5,
    // the size, and yields "", the current folder.
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string_view::npos)
            end = dirs.size();
        std::string dir(dirs.substr(begin, end - begin));
        if (dir.empty())
            dir.push_back('.'); // an empty PATH entry is the current folder (not = ".": GCC 12
                                // at -O3 warns a false -Wrestrict there)
        const std::string candidate = dir + "/" + name;
        if (is_executable_file(candidate))
            return candidate;
        begin = end + 1;
    }
    return std::string();
}

double seconds_of(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

class file_descriptor {
public:
    explicit file_descriptor(int fd = -1) : fd_(fd) {}
    ~file_descriptor() { reset(); }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void report_and_exit(int report_fd)
{
    // Saved first, since the write may itself change errno.
    const int code = errno;
    [[maybe_unused]] const ssize_t written = ::write(report_fd, &code, sizeof code);
    ::_exit(127);
}

// dup2 clears close-on-exec on the new descriptor, so the stream survives exec. The two numbers
// can be equal when this process runs with a standard stream closed and open hands out that
// number.
bool redirect(int from, int to)
{
    if (from == to) // dup2 onto itself would keep close-on-exec set
        return ::fcntl(to, F_SETFD, 0) == 0;
    return ::dup2(from, to) >= 0;
}

} // namespace

std::string command_result::describe() const
{
    if (!started)
        return std::string("could not start: ") + std::strerror(error);
    if (exited)
        return "exit status " + std::to_string(exit_status);
    if (signal != 0) {
        const char* name = ::strsignal(signal);
        return "killed by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
    }
    return "ended in an unknown way";
}

command_result run_command(const std::vector<std::string>& argv, const command_options& options)
{
    command_result result;
    if (argv.empty()) {
        result.error = EINVAL;
        return result;
    }
    const std::string program = find_program(argv[0]);
    if (program.empty()) {
        result.error = ENOENT;
        return result;
    }

    // Everything the child needs is made here: it must not allocate after fork.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow argv's strings, which outlive the child's use of them; execv does not
    // modify them.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const char* working_directory =
        options.working_directory.empty() ? nullptr : options.working_directory.c_str();

    const file_descriptor null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_device.get() < 0) {
        result.error = errno;
        return result;
    }
    // The child writes its errno here when it cannot exec; a successful exec closes the pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    file_descriptor report_read(report[0]);
    file_descriptor report_write(report[1]);

    const stopwatch watch;
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.error = errno;
        return result;
    }
    if (pid == 0) {
        // The first failing step ends the chain with its errno still set. chdir comes before
        // execv, so a relative program path is resolved in the new folder.
        if (!redirect(null_device.get(), STDIN_FILENO)
            || (options.discard_stdout && !redirect(null_device.get(), STDOUT_FILENO))
            || (options.discard_stderr && !redirect(null_device.get(), STDERR_FILENO))
            || (working_directory && ::chdir(working_directory) != 0))
            report_and_exit(report_write.get());
        ::execv(program.c_str(), args.data());
        report_and_exit(report_write.get());
    }

    // The parent's own write end must go before the read, or the read would never see end of file
    // after a successful exec.
    report_write.reset();
    int child_error = 0;
    ssize_t got;
    // Blocks until the child execs (0 bytes) or reports a failure (a whole int).
    do
        got = ::read(report_read.get(), &child_error, sizeof child_error);
    while (got < 0 && errno == EINTR);

    int status = 0;
    rusage usage {};
    pid_t waited;
    // Runs after a failed exec too, so that the child is not left a zombie.
    do
        waited = ::wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    result.seconds = watch.seconds();

    if (waited < 0) {
        result.error = errno;
        return result;
    }
    result.started = got != static_cast<ssize_t>(sizeof child_error);
    if (!result.started)
        result.error = child_error;
    // A child that could not exec shows up here as exited with 127, but started is already false,
    // so succeeded() stays false.
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.user_seconds = seconds_of(usage.ru_utime);
    result.system_seconds = seconds_of(usage.ru_stime);
    result.peak_rss_bytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024; // kibibytes
    return result;
}

} // namespace nestwick::bench
