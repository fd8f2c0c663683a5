// Runs the program (offscreen) on a tray of N files with WriteBackOnSave=1, and measures
// - the time from a save of a copy (a new file renamed over it, as editors save) to its
//   source holding the new content: the median of 20 saves;
// - the processor time the program takes in 6 s while nothing changes, against the same
//   program with the write-back on save off running beside it, over the same stretches of
//   time: the median of --runs of them (5 by default); from 10,000 files on, held to 1% of one
//   core. Offscreen (no DISPLAY) there is no notification area, so the window stays shown, its
//   states kept up to date from the system's events; run it on a display with a tray host to
//   measure the program hidden, as it idles.
// --quick: 10 files, 3 saves and 1 s stretches: whether it runs, not its figures.
// Usage: bench_watch [--sizes N,...] [--runs N] [--quick] [--json FILE]
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_options.h"
#include "support/results_table.h"
#include "support/run_command.h"
#include "support/samples.h"

namespace {

using namespace nestwick;
using clock_type = std::chrono::steady_clock;

// How many saves are timed, and how long each stretch of idle time is.
struct watch_plan {
    int saves = 20;
    double idle_seconds = 6;
    int runs = bench::default_runs;
};

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void make_dir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
}

// The processor time (user and system) the process has taken, in seconds.
double cpu_seconds(pid_t pid)
{
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

template <typename Ready>
bool wait_for(Ready ready, double seconds)
{
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (clock_type::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The program running on a tray of N files of its own, with the write-back on save on or off.
class program {
public:
    program(const std::string& work, std::size_t n, bool watch)
        : base_(work + "/n" + std::to_string(n) + (watch ? "-on" : "-off")), n_(n)
    {
        for (const char* folder : {"", "/src", "/tray", "/config", "/state", "/run"})
            make_dir(base_ + folder);
        std::string ini = "[General]\nVersion=2\n[Update]\nUseTimer=0\nInterval=0\nWriteBackOnSave=" +
                          std::string(watch ? "1" : "0") + "\n[Destination]\nFolder=" + base_ +
                          "/tray\n[Folder]\nFolderNum=1\nFolder1=A\n[A]\nSourceFileNum=" +
                          std::to_string(n) + "\n";
        for (std::size_t i = 1; i <= n; ++i) {
            const std::string source = base_ + "/src/f" + std::to_string(i) + ".txt";
            write_text(source, "source " + std::to_string(i) + "\n");
            ini += "File" + std::to_string(i) + "=" + source + "\n";
        }
        write_text(base_ + "/config/nestwick.ini", ini);

        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid_ == 0) {
            ::setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
            ::setenv("XDG_STATE_HOME", (base_ + "/state").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (base_ + "/run").c_str(), 1);
            // With a display (and a tray host on it) the window goes into the notification
            // area, as it lives while idle; without one it runs offscreen, shown.
            if (!std::getenv("DISPLAY"))
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const int log = ::open((base_ + "/program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            ::execl(NESTWICK_PROGRAM, NESTWICK_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~program() { stop(); }
    program(const program&) = delete;
    program& operator=(const program&) = delete;

    // Waits until the program has filled its tray folder.
    void wait_for_fill() const
    {
        const std::string last_copy = base_ + "/tray/A/f" + std::to_string(n_) + ".txt";
        if (!wait_for([&] { return ::access(last_copy.c_str(), F_OK) == 0; }, 120))
            throw failure("the program did not fill the tray");
    }
    // What went wrong, with what the program wrote: its folder goes when the benchmark ends.
    std::runtime_error failure(const std::string& what) const
    {
        return std::runtime_error(what + "; the program's output:\n" + read_text(base_ + "/program.log"));
    }
    double cpu() const { return cpu_seconds(pid_); }
    std::string copy(std::size_t i) const { return base_ + "/tray/A/f" + std::to_string(i) + ".txt"; }
    std::string source(std::size_t i) const { return base_ + "/src/f" + std::to_string(i) + ".txt"; }

    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    std::string base_;
    std::size_t n_;
    pid_t pid_ = -1;
};

void bench_size(bench::results_table& table, const std::string& work, std::size_t n,
                const watch_plan& plan)
{
    program off(work, n, false);
    program on(work, n, true);
    off.wait_for_fill();
    on.wait_for_fill();
    // The start's own pass and first look at the files are over by then.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // Both programs over the same stretches of time, so that the load of the machine falls on
    // both alike.
    std::vector<double> idle_on;
    std::vector<double> idle_off;
    for (int run = 0; run < plan.runs; ++run) {
        const double on_before = on.cpu();
        const double off_before = off.cpu();
        std::this_thread::sleep_for(std::chrono::duration<double>(plan.idle_seconds));
        idle_on.push_back(on.cpu() - on_before);
        idle_off.push_back(off.cpu() - off_before);
    }
    off.stop();
    char idle_name[64];
    std::snprintf(idle_name, sizeof idle_name, "idle, window shown: CPU s in %g s, saves written back", plan.idle_seconds);
    table.add(idle_name, n, bench::spread_of(idle_on), "not written back", bench::spread_of(idle_off))
        .seconds_goal = n >= 10000 ? 0.01 * plan.idle_seconds : 0;

    std::vector<double> times;
    for (int i = 0; i < plan.saves; ++i) {
        const std::string text = "save " + std::to_string(i) + "\n";
        write_text(on.copy(1) + ".new", text);
        if (::rename((on.copy(1) + ".new").c_str(), on.copy(1).c_str()) != 0)
            throw on.failure("rename over the copy: " + std::string(std::strerror(errno)));
        const auto saved = clock_type::now();
        if (!wait_for([&] { return read_text(on.source(1)) == text; }, 30))
            throw on.failure("save " + std::to_string(i) + " did not reach the source in 30 s");
        times.push_back(std::chrono::duration<double>(clock_type::now() - saved).count());
    }
    table.add("save to source, median of " + std::to_string(plan.saves) + " (settle 2 s)", n,
              bench::spread_of(times));
}

} // namespace

int main(int argc, char** argv)
{
    bench::bench_options options;
    try {
        options = bench::parse_bench_options(argc, argv, {10000}, {10});
        if (!options.others.empty())
            throw std::invalid_argument("unknown argument " + options.others.front());
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << "usage: bench_watch [options]   (the trees go into $TMPDIR or /tmp)\n"
                  << bench::bench_options_usage();
        return 0;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string base_folder = tmp && *tmp ? tmp : "/tmp";
    std::string work = base_folder + "/nestwick-bench-watch-XXXXXX";
    if (!::mkdtemp(work.data())) {
        std::cerr << "cannot make a folder in " << base_folder << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    watch_plan plan;
    plan.runs = options.runs;
    if (options.quick) {
        plan.saves = 3;
        plan.idle_seconds = 1;
    }
    bench::results_table table;
    int status = 0;
    try {
        for (const std::size_t n : options.sizes)
            bench_size(table, work, n, plan);
    } catch (const std::exception& error) {
        std::cerr << "bench_watch: " << error.what() << "\n";
        status = 1;
    }
    bench::run_command({"rm", "-rf", work});
    const int reported = bench::report_results(table, options);
    return status ? status : reported;
}
