// Runs the program (offscreen) on a tray of N files with WriteBackOnSave=1, and measures
// - the time from a save of a copy (a new file renamed over it, as editors save) to its
//   source holding the new content: the median of 20 saves;
// - the processor time the program takes in 10 s while nothing changes, against the same
//   program with the write-back on save off. Offscreen (no DISPLAY) there is no notification
//   area, so the window stays shown and its look at every file's state every 3 s is in both;
//   run it on a display with a tray host to measure the program hidden, as it idles.
// Usage: bench_watch [--sizes N,...] [--json FILE]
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

namespace {

using namespace nestwick;
using clock_type = std::chrono::steady_clock;

constexpr int saves = 20;
constexpr int idle_seconds = 10;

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

// Runs the program on N files; returns the processor seconds it took while idle. With the
// write-back on save, also times the saves.
double run_program(bench::results_table& table, const std::string& work, std::size_t n, bool watch)
{
    const std::string base = work + "/n" + std::to_string(n) + (watch ? "-on" : "-off");
    for (const char* folder : {"", "/src", "/tray", "/config", "/state", "/run"})
        make_dir(base + folder);
    std::string ini = "[General]\nVersion=2\n[Update]\nUseTimer=0\nInterval=0\nWriteBackOnSave=" +
                      std::string(watch ? "1" : "0") + "\n[Destination]\nFolder=" + base + "/tray\n[Folder]\nFolderNum=1\nFolder1=A\n"
                      "[A]\nSourceFileNum=" + std::to_string(n) + "\n";
    for (std::size_t i = 1; i <= n; ++i) {
        const std::string source = base + "/src/f" + std::to_string(i) + ".txt";
        write_text(source, "source " + std::to_string(i) + "\n");
        ini += "File" + std::to_string(i) + "=" + source + "\n";
    }
    write_text(base + "/config/nestwick.ini", ini);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
        // With a display (and a tray host on it) the window goes into the notification area,
        // as it lives while idle; without one it runs offscreen, shown.
        if (!std::getenv("DISPLAY"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int log = ::open((base + "/program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execl(NESTWICK_PROGRAM, NESTWICK_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    double idle = 0;
    auto stop = [&] {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    };
    try {
        const std::string last_copy = base + "/tray/A/f" + std::to_string(n) + ".txt";
        if (!wait_for([&] { return ::access(last_copy.c_str(), F_OK) == 0; }, 120))
            throw std::runtime_error("the program did not fill the tray; see " + base + "/program.log");
        // The start's own pass and first look at the files are over by then.
        std::this_thread::sleep_for(std::chrono::seconds(3));

        const double before = cpu_seconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        idle = cpu_seconds(pid) - before;
        std::printf("idle CPU, N=%zu, write-back on save %s: %.3f%% of one core\n", n,
                    watch ? "on" : "off", 100.0 * idle / idle_seconds);
        if (!watch) {
            stop();
            return idle;
        }

        const std::string copy = base + "/tray/A/f1.txt";
        const std::string source = base + "/src/f1.txt";
        std::vector<double> times;
        for (int i = 0; i < saves; ++i) {
            const std::string text = "save " + std::to_string(i) + "\n";
            write_text(copy + ".new", text);
            if (::rename((copy + ".new").c_str(), copy.c_str()) != 0)
                throw std::runtime_error("rename over the copy: " + std::string(std::strerror(errno)));
            const auto saved = clock_type::now();
            if (!wait_for([&] { return read_text(source) == text; }, 30))
                throw std::runtime_error("save " + std::to_string(i) + " did not reach the source");
            times.push_back(std::chrono::duration<double>(clock_type::now() - saved).count());
        }
        std::sort(times.begin(), times.end());
        const double median = (times[saves / 2 - 1] + times[saves / 2]) / 2;
        table.add("save to source, median of 20 (settle 2 s)", n, median);
        std::printf("save to source, N=%zu: median %.3f s, min %.3f s, max %.3f s\n", n, median,
                    times.front(), times.back());
    } catch (...) {
        stop();
        throw;
    }
    stop();
    return idle;
}

void bench_size(bench::results_table& table, const std::string& work, std::size_t n)
{
    const double off = run_program(table, work, n, false);
    const double on = run_program(table, work, n, true);
    table.add("idle: CPU s in " + std::to_string(idle_seconds) + " s, saves watched", n, on,
              "not watched", off);
}

} // namespace

int main(int argc, char** argv)
{
    bench::bench_options options;
    try {
        options = bench::parse_bench_options(argc, argv, {10000});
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
    bench::results_table table;
    int status = 0;
    try {
        for (const std::size_t n : options.sizes)
            bench_size(table, work, n);
    } catch (const std::exception& error) {
        std::cerr << "bench_watch: " << error.what() << "\n";
        status = 1;
    }
    bench::run_command({"rm", "-rf", work});
    const int reported = bench::report_results(table, options);
    return status ? status : reported;
}
