// Times the tray's settings load and save at 1,000, 10,000 and 100,000 registered files, each
// beside writing and reading the same bytes with plain calls in the same run, and the
// registration of files one by one with both duplicate checks before each.
// Usage: bench_tray [--json FILE] [--sizes LIST] [--repeat N] [--only files|register]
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
#include "support/stopwatch.h"

#include "tray/profile_file.h"
#include "tray/tray_model.h"
#include "tray/tray_settings.h"

namespace {

using namespace nestwick;

// The shortest of repeat runs, in seconds, each after its own untimed setup.
template <typename Setup, typename Run>
double best_seconds(int repeat, Setup&& setup, Run&& run)
{
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        setup();
        best = std::min(best, bench::time_seconds(run));
    }
    return best;
}

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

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
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        check(got > 0, "read");
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string source_path(std::size_t i)
{
    return "/home/user/projects/p" + std::to_string(i % 13) + "/src/module" +
           std::to_string(i % 37) + "/file" + std::to_string(i) + ".txt";
}

void fill(tray_model& tray, std::size_t files, std::size_t folders)
{
    std::vector<tray_node*> nodes;
    for (std::size_t f = 0; f < folders; ++f)
        nodes.push_back(tray.AddFolderNode("Folder " + std::to_string(f)).node);
    for (std::size_t i = 0; i < files; ++i)
        tray.AddFileNode(*nodes[i % folders], source_path(i));
}

void bench_files(bench::results_table& table, const std::string& dir, std::size_t files, int repeat)
{
    const std::string ini = dir + "/nestwick.ini";
    const std::string plain = dir + "/plain.ini";
    const std::size_t folders = std::clamp<std::size_t>(files / 100, 10, 100);
    tray_model tray{text_order("en_US")};
    fill(tray, files, folders);

    const double save = best_seconds(repeat, [&] { std::filesystem::remove(ini); }, [&] {
        profile_file file(ini);
        tray_settings(file, tray).SaveSettings();
    });
    const std::string bytes = plain_read(ini);
    const double write_sync = best_seconds(repeat, [&] { std::filesystem::remove(plain); },
                                           [&] { plain_write(plain, bytes, true); });
    const double write_only = best_seconds(repeat, [&] { std::filesystem::remove(plain); },
                                           [&] { plain_write(plain, bytes, false); });

    std::size_t loaded = 0;
    const double load = best_seconds(repeat, [] {}, [&] {
        profile_file file(ini);
        tray_model again{text_order("en_US")};
        tray_settings(file, again).LoadSettings();
        loaded = again.file_count();
    });
    if (loaded != files)
        throw std::runtime_error("load gave " + std::to_string(loaded) + " files");
    std::size_t read_bytes = 0;
    const double read = best_seconds(repeat, [] {}, [&] { read_bytes = plain_read(ini).size(); });
    if (read_bytes != bytes.size())
        throw std::runtime_error("plain read gave a different size");

    table.add("save", files, save, "write+fsync", write_sync);
    table.add("save", files, save, "write", write_only);
    table.add("load", files, load, "read", read);
}

void bench_register(bench::results_table& table, std::size_t files, int repeat)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files; ++i)
        paths.push_back(source_path(i));
    std::shuffle(paths.begin(), paths.end(), std::mt19937(42));
    const double seconds = best_seconds(repeat, [] {}, [&] {
        tray_model tray{text_order("en_US")};
        std::vector<tray_node*> nodes;
        for (int f = 0; f < 10; ++f)
            nodes.push_back(tray.AddFolderNode("Folder " + std::to_string(f)).node);
        std::size_t i = 0;
        for (const std::string& path : paths) {
            tray_node& folder = *nodes[i++ % nodes.size()];
            if (!tray.ContainsFilePath(path) && !tray.ContainsFileName(folder, path))
                tray.AddFileNode(folder, path);
        }
        if (tray.file_count() != files)
            throw std::runtime_error("registration lost files");
    });
    table.add("register", files, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    bench::bench_options options;
    int repeat = 5;
    std::string only;
    try {
        options = bench::parse_bench_options(argc, argv, {1000, 10000, 100000});
        for (std::size_t i = 0; i < options.others.size(); ++i) {
            const std::string& arg = options.others[i];
            if (arg == "--repeat" && i + 1 < options.others.size())
                repeat = std::max(1, std::atoi(options.others[++i].c_str()));
            else if (arg == "--only" && i + 1 < options.others.size())
                only = options.others[++i];
            else
                throw std::invalid_argument("unknown argument " + arg);
        }
        if (!only.empty() && only != "files" && only != "register")
            throw std::invalid_argument("--only takes files or register");
    } catch (const std::invalid_argument& error) {
        std::cerr << "bench_tray: " << error.what() << "\n";
        options.help = true;
    }
    if (options.help) {
        std::cerr << "usage: bench_tray [--json FILE] [--sizes LIST] [--repeat N] [--only files|register]\n"
                  << bench::bench_options_usage()
                  << "  --repeat N      best of N runs of each measurement (default 5)\n"
                     "  --only PART     files: load and save at each size; register: registration\n"
                     "                  at 10,000 and 100,000 files\n";
        return 2;
    }
    bench::results_table table;
    try {
        if (only != "register") {
            const char* tmp = std::getenv("TMPDIR");
            std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-tray-XXXXXX";
            check(::mkdtemp(dir.data()) != nullptr, "mkdtemp");
            try {
                for (const std::size_t files : options.sizes)
                    bench_files(table, dir, files, repeat);
            } catch (...) {
                std::filesystem::remove_all(dir);
                throw;
            }
            std::filesystem::remove_all(dir);
        }
        if (only != "files") {
            for (const std::size_t files : {std::size_t{10000}, std::size_t{100000}})
                bench_register(table, files, repeat);
        }
    } catch (const std::exception& error) {
        std::cerr << "bench_tray: " << error.what() << "\n";
        return 1;
    }
    const int reported = bench::report_results(table, options);
    // Per-file registration cost and its growth, the figure the goal is stated in.
    double per_file_10k = 0;
    for (const bench::result_row& row : table.rows()) {
        if (row.name != "register")
            continue;
        const double us = row.seconds * 1e6 / static_cast<double>(row.size);
        if (row.size == 10000)
            per_file_10k = us;
        std::cout << "register " << row.size << ": " << us << " us/file";
        if (row.size != 10000 && per_file_10k > 0)
            std::cout << " (" << us / per_file_10k << "x the figure at 10000)";
        std::cout << "\n";
    }
    return reported;
}
