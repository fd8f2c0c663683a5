#include "transfer/transfer_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "messages/os_error.h"
#include "messages/recorders.h"
#include "platform/os/os.h"
#include "transfer/transfer_fixture.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

using testing::cursor_recorder;
using testing::new_time;
using testing::old_time;

// A tray whose sources lie in src/ and whose tray folder is tray/. folder("A", {"a1", ...})
// registers src/a1 ... in the tray sub-folder A.
class EngineTest : public testing::transfer_fixture {
protected:
    void SetUp() override
    {
        make_folder("src");
        make_folder("tray");
        ASSERT_EQ(tray.SetTrayFolder(at("tray")), tray_refusal::none);
    }

    // Empty source and tray folders and an empty tray, for a table row of its own.
    void start_afresh()
    {
        std::filesystem::remove_all(at("src"));
        std::filesystem::remove_all(at("tray"));
        make_folder("src");
        make_folder("tray");
        tray.Clear();
    }

    tray_node& folder(const std::string& name, const std::vector<std::string>& files)
    {
        auto added = tray.AddFolderNode(name);
        EXPECT_TRUE(added) << name;
        for (const std::string& file : files)
            EXPECT_EQ(tray.AddFileNode(*added.node, at("src/" + file)), tray_refusal::none);
        return *added.node;
    }

    // Sources holding "source <name>" and, in their sub-folders, copies of equal time.
    void make_sources(const std::vector<std::string>& files)
    {
        for (const std::string& file : files)
            make_file("src/" + file, "source " + file);
    }

    void fill()
    {
        ASSERT_TRUE(engine.FillTrayFolder(at("tray"))) << errno;
    }

    void edit(const std::string& folder_name, const std::string& file)
    {
        make_file("tray/" + folder_name + "/" + file, "edited " + file, new_time);
    }

    tray_model tray{text_order("")};
    transfer_engine engine{tray};
};

// ----- Update pass -------------------------------------------------------------------------

TEST_F(EngineTest, pass_over_an_empty_tray_or_empty_folders_succeeds)
{
    EXPECT_TRUE(engine.UpdateAll(true));
    folder("A", {});
    folder("B", {});
    fill();
    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(names_in("tray"), (std::vector<std::string>{"A", "B"}));
}

TEST_F(EngineTest, pass_writes_back_every_edited_copy_in_every_folder)
{
    make_sources({"a1", "a2", "b1"});
    folder("A", {"a1", "a2"});
    folder("B", {"b1"});
    fill();
    edit("A", "a2");
    edit("B", "b1");

    EXPECT_TRUE(engine.UpdateAll(true));

    EXPECT_EQ(content("src/a1"), "source a1");
    EXPECT_FALSE(exists("src/a1.bak"));
    EXPECT_EQ(content("src/a2"), "edited a2");
    EXPECT_EQ(content("src/a2.bak"), "source a2");
    EXPECT_EQ(content("src/b1"), "edited b1");
    EXPECT_EQ(content("src/b1.bak"), "source b1");
}

TEST_F(EngineTest, pass_stops_at_the_first_failing_file)
{
    make_sources({"a1", "b1", "b2", "b3", "c1"});
    folder("A", {"a1"});
    folder("B", {"b1", "b2", "b3"});
    folder("C", {"c1"});
    fill();
    for (const auto& [f, file] : std::vector<std::pair<std::string, std::string>>{
             {"A", "a1"}, {"B", "b1"}, {"B", "b2"}, {"B", "b3"}, {"C", "c1"}})
        edit(f, file);
    make_file("src/b2.bak", "kept", old_time, 0444);

    errno = 0;
    EXPECT_FALSE(engine.UpdateAll(true));
    EXPECT_EQ(errno, EACCES);

    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_EQ(content("src/b1"), "edited b1");
    EXPECT_EQ(content("src/b2"), "source b2") << "the failing file";
    EXPECT_EQ(content("src/b3"), "source b3") << "not examined";
    EXPECT_EQ(content("src/c1"), "source c1") << "not examined";
    EXPECT_FALSE(exists("src/b3.bak"));
    EXPECT_EQ(engine.failed_source(), at("src/b2"));
    EXPECT_EQ(engine.failure_message(),
              "ファイル" + at("src/b2") +
                  "を元の場所に書き戻せませんでした。\n編集はトレイのコピーに残っています。\n" +
                  posix_error(EACCES).text());

    tray_node& b = tray.root().child(1);
    EXPECT_FALSE(engine.UpdateFolder(b));
    EXPECT_TRUE(engine.UpdateFolder(tray.root().child(2)));
    EXPECT_EQ(content("src/c1"), "edited c1");
    EXPECT_EQ(engine.failed_source(), "") << "the last pass went through";
}

// A pass over more edited files than one batch holds, failing at one step of one file: the
// files before it are written back, the ones after it are not touched, and nothing stray is
// left beside the sources.
struct batch_failure {
    const char* name;
    os::op which;
    unsigned n;
    int error;
    int written;          // files written back before the failing one
    bool backup_replaced; // the failing file's old source already stands as its backup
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

TEST_P(PassFailure, writes_back_exactly_the_files_before_the_failure)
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

    errno = 0;
    EXPECT_FALSE(engine.UpdateAll(true));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(engine.failed_source(), at("src/" + all[static_cast<std::size_t>(c.written)]));

    std::vector<std::string> expected_names;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        const std::string& file = all[static_cast<std::size_t>(i)];
        expected_names.push_back(file);
        if (i < c.written) {
            EXPECT_EQ(content("src/" + file), "edited " + file);
            EXPECT_EQ(content("src/" + file + ".bak"), "source " + file);
            expected_names.push_back(file + ".bak");
        } else {
            EXPECT_EQ(content("src/" + file), "source " + file);
            if (i == c.written && c.backup_replaced) {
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
        // Files 0-63 make the first batch; file 70 is in the second.
        batch_failure{"staging_in_the_first_batch", os::op::create_temp, 11, ENOSPC, 10, false},
        batch_failure{"staging_in_the_second_batch", os::op::create_temp, 71, ENOSPC, 70, false},
        batch_failure{"flushing_in_the_first_batch", os::op::fsync, 21, EIO, 20, false},
        batch_failure{"flushing_in_the_second_batch", os::op::fsync, 71, EIO, 70, false},
        batch_failure{"renaming_onto_a_backup", os::op::rename_replace, 2 * 30 + 1, EIO, 30, false},
        batch_failure{"renaming_onto_a_source", os::op::rename_replace, 2 * 80 + 2, EIO, 80, true},
        batch_failure{"last_file_of_a_batch", os::op::rename_replace, 2 * 63 + 2, EIO, 63, true},
        batch_failure{"first_file_of_a_batch", os::op::fsync, 65, EIO, 64, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(EngineTest, missing_source_or_copy_does_not_stop_the_pass)
{
    make_sources({"a1", "a2", "a3"});
    folder("A", {"a1", "a2", "a3"});
    fill();
    ASSERT_EQ(::unlink(at("src/a1").c_str()), 0);
    ASSERT_EQ(::unlink(at("tray/A/a2").c_str()), 0);
    edit("A", "a1");
    edit("A", "a3");

    EXPECT_TRUE(engine.UpdateAll(true));

    EXPECT_FALSE(exists("src/a1"));
    EXPECT_EQ(content("tray/A/a1"), "edited a1");
    EXPECT_EQ(content("src/a2"), "source a2");
    EXPECT_EQ(content("src/a3"), "edited a3");
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"a2", "a3", "a3.bak"}));
}

TEST_F(EngineTest, busy_indicator_shows_for_a_pass_unless_quiet)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    for (const bool quiet : {true, false}) {
        edit("A", "a1");
        cursor_recorder cursor;
        EXPECT_TRUE(engine.UpdateAll(quiet));
        EXPECT_EQ(cursor.pushes, quiet ? 0 : 1);
        EXPECT_EQ(cursor.current(), "arrow");
        EXPECT_EQ(content("src/a1"), "edited a1") << "the same write-back either way";
    }
}

TEST_F(EngineTest, pass_costs_one_stat_of_source_and_copy_per_unchanged_file)
{
    make_sources({"a1", "a2", "b1"});
    folder("A", {"a1", "a2"});
    folder("B", {"b1"});
    fill();
    os::reset_call_counts();
    EXPECT_TRUE(engine.UpdateAll(true));
    EXPECT_EQ(os::call_count(os::op::stat), 6u);
    EXPECT_EQ(os::call_count(os::op::lstat), 0u);
}

// ----- Fill --------------------------------------------------------------------------------

TEST_F(EngineTest, fill_makes_copies_equal_to_their_sources)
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
    EXPECT_EQ(content("tray/B/b1"), "source b1");

    // Nothing to write back right after a fill.
    EXPECT_TRUE(engine.UpdateAll(true));
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"a1", "a2", "b1"}));
}

TEST_F(EngineTest, fill_without_folders_makes_nothing)
{
    fill();
    EXPECT_TRUE(names_in("tray").empty());
}

TEST_F(EngineTest, fill_of_a_missing_tray_folder_fails_with_enoent)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    errno = 0;
    EXPECT_FALSE(engine.FillTrayFolder(at("nowhere")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(exists("nowhere"));
}

// A fill that fails at the second of three sub-folders.
struct fill_failure {
    const char* name;
    int error;
    bool failing_folder_stays;
    std::vector<std::string> copies_left; // in the failing folder B
};

class FillFailure : public EngineTest, public ::testing::WithParamInterface<fill_failure> {
protected:
    void break_fill(const std::string& how)
    {
        if (how == "name_taken_by_a_folder") {
            make_folder("tray/B");
            make_file("tray/B/own", "the user's");
        } else if (how == "name_taken_by_a_file") {
            make_file("tray/B", "a file");
        } else if (how == "folder_cannot_be_made") {
            os::fail_nth(os::op::make_dir, 2, EACCES);
        } else if (how == "read_only_mark_cannot_be_set") {
            os::fail_nth(os::op::set_xattr, 2, EIO);
        } else if (how == "source_missing") {
            ASSERT_EQ(::unlink(at("src/b2").c_str()), 0);
        } else if (how == "disk_full_while_copying") {
            os::fail_nth(os::op::copy_data, 3, ENOSPC);
        } else if (how == "copy_name_already_taken") {
            os::fail_nth(os::op::rename_noreplace, 3, EEXIST);
        }
    }
};

TEST_P(FillFailure, removes_earlier_folders_and_keeps_the_error)
{
    const fill_failure& c = GetParam();
    make_sources({"a1", "b1", "b2", "c1"});
    folder("A", {"a1"});
    folder("B", {"b1", "b2"});
    folder("C", {"c1"});
    break_fill(c.name);

    errno = 0;
    EXPECT_FALSE(engine.FillTrayFolder(at("tray")));
    EXPECT_EQ(errno, c.error);

    EXPECT_FALSE(exists("tray/A")) << "made by this fill, removed again";
    EXPECT_FALSE(exists("tray/C")) << "never reached";
    EXPECT_EQ(exists("tray/B"), c.failing_folder_stays);
    if (std::string(c.name) == "name_taken_by_a_folder") {
        EXPECT_EQ(content("tray/B/own"), "the user's");
    } else if (std::string(c.name) == "name_taken_by_a_file") {
        EXPECT_EQ(content("tray/B"), "a file");
    } else if (c.failing_folder_stays) {
        EXPECT_EQ(names_in("tray/B"), c.copies_left);
    }
    EXPECT_EQ(content("src/a1"), "source a1");
    EXPECT_FALSE(exists("src/a1.bak"));
}

INSTANTIATE_TEST_SUITE_P(
    cases, FillFailure,
    ::testing::Values(
        fill_failure{"name_taken_by_a_folder", EEXIST, true, {}},
        fill_failure{"name_taken_by_a_file", EEXIST, true, {}},
        fill_failure{"folder_cannot_be_made", EACCES, false, {}},
        fill_failure{"read_only_mark_cannot_be_set", EIO, true, {}},
        fill_failure{"source_missing", ENOENT, true, {"b1"}},
        fill_failure{"disk_full_while_copying", ENOSPC, true, {"b1"}},
        fill_failure{"copy_name_already_taken", EEXIST, true, {"b1"}}),
    [](const auto& info) { return info.param.name; });

// ----- Clear -------------------------------------------------------------------------------

TEST_F(EngineTest, clear_without_a_tray_folder_does_nothing)
{
    ASSERT_EQ(tray.SetTrayFolder(""), tray_refusal::none);
    make_sources({"a1"});
    folder("A", {"a1"});
    ASSERT_TRUE(engine.FillTrayFolder(at("tray")));
    edit("A", "a1");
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
    EXPECT_TRUE(result.not_removed.empty());
    EXPECT_GE(cursor.pushes, 1);
    EXPECT_EQ(content("src/a2"), "edited a2");
    EXPECT_EQ(content("src/a2.bak"), "source a2");
    EXPECT_EQ(names_in("tray"), std::vector<std::string>{"other"});
    EXPECT_EQ(tray.folder_count(), 2u) << "the tray itself stays";

    fill();
    EXPECT_EQ(content("tray/A/a2"), "edited a2");
}

// A damaged settings file can name a folder "", ".", ".." or "a/b": joined to the tray folder
// it names the tray folder itself, its parent or a folder further down, none of them the
// tray's. The fill refuses such a name, and neither the pass nor the clear goes there.
TEST_F(EngineTest, folder_names_that_are_no_single_folder_never_reach_the_disk)
{
    for (const std::string name : {"", ".", "..", "x/y"}) {
        SCOPED_TRACE("folder name '" + name + "'");
        tray.Clear();
        make_sources({"note"});
        make_file("tray/note", "the user's own, newer", new_time);
        make_file("outside", "beside the tray folder", new_time);
        make_folder("tray/x");
        make_file("tray/x/y", "the user's too");
        tray.AddStoredFileNode(tray.AddStoredFolderNode(name), at("src/note"));

        errno = 0;
        EXPECT_FALSE(engine.FillTrayFolder(at("tray")));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_TRUE(engine.UpdateAll(true));
        const auto result = engine.ClearTrayFolder();
        EXPECT_TRUE(result.kept.empty());

        EXPECT_EQ(content("src/note"), "source note");
        EXPECT_EQ(content("tray/note"), "the user's own, newer");
        EXPECT_EQ(content("outside"), "beside the tray folder");
        EXPECT_EQ(content("tray/x/y"), "the user's too");
        ASSERT_EQ(::unlink(at("tray/x/y").c_str()), 0);
        ASSERT_EQ(::rmdir(at("tray/x").c_str()), 0);
    }
}

TEST_F(EngineTest, clear_never_deletes_a_copy_whose_edit_did_not_reach_its_source)
{
    make_sources({"a1", "b1", "b2", "c1", "d1", "d2"});
    folder("A", {"a1"});
    folder("B", {"b1", "b2"});
    folder("C", {"c1"});
    folder("D", {"d1", "d2"});
    fill();
    edit("B", "b2");
    make_file("src/b2.bak", "kept", old_time, 0444); // b2's write-back fails: the pass stops
    edit("D", "d1");                                // after the stop: never written back
    ASSERT_EQ(::unlink(at("tray/A/a1").c_str()), 0); // a missing copy loses nothing

    const auto result = engine.ClearTrayFolder();

    EXPECT_EQ(result.kept, (std::vector<std::string>{at("tray/B"), at("tray/D")}));
    EXPECT_TRUE(result.not_removed.empty());
    EXPECT_EQ(names_in("tray"), (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(content("tray/B/b2"), "edited b2");
    EXPECT_EQ(content("tray/D/d1"), "edited d1");
    EXPECT_EQ(content("src/d1"), "source d1");
}

// A copy that is not newer than its source is still the only place of an edit when it was
// changed after the program made it or wrote it back: its source changed as well, or carries
// a time in the future. The clear keeps it, both where the pass looked at the folder and where
// a stop before the folder left the look to the clear; a copy that merely fell behind its
// source goes.
TEST_F(EngineTest, clear_keeps_a_copy_edited_behind_a_newer_source)
{
    const os::file_time later{new_time.sec + 50, 0};
    const os::file_time future{new_time.sec + 1'000'000, 0};
    struct row {
        const char* why;
        os::file_time source_time; // of the source when the tray is filled
        bool edit_copy;
        bool pass_between;         // a pass after the edit and before the source changes
        bool change_source;        // the source is changed elsewhere, at `later`
        bool kept;
    };
    const row rows[] = {
        {"edited, then the source changed elsewhere", old_time, true, false, true, true},
        {"edited while the source's time lies ahead", future, true, false, false, true},
        {"untouched, the source changed elsewhere", old_time, false, false, true, false},
        {"written back, then the source changed elsewhere", old_time, true, true, true, false},
    };
    for (const row& r : rows) {
        for (const bool after_a_stop : {false, true}) {
            SCOPED_TRACE(std::string(r.why) + (after_a_stop ? ", after a stop" : ""));
            start_afresh();
            make_sources({"0", "a1"});
            make_file("src/a1", "source a1", r.source_time);
            folder("0", {"0"}); // sorts first
            folder("A", {"a1"});
            fill();
            if (r.edit_copy)
                edit("A", "a1");
            if (r.pass_between) {
                ASSERT_TRUE(engine.UpdateAll(true));
            }
            if (r.change_source)
                make_file("src/a1", "changed elsewhere", later);
            if (after_a_stop) {
                edit("0", "0");
                make_file("src/0.bak", "kept", old_time, 0444);
            }

            const auto result = engine.ClearTrayFolder();

            std::vector<std::string> kept;
            if (after_a_stop)
                kept.push_back(at("tray/0"));
            if (r.kept)
                kept.push_back(at("tray/A"));
            EXPECT_EQ(result.kept, kept);
            if (r.kept) {
                EXPECT_EQ(content("tray/A/a1"), "edited a1");
            }
        }
    }
}

// The next run knows no copy times. Its failed start's clear keeps a sub-folder kept for an
// edit of its own, and removes a leftover copy that only a tray folder with coarse times made
// older than its source.
TEST_F(EngineTest, without_noted_times_a_copy_goes_only_with_its_sources_time)
{
    struct row {
        const char* why;
        long tray_granularity; // of the tray folder's file system while it is filled
        bool edit_behind;      // the copy edited, its source changed elsewhere later
        bool kept;
    };
    const row rows[] = {
        {"kept for an edit of its own", 1, true, true},
        {"untouched, on a tray folder with whole-second times", 1'000'000'000, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        start_afresh();
        make_sources({"a1"});
        folder("A", {"a1"});
        {
            os::scoped_time_granularity tray_times(r.tray_granularity);
            fill();
        }
        if (r.edit_behind) {
            edit("A", "a1");
            make_file("src/a1", "changed elsewhere", os::file_time{new_time.sec + 50, 0});
            ASSERT_EQ(engine.ClearTrayFolder().kept, std::vector<std::string>{at("tray/A")});
        }

        tray.Clear(); // as a new run loads the settings
        folder("A", {"a1"});
        EXPECT_FALSE(engine.FillTrayFolder(at("tray")));

        const auto result = engine.ClearTrayFolder();
        EXPECT_EQ(result.kept, r.kept ? std::vector<std::string>{at("tray/A")}
                                      : std::vector<std::string>{});
        EXPECT_EQ(exists("tray/A"), r.kept);
    }
}

// The noted time is the one the copy has once its write-back is in place: rounded where the
// source's file system keeps coarser times, and noted also for the files a failed batch had
// already put in place. Otherwise an untouched copy would later count as edited.
TEST_F(EngineTest, copy_times_are_noted_as_the_write_back_left_them)
{
    struct row {
        const char* why;
        long granularity;
        std::optional<os::op> failing;
    };
    const row rows[] = {
        {"coarse source times", 1'000'000'000, std::nullopt},
        {"the folder flush fails after the renames", 1, os::op::fsync_folder},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        start_afresh();
        make_sources({"a1"});
        folder("A", {"a1"});
        fill();
        edit("A", "a1");
        {
            std::optional<os::scoped_fault> fault;
            if (r.failing)
                fault.emplace(*r.failing, 1, EIO);
            os::scoped_time_granularity source_times(r.granularity);
            EXPECT_EQ(engine.UpdateAll(true), !r.failing);
        }
        EXPECT_EQ(content("src/a1"), "edited a1");
        make_file("src/a1", "changed elsewhere", os::file_time{new_time.sec + 50, 0});

        EXPECT_TRUE(engine.ClearTrayFolder().kept.empty());
    }
}

TEST_F(EngineTest, clear_keeps_the_only_copy_of_a_vanished_source)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    ASSERT_EQ(::unlink(at("src/a1").c_str()), 0);

    const auto result = engine.ClearTrayFolder();

    EXPECT_EQ(result.kept, std::vector<std::string>{at("tray/A")});
    EXPECT_EQ(content("tray/A/a1"), "source a1");
}

TEST_F(EngineTest, clear_reports_folders_that_could_not_be_removed)
{
    make_sources({"a1", "b1"});
    folder("A", {"a1"});
    folder("B", {"b1"});
    fill();
    ASSERT_EQ(::chmod(at("tray/A/a1").c_str(), 0444), 0);

    const auto result = engine.ClearTrayFolder();

    EXPECT_TRUE(result.kept.empty());
    EXPECT_EQ(result.not_removed, std::vector<std::string>{at("tray/A")});
    EXPECT_EQ(names_in("tray"), std::vector<std::string>{"A"});
}

TEST_F(EngineTest, end_of_session_clears_then_allows)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    edit("A", "a1");

    const auto answer = engine.EndSession();

    EXPECT_TRUE(answer.allow);
    EXPECT_TRUE(answer.cleared.kept.empty());
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_TRUE(names_in("tray").empty());
}

} // namespace
} // namespace nestwick
