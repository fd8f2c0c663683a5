// Times the transfer engine on trees of N registered files spread over several source folders
// and tray sub-folders, beside the tools a user would pick instead, on the same trees in the
// same run:
//   pass with nothing changed  - two stat calls per file (in this program, with the sync
//                                record loaded and knowing every file) and
//                                rsync -rt --update --dry-run (whole processes)
//   pass with 10% changed      - rsync -rt --update --backup --suffix=.bak --fsync (each
//                                written file flushed, as every write-back is) and the same
//                                without --fsync
//   fill                       - cp -rp of the same sources
//   clear                      - rm -rf of the same sub-folders
//   saving the sync record     - saving the settings file of the same tray
//   loading the record and the settings - reading the bytes of their files
// The engine runs in this process and, as a whole process, through nestwick_engine_driver.
// Every row is the median of --runs runs (5 by default), the engine's and the baseline's taken
// in turn, with the lowest and highest run beside it; the disk's dirty pages are written out
// (sync) before each timed step that writes, so that no step pays for the one before it.
// Usage: bench_transfer [--sizes 1000,10000,100000] [--runs N] [--quick] [--json FILE]
//                       [--dir FOLDER] [--keep]
#include <fcntl.h>
#include <poll.h>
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
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/dir_watch.h"
#include "os/os.h"
#include "paths/content_print.h"
#include "paths/path_string.h"
#include "support/bench_options.h"
#include "support/results_table.h"
#include "support/run_command.h"
#include "support/samples.h"
#include "support/stopwatch.h"
#include "transfer/sync_record.h"
#include "transfer/transfer_engine.h"
#include "transfer/tray_changes.h"
#include "transfer/tray_overview.h"
#include "transfer/tray_survey.h"
#include "settings/profile_file.h"
#include "tray/tray_model.h"
#include "settings/tray_settings.h"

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

// The source folders and files of a tree in work, with an empty tray folder.
tree make_sources(const std::string& work, std::size_t files)
{
    tree t{work, files};
    check(os::make_dir(t.work), "make " + t.work);
    check(os::make_dir(t.src()), "make " + t.src());
    check(os::make_dir(t.tray()), "make " + t.tray());
    for (int k = 0; k < folder_count; ++k)
        check(os::make_dir(t.src() + "/" + folder_name(k)), "make source folder");
    for (std::size_t i = 0; i < files; ++i)
        write_file(t.source(i), source_content(i), source_time);
    return t;
}

tree make_tree(const std::string& base, std::size_t files)
{
    const tree t = make_sources(base + "/" + std::to_string(files), files);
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

// Writes the disk's dirty pages out, so that the timed step after it pays for its own writes
// only: the engine's flushes would otherwise also write what cp or rsync left in memory.
void settle_disk()
{
    ::sync();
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

    // The seconds of one run, after the disk has settled.
    double timed(const std::vector<std::string>& argv, const tree& t)
    {
        settle_disk();
        return run(argv, t).seconds;
    }
    double drive(const std::string& command, const tree& t)
    {
        return timed({driver, command, t.settings()}, t);
    }
};

std::vector<std::string> with_folders(std::vector<std::string> argv, const std::string& under)
{
    for (int k = 0; k < folder_count; ++k)
        argv.push_back(under + "/" + folder_name(k));
    return argv;
}

// Every 10th copy gets a 64 KiB edit of `fill` bytes, later than its source (and than the edit
// of an earlier run, so that each run's edit is one the record has not seen).
void stage_edits(const tree& t, char fill, int run)
{
    const std::string edit(changed_size, fill);
    const os::file_time when{edit_time.sec + run, edit_time.nsec};
    for (std::size_t i = 0; i < t.files; i += 10)
        write_file(t.copy(i), edit, when);
}

// The sources of the edited copies as they were made, older than their copies again: rsync
// judges by times alone. Their backups stay, as the engine's stay from one pass to the next.
void reset_sources(const tree& t)
{
    for (std::size_t i = 0; i < t.files; i += 10)
        write_file(t.source(i), source_content(i), source_time);
}

char first_byte(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "open " + path);
    char c = 0;
    const bool read_one = ::read(fd, &c, 1) == 1;
    ::close(fd);
    check(read_one, "read " + path);
    return c;
}

void check_written_back(const tree& t, char fill)
{
    for (std::size_t i = 0; i < t.files; i += 10) {
        os::file_status source;
        os::file_status backup;
        check(os::stat(t.source(i), source) && source.size == changed_size &&
                  first_byte(t.source(i)) == fill && os::stat(t.source(i) + ".bak", backup),
              "written back: " + t.source(i));
    }
}

using bench::spread_of;

// What fingerprinting the given contents costs by itself: the hash over bytes already in memory,
// as the copy and the write-back take it over the bytes they pass through anyway.
double fingerprint_seconds(const std::vector<std::string>& contents)
{
    std::uint64_t sink = 0;
    const double seconds = bench::time_seconds([&] {
        for (const std::string& content : contents) {
            print_builder builder;
            builder.take(content.data(), content.size());
            sink ^= builder.print().low;
        }
    });
    check(sink != 1, "fingerprints"); // keeps the work from being optimised away
    return seconds;
}

// Goals are held from 10,000 files on: below that, starting a process outweighs the work.
constexpr std::size_t goal_size = 10000;
double goal(std::size_t n, double ratio)
{
    return n >= goal_size ? ratio : 0;
}

// Fill and clear, as a process and in this process, against cp -rp and rm -rf, from an empty
// tray folder to an empty one in every run. The folders cp makes are not the program's: they go
// again before the engine fills.
void bench_fill_and_clear(bench::results_table& table, runner& r, const tree& t, int runs)
{
    const std::size_t n = t.files;
    std::vector<std::string> cp_into = with_folders({"cp", "-rp"}, "src");
    cp_into.push_back("tray/");
    const std::vector<std::string> rm = with_folders({"rm", "-rf"}, "tray");
    std::vector<double> fill_driver, clear_driver, fill_engine, clear_engine, cp, removal;
    for (int run = 0; run < runs; ++run) {
        fill_driver.push_back(r.drive("fill", t));
        clear_driver.push_back(r.drive("clear", t));
        cp.push_back(r.timed(cp_into, t));
        removal.push_back(r.timed(rm, t));
        {
            loaded_tray loaded(t);
            transfer_engine& engine = loaded.engine;
            settle_disk();
            fill_engine.push_back(bench::time_seconds([&] {
                const auto result = engine.FillTrayFolder(t.tray());
                check(result.tray_usable && result.problems.empty(), "fill");
            }));
            settle_disk();
            clear_engine.push_back(bench::time_seconds([&] {
                const auto result = engine.ClearTrayFolder();
                check(result.kept.empty() && result.problems.empty(), "clear");
            }));
        }
        cp.push_back(r.timed(cp_into, t));
        removal.push_back(r.timed(rm, t));
    }
    table.add("fill (driver)", n, spread_of(fill_driver), "cp -rp", spread_of(cp)).ratio_goal =
        goal(n, 1.2);
    table.add("fill (in-process)", n, spread_of(fill_engine), "cp -rp", spread_of(cp));
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < n; ++i)
        contents.push_back(source_content(i));
    std::vector<double> prints;
    for (int run = 0; run < runs; ++run)
        prints.push_back(fingerprint_seconds(contents));
    table.add("fingerprints of the fill's bytes", n, spread_of(prints), "fill (in-process)",
              spread_of(fill_engine))
        .ratio_goal = goal(n, 0.10);
    table.add("clear (driver)", n, spread_of(clear_driver), "rm -rf", spread_of(removal))
        .ratio_goal = goal(n, 1.5);
    table.add("clear (in-process)", n, spread_of(clear_engine), "rm -rf", spread_of(removal));
}

// The floor of a pass with nothing changed: a stat of each source and of each copy.
double two_stats_per_file(const std::vector<loaded_tray::pair_paths>& pairs)
{
    return bench::time_seconds([&] {
        os::file_status a;
        os::file_status b;
        for (const auto& pair : pairs)
            check(os::stat(pair.source, a) && os::stat(pair.copy, b), "stat");
    });
}

// The pass with nothing changed on a filled tray, in this process against two stats per file,
// with the survey of the window beside it; saving the sync record against saving the settings;
// the pass as a process against rsync --dry-run.
void bench_nothing_changed(bench::results_table& table, runner& r, const tree& t, int runs)
{
    const std::size_t n = t.files;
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
    // A fill that ended within the file system's clock tick leaves marks the first pass comes
    // to trust, and notes: that pass is taken before, so that the timed ones change nothing.
    check(engine.UpdateAll(true) && engine.problems().empty(), "the first pass after the fill");
    os::file_status record_file;
    check(os::stat(record.path(), record_file), "stat " + record.path());

    survey_request request;
    tray_survey seen;
    const auto in_process = bench::interleaved(runs, {
        [&] { return two_stats_per_file(pairs); },
        [&] {
            return bench::time_seconds([&] {
                check(engine.UpdateAll(true) && engine.problems().empty(), "pass");
            });
        },
        // The survey: the copy it starts from on the window's thread, the look at every file
        // on its own, and the tally back on the window's.
        [&] { return bench::time_seconds([&] { request = survey_request_of(loaded.tray, record); }); },
        [&] {
            return bench::time_seconds([&] {
                seen = take_survey(request);
                check(seen.folders.size() == static_cast<std::size_t>(folder_count), "survey");
            });
        },
        [&] {
            tray_overview overview;
            return bench::time_seconds([&] {
                overview.take(std::move(seen));
                check(overview.counts()[0] == static_cast<int>(n), "all in sync");
            });
        },
    });
    // With nothing changed there is nothing to note, and the record file stays as it was.
    check(!record.changed() && same_file_as_before(record_file, record.path()),
          "a pass with nothing changed left the sync record as it was");
    const bench::spread floor = spread_of(in_process[0]);
    table.add("pass, nothing changed, with record (in-process)", n, spread_of(in_process[1]),
              "two stats per file", floor)
        .ratio_goal = goal(n, 1.5);

    // Saving the record as the program does after a pass that changed something, against
    // saving the settings file of the same tray. Noting a folder the record already holds,
    // with the same device and inode, marks the record changed without altering it.
    const std::string& marked = pairs.front().sub_folder;
    os::file_status marked_status;
    check(os::lstat(marked, marked_status) && record.is_own_folder(marked, marked_status),
          "own sub-folder " + marked);
    const std::vector<std::string> lines_before = sorted_lines(record.path());
    const auto saves = bench::interleaved(runs, {
        [&] {
            record.note_folder(marked, marked_status);
            check(record.changed(), "record marked changed");
            settle_disk();
            const double seconds = bench::time_seconds([&] {
                check(record.save(), "saving the sync record: " + record.failure_text());
            });
            check(!record.changed() && !same_file_as_before(record_file, record.path()),
                  "the sync record was written");
            return seconds;
        },
        [&] {
            settle_disk();
            return bench::time_seconds([&] { loaded.settings.SaveSettings(); });
        },
    });
    check(sorted_lines(record.path()) == lines_before, "saving the sync record kept its content");

    // Loading the record and the settings as a start does, each against reading its file's bytes.
    const auto read_bytes = [](const std::string& path) {
        return bench::time_seconds([&] {
            std::ifstream in(path, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            check(!text.empty(), "read " + path);
        });
    };
    const auto loads = bench::interleaved(runs, {
        [&] {
            sync_record again(record.path());
            const double seconds = bench::time_seconds([&] { check(again.load(), "loading the sync record"); });
            check(again.folder_count() == record.folder_count(), "the sync record loaded whole");
            return seconds;
        },
        [&] { return read_bytes(record.path()); },
        [&] {
            profile_file file(t.settings());
            tray_model tray;
            tray_settings settings(file, tray);
            const double seconds = bench::time_seconds([&] {
                settings.ReadWindowAndTimer();
                settings.LoadSettings();
            });
            check(tray.folder_count() == static_cast<std::size_t>(folder_count), "settings loaded");
            return seconds;
        },
        [&] { return read_bytes(t.settings()); },
    });

    const std::vector<std::string> rsync_dry = {"rsync", "-rt", "--update", "--dry-run", "tray/", "src/"};
    const auto as_process = bench::interleaved(runs, {
        [&] { return r.run({r.driver, "pass", t.settings()}, t).seconds; },
        [&] { return r.run(rsync_dry, t).seconds; },
    });
    table.add("pass, nothing changed, with record (driver)", n, spread_of(as_process[0]),
              "rsync --update --dry-run", spread_of(as_process[1]))
        .ratio_goal = goal(n, 1.0);
    table.add("saving the record", n, spread_of(saves[0]), "saving the settings file",
              spread_of(saves[1]));
    table.add("loading the record", n, spread_of(loads[0]), "reading its bytes", spread_of(loads[1]));
    table.add("loading the settings", n, spread_of(loads[2]), "reading their bytes",
              spread_of(loads[3]));
    table.add("survey of every state (the window's look)", n, spread_of(in_process[3]),
              "two stats per file", floor);
    table.add("copy of tray and record for the survey", n, spread_of(in_process[2]),
              "two stats per file", floor);
    table.add("tally of the survey's states", n, spread_of(in_process[4]), "two stats per file",
              floor);
}

// A tenth of the copies changed: the engine as a process on the tray it filled, rsync with and
// without --fsync on a tree of its own with the same files and edits, in turn.
void bench_changed(bench::results_table& table, runner& r, const tree& t, const std::string& base,
                   int runs)
{
    const std::size_t n = t.files;
    const tree plain = make_sources(base + "/" + std::to_string(n) + "-rsync", n);
    std::vector<std::string> cp_into = with_folders({"cp", "-rp"}, "src");
    cp_into.push_back("tray/");
    r.run(cp_into, plain);
    stage_edits(plain, 'r', 0);
    const std::vector<std::string> rsync_backup = {"rsync", "-rt", "--update", "--backup", "--suffix=.bak", "tray/", "src/"};
    std::vector<std::string> rsync_fsync = rsync_backup;
    rsync_fsync.insert(rsync_fsync.end() - 2, "--fsync");

    std::vector<double> engine, rsync, rsync_flushed;
    for (int run = 0; run < runs; ++run) {
        const char fill = static_cast<char>('a' + run % 26);
        stage_edits(t, fill, run + 1);
        const bench::stopwatch staged;
        reset_sources(plain);
        rsync.push_back(r.timed(rsync_backup, plain));
        check_written_back(plain, 'r');
        reset_sources(plain);
        rsync_flushed.push_back(r.timed(rsync_fsync, plain));
        check_written_back(plain, 'r');
        // The engine leaves a copy saved within the last two seconds for a later pass: the
        // pass timed here is the write-back, not that wait.
        settle_disk();
        const double wait = transfer_engine::settle_ns / 1e9 + 0.1 - staged.seconds();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        engine.push_back(r.drive("pass", t));
        check_written_back(t, fill);
    }
    table.add("pass, 10% changed (driver)", n, spread_of(engine), "rsync --update --backup --fsync",
              spread_of(rsync_flushed))
        .ratio_goal = goal(n, 1.0);
    table.add("pass, 10% changed (driver)", n, spread_of(engine), "rsync --update --backup",
              spread_of(rsync));
    // Each write-back takes the print of the copy's content while it writes it.
    const std::vector<std::string> edits((n + 9) / 10, std::string(changed_size, 'e'));
    std::vector<double> prints;
    for (int run = 0; run < runs; ++run)
        prints.push_back(fingerprint_seconds(edits));
    table.add("fingerprints of the written-back bytes", n, spread_of(prints),
              "pass, 10% changed (driver)", spread_of(engine))
        .ratio_goal = goal(n, 0.10);
    r.run({"rm", "-rf", plain.work}, plain);
}

// The running program between its whole looks: a pass with nothing changed takes what the
// system's events named since the last pass (nothing) against two stats per file; and an edit
// of one copy until the window's look shows it, the look's own delay after the first event
// counted in.
void bench_events(bench::results_table& table, const tree& t, int runs)
{
    const std::size_t n = t.files;
    loaded_tray loaded(t);
    const auto pairs = loaded.pairs();
    tray_changes changes;
    os::dir_watch watch;
    check(watch.open(), "inotify");
    check(watch.watch_only(changes.watch(loaded.tray)).empty(), "watching the tray's folders");
    tray_changes::time_ns now = tray_changes::now();
    changes.take_for_pass(now);
    changes.pass_all_begins(now);
    check(loaded.engine.UpdateAll(true) && loaded.engine.problems().empty(), "the whole pass");
    tray_overview overview;
    overview.take(take_survey(survey_request_of(loaded.tray, loaded.record)));
    changes.take_for_look(tray_changes::now());

    const auto take_events = [&] {
        for (const os::dir_watch::event& e : watch.read())
            changes.changed(e.folder, e.name, e.folder_gone);
        if (watch.overflowed())
            changes.changed_all();
    };
    int edit = 0;
    const auto samples = bench::interleaved(runs, {
        [&] { return two_stats_per_file(pairs); },
        [&] {
            return bench::time_seconds([&] {
                take_events();
                const tray_changes::due due = changes.take_for_pass(tray_changes::now());
                check(!due.all && !due.tray_folder, "a pass of what changed");
                const std::vector<const tray_node*> files = due.files_in(loaded.tray);
                if (!files.empty())
                    check(loaded.engine.UpdateFiles(files), "the pass of what changed");
            });
        },
        [&] {
            // Every run edits another copy, as an editor saves: a new file renamed over it.
            const std::size_t i = static_cast<std::size_t>(edit++) * 7 % n;
            const std::string& copy = pairs[i].copy;
            write_file(copy + ".new", "an edit of the copy " + std::to_string(edit), edit_time);
            return bench::time_seconds([&] {
                check(std::rename((copy + ".new").c_str(), copy.c_str()) == 0, "rename over " + copy);
                pollfd ready{watch.fd(), POLLIN, 0};
                check(::poll(&ready, 1, 5000) == 1, "an event for " + copy);
                take_events();
                const tray_changes::due due = changes.take_for_look(tray_changes::now());
                overview.take(take_survey(survey_request_of(loaded.tray, loaded.record, due)));
                check(overview.file_state(file_name_part(pairs[i].sub_folder), pairs[i].source) ==
                          shown_state::copy_edited,
                      "the edit of " + copy + " shown");
            }) + static_cast<double>(tray_changes::look_delay_ns) / 1e9;
        },
    });
    table.add("pass, nothing changed, in the running program (events)", n, spread_of(samples[1]),
              "two stats per file", spread_of(samples[0]))
        .ratio_goal = goal(n, 0.1);
    table.add("edit of a copy until the window shows it (events, look delay)", n, spread_of(samples[2]))
        .seconds_goal = n >= goal_size ? 1.0 : 0;
    // The edits go back: the tree is left as a run leaves it.
    check(loaded.engine.UpdateAll(true), "writing the edits back");
}

void bench_size(bench::results_table& table, runner& r, const std::string& base, std::size_t n,
                int runs, bool keep)
{
    std::cerr << "N = " << n << ": making the tree\n";
    const tree t = make_tree(base, n);
    std::cerr << "N = " << n << ": fill and clear\n";
    bench_fill_and_clear(table, r, t, runs);
    r.run({r.driver, "fill", t.settings()}, t);
    std::cerr << "N = " << n << ": pass with nothing changed\n";
    bench_nothing_changed(table, r, t, runs);
    std::cerr << "N = " << n << ": pass with 10% changed\n";
    bench_changed(table, r, t, base, runs);
    std::cerr << "N = " << n << ": events of the running program\n";
    bench_events(table, t, runs);
    if (!keep)
        r.run({"rm", "-rf", t.work}, t);
}

// Per-file time (medians) of each row at the largest size against the same row at the next
// smaller one: flat within 1.3x from 10,000 files on.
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
            per_file_small[row.name] = row.seconds.median / static_cast<double>(small);
    std::cout << "\nper-file time (median) at " << large << " against " << small << " files"
              << (small >= goal_size ? ", goal <= 1.30x" : "") << ":\n";
    std::map<std::string, bool> shown;
    for (const auto& row : table.rows()) {
        if (row.size != large || !per_file_small.count(row.name) || shown[row.name])
            continue;
        shown[row.name] = true;
        const double growth = row.seconds.median / static_cast<double>(large) / per_file_small[row.name];
        std::printf("  %-48s %.2fx%s\n", row.name.c_str(), growth,
                    small < goal_size ? "" : growth <= 1.3 ? "  yes" : "  NO");
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::bench_options options;
    std::string base_folder;
    bool keep = false;
    try {
        options = bench::parse_bench_options(argc, argv, {1000, 10000}, {100});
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
            bench_size(table, r, work, n, options.runs, keep);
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
