// Times the transfer engine on trees of N registered files spread over several source folders
// and tray sub-folders, beside the tools a user would pick instead, on the same trees in the
// same run:
//   pass with nothing changed  - two stat calls per file (in this program, with the sync
//                                record loaded and knowing every file) and
//                                rsync -rt --update --dry-run (whole processes)
//   pass with 10% changed      - rsync -rt --update --backup --suffix=.bak
//   fill                       - cp -rp of the same sources
//   clear                      - rm -rf of the same sub-folders
//   saving the sync record     - saving the settings file of the same tray
// The engine runs in this process and, as a whole process, through nestwick_engine_driver.
// Usage: bench_transfer [--sizes 1000,10000,100000] [--json FILE] [--dir FOLDER] [--keep]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "support/bench_options.h"
#include "support/results_table.h"
#include "support/run_command.h"
#include "support/stopwatch.h"
#include "transfer/sync_record.h"
#include "transfer/transfer_engine.h"
#include "transfer/tray_overview.h"
#include "transfer/tray_survey.h"
#include "tray/profile_file.h"
#include "tray/tray_model.h"
#include "tray/tray_settings.h"

namespace {

using namespace nestwick;

constexpr int folder_count = 8;
constexpr std::size_t changed_size = 64 * 1024;
constexpr os::file_time source_time{1'700'000'000, 0};
constexpr os::file_time edit_time{1'700'000'500, 250'000'000};

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

void write_file(const std::string& path, const std::string& content, os::file_time mtime)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open " + path);
    check(os::write_all(fd, content.data(), content.size()), "write " + path);
    check(os::set_mtime(fd, mtime), "set time " + path);
    check(::close(fd) == 0, "close " + path);
}

std::string folder_name(int k) { return "F" + std::to_string(k); }
std::string file_name(std::size_t i) { return "file" + std::to_string(i) + ".txt"; }
int folder_of(std::size_t i) { return static_cast<int>(i % folder_count); }

std::string source_content(std::size_t i)
{
    std::string text = "source of file " + std::to_string(i) + "\n";
    text.resize(200, '.');
    return text;
}

std::string self_folder()
{
    std::string exe;
    check(os::realpath("/proc/self/exe", exe), "find own executable");
    return exe.substr(0, exe.rfind('/'));
}

// One size's tree: work/src/F<k>/file<i>.txt, the tray folder work/tray and the settings file
// that registers every source in the tray sub-folder of the same name as its source folder,
// so that rsync of tray/ onto src/ does exactly what a pass does.
struct tree {
    std::string work;
    std::size_t files = 0;

    std::string src() const { return work + "/src"; }
    std::string tray() const { return work + "/tray"; }
    std::string settings() const { return work + "/nestwick.ini"; }
    std::string source(std::size_t i) const
    {
        return src() + "/" + folder_name(folder_of(i)) + "/" + file_name(i);
    }
    std::string copy(std::size_t i) const
    {
        return tray() + "/" + folder_name(folder_of(i)) + "/" + file_name(i);
    }
};

tree make_tree(const std::string& base, std::size_t files)
{
    tree t{base + "/" + std::to_string(files), files};
    check(os::make_dir(t.work), "make " + t.work);
    check(os::make_dir(t.src()), "make " + t.src());
    check(os::make_dir(t.tray()), "make " + t.tray());
    for (int k = 0; k < folder_count; ++k)
        check(os::make_dir(t.src() + "/" + folder_name(k)), "make source folder");
    for (std::size_t i = 0; i < files; ++i)
        write_file(t.source(i), source_content(i), source_time);

    tray_model tray;
    check(tray.SetTrayFolder(t.tray()) == tray_refusal::none, "set tray folder");
    std::vector<tray_node*> nodes;
    for (int k = 0; k < folder_count; ++k)
        nodes.push_back(&tray.AddStoredFolderNode(folder_name(k)));
    for (std::size_t i = 0; i < files; ++i)
        tray.AddStoredFileNode(*nodes[static_cast<std::size_t>(folder_of(i))], t.source(i));
    profile_file file(t.settings());
    tray_settings(file, tray).SaveSettings();
    return t;
}

// The tray as the program loads it at start-up.
struct loaded_tray {
    explicit loaded_tray(const tree& t)
        : file(t.settings()), settings(file, tray),
          record(state_file_path(nullptr, nullptr, t.settings())), engine(tray, record)
    {
        settings.ReadWindowAndTimer();
        settings.LoadSettings();
        check(record.load(), "reading the sync record");
    }
    profile_file file;
    tray_model tray;
    tray_settings settings;
    sync_record record;
    transfer_engine engine;

    // Every registered file as the pass sees it: (sub-folder, source, copy).
    struct pair_paths {
        std::string sub_folder;
        std::string source;
        std::string copy;
    };
    std::vector<pair_paths> pairs() const
    {
        std::vector<pair_paths> all;
        for (const tray_node& folder : tray.folders())
            for (const tray_node& file : folder.children())
                all.push_back({tray.GetFolderPath(folder), file.text(), tray.GetCopyPath(file)});
        return all;
    }
};

// The record's lines in order: the same set whatever order the record wrote them in.
std::vector<std::string> sorted_lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    check(static_cast<bool>(in), "open " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool same_file_as_before(const os::file_status& before, const std::string& path)
{
    os::file_status now;
    return os::stat(path, now) && now.device == before.device && now.inode == before.inode &&
           now.size == before.size && now.mtime.sec == before.mtime.sec &&
           now.mtime.nsec == before.mtime.nsec;
}

struct runner {
    std::string driver;
    std::int64_t driver_peak_rss = 0;

    bench::command_result run(const std::vector<std::string>& argv, const tree& t,
                              bool must_succeed = true)
    {
        bench::command_options options;
        options.working_directory = t.work;
        options.discard_stdout = true;
        const bench::command_result result = bench::run_command(argv, options);
        if (must_succeed && !result.succeeded())
            throw std::runtime_error(argv[0] + " " + argv[1] + ": " + result.describe());
        if (argv[0] == driver)
            driver_peak_rss = std::max(driver_peak_rss, result.peak_rss_bytes);
        return result;
    }

    double drive(const std::string& command, const tree& t)
    {
        return run({driver, command, t.settings()}, t).seconds;
    }
};

std::vector<std::string> with_folders(std::vector<std::string> argv, const std::string& under)
{
    for (int k = 0; k < folder_count; ++k)
        argv.push_back(under + "/" + folder_name(k));
    return argv;
}

// Every 10th copy gets a 64 KiB edit, later than its source; with reset_sources, those sources
// are first put back as they were made, without backups (for the tools that judge by times
// alone).
void stage_edits(const tree& t, bool reset_sources)
{
    const std::string edit(changed_size, 'e');
    for (std::size_t i = 0; i < t.files; i += 10) {
        write_file(t.copy(i), edit, edit_time);
        if (reset_sources) {
            write_file(t.source(i), source_content(i), source_time);
            os::unlink(t.source(i) + ".bak");
        }
    }
    // The engine leaves a copy saved within the last two seconds for a later pass: the
    // pass timed here is the write-back, not that wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

void check_written_back(const tree& t)
{
    for (std::size_t i = 0; i < t.files; i += 10) {
        os::file_status source;
        os::file_status backup;
        check(os::stat(t.source(i), source) && source.size == changed_size &&
                  os::stat(t.source(i) + ".bak", backup) && backup.size == 200,
              "written back: " + t.source(i));
    }
}

void bench_size(bench::results_table& table, runner& r, const std::string& base, std::size_t n,
                bool keep)
{
    std::cerr << "N = " << n << ": making the tree\n";
    const tree t = make_tree(base, n);
    const std::vector<std::string> rsync_dry = {"rsync", "-rt", "--update", "--dry-run", "tray/", "src/"};
    const std::vector<std::string> rsync_backup = {"rsync", "-rt", "--update", "--backup", "--suffix=.bak", "tray/", "src/"};
    const std::vector<std::string> cp = with_folders({"cp", "-rp"}, "src");
    std::vector<std::string> cp_into = cp;
    cp_into.push_back("tray/");
    const std::vector<std::string> rm = with_folders({"rm", "-rf"}, "tray");

    // Fill as a whole process, then the pass with nothing changed.
    const double fill_driver = r.drive("fill", t);
    double pass_engine = 0;
    double floor = 0;
    double record_save = 0;
    double settings_save = 0;
    double survey = 0;
    double survey_copy = 0;  // on the window's thread, before the look runs on its own
    double survey_tally = 0; // on the window's thread, once the look is back
    {
        loaded_tray loaded(t);
        transfer_engine& engine = loaded.engine;
        sync_record& record = loaded.record;
        const auto pairs = loaded.pairs();
        // The record the fill left is loaded and knows every file, so that the pass judges each
        // by its two stats and not by reading contents.
        check(pairs.size() == n && !record.changed() &&
                  record.folder_count() == static_cast<std::size_t>(folder_count),
              "sync record after the fill");
        for (const auto& pair : pairs)
            check(record.file(pair.sub_folder, pair.source) != nullptr,
                  "sync record knows " + pair.source);
        os::file_status record_file;
        check(os::stat(record.path(), record_file), "stat " + record.path());

        // Best of 3 each, taken in turns, so that a busy moment of a shared machine does not
        // fall on one side of the ratio only.
        floor = 1e300;
        pass_engine = 1e300;
        survey = 1e300;
        survey_copy = 1e300;
        survey_tally = 1e300;
        for (int run = 0; run < 3; ++run) {
            floor = std::min(floor, bench::time_seconds([&] {
                os::file_status a;
                os::file_status b;
                for (const auto& pair : pairs)
                    check(os::stat(pair.source, a) && os::stat(pair.copy, b), "stat");
            }));
            pass_engine = std::min(pass_engine, bench::time_seconds([&] {
                check(engine.UpdateAll(true) && engine.problems().empty(), "pass");
            }));
            survey_request request;
            survey_copy = std::min(survey_copy, bench::time_seconds([&] {
                request = survey_request_of(loaded.tray, record);
            }));
            tray_survey seen;
            survey = std::min(survey, bench::time_seconds([&] {
                seen = take_survey(request);
                check(seen.folders.size() == static_cast<std::size_t>(folder_count), "survey");
            }));
            tray_overview overview;
            survey_tally = std::min(survey_tally, bench::time_seconds([&] {
                overview.take(std::move(seen));
                check(overview.counts()[0] == static_cast<int>(n), "all in sync");
            }));
        }
        // With nothing changed there is nothing to note, and the record file stays as it was.
        check(!record.changed() && same_file_as_before(record_file, record.path()),
              "a pass with nothing changed left the sync record as it was");

        // Saving the record as the program does after a pass that changed something, against
        // saving the settings file of the same tray. Noting a folder the record already holds,
        // with the same device and inode, marks the record changed without altering it.
        const std::string& marked = pairs.front().sub_folder;
        os::file_status marked_status;
        check(os::lstat(marked, marked_status) && record.is_own_folder(marked, marked_status),
              "own sub-folder " + marked);
        const std::vector<std::string> lines_before = sorted_lines(record.path());
        record_save = 1e300;
        settings_save = 1e300;
        for (int run = 0; run < 3; ++run) {
            record.note_folder(marked, marked_status);
            check(record.changed(), "record marked changed");
            record_save = std::min(record_save, bench::time_seconds([&] {
                check(record.save(), "saving the sync record: " + record.failure_text());
            }));
            check(!record.changed() && !same_file_as_before(record_file, record.path()),
                  "the sync record was written");
            settings_save = std::min(settings_save, bench::time_seconds([&] {
                loaded.settings.SaveSettings();
            }));
        }
        check(sorted_lines(record.path()) == lines_before,
              "saving the sync record kept its content");
    }
    const double pass_driver = bench::best_of(3, [&] { r.drive("pass", t); });
    const double rsync_dry_seconds = bench::best_of(3, [&] { r.run(rsync_dry, t); });
    table.add("pass, nothing changed, with record (in-process)", n, pass_engine,
              "two stats per file", floor);
    table.add("pass, nothing changed, with record (driver)", n, pass_driver,
              "rsync --update --dry-run", rsync_dry_seconds);
    table.add("saving the record", n, record_save, "saving the settings file", settings_save);
    table.add("survey of every state (the window's look)", n, survey, "two stats per file", floor);
    table.add("copy of tray and record for the survey", n, survey_copy, "two stats per file", floor);
    table.add("tally of the survey's states", n, survey_tally, "two stats per file", floor);

    // Clear against rm -rf, fill against cp -rp. The folders cp makes are not the program's:
    // they go again before the engine fills.
    const double clear_driver = r.drive("clear", t);
    const double cp_seconds = r.run(cp_into, t).seconds;
    const double rm_seconds = r.run(rm, t).seconds;
    double fill_engine = 0;
    double clear_engine = 0;
    {
        loaded_tray loaded(t);
        transfer_engine& engine = loaded.engine;
        fill_engine = bench::time_seconds([&] {
            const auto result = engine.FillTrayFolder(t.tray());
            check(result.tray_usable && result.problems.empty(), "fill");
        });
        clear_engine = bench::time_seconds([&] {
            const auto result = engine.ClearTrayFolder();
            check(result.kept.empty() && result.problems.empty(), "clear");
        });
    }
    table.add("fill (driver)", n, fill_driver, "cp -rp", cp_seconds);
    table.add("fill (in-process)", n, fill_engine, "cp -rp", cp_seconds);
    table.add("clear (driver)", n, clear_driver, "rm -rf", rm_seconds);
    table.add("clear (in-process)", n, clear_engine, "rm -rf", rm_seconds);

    // A tenth of the copies changed: the engine, then rsync from the same state.
    r.drive("fill", t);
    stage_edits(t, false);
    const double pass_changed = r.drive("pass", t);
    check_written_back(t);
    stage_edits(t, true);
    const double rsync_backup_seconds = r.run(rsync_backup, t).seconds;
    check_written_back(t);
    table.add("pass, 10% changed (driver)", n, pass_changed, "rsync --update --backup",
              rsync_backup_seconds);

    if (!keep)
        r.run({"rm", "-rf", t.work}, t);
}

// Per-file time of each row at the largest size against the same row at the next smaller one.
void print_scaling(const bench::results_table& table, const std::vector<std::size_t>& sizes)
{
    if (sizes.size() < 2)
        return;
    std::vector<std::size_t> sorted = sizes;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t small = sorted[sorted.size() - 2];
    const std::size_t large = sorted.back();
    std::map<std::string, double> per_file_small;
    for (const auto& row : table.rows())
        if (row.size == small)
            per_file_small[row.name] = row.seconds / static_cast<double>(small);
    std::cout << "\nper-file time at " << large << " against " << small << " files:\n";
    for (const auto& row : table.rows()) {
        if (row.size != large || !per_file_small.count(row.name))
            continue;
        std::printf("  %-48s %.2fx\n", row.name.c_str(),
                    row.seconds / static_cast<double>(large) / per_file_small[row.name]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::bench_options options;
    std::string base_folder;
    bool keep = false;
    try {
        options = bench::parse_bench_options(argc, argv, {1000, 10000});
        for (std::size_t i = 0; i < options.others.size(); ++i) {
            if (options.others[i] == "--dir" && i + 1 < options.others.size())
                base_folder = options.others[++i];
            else if (options.others[i] == "--keep")
                keep = true;
            else
                throw std::invalid_argument("unknown argument " + options.others[i]);
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << "usage: bench_transfer [options] [--dir FOLDER]\n"
                  << bench::bench_options_usage()
                  << "  --dir FOLDER   where the trees are made (default: $TMPDIR or /tmp)\n"
                  << "  --keep         leave the trees there, each as its last step left it\n";
        return 0;
    }
    if (base_folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base_folder = tmp && *tmp ? tmp : "/tmp";
    }

    bench::results_table table;
    runner r{self_folder() + "/nestwick_engine_driver"};
    std::string work = base_folder + "/nestwick-bench-XXXXXX";
    if (!::mkdtemp(work.data())) {
        std::cerr << "cannot make a folder in " << base_folder << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    int status = 0;
    try {
        for (const std::size_t n : options.sizes)
            bench_size(table, r, work, n, keep);
    } catch (const std::exception& error) {
        std::cerr << "bench_transfer: " << error.what() << "\n";
        status = 1;
    }
    if (keep)
        std::cerr << "trees kept in " << work << "\n";
    else
        bench::run_command({"rm", "-rf", work});

    const int reported = bench::report_results(table, options);
    print_scaling(table, options.sizes);
    std::printf("driver peak RSS: %.1f MiB\n", static_cast<double>(r.driver_peak_rss) / (1024.0 * 1024.0));
    return status ? status : reported;
}
