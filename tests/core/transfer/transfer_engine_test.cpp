#include "transfer/transfer_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/recorders.h"
#include "paths/safe_file.h"
#include "os/os.h"
#include "transfer/sync_record.h"
#include "transfer/engine_fixture.h"
#include "transfer/transfer_fixture.h"
#include "transfer/tray_survey.h"
#include "support/without_links.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

using testing::cursor_recorder;
using testing::new_time;
using testing::old_time;

// ----- States and what the pass and the clear make of each --------------------------------

struct state_case {
    const char* name;
    std::function<void(EngineTest&)> make;
    copy_state state;
    const char* source_after_pass;
    bool backup_after_pass;
    bool copy_kept_by_clear;
};

class StateTable : public EngineTest, public ::testing::WithParamInterface<state_case> {};

TEST_P(StateTable, judged_then_passed_then_cleared)
{
    const state_case& c = GetParam();
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    c.make(*this);

    EXPECT_EQ(state_of("A", "a1"), c.state);
    engine.UpdateAll(false);
    EXPECT_EQ(content("src/a1"), c.source_after_pass ? std::optional<std::string>(c.source_after_pass)
                                                     : std::nullopt);
    EXPECT_EQ(exists("src/a1.bak"), c.backup_after_pass);
    EXPECT_EQ(state_of("A", "a2"), copy_state::in_sync) << "the other file is untouched";

    const std::optional<std::string> copy_before = content("tray/A/a1");
    const auto cleared = engine.ClearTrayFolder();
    EXPECT_EQ(exists("tray/A/a1"), c.copy_kept_by_clear);
    if (c.copy_kept_by_clear) {
        EXPECT_EQ(content("tray/A/a1"), copy_before);
        ASSERT_EQ(cleared.kept.size(), 1u);
        EXPECT_EQ(cleared.kept[0].path, at("tray/A"));
        EXPECT_EQ(cleared.kept[0].files, std::vector<std::string>{at("tray/A/a1")});
    } else {
        EXPECT_TRUE(cleared.kept.empty());
        EXPECT_FALSE(exists("tray/A"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    states, StateTable,
    ::testing::Values(
        state_case{"in_sync", [](EngineTest&) {}, copy_state::in_sync, "source a1", false, false},
        state_case{"copy_edited", [](EngineTest& t) { t.edit("A", "a1"); }, copy_state::copy_edited,
                   "edited a1", true, false},
        // Saved by an editor that keeps the old time, or with a clock behind the source's.
        state_case{"copy_edited_with_an_older_time",
                   [](EngineTest& t) { t.edit("A", "a1", "edited a1", {1'000'000'000, 0}); },
                   copy_state::copy_edited, "edited a1", true, false},
        state_case{"source_changed",
                   [](EngineTest& t) { t.make_file("src/a1", "changed a1", newer_time); },
                   copy_state::source_changed, "changed a1", false, false},
        // Last week's version put back with its own time, as `cp -p` does.
        state_case{"older_source_restored",
                   [](EngineTest& t) { t.make_file("src/a1", "last week", {1'500'000'000, 0}); },
                   copy_state::source_changed, "last week", false, false},
        state_case{"both_changed",
                   [](EngineTest& t) {
                       t.edit("A", "a1");
                       t.make_file("src/a1", "changed a1", newer_time);
                   },
                   copy_state::both_changed, "changed a1", false, true},
        state_case{"source_missing", [](EngineTest& t) { ASSERT_EQ(::unlink(t.at("src/a1").c_str()), 0); },
                   copy_state::source_missing, nullptr, false, true},
        state_case{"copy_missing",
                   [](EngineTest& t) { ASSERT_EQ(::unlink(t.at("tray/A/a1").c_str()), 0); },
                   copy_state::copy_missing, "source a1", false, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(EngineTest, pass_over_an_empty_tray_or_empty_folders_succeeds)
{
    EXPECT_TRUE(engine.UpdateAll(true));
    folder("A", {});
    folder("B", {});
    fill();
    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(names_in("tray"), (std::vector<std::string>{"A", "B"}));
}

TEST_F(EngineTest, pass_writes_back_each_edit_once_and_tells_of_what_it_left)
{
    make_sources({"a1", "a2", "b1", "b2"});
    folder("A", {"a1", "a2"});
    folder("B", {"b1", "b2"});
    fill();
    edit("A", "a2");
    edit("B", "b1");
    edit("B", "b2");
    make_file("src/b2", "changed b2", newer_time);

    EXPECT_FALSE(engine.UpdateAll(true));
    EXPECT_EQ(kinds(), std::vector<kind>{kind::conflict});
    EXPECT_EQ(engine.problems()[0].path, at("src/b2"));
    EXPECT_NE(engine.failure_message().find("「" + at("src/b2") + "」"), std::string::npos);

    EXPECT_EQ(content("src/a1"), "source a1");
    EXPECT_EQ(content("src/a2"), "edited a2");
    EXPECT_EQ(content("src/a2.bak"), "source a2");
    EXPECT_EQ(content("src/b1"), "edited b1");
    EXPECT_EQ(content("src/b2"), "changed b2") << "never written over";
    EXPECT_EQ(content("tray/B/b2"), "edited b2") << "and the edit stays";

    // A second pass finds nothing more to do: the backup keeps the version before the edit.
    const os::file_status written = status_of("src/a2");
    EXPECT_FALSE(engine.UpdateAll(true));
    EXPECT_EQ(status_of("src/a2").inode, written.inode);
    EXPECT_EQ(content("src/a2.bak"), "source a2");
}

TEST_F(EngineTest, a_copy_not_edited_is_never_written_back_whatever_the_times_say)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    // The copy looks newer than its source only because the source's time went back: the
    // bytes of neither changed.
    ASSERT_TRUE(os::set_path_mtime(at("src/a1"), {1'000'000'000, 0}));
    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_FALSE(exists("src/a1.bak"));
    EXPECT_EQ(state_of("A", "a1"), copy_state::in_sync);
}

TEST_F(EngineTest, busy_indicator_shows_for_a_pass_unless_quiet)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    for (const bool quiet : {true, false}) {
        edit("A", "a1", quiet ? "first" : "second");
        cursor_recorder cursor;
        EXPECT_TRUE(engine.UpdateAll(quiet));
        EXPECT_EQ(cursor.pushes, quiet ? 0 : 1);
        EXPECT_EQ(cursor.current(), "arrow");
        EXPECT_EQ(content("src/a1"), quiet ? "first" : "second") << "the same write-back either way";
    }
}

TEST_F(EngineTest, pass_with_nothing_changed_costs_two_stats_per_file)
{
    make_sources({"a1", "a2", "b1"});
    folder("A", {"a1", "a2"});
    folder("B", {"b1"});
    fill();
    os::reset_call_counts();
    EXPECT_TRUE(engine.UpdateAll(true));
    EXPECT_EQ(os::call_count(os::op::stat) + os::call_count(os::op::lstat), 3u * 2 + 2 + 1)
        << "a source and a copy per file, each sub-folder, and the tray folder once";
    EXPECT_EQ(os::call_count(os::op::open_read), 0u);
}

// ----- Settling: a save in progress is never published ------------------------------------

TEST_F(EngineTest, a_copy_saved_just_now_waits_for_the_timer_and_is_waited_for_otherwise)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    clock.ahead_ns = clock.fs_ahead_ns = 0; // the real time: the edit below was saved a moment ago
    edit("A", "a1");

    EXPECT_TRUE(engine.UpdateAll(true));
    EXPECT_EQ(content("src/a1"), "source a1") << "the timer's pass leaves it for later";
    EXPECT_EQ(clock.slept_ms, 0);

    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/a1"), "edited a1") << "the pass that must finish waits for it";
    EXPECT_GE(clock.slept_ms, 1000);
    EXPECT_LE(clock.slept_ms, transfer_engine::settle_wait_ms);
}

TEST_F(EngineTest, a_copy_saved_just_before_exit_is_written_back_not_kept)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    clock.ahead_ns = clock.fs_ahead_ns = 0;
    edit("A", "a1");
    const auto cleared = engine.ClearTrayFolder();
    EXPECT_TRUE(cleared.kept.empty());
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_FALSE(exists("tray/A"));
}

// An editor that truncates the copy and then writes it, caught in the middle by every kind of
// pass: the half-written copy is never published, and never deleted.
TEST_F(EngineTest, a_save_in_progress_is_never_published_nor_deleted)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    const int editor = ::open(at("tray/A/a1").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(editor, 0);
    ASSERT_EQ(::write(editor, "half", 4), 4);

    EXPECT_TRUE(engine.UpdateAll(true)) << "the timer's pass leaves it for later, silently";
    EXPECT_FALSE(engine.UpdateAll(false));
    EXPECT_EQ(kinds(), std::vector<kind>{kind::still_written});
    EXPECT_EQ(engine.problems()[0].path, at("tray/A/a1"));
    const auto kept = engine.ClearTrayFolder();
    ASSERT_EQ(kept.kept.size(), 1u);
    EXPECT_EQ(kept.kept[0].files, std::vector<std::string>{at("tray/A/a1")});
    EXPECT_EQ(content("src/a1"), "source a1");
    EXPECT_FALSE(exists("src/a1.bak"));

    ASSERT_EQ(::write(editor, " and the rest", 13), 13);
    ::close(editor);
    EXPECT_TRUE(engine.ClearTrayFolder().kept.empty());
    EXPECT_EQ(content("src/a1"), "half and the rest");
    EXPECT_EQ(content("src/a1.bak"), "source a1");
}

// The user saves the source, or a file at the backup's name, while the pass is between
// judging and putting in place: neither is replaced, and the pair is told as a conflict.
TEST_F(EngineTest, a_save_of_the_users_during_a_pass_is_never_replaced)
{
    for (const bool at_backup : {false, true}) {
        SCOPED_TRACE(at_backup ? "a file at the backup's name" : "the source");
        std::filesystem::remove_all(at("src"));
        std::filesystem::remove_all(at("tray"));
        make_folder("src");
        make_folder("tray");
        tray.Clear();
        make_sources({"a1"});
        folder("A", {"a1"});
        fill();
        edit("A", "a1");
        engine.set_step_hook([&](transfer_engine::step s, const std::string&) {
            if (s != transfer_engine::step::pass_staged)
                return;
            if (at_backup) {
                testing::write_file(at("src/a1.bak"), "the user's a1.bak");
            } else {
                testing::write_file(at("src/a1.new"), "the user's save");
                ASSERT_TRUE(os::rename_replace(at("src/a1.new"), at("src/a1")));
            }
        });
        EXPECT_FALSE(engine.UpdateAll(false));
        engine.set_step_hook({});
        EXPECT_EQ(content(at_backup ? "src/a1.bak" : "src/a1"),
                  at_backup ? "the user's a1.bak" : "the user's save");
        EXPECT_EQ(content("tray/A/a1"), "edited a1");
        if (!at_backup) {
            EXPECT_EQ(kinds(), std::vector<kind>{kind::conflict});
            EXPECT_EQ(state_of("A", "a1"), copy_state::both_changed);
        }
    }
}

// A copy saved again after the pass judged it and before it was put in place: the content
// read is the one the record notes, so the later save is judged edited and goes next time.
TEST_F(EngineTest, a_save_between_judging_and_publishing_is_taken_by_the_next_pass)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    edit("A", "a1", "first edit");
    engine.set_step_hook([&](transfer_engine::step s, const std::string&) {
        if (s == transfer_engine::step::pass_staged)
            testing::write_file(at("tray/A/a1"), "second, longer edit"); // in place, as some editors do
    });
    EXPECT_TRUE(engine.UpdateAll(false));
    engine.set_step_hook({});
    EXPECT_EQ(content("src/a1"), "first edit");
    EXPECT_EQ(state_of("A", "a1"), copy_state::copy_edited);

    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/a1"), "second, longer edit");
    EXPECT_EQ(content("src/a1.bak"), "first edit");
}

// ----- Failures: the pass goes on ----------------------------------------------------------

TEST_F(EngineTest, pass_goes_on_past_a_failing_file_and_names_every_one)
{
    make_sources({"a1", "b1", "b2", "b3", "c1"});
    folder("A", {"a1"});
    folder("B", {"b1", "b2", "b3"});
    folder("C", {"c1"});
    fill();
    for (const auto& [f, file] : std::vector<std::pair<std::string, std::string>>{
             {"A", "a1"}, {"B", "b1"}, {"B", "b2"}, {"B", "b3"}, {"C", "c1"}})
        edit(f, file);
    // b2's backup name is taken by a folder of the user's; b3's new content cannot be made.
    make_folder("src/b2.bak");
    os::scoped_fault fault(os::op::create_temp, 4, ENOSPC);

    EXPECT_FALSE(engine.UpdateAll(true));

    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_EQ(content("src/b1"), "edited b1");
    EXPECT_EQ(content("src/b2"), "edited b2") << "its backup went to a free name beside it";
    EXPECT_EQ(content("src/b2.1.bak"), "source b2");
    EXPECT_EQ(content("src/b3"), "source b3");
    EXPECT_EQ(content("src/c1"), "edited c1") << "after the failing file";
    std::vector<kind> found = kinds();
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, (std::vector<kind>{kind::write_back_failed, kind::backup_elsewhere}));
    const auto failed = std::find_if(engine.problems().begin(), engine.problems().end(),
                                     [](const auto& p) { return p.what == kind::write_back_failed; });
    EXPECT_EQ(failed->path, at("src/b3"));
    EXPECT_EQ(failed->error, ENOSPC);
    EXPECT_NE(engine.failure_message().find("「" + at("src/b3") + "」"), std::string::npos);
    EXPECT_NE(engine.failure_message().find(posix_error(ENOSPC).text()), std::string::npos);

    EXPECT_TRUE(engine.UpdateAll(true));
    EXPECT_EQ(content("src/b3"), "edited b3");
}

// A pass over more edited files than one batch holds, failing at one step of one file: every
// other file is written back, the failing one is named, and nothing stray is left.
struct batch_failure {
    const char* name;
    os::op which;
    unsigned n;
    int error;
    int failing;          // the file that fails
    bool backup_replaced; // its old source already stands as its backup
};

class PassFailure : public EngineTest, public ::testing::WithParamInterface<batch_failure> {
protected:
    static constexpr int per_folder = 30;
    static std::string name(int i)
    {
        const std::string digits = std::to_string(i);
        return "f" + std::string(3 - digits.size(), '0') + digits;
    }
};

TEST_P(PassFailure, writes_back_every_other_file)
{
    const batch_failure& c = GetParam();
    const std::vector<std::string> folder_names = {"A", "B", "C"};
    std::vector<std::string> all;
    for (std::size_t f = 0; f < folder_names.size(); ++f) {
        std::vector<std::string> files;
        for (int j = 0; j < per_folder; ++j)
            files.push_back(name(static_cast<int>(f) * per_folder + j));
        make_sources(files);
        folder(folder_names[f], files);
        all.insert(all.end(), files.begin(), files.end());
    }
    fill();
    for (std::size_t i = 0; i < all.size(); ++i)
        edit(folder_names[i / per_folder], all[i]);
    os::scoped_fault fault(c.which, c.n, c.error);

    EXPECT_FALSE(engine.UpdateAll(true));
    ASSERT_EQ(kinds(), std::vector<kind>{kind::write_back_failed});
    EXPECT_EQ(engine.problems()[0].path, at("src/" + all[static_cast<std::size_t>(c.failing)]));
    EXPECT_EQ(engine.problems()[0].error, c.error);

    std::vector<std::string> expected_names;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        const std::string& file = all[static_cast<std::size_t>(i)];
        expected_names.push_back(file);
        if (i != c.failing) {
            EXPECT_EQ(content("src/" + file), "edited " + file);
            EXPECT_EQ(content("src/" + file + ".bak"), "source " + file);
            expected_names.push_back(file + ".bak");
        } else {
            EXPECT_EQ(content("src/" + file), "source " + file);
            if (c.backup_replaced) {
                EXPECT_EQ(content("src/" + file + ".bak"), "source " + file);
                expected_names.push_back(file + ".bak");
            }
        }
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names_in("src"), expected_names);

    // What the failure left is taken by the next pass.
    EXPECT_TRUE(engine.UpdateAll(true));
    for (const std::string& file : all)
        EXPECT_EQ(content("src/" + file), "edited " + file);
}

INSTANTIATE_TEST_SUITE_P(
    steps, PassFailure,
    ::testing::Values(
        // Files 0-63 make the first batch; file 70 is in the second. Before each batch is
        // put in place, the record is written once (a temporary file, a flush, a rename). A
        // backup that did not stand yet takes its name by a rename that never replaces.
        batch_failure{"staging_in_the_first_batch", os::op::create_temp, 11, ENOSPC, 10, false},
        batch_failure{"staging_in_the_second_batch", os::op::create_temp, 72, ENOSPC, 70, false},
        batch_failure{"flushing_in_the_first_batch", os::op::fsync, 22, EIO, 20, false},
        batch_failure{"flushing_in_the_second_batch", os::op::fsync, 73, EIO, 70, false},
        batch_failure{"renaming_onto_a_backup", os::op::rename_noreplace, 31, EIO, 30, false},
        batch_failure{"renaming_onto_a_source", os::op::rename_replace, 2 + 81, EIO, 80, true},
        batch_failure{"last_file_of_a_batch", os::op::rename_replace, 1 + 64, EIO, 63, true},
        batch_failure{"first_file_of_a_batch", os::op::fsync, 67, EIO, 64, false}),
    [](const auto& info) { return info.param.name; });

// ----- Only the program's own files are deleted or replaced -------------------------------

TEST_F(EngineTest, a_file_the_user_saved_into_a_sub_folder_keeps_it)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    make_file("tray/A/report.odt", "the user's own");

    const auto cleared = engine.ClearTrayFolder();

    EXPECT_EQ(content("tray/A/report.odt"), "the user's own");
    EXPECT_FALSE(exists("tray/A/a1")) << "the program's own copy goes";
    ASSERT_EQ(cleared.kept.size(), 1u);
    EXPECT_EQ(cleared.kept[0].files, std::vector<std::string>{at("tray/A/report.odt")});
    EXPECT_NE(transfer_engine::kept_message(cleared.kept).find("report.odt"), std::string::npos);

    // The next start takes the folder on again and leaves the file alone.
    fill();
    EXPECT_EQ(content("tray/A/a1"), "source a1");
    EXPECT_EQ(content("tray/A/report.odt"), "the user's own");
}

TEST_F(EngineTest, a_folder_the_program_did_not_make_is_in_the_way_and_never_touched)
{
    make_sources({"a.txt", "b1"});
    folder("A", {"a.txt"});
    folder("B", {"b1"});
    make_folder("tray/A");
    make_file("tray/A/a.txt", "the user's unrelated a.txt", new_time);
    make_file("tray/A/thesis.txt", "the user's thesis");

    const auto filled = engine.FillTrayFolder(at("tray"));
    ASSERT_TRUE(filled.tray_usable);
    ASSERT_EQ(filled.problems.size(), 1u);
    EXPECT_EQ(filled.problems[0].what, kind::in_the_way);
    EXPECT_EQ(filled.problems[0].path, at("tray/A"));
    EXPECT_EQ(content("tray/B/b1"), "source b1") << "the rest of the tray works";
    EXPECT_EQ(state_of("A", "a.txt"), copy_state::in_the_way);

    EXPECT_FALSE(engine.UpdateAll(false));
    EXPECT_EQ(kinds(), std::vector<kind>{kind::in_the_way});
    engine.ClearTrayFolder();

    EXPECT_EQ(content("src/a.txt"), "source a.txt");
    EXPECT_FALSE(exists("src/a.txt.bak"));
    EXPECT_EQ(names_in("tray/A"), (std::vector<std::string>{"a.txt", "thesis.txt"}));
    EXPECT_EQ(content("tray/A/thesis.txt"), "the user's thesis");
    EXPECT_FALSE(exists("tray/B"));
}

// A folder the user made after the program's was removed may get the same inode number: it is
// still the user's.
TEST_F(EngineTest, a_folder_made_again_by_the_user_is_not_taken_for_the_programs)
{
    make_sources({"a.txt"});
    folder("F", {"a.txt"});
    fill();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(at("tray/F"));
        make_folder("tray/F");
        make_file("tray/F/a.txt", "the user's own a.txt", newer_time);
        EXPECT_EQ(state_of("F", "a.txt"), copy_state::in_the_way);
        engine.UpdateAll(false);
        EXPECT_EQ(content("src/a.txt"), "source a.txt");
    }
}

TEST_F(EngineTest, a_backup_name_the_program_did_not_make_is_never_replaced)
{
    make_sources({"notes", "notes.bak"});
    folder("A", {"notes"});
    folder("B", {"notes.bak"});
    fill();
    edit("A", "notes");

    const auto cleared = engine.ClearTrayFolder();

    EXPECT_TRUE(cleared.kept.empty());
    EXPECT_EQ(content("src/notes"), "edited notes");
    EXPECT_EQ(content("src/notes.bak"), "source notes.bak") << "a registered source";
    EXPECT_EQ(content("src/notes.1.bak"), "source notes");
    ASSERT_EQ(cleared.problems.size(), 1u);
    EXPECT_EQ(cleared.problems[0].what, kind::backup_elsewhere);
    EXPECT_EQ(cleared.problems[0].detail, at("src/notes.1.bak"));

    // The numbered backup is the program's own now: the next write-back replaces it.
    fill();
    edit("A", "notes", "second edit");
    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/notes.1.bak"), "edited notes");
    EXPECT_EQ(content("src/notes.bak"), "source notes.bak");
}

// Two write-backs of one pass never share a backup name: "log"'s numbered backup would be
// "log.1.bak", which is where "log.1" keeps its own.
TEST_F(EngineTest, numbered_backups_never_fall_on_another_files_backup)
{
    make_sources({"log", "log.1"});
    make_file("src/log.bak", "the user's log.bak");
    folder("A", {"log", "log.1"});
    fill();
    edit("A", "log");
    edit("A", "log.1");

    EXPECT_TRUE(engine.UpdateAll(false));

    EXPECT_EQ(content("src/log"), "edited log");
    EXPECT_EQ(content("src/log.1"), "edited log.1");
    EXPECT_EQ(content("src/log.bak"), "the user's log.bak");
    EXPECT_EQ(content("src/log.1.bak"), "source log.1");
    EXPECT_EQ(content("src/log.2.bak"), "source log");
}

TEST_F(EngineTest, a_backup_the_program_made_is_replaced_and_a_users_own_is_not)
{
    make_sources({"plan"});
    folder("A", {"plan"});
    fill();
    edit("A", "plan", "first");
    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/plan.bak"), "source plan");
    edit("A", "plan", "second");
    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/plan.bak"), "first") << "its own backup, replaced";

    // The user puts a file of their own at the backup's name.
    ASSERT_EQ(::unlink(at("src/plan.bak").c_str()), 0);
    make_file("src/plan.bak", "the user's plan.bak");
    edit("A", "plan", "third");
    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/plan.bak"), "the user's plan.bak");
    EXPECT_EQ(content("src/plan.1.bak"), "second");
}

TEST_F(EngineTest, the_source_keeps_what_is_its_own)
{
    make_sources({"private", "linked"});
    ASSERT_EQ(::chmod(at("src/private").c_str(), 0600), 0);
    ASSERT_EQ(::link(at("src/linked").c_str(), at("other_name").c_str()), 0);
    folder("A", {"private", "linked"});
    fill();
    edit("A", "private");
    ASSERT_EQ(::chmod(at("tray/A/private").c_str(), 0666), 0);
    edit("A", "linked");

    EXPECT_TRUE(engine.UpdateAll(false)) << "notices only";

    EXPECT_EQ(content("src/private"), "edited private");
    EXPECT_EQ(status_of("src/private").mode & 07777, 0600u) << "not the copy's mode";
    EXPECT_EQ(content("src/linked"), "edited linked");
    EXPECT_EQ(content("other_name"), "source linked");
    EXPECT_EQ(kinds(), std::vector<kind>{kind::links_left});
    EXPECT_EQ(engine.problems()[0].path, at("src/linked"));
}

// File systems without renameat2's flags, hard links or permission bits (FAT and exFAT through
// FUSE, network shares): the fill, the write-back and the clear keep every guarantee.
struct missing_feature {
    const char* name;
    os::op which;
    int error;
};

class FileSystemFallback : public EngineTest, public ::testing::WithParamInterface<missing_feature> {};

TEST_P(FileSystemFallback, keeps_every_guarantee)
{
    const missing_feature& c = GetParam();
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    os::fail_from(c.which, 1, c.error);
    fill();
    edit("A", "a1");
    make_file("tray/A/mine", "the user's");

    const auto cleared = engine.ClearTrayFolder();
    os::clear_faults();

    EXPECT_TRUE(cleared.problems.empty()) << transfer_engine::problems_message(cleared.problems);
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_EQ(content("src/a1.bak"), "source a1");
    EXPECT_EQ(content("src/a2"), "source a2");
    EXPECT_EQ(names_in("tray/A"), std::vector<std::string>{"mine"});
    ASSERT_EQ(cleared.kept.size(), 1u);
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"a1", "a1.bak", "a2"}));
}

INSTANTIATE_TEST_SUITE_P(
    features, FileSystemFallback,
    ::testing::Values(missing_feature{"renameat2_flags_invalid", os::op::renameat2, EINVAL},
                      missing_feature{"renameat2_unknown", os::op::renameat2, ENOSYS},
                      missing_feature{"renameat2_refused", os::op::renameat2, EPERM},
                      missing_feature{"no_hard_links", os::op::hard_link, EPERM},
                      missing_feature{"hard_links_unknown", os::op::hard_link, ENOSYS},
                      missing_feature{"no_permission_bits", os::op::fchmod, EPERM},
                      missing_feature{"permission_bits_unknown", os::op::fchmod, ENOSYS}),
    [](const auto& info) { return info.param.name; });

// ----- Without a record ---------------------------------------------------------------------

// A copy the record does not know, nor its base (a record lost or written by a version without
// one): the same bytes as its source are in sync; any other copy is the user's to choose, whatever
// its time says, and is never written over the source nor deleted.
TEST_F(EngineTest, a_copy_the_record_does_not_know_is_judged_by_its_content)
{
    make_sources({"same", "newer", "older"});
    folder("A", {"same", "newer", "older"});
    fill();
    for (const char* name : {"same", "newer", "older"})
        record.forget_file(at("tray/A"), at(std::string("src/") + name));
    edit("A", "newer", "newer edit", newer_time);
    edit("A", "older", "older edit", {1'000'000'000, 0});

    EXPECT_EQ(state_of("A", "same"), copy_state::in_sync);
    EXPECT_EQ(state_of("A", "newer"), copy_state::both_changed);
    EXPECT_EQ(state_of("A", "older"), copy_state::both_changed);

    const auto cleared = engine.ClearTrayFolder();
    for (const char* name : {"newer", "older"}) {
        EXPECT_EQ(content(std::string("src/") + name), std::string("source ") + name) << "never written back";
        EXPECT_EQ(content(std::string("tray/A/") + name), std::string(name) + " edit") << "never deleted";
    }
    ASSERT_EQ(cleared.kept.size(), 1u);
    EXPECT_EQ(cleared.kept[0].files, (std::vector<std::string>{at("tray/A/newer"), at("tray/A/older")}));
    EXPECT_FALSE(exists("tray/A/same"));
}

// ----- Across a restart ----------------------------------------------------------------------

TEST_F(EngineTest, the_record_outlives_the_run)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    // Whole-second times on both sides, the source changed elsewhere: the copy's edit must
    // still be seen after a restart.
    edit("A", "a1", "edited a1", {old_time.sec + 5, 0});
    make_file("src/a1", "changed elsewhere", {old_time.sec + 9, 0});
    restart();

    EXPECT_EQ(state_of("A", "a1"), copy_state::both_changed);
    EXPECT_EQ(state_of("A", "a2"), copy_state::in_sync);
    const auto cleared = engine.ClearTrayFolder();
    EXPECT_EQ(content("tray/A/a1"), "edited a1");
    EXPECT_EQ(content("src/a1"), "changed elsewhere");
    EXPECT_EQ(cleared.kept.size(), 1u);
}

TEST_F(EngineTest, a_leftover_sub_folder_is_taken_on_and_its_edits_written_back)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    edit("A", "a1");
    ASSERT_EQ(::unlink(at("tray/A/a2").c_str()), 0);
    restart(); // the last run ended without its clear

    fill();
    EXPECT_EQ(content("tray/A/a2"), "source a2") << "the missing copy made again";
    EXPECT_EQ(state_of("A", "a1"), copy_state::copy_edited);
    EXPECT_TRUE(engine.UpdateAll(true));
    EXPECT_EQ(content("src/a1"), "edited a1");
}

TEST_F(EngineTest, a_clear_killed_with_its_folder_aside_is_undone_by_the_next_fill)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    edit("A", "a1");
    ASSERT_TRUE(os::rename_noreplace(at("tray/A"), at("tray/.A.nestwick-clearing")));
    restart();

    fill();
    EXPECT_FALSE(exists("tray/.A.nestwick-clearing"));
    EXPECT_EQ(content("tray/A/a1"), "edited a1");
    EXPECT_EQ(state_of("A", "a1"), copy_state::copy_edited);
}

// The engine lives on while the record is loaded again (a test's restart, a record read anew):
// what the new load brings in is settled as after the first. Here a fill stopped before its
// new sub-folder took its name; the next fill over the reloaded record makes it all the same.
// A clear killed with its sub-folder aside, and the user made a folder of that name before
// the next start: the program's folder holds a conflicting edit where it stands, and every
// exit names it, not only the start.
TEST_F(EngineTest, a_sub_folder_aside_under_a_taken_name_is_named_at_every_exit)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    edit("A", "a1");
    make_file("src/a1", "changed elsewhere", newer_time);
    ASSERT_TRUE(os::rename_noreplace(at("tray/A"), at("tray/.A.nestwick-clearing")));
    make_folder("tray/A");
    make_file("tray/A/mine", "the user's");
    restart();

    engine.FillTrayFolder(at("tray"));
    for (int exit = 0; exit < 2; ++exit) {
        SCOPED_TRACE(exit);
        const auto cleared = engine.ClearTrayFolder();
        ASSERT_EQ(cleared.kept.size(), 1u);
        EXPECT_EQ(cleared.kept[0].path, at("tray/.A.nestwick-clearing"));
        EXPECT_EQ(content("tray/.A.nestwick-clearing/a1"), "edited a1");
        EXPECT_EQ(content("src/a1"), "changed elsewhere");
        EXPECT_EQ(content("tray/A/mine"), "the user's");
    }
}

TEST_F(EngineTest, each_load_of_the_record_is_settled_once)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    restart();
    fill(); // settles the load
    engine.ClearTrayFolder();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        os::stop_at_nth(os::op::rename_noreplace, 1);
        engine.FillTrayFolder(at("tray"));
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == os::stopped_exit_status);
    ASSERT_TRUE(exists("tray/.A.nestwick-new"));

    restart();
    const auto filled = engine.FillTrayFolder(at("tray"));
    EXPECT_TRUE(filled.problems.empty()) << transfer_engine::problems_message(filled.problems);
    EXPECT_EQ(content("tray/A/a1"), "source a1");
    EXPECT_FALSE(exists("tray/.A.nestwick-new"));
}

TEST_F(EngineTest, a_damaged_or_lost_record_deletes_nothing)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    for (const char* damage : {"garbage\n", "nestwick sync record 1\nfolder\tx\n"}) {
        SCOPED_TRACE(damage);
        testing::write_file(at("state/record"), damage);
        restart();
        EXPECT_EQ(state_of("A", "a1"), copy_state::in_the_way);
        const auto cleared = engine.ClearTrayFolder();
        EXPECT_EQ(content("tray/A/a1"), "source a1");
        EXPECT_TRUE(cleared.kept.empty()) << "not the program's: nothing to keep or clear";
    }
}

// A tray folder on a drive pulled out while the program runs: its sub-folders are out of
// reach, not gone. The clear at the end of that session must not forget them, or the drive
// plugged in again holds the program's own sub-folder, with an edit not yet written back,
// as a folder of the user's that is never written back from.
TEST_F(EngineTest, a_clear_while_the_trays_drive_is_away_keeps_its_sub_folders_the_programs)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    edit("A", "a1", "edited a1");
    ASSERT_EQ(::rename(at("tray").c_str(), at("tray-unplugged").c_str()), 0);
    engine.ClearTrayFolder();
    ASSERT_EQ(::rename(at("tray-unplugged").c_str(), at("tray").c_str()), 0);
    restart();

    engine.FillTrayFolder(at("tray"));
    EXPECT_EQ(state_of("A", "a1"), copy_state::copy_edited);
    engine.UpdateAll(false);
    EXPECT_EQ(content("src/a1"), "edited a1");
}

// A drive plugged in again may come back under another device number (another port, another
// order of plugging): the sub-folders and copies on it are the same files, with the same
// inodes and birth times. An edit made there before the drive was pulled still goes back.
TEST_F(EngineTest, a_tray_drive_back_under_another_device_number_is_still_the_programs)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    // The record as the run made it while the drive had another number.
    os::file_status sub_folder;
    os::file_status source;
    os::file_status copy;
    ASSERT_TRUE(os::lstat(at("tray/A"), sub_folder));
    ASSERT_TRUE(os::stat(at("src/a1"), source));
    ASSERT_TRUE(os::lstat(at("tray/A/a1"), copy));
    sub_folder.device += 1;
    copy.device += 1;
    record.forget_folder(at("tray/A"));
    record.note_folder(at("tray/A"), sub_folder);
    record.note_file(at("tray/A"), at("src/a1"), source, copy);
    ASSERT_TRUE(record.save());
    edit("A", "a1", "edited a1");
    restart();

    engine.FillTrayFolder(at("tray"));
    EXPECT_EQ(state_of("A", "a1"), copy_state::copy_edited);
    engine.UpdateAll(false);
    EXPECT_EQ(content("src/a1"), "edited a1");
}

// A settings file damaged or edited by hand may no longer name a sub-folder that the record
// knows and whose copy holds an edit not yet written back. The start takes it away as an exit
// would: the edit goes to its source first; what it cannot take back (a conflict, a file of the
// user's) keeps the sub-folder, which is named.
TEST_F(EngineTest, a_sub_folder_the_settings_no_longer_name_is_written_back_and_cleared)
{
    make_sources({"a1", "a2", "b1"});
    tray_node& a = folder("A", {"a1", "a2"});
    folder("B", {"b1"});
    fill();
    edit("A", "a1", "edited a1");
    restart(); // killed with the edit in the copy; the settings file comes back without A
    tray.RemoveFolderNode(a);

    const auto filled = engine.FillTrayFolder(at("tray"));
    EXPECT_TRUE(filled.problems.empty()) << transfer_engine::problems_message(filled.problems);
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_EQ(content("src/a1.bak"), "source a1");
    EXPECT_FALSE(exists("tray/A"));
    EXPECT_FALSE(record.knows_folder(at("tray/A")));

    // The same with a conflict in it: it stays, and is named at every start.
    fill();
    tray_node& again = folder("A", {"a1", "a2"});
    fill();
    edit("A", "a2", "edited a2");
    make_file("src/a2", "changed elsewhere");
    restart();
    tray.RemoveFolderNode(again);
    const auto told = engine.FillTrayFolder(at("tray")).problems;
    const bool names_it = std::any_of(told.begin(), told.end(), [&](const auto& p) {
        return p.what == kind::not_in_tray && p.path == at("tray/A");
    });
    EXPECT_TRUE(names_it) << transfer_engine::problems_message(told);
    EXPECT_EQ(content("tray/A/a2"), "edited a2");
    EXPECT_EQ(content("src/a2"), "changed elsewhere");
}

TEST_F(EngineTest, temporary_files_a_killed_run_left_are_removed_and_the_users_are_not)
{
    make_sources({"plan", "notes"});
    folder("A", {"plan", "notes"});
    fill();
    // A write-back killed beside the source (its new content, the backup on its way), and a
    // fill killed in the sub-folder; beside them, hidden files of the user's.
    const std::vector<std::string> leftovers = {"src/.plan.nestwick-a1B2c3", "src/.plan.bak.nestwick-Zz9900",
                                                "tray/A/.notes.nestwick-000000"};
    const std::vector<std::string> users = {"src/.plan.swp", "src/.plan.nestwick-toolong1",
                                            "tray/A/.notes.nestwick-ab"};
    for (const std::string& name : leftovers)
        make_file(name, "half");
    for (const std::string& name : users)
        make_file(name, "the user's");
    restart();

    EXPECT_TRUE(engine.UpdateAll(true));
    for (const std::string& name : leftovers) {
        if (name.rfind("src/", 0) == 0) {
            EXPECT_FALSE(exists(name)) << name;
        }
    }
    const auto cleared = engine.ClearTrayFolder();
    for (const std::string& name : leftovers)
        EXPECT_FALSE(exists(name)) << name;
    for (const std::string& name : users)
        EXPECT_TRUE(exists(name)) << name;
    ASSERT_EQ(cleared.kept.size(), 1u);
    EXPECT_EQ(cleared.kept[0].files, std::vector<std::string>{at("tray/A/.notes.nestwick-ab")});
}

// A file of the user's that is registered under a name shaped like another file's temporary
// name is the user's: neither it nor its copy is taken for a leftover, beside the source, beside
// the file a link names, or in the sub-folder.
TEST_F(EngineTest, a_registered_file_named_like_a_temporary_file_is_never_removed)
{
    make_folder("real");
    make_file("real/t", "source t");
    ASSERT_EQ(::symlink(at("real/t").c_str(), at("src/t").c_str()), 0);
    make_file("src/.t.nestwick-Q1w2E3", "mine beside the link");
    make_file("real/.t.nestwick-Zx9Yw8", "mine beside the target");
    make_file("src/a", "source a");
    make_file("src/.a.nestwick-Q1w2E3", "mine beside the source");
    tray_node& a = folder("A", {"t", ".t.nestwick-Q1w2E3", "a", ".a.nestwick-Q1w2E3"});
    ASSERT_EQ(tray.AddFileNode(a, at("real/.t.nestwick-Zx9Yw8")), tray_refusal::none);
    fill();
    restart();

    EXPECT_TRUE(engine.UpdateAll(true)) << transfer_engine::problems_message(engine.problems());
    // The next start's fill sweeps the sub-folder.
    restart();
    fill();
    for (const char* name : {"src/.t.nestwick-Q1w2E3", "real/.t.nestwick-Zx9Yw8", "src/.a.nestwick-Q1w2E3",
                                    "tray/A/.t.nestwick-Q1w2E3", "tray/A/.t.nestwick-Zx9Yw8",
                                    "tray/A/.a.nestwick-Q1w2E3"})
        EXPECT_TRUE(exists(name)) << name;
}

// A write-back through a link writes its new content beside the file the link names: a kill
// leaves its temporary file there, not beside the link.
TEST_F(EngineTest, a_killed_write_back_through_a_link_leaves_nothing_beside_the_file_it_names)
{
    make_folder("real");
    make_file("real/plan", "source plan");
    ASSERT_EQ(::symlink(at("real/plan").c_str(), at("src/plan").c_str()), 0);
    folder("A", {"plan"});
    fill();
    make_file("real/.plan.nestwick-a1B2c3", "half");
    make_file("real/.other.nestwick-a1B2c3", "the user's");
    restart();

    EXPECT_TRUE(engine.UpdateAll(true));
    EXPECT_FALSE(exists("real/.plan.nestwick-a1B2c3"));
    EXPECT_TRUE(exists("real/.other.nestwick-a1B2c3"));
    EXPECT_EQ(content("real/plan"), "source plan");
}

// ----- Fill ------------------------------------------------------------------------------------

TEST_F(EngineTest, fill_makes_copies_equal_to_their_sources_and_notes_them)
{
    make_sources({"a1", "a2", "b1"});
    make_file("src/a2", "source a2", new_time, 0600);
    folder("A", {"a1", "a2"});
    folder("B", {"b1"});
    cursor_recorder cursor;

    fill();

    EXPECT_EQ(cursor.pushes, 1);
    EXPECT_EQ(names_in("tray"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names_in("tray/A"), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(content("tray/A/a2"), "source a2");
    EXPECT_EQ(status_of("tray/A/a2").mtime, new_time);
    EXPECT_EQ(status_of("tray/A/a2").mode & 07777, 0600u);
    EXPECT_TRUE(exists("state/record"));
    sync_record saved(at("state/record"));
    ASSERT_TRUE(saved.load());
    EXPECT_NE(saved.file(at("tray/A"), at("src/a2")), nullptr);
    EXPECT_TRUE(saved.knows_folder(at("tray/B")));

    EXPECT_TRUE(engine.UpdateAll(true));
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"a1", "a2", "b1"}));
}

TEST_F(EngineTest, fill_of_a_tray_folder_that_cannot_be_used_makes_nothing)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    make_file("a_file", "");
    for (const auto& [path, error] : std::vector<std::pair<std::string, int>>{
             {at("nowhere"), ENOENT}, {at("a_file"), ENOTDIR}}) {
        const auto result = engine.FillTrayFolder(path);
        EXPECT_FALSE(result.tray_usable);
        EXPECT_EQ(result.error, error);
    }
    EXPECT_FALSE(exists("nowhere"));
    EXPECT_FALSE(exists("state/record"));
}

// What one fill cannot do is told, and everything else is made.
struct fill_problem {
    const char* name;
    std::function<void(EngineTest&)> make;
    kind what;
    const char* path; // relative to the test folder
    int error;
};

class FillProblem : public EngineTest, public ::testing::WithParamInterface<fill_problem> {};

TEST_P(FillProblem, is_told_and_the_rest_is_filled)
{
    const fill_problem& c = GetParam();
    make_sources({"a1", "b1", "b2", "c1"});
    folder("A", {"a1"});
    folder("B", {"b1", "b2"});
    folder("C", {"c1"});
    c.make(*this);

    const auto result = engine.FillTrayFolder(at("tray"));

    ASSERT_TRUE(result.tray_usable);
    ASSERT_EQ(result.problems.size(), 1u) << transfer_engine::problems_message(result.problems);
    EXPECT_EQ(result.problems[0].what, c.what);
    EXPECT_EQ(result.problems[0].path, at(c.path));
    EXPECT_EQ(result.problems[0].error, c.error);
    EXPECT_EQ(content("tray/A/a1"), "source a1");
    EXPECT_EQ(content("tray/C/c1"), "source c1");
    EXPECT_EQ(content("src/b1"), "source b1");
    EXPECT_FALSE(exists("src/b1.bak"));
}

INSTANTIATE_TEST_SUITE_P(
    cases, FillProblem,
    ::testing::Values(
        fill_problem{"name_taken_by_a_file", [](EngineTest& t) { t.make_file("tray/B", "a file"); },
                     kind::in_the_way, "tray/B", 0},
        fill_problem{"folder_cannot_be_made",
                     [](EngineTest&) { os::fail_nth(os::op::make_dir, 2, EACCES); },
                     kind::folder_failed, "tray/B", EACCES},
        fill_problem{"source_missing", [](EngineTest& t) { ASSERT_EQ(::unlink(t.at("src/b2").c_str()), 0); },
                     kind::source_missing, "src/b2", ENOENT},
        fill_problem{"disk_full_while_copying",
                     [](EngineTest&) { os::fail_nth(os::op::copy_data, 3, ENOSPC); },
                     kind::copy_failed, "src/b2", ENOSPC},
        // Copies not known to be on disk are not noted: judged by their content later.
        fill_problem{"copies_cannot_be_made_durable",
                     [](EngineTest&) { os::fail_nth(os::op::sync_file_system, 1, EIO); },
                     kind::folder_failed, "tray", EIO},
        fill_problem{"a_damaged_settings_file_names_a_file_twice",
                     [](EngineTest& t) {
                         t.tray.AddStoredFileNode(t.tray.root().child(1), t.at("src/b1"));
                     },
                     kind::name_taken, "src/b1", 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(EngineTest, read_only_mark_that_cannot_be_set_does_not_stop_a_fill)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    os::scoped_fault fault(os::op::set_xattr, 1, EIO);
    fill();
    EXPECT_EQ(content("tray/A/a1"), "source a1");
}

TEST_F(EngineTest, record_that_cannot_be_written_is_told_and_deletes_nothing_later)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    os::fail_from(os::op::fsync, 1, EIO);
    const auto result = engine.FillTrayFolder(at("tray"));
    os::clear_faults();
    ASSERT_FALSE(result.problems.empty());
    EXPECT_EQ(result.problems[0].what, kind::record_failed);
    EXPECT_EQ(result.problems[0].error, EIO);

    // What reached disk is judged on its own: a later start knows no folder and keeps it.
    restart();
    engine.ClearTrayFolder();
    EXPECT_EQ(content("tray/A/a1"), "source a1");
}

// The record notes each step before it is taken; a step it cannot note is not taken: no
// source is replaced, and no sub-folder put aside, that a start after a kill would not know.
TEST_F(EngineTest, record_that_cannot_be_written_holds_back_write_backs_and_asides)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    edit("A", "a1");
    ASSERT_EQ(::unlink(at("state/record").c_str()), 0);
    make_folder("state/record");
    make_file("state/record/in the way", "");

    EXPECT_FALSE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/a1"), "source a1");
    EXPECT_FALSE(exists("src/a1.bak"));
    std::vector<kind> told;
    for (const auto& p : engine.problems())
        told.push_back(p.what);
    EXPECT_NE(std::find(told.begin(), told.end(), kind::record_failed), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), kind::write_back_failed), told.end());

    const auto cleared = engine.ClearTrayFolder();
    EXPECT_EQ(content("tray/A/a1"), "edited a1");
    EXPECT_FALSE(exists("tray/.A.nestwick-clearing"));
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"a1", "a2"}));
}

// ----- Clear -------------------------------------------------------------------------------

TEST_F(EngineTest, clear_without_a_tray_folder_does_nothing)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    edit("A", "a1");
    ASSERT_EQ(tray.SetTrayFolder(""), tray_refusal::none);
    cursor_recorder cursor;
    os::reset_call_counts();

    const auto result = engine.ClearTrayFolder();

    EXPECT_TRUE(result.kept.empty());
    EXPECT_EQ(os::call_count(os::op::stat), 0u);
    EXPECT_EQ(cursor.pushes, 0);
    EXPECT_EQ(content("tray/A/a1"), "edited a1");
    EXPECT_EQ(content("src/a1"), "source a1");
}

TEST_F(EngineTest, clear_writes_back_then_removes_the_folders)
{
    make_sources({"a1", "a2", "b1"});
    folder("A", {"a1", "a2"});
    folder("B", {"b1"});
    fill();
    edit("A", "a2");
    make_file("tray/other", "not the tray's");
    cursor_recorder cursor;

    const auto result = engine.ClearTrayFolder();

    EXPECT_TRUE(result.kept.empty());
    EXPECT_TRUE(result.problems.empty());
    EXPECT_GE(cursor.pushes, 1);
    EXPECT_EQ(content("src/a2"), "edited a2");
    EXPECT_EQ(content("src/a2.bak"), "source a2");
    EXPECT_EQ(names_in("tray"), std::vector<std::string>{"other"});
    EXPECT_EQ(tray.folder_count(), 2u) << "the tray itself stays";
    EXPECT_EQ(record.folder_count(), 0u);

    fill();
    EXPECT_EQ(content("tray/A/a2"), "edited a2");
}

// Anything that is not a copy the program made and that holds nothing of its own keeps its
// sub-folder: a read-only copy, a folder inside, a copy still open, an edit that failed.
TEST_F(EngineTest, clear_keeps_what_is_not_its_own_and_removes_the_rest)
{
    make_sources({"a1", "b1", "c1", "d1"});
    folder("A", {"a1"});
    folder("B", {"b1"});
    folder("C", {"c1"});
    folder("D", {"d1"});
    fill();
    make_folder("tray/A/inside");
    edit("B", "b1");
    os::fail_nth(os::op::create_temp, 1, ENOSPC); // b1 cannot be written back
    make_file("tray/C/.hidden", "a dot file of the user's");

    const auto result = engine.ClearTrayFolder();

    ASSERT_EQ(result.kept.size(), 3u);
    EXPECT_EQ(result.kept[0].files, std::vector<std::string>{at("tray/A/inside")});
    EXPECT_EQ(result.kept[1].files, std::vector<std::string>{at("tray/B/b1")});
    EXPECT_EQ(result.kept[2].files, std::vector<std::string>{at("tray/C/.hidden")});
    EXPECT_EQ(names_in("tray"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(content("tray/B/b1"), "edited b1");
    EXPECT_FALSE(exists("tray/A/a1"));
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].what, kind::write_back_failed);

    // The next start takes them on; once the user tidies up, the clear takes them away.
    restart();
    fill();
    ASSERT_EQ(::rmdir(at("tray/A/inside").c_str()), 0);
    ASSERT_EQ(::unlink(at("tray/C/.hidden").c_str()), 0);
    EXPECT_TRUE(engine.ClearTrayFolder().kept.empty());
    EXPECT_EQ(content("src/b1"), "edited b1");
    EXPECT_TRUE(names_in("tray").empty());
}

// A save at the worst moment of the exit's clear: after the pass, while the clear removes.
TEST_F(EngineTest, a_save_during_the_clear_is_kept_never_deleted)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    std::string seen_at;
    int save_into_old_path = 0;
    engine.set_step_hook([&](transfer_engine::step s, const std::string& path) {
        if (s != transfer_engine::step::clear_judged)
            return;
        seen_at = path;
        // An editor that writes a new file and renames it over the copy by its old path:
        // the folder is not there, and the editor says so instead of saving into a folder
        // about to go.
        save_into_old_path = ::open(at("tray/A/a1.tmp").c_str(), O_WRONLY | O_CREAT, 0644);
        // A program whose working folder is the sub-folder saves beside the copies.
        testing::write_file(path + "/a2.tmp", "new a2");
        ASSERT_TRUE(os::rename_replace(path + "/a2.tmp", path + "/a2"));
    });

    const auto result = engine.ClearTrayFolder();

    EXPECT_NE(seen_at, at("tray/A")) << "judged aside, under another name";
    EXPECT_LT(save_into_old_path, 0);
    ASSERT_EQ(result.kept.size(), 1u);
    EXPECT_EQ(result.kept[0].path, at("tray/A"));
    EXPECT_EQ(result.kept[0].files, std::vector<std::string>{at("tray/A/a2")});
    EXPECT_EQ(content("tray/A/a2"), "new a2");
    EXPECT_FALSE(exists("tray/A/a1"));

    // The next pass writes it back; the clear after that takes the folder.
    engine.set_step_hook({});
    restart();
    EXPECT_EQ(state_of("A", "a2"), copy_state::copy_edited);
    EXPECT_TRUE(engine.ClearTrayFolder().kept.empty());
    EXPECT_EQ(content("src/a2"), "new a2");
}

// ----- A history of backups -----------------------------------------------------------------

// One registered file, src/plan in the tray sub-folder A, written back again and again: version
// v is the text "v<v>", with a later time each.
class history_scene {
public:
    explicit history_scene(int count)
    {
        EXPECT_TRUE(os::make_dir(dir / "src"));
        EXPECT_TRUE(os::make_dir(dir / "tray"));
        save("src/plan", 0);
        EXPECT_EQ(tray.SetTrayFolder(dir / "tray"), tray_refusal::none);
        tray_node& folder = *tray.AddFolderNode("A").node;
        EXPECT_EQ(tray.AddFileNode(folder, dir / "src/plan"), tray_refusal::none);
        file = tray.FindFileNode(folder, dir / "src/plan");
        engine.set_clock(&clock);
        engine.set_backup_count(count);
        const auto filled = engine.FillTrayFolder(dir / "tray");
        EXPECT_TRUE(filled.tray_usable && filled.problems.empty());
    }

    // Saves version v into name as an editor does: a whole new file renamed over it.
    void save(const std::string& name, int v)
    {
        testing::write_file(dir / (name + ".new"), "v" + std::to_string(v));
        ASSERT_TRUE(os::set_path_mtime(dir / (name + ".new"), {1'600'000'000 + v, 0}));
        ASSERT_TRUE(os::rename_replace(dir / (name + ".new"), dir / name));
    }
    void edit(int v) { save("tray/A/plan", v); }

    // Versions from .. to, each written back by a pass of a new start.
    void write_backs(int from, int to)
    {
        for (int v = from; v <= to; ++v) {
            edit(v);
            restart();
            ASSERT_TRUE(engine.UpdateAll(false)) << transfer_engine::problems_message(engine.problems());
        }
    }

    void restart()
    {
        record = sync_record(dir / "state/record");
        ASSERT_TRUE(record.load());
    }

    // A pass of a run of its own, stopped before the n-th call of `which` as a kill there
    // stops it; false when the pass ran to its end first.
    bool stopped_pass(os::op which, unsigned n)
    {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child < 0) {
            ADD_FAILURE() << "fork";
            return false;
        }
        if (child == 0) {
            os::stop_at_nth(which, n);
            engine.UpdateAll(false);
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        return WEXITSTATUS(status) == os::stopped_exit_status;
    }

    // Every file beside the source, by name, with its content.
    std::map<std::string, std::string> files() const
    {
        std::map<std::string, std::string> all;
        for (const std::string& name : testing::folder_names(dir / "src")) {
            os::file_status status;
            EXPECT_TRUE(os::lstat(dir / ("src/" + name), status));
            all[name] = status.type == os::file_type::directory ? "<folder>"
                                                                : testing::read_file(dir / ("src/" + name));
        }
        return all;
    }

    testing::temp_dir dir;
    tray_model tray{text_order("")};
    sync_record record{dir / "state/record"};
    transfer_engine engine{tray, record};
    testing::test_clock clock;
    tray_node* file = nullptr;
};

using file_map = std::map<std::string, std::string>;

struct rotation_case {
    const char* name;
    int count;
    int write_backs;
    file_map files; // what stands beside the source afterwards
};

class BackupRotation : public ::testing::TestWithParam<rotation_case> {};

TEST_P(BackupRotation, keeps_the_newest_under_bak_and_the_older_ones_numbered)
{
    const rotation_case& c = GetParam();
    history_scene scene(c.count);
    scene.write_backs(1, c.write_backs);

    EXPECT_EQ(scene.files(), c.files);
    // The record knows each of them, the newest first.
    std::vector<std::string> listed;
    for (const auto& backup : scene.engine.backups_of(*scene.file))
        listed.push_back(file_name_part(backup.path));
    std::vector<std::string> expected;
    for (int k = 1; k <= c.count; ++k)
        if (c.files.count(file_name_part(backup_history_name("plan", k))) != 0)
            expected.push_back(file_name_part(backup_history_name("plan", k)));
    EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    counts, BackupRotation,
    ::testing::Values(
        rotation_case{"one_after_one", 1, 1, {{"plan", "v1"}, {"plan.bak", "v0"}}},
        rotation_case{"one_after_three", 1, 3, {{"plan", "v3"}, {"plan.bak", "v2"}}},
        rotation_case{"two_after_one", 2, 1, {{"plan", "v1"}, {"plan.bak", "v0"}}},
        rotation_case{"two_after_two", 2, 2, {{"plan", "v2"}, {"plan.bak", "v1"}, {"plan.bak.2", "v0"}}},
        rotation_case{"two_after_four", 2, 4, {{"plan", "v4"}, {"plan.bak", "v3"}, {"plan.bak.2", "v2"}}},
        rotation_case{"five_after_three", 5, 3,
                      {{"plan", "v3"}, {"plan.bak", "v2"}, {"plan.bak.2", "v1"}, {"plan.bak.3", "v0"}}},
        rotation_case{"five_after_seven", 5, 7,
                      {{"plan", "v7"}, {"plan.bak", "v6"}, {"plan.bak.2", "v5"}, {"plan.bak.3", "v4"},
                       {"plan.bak.4", "v3"}, {"plan.bak.5", "v2"}}}),
    [](const auto& info) { return info.param.name; });

// Files at the names of the history that the program did not make stay as they are: the
// history stops before the first of them, and the oldest backup before it is the one dropped.
struct foreign_case {
    const char* name;
    std::function<void(history_scene&)> after_two; // done after two write-backs
    file_map files;                                 // after five write-backs in all
};

class BackupRotationForeign : public ::testing::TestWithParam<foreign_case> {};

TEST_P(BackupRotationForeign, never_moves_replaces_or_deletes_it)
{
    const foreign_case& c = GetParam();
    history_scene scene(5);
    scene.write_backs(1, 2);
    c.after_two(scene);
    scene.write_backs(3, 5);
    EXPECT_EQ(scene.files(), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    names, BackupRotationForeign,
    ::testing::Values(
        foreign_case{"users_file_at_the_third",
                     [](history_scene& s) { testing::write_file(s.dir / "src/plan.bak.3", "mine"); },
                     {{"plan", "v5"}, {"plan.bak", "v4"}, {"plan.bak.2", "v3"}, {"plan.bak.3", "mine"}}},
        foreign_case{"users_file_in_place_of_the_programs_second",
                     [](history_scene& s) {
                         ASSERT_EQ(::unlink((s.dir / "src/plan.bak.2").c_str()), 0);
                         testing::write_file(s.dir / "src/plan.bak.2", "mine");
                     },
                     {{"plan", "v5"}, {"plan.bak", "v4"}, {"plan.bak.2", "mine"}}},
        foreign_case{"programs_second_marked_read_only",
                     [](history_scene& s) { ASSERT_EQ(::chmod((s.dir / "src/plan.bak.2").c_str(), 0444), 0); },
                     {{"plan", "v5"}, {"plan.bak", "v4"}, {"plan.bak.2", "v0"}}},
        foreign_case{"a_folder_at_the_fourth",
                     [](history_scene& s) { ASSERT_TRUE(os::make_dir(s.dir / "src/plan.bak.4")); },
                     {{"plan", "v5"}, {"plan.bak", "v4"}, {"plan.bak.2", "v3"}, {"plan.bak.3", "v2"},
                      {"plan.bak.4", "<folder>"}}}),
    [](const auto& info) { return info.param.name; });

// A write-back with a full history failing at each call of one operation in turn: the source is
// whole, its previous content is in a backup once it is replaced, no older backup but the one
// the rotation drops is lost, and the next pass brings everything to where it belongs.
struct history_fault {
    const char* name;
    os::op which;
};

class BackupRotationFault : public ::testing::TestWithParam<history_fault> {};

TEST_P(BackupRotationFault, a_backup_always_stands)
{
    const history_fault& c = GetParam();
    const file_map complete{{"plan", "v4"}, {"plan.bak", "v3"}, {"plan.bak.2", "v2"}, {"plan.bak.3", "v1"}};
    bool fired = true;
    for (unsigned n = 1; fired; ++n) {
        SCOPED_TRACE("call " + std::to_string(n));
        history_scene scene(3);
        scene.write_backs(1, 3);
        scene.edit(4);
        os::reset_call_counts();
        os::fail_nth(c.which, n, EIO);
        scene.engine.UpdateAll(false);
        fired = os::call_count(c.which) >= n;
        os::clear_faults();

        const file_map now = scene.files();
        std::vector<std::string> backups;
        for (const auto& [name, text] : now)
            if (name != "plan")
                backups.push_back(text);
        auto backed_up = [&](const char* text) {
            return std::find(backups.begin(), backups.end(), text) != backups.end();
        };
        ASSERT_TRUE(now.count("plan") != 0);
        const std::string source = now.at("plan");
        EXPECT_TRUE(source == "v3" || source == "v4") << source;
        if (source == "v4") {
            EXPECT_TRUE(backed_up("v3"));
        }
        EXPECT_TRUE(backed_up("v2"));
        EXPECT_TRUE(backed_up("v1"));

        ASSERT_TRUE(scene.engine.UpdateAll(false)) << transfer_engine::problems_message(scene.engine.problems());
        EXPECT_EQ(scene.files(), complete);
    }
}

INSTANTIATE_TEST_SUITE_P(
    steps, BackupRotationFault,
    ::testing::Values(history_fault{"lstat", os::op::lstat}, history_fault{"stat", os::op::stat},
                      history_fault{"hard_link", os::op::hard_link},
                      history_fault{"rename_noreplace", os::op::rename_noreplace},
                      history_fault{"rename_replace", os::op::rename_replace},
                      history_fault{"fsync", os::op::fsync}, history_fault{"fsync_folder", os::op::fsync_folder},
                      history_fault{"create_temp", os::op::create_temp}),
    [](const auto& info) { return info.param.name; });

// A write-back with a full history stopped before each call of one operation in turn, as a kill
// at that moment stops it, then a new start and two more write-backs: the history comes out
// whole and in order, under its own names, with nothing left beside it.
struct history_stop {
    const char* name;
    os::op which;
};
void PrintTo(const history_stop& c, std::ostream* out) { *out << c.name; }

class BackupRotationStop : public ::testing::TestWithParam<history_stop> {};

TEST_P(BackupRotationStop, a_new_start_keeps_the_whole_history)
{
    const history_stop& c = GetParam();
    bool stopped = true;
    for (unsigned n = 1; stopped; ++n) {
        SCOPED_TRACE("stopped before call " + std::to_string(n));
        history_scene scene(3);
        scene.write_backs(1, 3);
        scene.edit(4);
        stopped = scene.stopped_pass(c.which, n);

        // The new start: a new engine over the record the stopped run left.
        scene.restart();
        transfer_engine started{scene.tray, scene.record};
        started.set_clock(&scene.clock);
        started.set_backup_count(3);
        ASSERT_TRUE(started.UpdateAll(false)) << transfer_engine::problems_message(started.problems());
        scene.write_backs(5, 6);
        EXPECT_EQ(scene.files(),
                  (file_map{{"plan", "v6"}, {"plan.bak", "v5"}, {"plan.bak.2", "v4"}, {"plan.bak.3", "v3"}}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    steps, BackupRotationStop,
    ::testing::Values(history_stop{"rename_noreplace", os::op::rename_noreplace},
                      history_stop{"rename_replace", os::op::rename_replace},
                      history_stop{"hard_link", os::op::hard_link},
                      history_stop{"fsync_folder", os::op::fsync_folder}),
    [](const auto& info) { return info.param.name; });

// A write-back where the file system has neither a rename that refuses a taken name nor hard
// links (FAT, exFAT), stopped before each call of one operation in turn: the backup is a copy
// of the source, a file of its own, and the next start knows it as the program's backup
// wherever the stop left it; the next write-backs replace it under its own name rather than
// putting the newer backups elsewhere.
class BackupStopWithoutLinks : public ::testing::TestWithParam<std::tuple<history_stop, bool>> {
protected:
    void SetUp() override { testing::act_without_links(); }
    void TearDown() override { os::clear_faults(); }
};

TEST_P(BackupStopWithoutLinks, the_next_start_knows_the_backup)
{
    const auto& [c, backup_before] = GetParam();
    bool stopped = true;
    for (unsigned n = 1; stopped; ++n) {
        SCOPED_TRACE("stopped before call " + std::to_string(n));
        history_scene scene(1);
        if (backup_before)
            scene.write_backs(1, 1);
        scene.edit(2);
        stopped = scene.stopped_pass(c.which, n);

        scene.restart();
        transfer_engine started{scene.tray, scene.record};
        started.set_clock(&scene.clock);
        started.set_backup_count(1);
        ASSERT_TRUE(started.UpdateAll(false)) << transfer_engine::problems_message(started.problems());
        EXPECT_TRUE(started.problems().empty()) << transfer_engine::problems_message(started.problems());
        EXPECT_EQ(scene.files(), (file_map{{"plan", "v2"}, {"plan.bak", backup_before ? "v1" : "v0"}}));
        scene.write_backs(3, 3);
        EXPECT_TRUE(scene.engine.problems().empty()) << transfer_engine::problems_message(scene.engine.problems());
        EXPECT_EQ(scene.files(), (file_map{{"plan", "v3"}, {"plan.bak", "v2"}}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    steps, BackupStopWithoutLinks,
    ::testing::Combine(::testing::Values(history_stop{"reserve_name", os::op::reserve_name},
                                         history_stop{"rename_over", os::op::rename_over},
                                         history_stop{"rename_replace", os::op::rename_replace},
                                         history_stop{"fsync_folder", os::op::fsync_folder}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_over_a_backup" : "_first_backup");
    });

// ----- Restoring a backup -------------------------------------------------------------------

TEST(BackupRestore, puts_the_backup_into_the_copy_and_the_next_pass_writes_it_back)
{
    history_scene scene(3);
    scene.write_backs(1, 2);
    ASSERT_EQ(scene.files(), (file_map{{"plan", "v2"}, {"plan.bak", "v1"}, {"plan.bak.2", "v0"}}));

    ASSERT_EQ(scene.engine.restore_backup(*scene.file, scene.dir / "src/plan.bak.2"),
              transfer_engine::restore_result::restored);
    EXPECT_EQ(testing::read_file(scene.dir / "tray/A/plan"), "v0");
    EXPECT_EQ(scene.engine.judge(*scene.file).state, copy_state::copy_edited);
    EXPECT_EQ(scene.files(), (file_map{{"plan", "v2"}, {"plan.bak", "v1"}, {"plan.bak.2", "v0"}}))
        << "the sources and backups wait for the pass";

    ASSERT_TRUE(scene.engine.UpdateAll(false));
    EXPECT_EQ(scene.files(),
              (file_map{{"plan", "v0"}, {"plan.bak", "v2"}, {"plan.bak.2", "v1"}, {"plan.bak.3", "v0"}}));

    // The restore is undone the same way: the version it replaced is the newest backup.
    ASSERT_EQ(scene.engine.restore_backup(*scene.file, scene.dir / "src/plan.bak"),
              transfer_engine::restore_result::restored);
    ASSERT_TRUE(scene.engine.UpdateAll(false));
    EXPECT_EQ(testing::read_file(scene.dir / "src/plan"), "v2");
    EXPECT_EQ(scene.engine.judge(*scene.file).state, copy_state::in_sync);
}

// A restore of "plan.bak" (v1) with the source at v2 and the history v1, v0, after the scene is
// changed as the row says.
struct restore_case {
    const char* name;
    std::function<void(history_scene&)> change;
    transfer_engine::restore_result result;
    std::optional<std::string> copy; // the copy afterwards, or none
    file_map files;                  // beside the copy's source afterwards
};

class BackupRestore : public ::testing::TestWithParam<restore_case> {};

TEST_P(BackupRestore, never_loses_what_the_copy_or_the_source_holds)
{
    const restore_case& c = GetParam();
    history_scene scene(3);
    scene.write_backs(1, 2);
    c.change(scene);
    std::string failure;

    EXPECT_EQ(scene.engine.restore_backup(*scene.file, scene.dir / "src/plan.bak", &failure), c.result);
    os::clear_faults();

    os::file_status status;
    const bool copy_stands = os::lstat(scene.dir / "tray/A/plan", status);
    EXPECT_EQ(copy_stands ? std::optional<std::string>(testing::read_file(scene.dir / "tray/A/plan"))
                          : std::nullopt,
              c.copy);
    EXPECT_EQ(scene.files(), c.files);
    EXPECT_EQ(testing::folder_names(scene.dir / "tray/A").size(), copy_stands ? 1u : 0u) << "nothing stray";
    if (c.result == transfer_engine::restore_result::failed) {
        EXPECT_NE(failure.find(posix_error(ENOSPC).text()), std::string::npos) << failure;
    }
}

const file_map after_two{{"plan", "v2"}, {"plan.bak", "v1"}, {"plan.bak.2", "v0"}};

INSTANTIATE_TEST_SUITE_P(
    cases, BackupRestore,
    ::testing::Values(
        restore_case{"an_edit_not_written_back_goes_back_first", [](history_scene& s) { s.edit(3); },
                     transfer_engine::restore_result::restored, "v1",
                     {{"plan", "v3"}, {"plan.bak", "v2"}, {"plan.bak.2", "v1"}, {"plan.bak.3", "v0"}}},
        restore_case{"a_conflict_is_resolved_first",
                     [](history_scene& s) {
                         s.edit(3);
                         s.save("src/plan", 4);
                     },
                     transfer_engine::restore_result::conflict, "v3",
                     {{"plan", "v4"}, {"plan.bak", "v1"}, {"plan.bak.2", "v0"}}},
        restore_case{"no_copy_none_is_made",
                     [](history_scene& s) { ASSERT_EQ(::unlink((s.dir / "tray/A/plan").c_str()), 0); },
                     transfer_engine::restore_result::no_copy, std::nullopt, after_two},
        restore_case{"no_source_the_copy_may_be_all_that_is_left",
                     [](history_scene& s) { ASSERT_EQ(::unlink((s.dir / "src/plan").c_str()), 0); },
                     transfer_engine::restore_result::source_missing, "v2",
                     {{"plan.bak", "v1"}, {"plan.bak.2", "v0"}}},
        restore_case{"a_backup_the_user_replaced",
                     [](history_scene& s) {
                         ASSERT_EQ(::unlink((s.dir / "src/plan.bak").c_str()), 0);
                         testing::write_file(s.dir / "src/plan.bak", "mine");
                     },
                     transfer_engine::restore_result::backup_gone, "v2",
                     {{"plan", "v2"}, {"plan.bak", "mine"}, {"plan.bak.2", "v0"}}},
        restore_case{"a_copy_saved_just_now", [](history_scene& s) {
                         s.clock.ahead_ns = s.clock.fs_ahead_ns = 0;
                         s.edit(3);
                     },
                     transfer_engine::restore_result::busy, "v3", after_two},
        restore_case{"the_write_into_the_copy_fails",
                     [](history_scene&) { os::fail_nth(os::op::create_temp, 1, ENOSPC); },
                     transfer_engine::restore_result::failed, "v2", after_two}),
    [](const auto& info) { return info.param.name; });

// ----- Single files and conflicts -----------------------------------------------------------

TEST_F(EngineTest, remove_copy_writes_back_deletes_and_keeps_what_cannot_go)
{
    make_sources({"a1", "a2", "a3", "a4"});
    folder("A", {"a1", "a2", "a3", "a4"});
    fill();
    edit("A", "a2");
    edit("A", "a3");
    make_file("src/a3", "changed a3", newer_time);
    ASSERT_EQ(::unlink(at("src/a4").c_str()), 0);

    EXPECT_EQ(engine.RemoveCopy(file_node("A", "a1")), write_back_result::unchanged);
    EXPECT_EQ(engine.RemoveCopy(file_node("A", "a2")), write_back_result::unchanged);
    EXPECT_EQ(content("src/a2"), "edited a2");
    EXPECT_EQ(engine.RemoveCopy(file_node("A", "a3")), write_back_result::kept);
    EXPECT_EQ(kinds(), std::vector<kind>{kind::conflict});
    EXPECT_EQ(engine.RemoveCopy(file_node("A", "a4")), write_back_result::kept);
    EXPECT_EQ(kinds(), std::vector<kind>{kind::source_missing});
    EXPECT_EQ(names_in("tray/A"), (std::vector<std::string>{"a3", "a4"}));
}

// A step of the removal that fails is told and the copy stays under its own name, as it was.
TEST_F(EngineTest, remove_copy_tells_a_failing_step_and_keeps_the_copy_at_its_name)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    const auto before = content("tray/A/a1");
    const struct {
        const char* what;
        os::op step;
    } cases[] = {
        {"the copy cannot leave its name", os::op::rename_noreplace},
        {"the copy cannot be removed", os::op::unlink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os::fail_nth(c.step, 1, EIO);
        errno = 0;
        EXPECT_EQ(engine.RemoveCopy(file_node("A", "a1")), write_back_result::failed);
        EXPECT_EQ(errno, EIO);
        os::clear_faults();
        EXPECT_EQ(kinds(), std::vector<kind>{kind::copy_not_removed});
        EXPECT_EQ(names_in("tray/A"), std::vector<std::string>{"a1"});
        EXPECT_EQ(content("tray/A/a1"), before);
        EXPECT_EQ(state_of("A", "a1"), copy_state::in_sync);
    }
}

TEST_F(EngineTest, conflicts_are_resolved_without_losing_either_side)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    for (const char* name : {"a1", "a2"}) {
        edit("A", name, std::string("copy's ") + name);
        make_file(std::string("src/") + name, std::string("source's ") + name, newer_time);
    }

    ASSERT_TRUE(engine.keep_copy(file_node("A", "a1")));
    EXPECT_EQ(content("src/a1"), "copy's a1");
    EXPECT_EQ(content("src/a1.bak"), "source's a1");
    EXPECT_EQ(state_of("A", "a1"), copy_state::in_sync);

    std::string saved_as;
    ASSERT_TRUE(engine.keep_source(file_node("A", "a2"), &saved_as));
    EXPECT_EQ(content("src/a2"), "source's a2");
    EXPECT_EQ(content("tray/A/a2"), "source's a2");
    EXPECT_EQ(directory_part(saved_as), at("tray/A"));
    EXPECT_NE(file_name_part(saved_as).find("a2 (コピーの変更 "), std::string::npos);
    EXPECT_EQ(testing::read_file(saved_as), "copy's a2");
    EXPECT_EQ(state_of("A", "a2"), copy_state::in_sync);

    // The edit kept aside is the user's now: it keeps the sub-folder.
    const auto cleared = engine.ClearTrayFolder();
    ASSERT_EQ(cleared.kept.size(), 1u);
    EXPECT_EQ(cleared.kept[0].files, std::vector<std::string>{saved_as});

    EXPECT_FALSE(engine.keep_copy(file_node("A", "a1"))) << "nothing to resolve";
    EXPECT_EQ(errno, EINVAL);
}

// The user chose the copy: a save that lands just before the choice is waited for and written
// back, and one still going on is told as such, never as the conflict the user just resolved.
TEST_F(EngineTest, keeping_the_copy_waits_for_a_save_and_never_tells_the_conflict_again)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    clock.ahead_ns = clock.fs_ahead_ns = 0; // the real time: the saves below were made a moment ago
    for (const char* name : {"a1", "a2"}) {
        edit("A", name, std::string("copy's ") + name);
        make_file(std::string("src/") + name, std::string("source's ") + name, newer_time);
    }

    EXPECT_TRUE(engine.keep_copy(file_node("A", "a1"))) << transfer_engine::problems_message(engine.problems());
    EXPECT_EQ(content("src/a1"), "copy's a1");
    EXPECT_EQ(content("src/a1.bak"), "source's a1");

    const int editor = ::open(at("tray/A/a2").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(editor, 0);
    EXPECT_FALSE(engine.keep_copy(file_node("A", "a2")));
    ::close(editor);
    EXPECT_EQ(kinds(), std::vector<kind>{kind::still_written});
    EXPECT_EQ(content("src/a2"), "source's a2");
    EXPECT_EQ(content("tray/A/a2"), "copy's a2");
}

// A link the user put in the copy's place is not the program's copy: a pass leaves it as a
// conflict, and keeping it as the copy is refused at once as a link (never after a wait as a
// copy still being saved), with nothing read through it into the source.
TEST_F(EngineTest, a_link_in_the_copys_place_is_told_as_a_link_and_never_written_back)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    make_file("elsewhere", "the user's other file");
    ASSERT_EQ(::unlink(at("tray/A/a1").c_str()), 0);
    ASSERT_EQ(::symlink(at("elsewhere").c_str(), at("tray/A/a1").c_str()), 0);
    ASSERT_EQ(state_of("A", "a1"), copy_state::both_changed);

    engine.UpdateAll(true);
    EXPECT_EQ(kinds(), std::vector<kind>{kind::conflict});
    EXPECT_FALSE(engine.keep_copy(file_node("A", "a1")));
    EXPECT_EQ(kinds(), std::vector<kind>{kind::write_back_failed});
    const std::string text = transfer_engine::problems_message(engine.problems());
    EXPECT_NE(text.find(message_text_with_path(msg_copy_is_a_link, at("tray/A/a1"))), std::string::npos)
        << text;

    EXPECT_EQ(clock.slept_ms, 0);
    EXPECT_EQ(content("src/a1"), "source a1");
    EXPECT_EQ(content("elsewhere"), "the user's other file");
}

// Keeping the source moves the copy's edit aside before the new copy is made. When the new
// copy cannot be made, both sides stand as they were: the edit is back under the copy's name.
TEST_F(EngineTest, keeping_the_source_that_cannot_be_copied_leaves_the_copy_where_it_was)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    edit("A", "a1", "copy's a1");
    make_file("src/a1", "source's a1", newer_time);

    os::fail_from(os::op::copy_data, 1, ENOSPC); // the tray's disk is full
    std::string saved_as;
    EXPECT_FALSE(engine.keep_source(file_node("A", "a1"), &saved_as));
    os::clear_faults();
    // The copy that could not be made is named by its source.
    ASSERT_EQ(kinds(), std::vector<kind>{kind::copy_failed});
    EXPECT_EQ(engine.problems().front().path, at("src/a1"));
    EXPECT_EQ(names_in("tray/A"), std::vector<std::string>{"a1"}) << "edit kept as " << saved_as;
    EXPECT_EQ(content("tray/A/a1"), "copy's a1");
    EXPECT_EQ(content("src/a1"), "source's a1");
    EXPECT_EQ(state_of("A", "a1"), copy_state::both_changed);
}

// The name the copy's edit is kept under may be the copy name of another file of the same
// sub-folder whose copy is missing (a fill that found the disk full, a copy the user deleted):
// the edit must not stand there, or the next pass writes it back over that file's source.
TEST_F(EngineTest, keeping_the_source_never_puts_the_edit_in_another_files_copy_place)
{
    // The names an edit of p.txt kept aside in the next few seconds would take.
    std::vector<std::string> aside_names;
    const std::time_t now = static_cast<std::time_t>(clock.now().sec);
    for (std::time_t second = now; second < now + 5; ++second)
        aside_names.push_back("p (コピーの変更 " + aside_stamp(second) + ").txt");
    std::vector<std::string> files{"p.txt"};
    files.insert(files.end(), aside_names.begin(), aside_names.end());
    make_sources(files);
    folder("A", files);
    fill();
    for (const std::string& name : aside_names)
        ASSERT_EQ(::unlink(at("tray/A/" + name).c_str()), 0);
    edit("A", "p.txt", "copy's p");
    make_file("src/p.txt", "source's p", newer_time);

    std::string saved_as;
    ASSERT_TRUE(engine.keep_source(file_node("A", "p.txt"), &saved_as));
    EXPECT_EQ(testing::read_file(saved_as), "copy's p");
    engine.UpdateAll(true);
    for (const std::string& name : aside_names) {
        EXPECT_EQ(content("src/" + name), "source " + name) << "the edit was kept as " << saved_as;
        EXPECT_NE(file_name_part(saved_as), name);
    }
}

// With every name for the kept edit taken, nothing moves and the user reads why.
TEST_F(EngineTest, keeping_the_source_with_every_aside_name_taken_says_so_and_moves_nothing)
{
    make_sources({"p.txt"});
    folder("A", {"p.txt"});
    fill();
    edit("A", "p.txt", "copy's p");
    make_file("src/p.txt", "source's p", newer_time);
    // Every name of the next few seconds, for the clock runs on while they are made.
    const std::time_t now = static_cast<std::time_t>(clock.now().sec);
    for (std::time_t second = now; second < now + 5; ++second)
        for (int n = 1; n < 100; ++n)
            make_file("tray/A/p (コピーの変更 " + aside_stamp(second) + (n > 1 ? " " + std::to_string(n) : "") +
                          ").txt",
                      "the user's");

    std::string saved_as;
    EXPECT_FALSE(engine.keep_source(file_node("A", "p.txt"), &saved_as));
    EXPECT_EQ(saved_as, "");
    ASSERT_EQ(kinds(), std::vector<kind>{kind::edit_not_set_aside});
    // The box names the first name it tried.
    const std::string told = transfer_engine::problems_message(engine.problems());
    bool named = false;
    for (std::time_t second = now; second < now + 5; ++second)
        named = named || told.find(message_text_with_path(msg_no_aside_name_left,
                                                          at("tray/A/p (コピーの変更 " + aside_stamp(second) +
                                                             ").txt"))) != std::string::npos;
    EXPECT_TRUE(named) << told;
    EXPECT_EQ(content("tray/A/p.txt"), "copy's p");
    EXPECT_EQ(content("src/p.txt"), "source's p");
}

// The copy that keeping the source makes again is new, like a fill's: on record only once its
// content is on disk. Where the file system cannot make it durable, a power loss may bring it
// back empty under its name; the record must not then take it for an edit of the copy and
// write the empty file over the source the user chose to keep.
TEST_F(EngineTest, keeping_the_source_notes_the_new_copy_only_once_it_is_on_disk)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    edit("A", "a1", "copy's a1");
    make_file("src/a1", "source's a1", newer_time);
    {
        os::scoped_fault fault(os::op::sync_file_system, 1, EIO);
        std::string saved_as;
        engine.keep_source(file_node("A", "a1"), &saved_as);
    }
    // The power goes: the new copy's name stands, its data never reached the disk.
    os::file_status made;
    ASSERT_TRUE(os::lstat(at("tray/A/a1"), made));
    ASSERT_EQ(::truncate(at("tray/A/a1").c_str(), 0), 0);
    ASSERT_TRUE(os::set_path_mtime(at("tray/A/a1"), made.mtime));
    restart();

    engine.UpdateAll(false);
    EXPECT_EQ(content("src/a1"), "source's a1");
}

// A file whose source and copy are both gone holds nothing: it can be taken out of the tray,
// and nobody is told that a copy of it stays.
TEST_F(EngineTest, a_file_with_neither_source_nor_copy_left_is_removed)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    ASSERT_EQ(::unlink(at("src/a1").c_str()), 0);
    ASSERT_EQ(::unlink(at("tray/A/a1").c_str()), 0);

    EXPECT_EQ(engine.RemoveCopy(file_node("A", "a1")), write_back_result::unchanged)
        << transfer_engine::problems_message(engine.problems());
    EXPECT_TRUE(engine.problems().empty());
}

// The look the window and the icon take at the whole tray agrees with the pass's own judgement
// of every file, and tells of what else stands in an own sub-folder.
TEST_F(EngineTest, the_survey_tells_each_files_state_as_the_pass_judges_it)
{
    make_sources({"same", "edited", "changed", "both", "gone", "removed", "b1"});
    folder("A", {"same", "edited", "changed", "both", "gone", "removed"});
    folder("B", {"b1"});
    folder("C", {"b1"});
    make_folder("tray/B"); // the user's folder in the program's place
    engine.FillTrayFolder(at("tray"));
    edit("A", "edited");
    edit("A", "both");
    make_file("src/changed", "changed source", newer_time);
    make_file("src/both", "changed source", newer_time);
    ASSERT_EQ(::unlink(at("src/gone").c_str()), 0);
    ASSERT_EQ(::unlink(at("tray/A/removed").c_str()), 0);
    ASSERT_EQ(::unlink(at("tray/C/b1").c_str()), 0);
    ASSERT_EQ(::rmdir(at("tray/C").c_str()), 0);
    make_file("tray/A/.same.nestwick-Ab12Cd", "a save in progress");

    struct row {
        folder_state state;
        bool holds_users_files;
        std::vector<copy_state> files;
    };
    using cs = copy_state;
    std::map<std::string, row> expected = {
        {"A", {folder_state::own, false, // in the tray's order of names
               {cs::both_changed, cs::source_changed, cs::copy_edited, cs::source_missing,
                cs::copy_missing, cs::in_sync}}},
        {"B", {folder_state::in_the_way, false, {cs::in_the_way}}},
        {"C", {folder_state::missing, false, {cs::copy_missing}}},
    };
    auto check = [&] {
        const tray_survey survey = take_survey(survey_request_of(tray, record));
        ASSERT_EQ(survey.folders.size(), expected.size());
        for (const tray_survey::folder& f : survey.folders) {
            SCOPED_TRACE(f.name);
            const row& r = expected.at(f.name);
            EXPECT_EQ(f.state, r.state);
            EXPECT_EQ(f.holds_users_files, r.holds_users_files);
            std::vector<copy_state> states;
            for (const tray_survey::file& file : f.files) {
                states.push_back(file.state);
                const std::string name = file.source.substr(at("src/").size());
                EXPECT_EQ(file.state, state_of(f.name, name)) << name;
            }
            EXPECT_EQ(states, r.files);
        }
    };
    check();

    // A save's temporary file of a name cut short to fit is the program's, not the user's.
    const std::string long_name(NAME_MAX - 5, 'n');
    make_sources({long_name});
    for (tray_node& f : tray.folders()) {
        if (f.text() == "A") {
            ASSERT_EQ(tray.AddFileNode(f, at("src/" + long_name)), tray_refusal::none);
        }
    }
    make_file("tray/A/" + long_name, "source " + long_name);
    const std::string cut = os::temp_name_prefix(long_name) + std::string(os::temp_name_random, 'x');
    ASSERT_GE(cut.size(), std::size_t(NAME_MAX - 1)) << "a name cut short";
    make_file("tray/A/" + cut, "a save in progress");
    // Unknown to the record and equal to its source: in sync, after "gone" in the tray's order.
    std::vector<copy_state>& a = expected.at("A").files;
    a.insert(a.begin() + 4, cs::in_sync);
    check();

    make_file("tray/A/notes.txt", "the user's own");
    expected.at("A").holds_users_files = true;
    check();

    // A sub-folder that cannot be looked at leaves its files unreadable, never in sync.
    os::fail_from(os::op::lstat, 1, EIO);
    const tray_survey survey = take_survey(survey_request_of(tray, record));
    os::clear_faults();
    for (const tray_survey::folder& f : survey.folders) {
        EXPECT_EQ(f.state, folder_state::unreadable) << f.name;
        EXPECT_EQ(f.error, EIO) << f.name;
        for (const tray_survey::file& file : f.files)
            EXPECT_EQ(file.state, copy_state::unreadable) << file.source;
    }
}

} // namespace
} // namespace nestwick
