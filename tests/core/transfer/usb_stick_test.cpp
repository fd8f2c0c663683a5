// The tray folder and sources on a USB stick: real FAT and exFAT file systems, mounted through
// FUSE (neither takes a rename that refuses a taken name nor hard links, and both keep times of
// whole seconds or two). Skipped, with the reason, where this machine cannot mount one.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/message_catalogue.h"
#include "os/fault_seam.h"
#include "os/os.h"
#include "paths/content_print.h"
#include "paths/path_string.h"
#include "support/fuse_stick.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "transfer/folder_mark.h"
#include "transfer/sync_record.h"
#include "transfer/transfer_engine.h"
#include "transfer/tray_survey.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

using testing::fuse_stick;
using testing::read_file;
using testing::write_file;
using kind = transfer_engine::problem::kind;

// The program as one start has it: its tray, its record (kept on the local disk, as
// $XDG_STATE_HOME is) and its engine, with a clock that runs as the real one does.
struct program {
    program(const std::string& tray_folder, const std::string& record_path) : record(record_path)
    {
        clock.ahead_ns = 0;
        clock.fs_ahead_ns = 0;
        engine.set_clock(&clock);
        EXPECT_TRUE(record.load());
        EXPECT_EQ(tray.SetTrayFolder(tray_folder), tray_refusal::none);
    }

    tray_node& folder(const std::string& name, const std::vector<std::string>& sources)
    {
        tray_node& node = *tray.AddFolderNode(name).node;
        for (const std::string& source : sources)
            tray.AddFileNode(node, source);
        return node;
    }

    copy_state state_of(const std::string& source)
    {
        for (tray_node& f : tray.folders())
            if (tray_node* node = tray.FindFileNode(f, source))
                return engine.judge(*node).state;
        return copy_state::unreadable;
    }

    tray_model tray{text_order("")};
    sync_record record;
    transfer_engine engine{tray, record};
    testing::test_clock clock;
};

std::string problems_of(const std::vector<transfer_engine::problem>& problems)
{
    return transfer_engine::problems_message(problems);
}

// An editor's save: the new text in a file of its own, renamed over the copy.
void save_by_rename(const std::string& path, const std::string& text)
{
    const std::string temp = directory_part(path) + "/.save-in-progress";
    write_file(temp, text);
    ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0) << path;
}

// An editor's save into the file itself, over the old text from its start (fusefat truncates
// no file, so the new text is never shorter than the old).
void save_in_place(const std::string& path, const std::string& text)
{
    ASSERT_GE(text.size(), read_file(path).size()) << path;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::close(fd), 0);
}

// Every file under folder, hidden ones included, by its path below folder.
std::vector<std::string> every_file(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (!e.is_directory())
            files.push_back(e.path().string().substr(folder.size() + 1));
    std::sort(files.begin(), files.end());
    return files;
}

// Runs work as a start of its own, killed at its first rename over a name it held with an
// empty file.
void killed_at_the_rename(const std::function<void()>& work)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        os::stop_at_nth(os::op::rename_over, 1);
        work();
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), os::stopped_exit_status) << "no rename over a held name";
}

class UsbStick : public ::testing::TestWithParam<fuse_stick::kind> {
protected:
    void SetUp() override
    {
        stick = std::make_unique<fuse_stick>(GetParam());
        if (!stick->mounted()) {
            std::fprintf(stderr, "%s stick not tested: %s\n", fuse_stick::name_of(GetParam()),
                         stick->why_not().c_str());
            GTEST_SKIP() << stick->why_not();
        }
        ASSERT_TRUE(os::make_dir(*stick / "tray"));
        ASSERT_TRUE(os::make_dir(*stick / "src"));
    }
    void TearDown() override { stick.reset(); }

    std::string record_path() const { return local / "record"; }

    // A start of the program whose tray holds the sub-folder Docs with sources: filled, with
    // nothing to tell.
    std::unique_ptr<program> filled(const std::vector<std::string>& sources)
    {
        auto run = std::make_unique<program>(*stick / "tray", record_path());
        run->folder("Docs", sources);
        const auto result = run->engine.FillTrayFolder(*stick / "tray");
        EXPECT_TRUE(result.tray_usable);
        EXPECT_TRUE(result.problems.empty()) << problems_of(result.problems);
        return run;
    }

    std::unique_ptr<fuse_stick> stick;
    testing::temp_dir local;
};

// A tray on the stick with sources on the stick and on the local disk: filled, edited as
// editors save (by a rename and in place), passed, passed again with nothing changed, started
// again from the record, and cleared. Times of two seconds neither make an untouched copy look
// edited nor an edit a conflict, and no file the program held a name with is left behind.
TEST_P(UsbStick, works_as_any_tray_with_every_guarantee)
{
    const std::string a = *stick / "src/a.txt";
    const std::string b = *stick / "src/b.txt";
    const std::string l = local / "l.txt";
    write_file(a, "a as it was");
    write_file(b, "b as it was");
    write_file(l, "l as it was");
    {
        program run(*stick / "tray", record_path());
        run.folder("Docs", {a, b, l});
        const auto filled = run.engine.FillTrayFolder(*stick / "tray");
        ASSERT_TRUE(filled.tray_usable);
        EXPECT_TRUE(filled.problems.empty()) << problems_of(filled.problems);
        EXPECT_EQ(read_file(*stick / "tray/Docs/a.txt"), "a as it was");
        EXPECT_EQ(read_file(*stick / "tray/Docs/l.txt"), "l as it was");

        // Untouched copies are in sync, and a pass writes nothing.
        EXPECT_TRUE(run.engine.UpdateAll(false)) << run.engine.failure_message();
        for (const std::string& source : {a, b, l})
            EXPECT_EQ(run.state_of(source), copy_state::in_sync) << source;
        EXPECT_FALSE(std::filesystem::exists(a + ".bak"));

        save_by_rename(*stick / "tray/Docs/a.txt", "a edited by rename");
        save_in_place(*stick / "tray/Docs/b.txt", "b edited in place");
        save_in_place(*stick / "tray/Docs/l.txt", "l edited in place");
        EXPECT_TRUE(run.engine.UpdateAll(false)) << run.engine.failure_message();
        EXPECT_EQ(read_file(a), "a edited by rename");
        EXPECT_EQ(read_file(a + ".bak"), "a as it was");
        EXPECT_EQ(read_file(b), "b edited in place");
        EXPECT_EQ(read_file(b + ".bak"), "b as it was");
        EXPECT_EQ(read_file(l), "l edited in place");
        EXPECT_EQ(read_file(l + ".bak"), "l as it was");

        // Written once: a second pass leaves the backups holding the version before the edit.
        EXPECT_TRUE(run.engine.UpdateAll(false)) << run.engine.failure_message();
        EXPECT_EQ(read_file(a + ".bak"), "a as it was");
        EXPECT_EQ(read_file(b + ".bak"), "b as it was");
        for (const std::string& source : {a, b, l})
            EXPECT_EQ(run.state_of(source), copy_state::in_sync) << source;

        // A source changed on the stick is taken into its copy.
        save_in_place(b, "b changed at its source");
        EXPECT_TRUE(run.engine.UpdateAll(false)) << run.engine.failure_message();
        EXPECT_EQ(read_file(*stick / "tray/Docs/b.txt"), "b changed at its source");
        EXPECT_EQ(run.state_of(b), copy_state::in_sync);
    }
    {
        // The next start, from the record.
        program run(*stick / "tray", record_path());
        run.folder("Docs", {a, b, l});
        const auto filled = run.engine.FillTrayFolder(*stick / "tray");
        EXPECT_TRUE(filled.problems.empty()) << problems_of(filled.problems);
        EXPECT_EQ(run.state_of(a), copy_state::in_sync);
        save_by_rename(*stick / "tray/Docs/a.txt", "a edited after the start");
        EXPECT_TRUE(run.engine.UpdateAll(false)) << run.engine.failure_message();
        EXPECT_EQ(read_file(a), "a edited after the start");
        EXPECT_EQ(read_file(a + ".bak"), "a edited by rename");

        const auto cleared = run.engine.ClearTrayFolder();
        EXPECT_TRUE(cleared.problems.empty()) << problems_of(cleared.problems);
        EXPECT_TRUE(cleared.kept.empty()) << transfer_engine::kept_message(cleared.kept);
    }
    EXPECT_EQ(every_file(stick->path()),
              (std::vector<std::string>{"src/a.txt", "src/a.txt.bak", "src/b.txt", "src/b.txt.bak"}));
    EXPECT_EQ(read_file(b), "b changed at its source");
}

// The stick pulled out with a copy edited and put back before the next start: the sub-folder
// is still the program's (a FUSE mount comes back under another device number, and neither
// FAT nor exFAT keeps inode numbers of its own: the folder is known by its mark), and the edit
// goes back.
TEST_P(UsbStick, a_sub_folder_kept_on_the_stick_is_taken_on_after_it_was_put_back)
{
    const std::string a = *stick / "src/a.txt";
    write_file(a, "a as it was");
    filled({a});
    save_by_rename(*stick / "tray/Docs/a.txt", "a edited before the stick was pulled out");
    ASSERT_TRUE(stick->remount()) << stick->why_not();
    const auto run = filled({a});
    EXPECT_TRUE(run->engine.UpdateAll(false)) << run->engine.failure_message();
    EXPECT_EQ(read_file(a), "a edited before the stick was pulled out");
    EXPECT_EQ(read_file(a + ".bak"), "a as it was");
}

// The sub-folder's mark is the program's: the survey does not count it among the user's
// files, a clear that keeps the sub-folder does not name it, and the folder goes with it once
// it holds nothing else.
TEST_P(UsbStick, the_mark_of_a_sub_folder_is_never_taken_for_a_file_of_the_users)
{
    const std::string a = *stick / "src/a.txt";
    const std::string mine = *stick / "tray/Docs/mine.txt";
    write_file(a, "a as it was");
    {
        const auto run = filled({a});
        const tray_survey look = take_survey(survey_request_of(run->tray, run->record));
        ASSERT_EQ(look.folders.size(), 1u);
        EXPECT_EQ(look.folders[0].state, folder_state::own);
        EXPECT_FALSE(look.folders[0].holds_users_files);

        write_file(mine, "a file of the user's");
        const auto cleared = run->engine.ClearTrayFolder();
        ASSERT_EQ(cleared.kept.size(), 1u) << transfer_engine::kept_message(cleared.kept);
        EXPECT_EQ(cleared.kept[0].files, std::vector<std::string>{mine});
    }
    ASSERT_TRUE(stick->remount()) << stick->why_not();
    ASSERT_EQ(std::remove(mine.c_str()), 0);
    {
        const auto run = filled({a});
        EXPECT_EQ(run->state_of(a), copy_state::in_sync);
        const auto cleared = run->engine.ClearTrayFolder();
        EXPECT_TRUE(cleared.kept.empty()) << transfer_engine::kept_message(cleared.kept);
    }
    EXPECT_EQ(every_file(stick->path()), std::vector<std::string>{"src/a.txt"});
    EXPECT_FALSE(std::filesystem::exists(*stick / "tray/Docs"));
}

// The user copies the sub-folder in a file manager ("Docs copy": its mark too) and deletes
// the sub-folder: the copy is the user's, never taken for the sub-folder moved (it is named
// once, as it may hold edits), and a new sub-folder takes the tray's name. That one renamed while the stick stays in is followed,
// and its edit goes back.
TEST_P(UsbStick, a_copy_of_a_sub_folder_is_the_users_and_a_renamed_one_is_followed)
{
    const std::string a = *stick / "src/a.txt";
    write_file(a, "a as it was");
    const auto start = [&] {
        auto run = std::make_unique<program>(*stick / "tray", record_path());
        run->folder("Docs", {a});
        const auto filled = run->engine.FillTrayFolder(*stick / "tray");
        EXPECT_TRUE(filled.tray_usable);
        return run;
    };
    start();
    save_by_rename(*stick / "tray/Docs/a.txt", "a as the copy holds it");
    const std::string copy = *stick / "tray/Docs copy";
    ASSERT_TRUE(os::make_dir(copy));
    for (const std::string& name : {std::string("a.txt"), std::string(folder_mark_name)}) {
        write_file(copy + "/" + name, read_file(*stick / ("tray/Docs/" + name)));
        ASSERT_EQ(std::remove((*stick / ("tray/Docs/" + name)).c_str()), 0);
    }
    ASSERT_TRUE(os::remove_dir(*stick / "tray/Docs"));
    const std::vector<std::string> copied = every_file(copy);
    {
        // Named, as a folder that may hold edits, and left alone.
        auto run = std::make_unique<program>(*stick / "tray", record_path());
        run->folder("Docs", {a});
        const auto filled = run->engine.FillTrayFolder(*stick / "tray");
        ASSERT_EQ(filled.problems.size(), 1u) << problems_of(filled.problems);
        EXPECT_EQ(filled.problems[0].what, kind::in_the_way);
        EXPECT_EQ(filled.problems[0].path, copy);
        EXPECT_TRUE(run->engine.UpdateAll(false)) << run->engine.failure_message();
        EXPECT_EQ(read_file(a), "a as it was");
        EXPECT_FALSE(std::filesystem::exists(a + ".bak"));
        EXPECT_EQ(read_file(*stick / "tray/Docs/a.txt"), "a as it was");
        const auto cleared = run->engine.ClearTrayFolder();
        EXPECT_TRUE(cleared.kept.empty()) << transfer_engine::kept_message(cleared.kept);
        EXPECT_EQ(every_file(copy), copied);
        EXPECT_EQ(read_file(copy + "/a.txt"), "a as the copy holds it");
    }

    start();
    // (fusefat moves a folder's name without its entries: the program's own move carries them.)
    ASSERT_TRUE(os::rename_noreplace(*stick / "tray/Docs", *stick / "tray/Docs (work)"));
    save_by_rename(*stick / "tray/Docs (work)/a.txt", "a edited in the renamed folder");
    {
        // The folder lives where it was renamed to: no fresh one beside it, and the edit goes
        // back from there.
        auto run = start();
        EXPECT_FALSE(std::filesystem::exists(*stick / "tray/Docs"));
        EXPECT_TRUE(run->engine.UpdateAll(false)) << run->engine.failure_message();
        EXPECT_EQ(read_file(a), "a edited in the renamed folder");
        EXPECT_EQ(read_file(a + ".bak"), "a as it was");
        const auto cleared = run->engine.ClearTrayFolder();
        EXPECT_TRUE(cleared.kept.empty()) << transfer_engine::kept_message(cleared.kept);
    }
    EXPECT_EQ(every_file(copy), copied);
    EXPECT_FALSE(std::filesystem::exists(*stick / "tray/Docs"));
    EXPECT_FALSE(std::filesystem::exists(*stick / "tray/Docs (work)"));
}

// An edit of the same size made just after the record noted the copy, within the same second
// or two the stick's time stamps stand for: the mark it leaves is the mark noted. The record,
// looking at the stick's clock once that second is over, must not take the mark for proof that
// nothing changed; the content tells the edit.
TEST_P(UsbStick, an_edit_within_the_second_of_the_noted_mark_is_seen_by_its_content)
{
    const std::string source = *stick / "src/a.txt";
    const std::string folder = *stick / "tray/Docs";
    const std::string copy = folder + "/a.txt";
    write_file(source, "version 1");
    ASSERT_TRUE(os::make_dir(folder));
    for (int attempt = 1;; ++attempt) {
        write_file(copy, "version 1");
        sync_record record(record_path());
        os::file_status folder_status, source_status, noted;
        ASSERT_TRUE(os::lstat(folder, folder_status));
        ASSERT_TRUE(os::stat(source, source_status));
        ASSERT_TRUE(os::lstat(copy, noted));
        content_print print;
        ASSERT_TRUE(print_of(copy, print));
        record.note_folder(folder, folder_status);
        record.note_file(folder, source, source_status, noted, print, print);
        save_in_place(copy, "version 2");
        os::file_status edited;
        ASSERT_TRUE(os::lstat(copy, edited));
        if (!(edited.mtime == noted.mtime && edited.ctime == noted.ctime && edited.size == noted.size)) {
            ASSERT_LT(attempt, 5) << "no edit within the second of the mark";
            continue; // the second turned in between: the time tells this edit
        }
        os::file_time now;
        for (int waited = 0; os::fs_time_now(folder, now) && now <= noted.ctime && waited < 50; ++waited)
            ::usleep(100'000);
        ASSERT_GT(now, noted.ctime) << "the stick's clock did not move on";
        const auto stick_clock = [](const std::string& path, dev_t, os::file_time& at) {
            return os::fs_time_now(directory_part(path), at);
        };
        record.trust_marks(stick_clock);
        EXPECT_FALSE(record.file(folder, source)->copy_trusted);
        EXPECT_EQ(record.judge(folder, source, copy).state, copy_state::copy_edited);

        // Noted again as it stands, its second long over: that mark is proof.
        content_print edited_print;
        ASSERT_TRUE(print_of(copy, edited_print));
        record.note_file(folder, source, source_status, edited, print, edited_print);
        record.trust_marks(stick_clock);
        EXPECT_TRUE(record.file(folder, source)->copy_trusted);
        EXPECT_EQ(record.judge(folder, source, copy).state, copy_state::in_sync);
        break;
    }
}

// A kill between holding a name with an empty file and the rename over it, once for a copy
// and once for a backup: the next start knows the empty file for the program's, the copy and
// the backup are made again, and no empty file ever stands for the user's content.
TEST_P(UsbStick, a_kill_between_holding_a_name_and_the_rename_is_settled_by_the_next_start)
{
    const std::string a = *stick / "src/a.txt";
    const std::string b = *stick / "src/b.txt";
    write_file(a, "a as it was");
    write_file(b, "b as it was");
    filled({a});
    save_by_rename(*stick / "tray/Docs/a.txt", "a edited");

    // b added to the tray: its copy killed before it took its name.
    killed_at_the_rename([&] { filled({a, b}); });
    EXPECT_EQ(read_file(*stick / "tray/Docs/b.txt"), "") << "the name held by an empty file";
    {
        auto run = filled({a, b});
        EXPECT_EQ(read_file(*stick / "tray/Docs/b.txt"), "b as it was");
        EXPECT_EQ(run->state_of(b), copy_state::in_sync);
        EXPECT_EQ(run->state_of(a), copy_state::copy_edited);
    }

    // The edit of a written back: its backup killed before it took its name.
    killed_at_the_rename([&] { filled({a, b})->engine.UpdateAll(false); });
    EXPECT_EQ(read_file(a + ".bak"), "") << "the name held by an empty file";
    EXPECT_EQ(read_file(a), "a as it was");
    {
        auto run = filled({a, b});
        EXPECT_TRUE(run->engine.UpdateAll(false)) << run->engine.failure_message();
        EXPECT_EQ(read_file(a), "a edited");
        EXPECT_EQ(read_file(a + ".bak"), "a as it was");
        EXPECT_EQ(read_file(b), "b as it was");
        EXPECT_FALSE(std::filesystem::exists(b + ".bak"));
        const auto cleared = run->engine.ClearTrayFolder();
        EXPECT_TRUE(cleared.kept.empty()) << transfer_engine::kept_message(cleared.kept);
    }
    EXPECT_EQ(every_file(stick->path()),
              (std::vector<std::string>{"src/a.txt", "src/a.txt.bak", "src/b.txt"}));
}

// A kill at every call of a start that makes the sub-folder (and writes its mark), and before
// each removal of an exit that clears it after an edit (the mark goes last): the next start
// knows the sub-folder for the program's or makes it anew, nothing of the program's stays
// under a hidden name, the edit goes back, and once that start has exited the stick holds
// the sources and the backup alone.
TEST_P(UsbStick, a_kill_anywhere_in_making_or_clearing_a_sub_folder_leaves_nothing_behind)
{
    // The source on the local disk: fusefat, run through many write-backs over one name, may
    // never answer a rename over it.
    const std::string a = local / "a.txt";
    struct kill_case {
        const char* name;
        bool clear; // the exit is killed, after an edit; else the start that makes the sub-folder
        std::optional<os::op> at; // the n-th call of this operation; none: of any
    };
    const std::vector<kill_case> cases = {
        {"the start, at any call", false, std::nullopt},
        {"the exit, at a removal of a file", true, os::op::unlink},
        {"the exit, at the removal of a folder", true, os::op::remove_dir},
        {"the exit, at a move", true, os::op::rename_noreplace},
    };
    const auto start = [&] {
        auto run = std::make_unique<program>(*stick / "tray", record_path());
        run->folder("Docs", {a});
        return run;
    };
    for (const kill_case& c : cases) {
        for (unsigned n = 1;; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", killed at call " + std::to_string(n));
            write_file(a, "a as it was");
            std::remove((a + ".bak").c_str());
            std::remove(record_path().c_str());
            if (c.clear) {
                filled({a});
                save_by_rename(*stick / "tray/Docs/a.txt", "a edited");
            }
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto run = start();
                os::reset_call_counts();
                if (c.at)
                    os::stop_at_nth(*c.at, n);
                else
                    os::stop_at_call(n);
                if (c.clear)
                    run->engine.ClearTrayFolder();
                else
                    run->engine.FillTrayFolder(*stick / "tray");
                std::_Exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            const bool stopped = WEXITSTATUS(status) == os::stopped_exit_status;
            {
                auto run = start();
                const auto filled = run->engine.FillTrayFolder(*stick / "tray");
                EXPECT_TRUE(filled.problems.empty()) << problems_of(filled.problems);
                EXPECT_EQ(run->engine.judge_folder(*run->tray.folders().begin()), folder_state::own);
                EXPECT_TRUE(run->engine.UpdateAll(false)) << run->engine.failure_message();
                std::vector<os::dir_entry> entries;
                ASSERT_TRUE(os::list_directory(*stick / "tray", entries));
                ASSERT_EQ(entries.size(), 1u) << entries.front().name << ", " << entries.back().name;
                EXPECT_EQ(entries.front().name, "Docs");
                const auto cleared = run->engine.ClearTrayFolder();
                EXPECT_TRUE(cleared.kept.empty()) << transfer_engine::kept_message(cleared.kept);
            }
            EXPECT_EQ(every_file(*stick / "tray"), std::vector<std::string>{});
            EXPECT_TRUE(std::filesystem::is_empty(*stick / "tray"));
            EXPECT_EQ(read_file(a), c.clear ? "a edited" : "a as it was");
            if (c.clear) {
                EXPECT_EQ(read_file(a + ".bak"), "a as it was");
            }
            if (HasFailure() || !stopped)
                break;
        }
    }
}

// The mark of a new sub-folder that cannot be written (no id to be had, a full stick): the
// sub-folder is told as not made, with the system's reason, and nothing of it stays; the next
// start makes it.
TEST_P(UsbStick, a_mark_that_cannot_be_written_leaves_no_sub_folder)
{
    const std::string a = local / "a.txt";
    write_file(a, "a as it was");
    struct fault_case {
        os::op step;
        int error;
    };
    for (const fault_case& c : {fault_case{os::op::random, ENOSYS}, fault_case{os::op::create_exclusive, ENOSPC},
                                fault_case{os::op::write_all, ENOSPC}, fault_case{os::op::fsync, EIO}}) {
        SCOPED_TRACE(static_cast<int>(c.step));
        {
            program run(*stick / "tray", record_path());
            run.folder("Docs", {a});
            os::scoped_fault fault(c.step, 1, c.error);
            const auto filled = run.engine.FillTrayFolder(*stick / "tray");
            ASSERT_EQ(filled.problems.size(), 1u) << problems_of(filled.problems);
            EXPECT_EQ(filled.problems[0].what, kind::folder_failed);
            EXPECT_EQ(filled.problems[0].path, *stick / "tray/Docs");
            EXPECT_EQ(filled.problems[0].error, c.error);
            EXPECT_TRUE(std::filesystem::is_empty(*stick / "tray"));
        }
        const auto run = filled({a});
        EXPECT_EQ(run->state_of(a), copy_state::in_sync);
        EXPECT_TRUE(run->engine.ClearTrayFolder().kept.empty());
        EXPECT_TRUE(std::filesystem::is_empty(*stick / "tray"));
    }
}

// Names the stick's file system does not take: each such file is told, with its name and
// why; every other file of the tray gets its copy.
TEST_P(UsbStick, a_name_the_stick_refuses_is_told_and_the_rest_works)
{
    const std::vector<std::string> refused{local / "a:b.txt", local / "ends in a dot."};
    const std::string fine = local / "fine.txt";
    for (const std::string& source : refused)
        write_file(source, "refused");
    write_file(fine, "fine");
    program run(*stick / "tray", record_path());
    run.folder("Docs", {refused[0], fine, refused[1]});
    const auto filled = run.engine.FillTrayFolder(*stick / "tray");
    ASSERT_TRUE(filled.tray_usable);
    ASSERT_EQ(filled.problems.size(), 2u) << problems_of(filled.problems);
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(filled.problems[i].what, kind::name_refused);
        EXPECT_EQ(filled.problems[i].path, refused[i]);
    }
    const std::string told = problems_of(filled.problems);
    EXPECT_NE(told.find(message_text_with_path(msg_name_refused_by_drive, refused[0])),
              std::string::npos)
        << told;
    EXPECT_EQ(read_file(*stick / "tray/Docs/fine.txt"), "fine");
    // Beside the copy, the sub-folder's mark alone.
    EXPECT_EQ(every_file(*stick / "tray"),
              (std::vector<std::string>{"Docs/" + std::string(folder_mark_name), "Docs/fine.txt"}));

    // Added later, into the sub-folder that stands, the same.
    const std::string later = local / "later?.txt";
    write_file(later, "later");
    const auto made = run.engine.make_copies(*stick / "tray/Docs", {later});
    EXPECT_EQ(made.refused, std::vector<std::string>{later});
    EXPECT_EQ(made.error, 0);
    EXPECT_EQ(run.engine.problems().size(), 1u) << problems_of(run.engine.problems());
}

// What the program asks of the stick's file system itself: a folder moved to a free name keeps
// what it holds and what it is (fusefat writes a moved folder's entry without its content), and
// a time set on a file, the modification time alone, is the time it keeps (FUSE drivers take a
// change that leaves the access time out for none).
TEST_P(UsbStick, a_moved_folder_keeps_its_content_and_a_set_time_stays)
{
    ASSERT_TRUE(os::make_dir(*stick / "tray/.Docs.new"));
    ASSERT_TRUE(os::make_dir(*stick / "tray/.Docs.new/inner"));
    write_file(*stick / "tray/.Docs.new/a.txt", "a");
    write_file(*stick / "tray/.Docs.new/inner/b.txt", "b");
    os::file_status before;
    ASSERT_TRUE(os::lstat(*stick / "tray/.Docs.new", before));
    ASSERT_TRUE(os::rename_noreplace(*stick / "tray/.Docs.new", *stick / "tray/Docs"));
    EXPECT_EQ(every_file(*stick / "tray"), (std::vector<std::string>{"Docs/a.txt", "Docs/inner/b.txt"}));
    EXPECT_EQ(read_file(*stick / "tray/Docs/inner/b.txt"), "b");
    os::file_status after;
    ASSERT_TRUE(os::lstat(*stick / "tray/Docs", after));
    EXPECT_EQ(after.inode, before.inode) << "the same folder, as the record knows it";
    // A taken name is refused, and nothing moves.
    ASSERT_TRUE(os::make_dir(*stick / "tray/Other"));
    EXPECT_FALSE(os::rename_noreplace(*stick / "tray/Docs", *stick / "tray/Other"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(*stick / "tray/Docs/a.txt"), "a");

    const os::file_time time{1'600'000'000, 0};
    EXPECT_TRUE(os::set_path_mtime(*stick / "tray/Docs/a.txt", time));
    const int fd = os::open_read(*stick / "tray/Docs/inner/b.txt");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(os::set_mtime(fd, time));
    os::close(fd);
    for (const char* name : {"tray/Docs/a.txt", "tray/Docs/inner/b.txt"}) {
        os::file_status status;
        ASSERT_TRUE(os::stat(*stick / name, status));
        EXPECT_EQ(status.mtime, time) << name;
    }
}

std::string stick_name(const ::testing::TestParamInfo<fuse_stick::kind>& info)
{
    return fuse_stick::name_of(info.param);
}

INSTANTIATE_TEST_SUITE_P(file_systems, UsbStick,
                         ::testing::Values(fuse_stick::kind::fat, fuse_stick::kind::exfat), stick_name);

} // namespace
} // namespace nestwick
