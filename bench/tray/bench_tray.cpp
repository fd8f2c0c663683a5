// Times the tray's settings load and save at 1,000, 10,000 and 100,000 registered files (a save
// that makes the file, and one over the file read at the start), each beside writing and reading
// the same bytes with plain calls in the same run, and the
// registration of files one by one with both duplicate checks before each. Every row is the
// median of --runs runs (5 by default), the tray's and the plain calls' taken in turn.
// Usage: bench_tray [--json FILE] [--sizes LIST] [--runs N] [--quick] [--only files|register]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bench_options.h"
#include "support/results_table.h"
#include "support/samples.h"
#include "support/stopwatch.h"

#include "settings/profile_file.h"
#include "tray/tray_model.h"
#include "settings/tray_settings.h"

namespace {

using namespace nestwick;

using bench::spread_of;

// The goals hold from 10,000 files on.
constexpr std::size_t goal_size = 10000;
constexpr double file_goal = 3.0;         // load and save within 3x plain I/O of the same bytes
constexpr double register_goal = 0.1;     // seconds to register 10,000 files

// Turns a failed call into an exception carrying the text of errno, so the tested call must stand
// in the argument itself, with nothing between that could change errno.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Baseline for the saves: sync adds an fsync before the close, which lets bench_files time the
// same bytes with and without the wait for the disk.
void plain_write(const std::string& path, const std::string& bytes, bool sync)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open");
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
    if (sync)
        check(::fsync(fd) == 0, "fsync");
    check(::close(fd) == 0, "close");
}

std::string plain_read(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "open");
    std::string text;
    char buffer[65536];
    // A read of 0 bytes is the end of the file and ends the loop; a negative count must fail the
    // check before the cast below would turn it into a huge length.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        check(got > 0, "read");
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// The index in the file name makes both path and name unique, which the duplicate checks and the
// final count in bench_register depend on. Index 40 gives p1 (40 % 13), module3 (40 % 37) and
// file40.txt.
std::string source_path(std::size_t i)
{
    return "/home/user/projects/p" + std::to_string(i % 13) + "/src/module" +
           std::to_string(i % 37) + "/file" + std::to_string(i) + ".txt";
}

// Deals the files out to the folders in turn. folders must not be 0, since it is the divisor
// below, and the node pointers have to stay valid while more nodes are added.
void fill(tray_model& tray, std::size_t files, std::size_t folders)
{
    std::vector<tray_node*> nodes;
    for (std::size_t f = 0; f < folders; ++f)
        nodes.push_back(tray.AddFolderNode("Folder " + std::to_string(f)).node);
    for (std::size_t i = 0; i < files; ++i)
        tray.AddFileNode(*nodes[i % folders], source_path(i));
}

void bench_files(bench::results_table& table, const std::string& dir, std::size_t files, int runs)
{
    const std::string ini = dir + "/nestwick.ini";
    const std::string plain = dir + "/plain.ini";
    // 1,000 files give 10 folders and 10,000 give 100, so 100 files each; 100,000 are held at 100
    // folders, so 1,000 files each. The lower bound also keeps the divisor in fill above 0 for
    // tiny sizes.
    const std::size_t folders = std::clamp<std::size_t>(files / 100, 10, 100);
    tray_model tray{text_order("en_US")};
    fill(tray, files, folders);

    std::size_t loaded = 0;
    std::size_t read_bytes = 0;
    std::string bytes;
    // The position of each lambda is its index in times: 0 save, 1 write+fsync, 2 write, 3 load, 4
    // read, 5 save again. Order matters within a round too, as the first one makes the settings
    // file and the bytes that the later ones use.
    const auto times = bench::interleaved(runs, {
        [&] {
            // Removed before the clock starts, because the last step of the previous round leaves
            // a file here and this row is for a save that makes it.
            std::filesystem::remove(ini);
            const double seconds = bench::time_seconds([&] {
                profile_file file(ini);
                tray_settings(file, tray).SaveSettings();
            });
            bytes = plain_read(ini);
            return seconds;
        },
        [&] {
            std::filesystem::remove(plain);
            return bench::time_seconds([&] { plain_write(plain, bytes, true); });
        },
        [&] {
            std::filesystem::remove(plain);
            return bench::time_seconds([&] { plain_write(plain, bytes, false); });
        },
        [&] {
            return bench::time_seconds([&] {
                profile_file file(ini);
                tray_model again{text_order("en_US")};
                // A new model for each load, so that the count taken below comes from the file
                // alone and not from the tray filled above.
                tray_settings(file, again).LoadSettings();
                loaded = again.file_count();
            });
        },
        [&] { return bench::time_seconds([&] { read_bytes = plain_read(ini).size(); }); },
        [&] {
            // A save as the program makes it while it runs: over the file it read at its
            // start, which it reads again first for edits made by hand.
            profile_file file(ini);
            tray_settings settings(file, tray);
            // The result is dropped; the call stands before the timed part so that its work is not
            // counted in the save.
            file.read_error();
            return bench::time_seconds([&] { settings.SaveSettings(); });
        },
    });
    // A load that dropped entries would look fast, so its time counts only if the last round
    // brought back every file.
    if (loaded != files)
        throw std::runtime_error("load gave " + std::to_string(loaded) + " files");
    if (read_bytes != bytes.size())
        throw std::runtime_error("plain read gave a different size");

    const double goal = files >= goal_size ? file_goal : 0;
    table.add("save", files, spread_of(times[0]), "write+fsync", spread_of(times[1])).ratio_goal = goal;
    // Shown for comparison without a goal; the save is held to the ratio against the synced write.
    table.add("save", files, spread_of(times[0]), "write", spread_of(times[2]));
    table.add("save again", files, spread_of(times[5]), "write+fsync", spread_of(times[1])).ratio_goal = goal;
    table.add("load", files, spread_of(times[3]), "read", spread_of(times[4])).ratio_goal = goal;
}

void bench_register(bench::results_table& table, std::size_t files, int runs)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files; ++i)
        paths.push_back(source_path(i));
    // The fixed seed repeats the same shuffled order on each invocation, so runs stay comparable
    // while paths do not arrive in index order.
    std::shuffle(paths.begin(), paths.end(), std::mt19937(42));
    // The model is made and dropped inside the timed part: its clean-up is part of the cost.
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        times.push_back(bench::time_seconds([&] {
            tray_model tray{text_order("en_US")};
            std::vector<tray_node*> nodes;
            for (int f = 0; f < 10; ++f)
                nodes.push_back(tray.AddFolderNode("Folder " + std::to_string(f)).node);
            std::size_t i = 0;
            for (const std::string& path : paths) {
                tray_node& folder = *nodes[i++ % nodes.size()];
                // With unique paths neither check should find a match, so each file pays for both
                // lookups and the insertion.
                if (!tray.ContainsFilePath(path) && !tray.ContainsFileName(folder, path))
                    tray.AddFileNode(folder, path);
            }
            if (tray.file_count() != files)
                throw std::runtime_error("registration lost files");
        }));
    }
    // The goal is in seconds for exactly 10,000 files, so other sizes get 0 instead of a scaled
    // figure.
    table.add("register", files, spread_of(times)).seconds_goal =
        files == goal_size ? register_goal : 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::bench_options options;
    std::string only;
    try {
        options = bench::parse_bench_options(argc, argv, {1000, 10000, 100000}, {100});
        for (std::size_t i = 0; i < options.others.size(); ++i) {
            const std::string& arg = options.others[i];
            // An --only in last place has no value to take and falls through to the unknown
            // argument error.
            if (arg == "--only" && i + 1 < options.others.size())
                only = options.others[++i];
            else
                throw std::invalid_argument("unknown argument " + arg);
        }
        if (!only.empty() && only != "files" && only != "register")
            throw std::invalid_argument("--only takes files or register");
    } catch (const std::invalid_argument& error) {
        std::cerr << "bench_tray: " << error.what() << "\n";
        // A bad argument takes the same way out as a request for help: usage text and status 2.
        options.help = true;
    }
    if (options.help) {
        std::cerr << "usage: bench_tray [--json FILE] [--sizes LIST] [--runs N] [--quick] [--only files|register]\n"
                  << bench::bench_options_usage()
                  << "  --only PART        files: load and save at each size; register: registration\n"
                     "                     at each size\n";
        return 2;
    }
    bench::results_table table;
    try {
        if (only != "register") {
            const char* tmp = std::getenv("TMPDIR");
            std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-tray-XXXXXX";
            // mkdtemp replaces the X's in place, so dir holds the real directory name from here
            // on.
            check(::mkdtemp(dir.data()) != nullptr, "mkdtemp");
            try {
                for (const std::size_t files : options.sizes)
                    bench_files(table, dir, files, options.runs);
            } catch (...) {
                // Clears the directory before passing the error to the outer handler, which prints
                // it and returns 1 without reporting the table.
                std::filesystem::remove_all(dir);
                throw;
            }
            std::filesystem::remove_all(dir);
        }
        if (only != "files") {
            for (const std::size_t files : options.sizes)
                bench_register(table, files, options.runs);
        }
    } catch (const std::exception& error) {
        std::cerr << "bench_tray: " << error.what() << "\n";
        return 1;
    }
    const int reported = bench::report_results(table, options);
    // Per-file registration cost (median) and its growth beyond 10,000 files.
    double per_file_10k = 0;
    // Growth is shown only if the 10,000 row comes before the larger ones. Medians of 0.05 s at
    // 10,000 and 1 s at 100,000 would print 5 and 10 us/file, the latter as 2x.
    for (const bench::result_row& row : table.rows()) {
        if (row.name != "register")
            continue;
        const double us = row.seconds.median * 1e6 / static_cast<double>(row.size);
        if (row.size == goal_size)
            per_file_10k = us;
        std::cout << "register " << row.size << ": " << us << " us/file";
        if (row.size > goal_size && per_file_10k > 0)
            std::cout << " (" << us / per_file_10k << "x the figure at " << goal_size << ")";
        std::cout << "\n";
    }
    return reported;
}
