// Times the tray's settings load and save at 1,000, 10,000 and 100,000 registered files, each
// beside writing and reading the same bytes with plain calls in the same run, and the
// registration of files one by one with both duplicate checks before each.
// Usage: bench_tray [--json FILE] [--repeat N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tray/profile_file.h"
#include "tray/tray_model.h"
#include "tray/tray_settings.h"

namespace {

using namespace nestwick;

double best_ms(int repeat, const std::function<void()>& setup, const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        setup();
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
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

struct result {
    std::string name;
    std::size_t files;
    double ms;
    double baseline_ms;
    std::string baseline;
};

} // namespace

int main(int argc, char** argv)
{
    std::string json;
    int repeat = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json" && i + 1 < argc)
            json = argv[++i];
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--json FILE] [--repeat N]\n", argv[0]);
            return 2;
        }
    }
    try {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-tray-XXXXXX";
        check(::mkdtemp(dir.data()) != nullptr, "mkdtemp");
        const std::string ini = dir + "/nestwick.ini";
        const std::string plain = dir + "/plain.ini";
        std::vector<result> results;

        for (const std::size_t files : {std::size_t{1000}, std::size_t{10000}, std::size_t{100000}}) {
            const std::size_t folders = std::clamp<std::size_t>(files / 100, 10, 100);
            tray_model tray{text_order("en_US")};
            fill(tray, files, folders);

            const double save = best_ms(repeat, [&] { std::filesystem::remove(ini); }, [&] {
                profile_file file(ini);
                tray_settings(file, tray).SaveSettings();
            });
            const std::string bytes = plain_read(ini);
            const double write_sync = best_ms(repeat, [&] { std::filesystem::remove(plain); },
                                              [&] { plain_write(plain, bytes, true); });
            const double write_only = best_ms(repeat, [&] { std::filesystem::remove(plain); },
                                              [&] { plain_write(plain, bytes, false); });

            std::size_t loaded = 0;
            const double load = best_ms(repeat, [] {}, [&] {
                profile_file file(ini);
                tray_model again{text_order("en_US")};
                tray_settings(file, again).LoadSettings();
                loaded = again.file_count();
            });
            if (loaded != files)
                throw std::runtime_error("load gave " + std::to_string(loaded) + " files");
            std::size_t read_bytes = 0;
            const double read = best_ms(repeat, [] {}, [&] { read_bytes = plain_read(ini).size(); });

            results.push_back({"save", files, save, write_sync, "write+fsync"});
            results.push_back({"save", files, save, write_only, "write"});
            results.push_back({"load", files, load, read, "read"});
        }

        for (const std::size_t files : {std::size_t{10000}, std::size_t{100000}}) {
            std::vector<std::string> paths;
            for (std::size_t i = 0; i < files; ++i)
                paths.push_back(source_path(i));
            std::shuffle(paths.begin(), paths.end(), std::mt19937(42));
            const double ms = best_ms(repeat, [] {}, [&] {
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
            results.push_back({"register", files, ms, 0, ""});
        }
        std::filesystem::remove_all(dir);

        std::printf("%-10s %8s %12s %14s %12s %8s\n", "operation", "files", "time ms", "baseline",
                    "base ms", "ratio");
        for (const result& r : results) {
            if (r.baseline.empty())
                std::printf("%-10s %8zu %12.2f %14s %12s %8s   (%.2f us/file)\n", r.name.c_str(), r.files,
                            r.ms, "-", "-", "-", r.ms * 1000 / static_cast<double>(r.files));
            else
                std::printf("%-10s %8zu %12.2f %14s %12.2f %8.2f\n", r.name.c_str(), r.files, r.ms,
                            r.baseline.c_str(), r.baseline_ms, r.ms / r.baseline_ms);
        }
        if (!json.empty()) {
            std::ofstream out(json);
            out << "{\n  \"benchmark\": \"tray\",\n  \"results\": [\n";
            for (std::size_t i = 0; i < results.size(); ++i) {
                const result& r = results[i];
                out << "    {\"operation\": \"" << r.name << "\", \"files\": " << r.files
                    << ", \"ms\": " << r.ms << ", \"baseline\": \"" << r.baseline
                    << "\", \"baseline_ms\": " << r.baseline_ms << "}"
                    << (i + 1 < results.size() ? ",\n" : "\n");
            }
            out << "  ]\n}\n";
            if (!out.flush())
                throw std::runtime_error("cannot write " + json);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_tray: %s\n", error.what());
        return 1;
    }
    return 0;
}
