#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transfer/engine_fixture.h"
#include "transfer/side_file_scenes.h"
#include "transfer/tray_overview.h"
#include "transfer/tray_survey.h"

namespace nestwick {
namespace {

using testing::ended_process;

// The first block of a swap file, as a running Vim on this machine keeps it.
std::string swap_of(pid_t pid)
{
    return testing::swap_block(pid, os::host_name());
}

// The desktop's trash of the test's own.
class EditorsTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            old_data_home_ = old;
        make_folder("data");
        ::setenv("XDG_DATA_HOME", at("data").c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("XDG_DATA_HOME", old_data_home_.c_str(), 1);
        EngineTest::TearDown();
    }

    shown_state shown(const std::string& folder_name, const std::string& file)
    {
        tray_overview overview;
        overview.take(take_survey(survey_request_of(tray, record)));
        return folder_name.empty() ? overview.tray_state()
                                   : overview.file_state(folder_name, at("src/" + file));
    }

    std::vector<kind> notices(const std::vector<transfer_engine::problem>& problems)
    {
        std::vector<kind> all;
        for (const auto& p : problems)
            all.push_back(p.what);
        return all;
    }

private:
    std::string old_data_home_;
};

// A copy a running editor has open is shown so, stays at the exit with its sub-folder and is
// named; the next start takes it on, and its edit goes back once the editor has ended.
TEST_F(EditorsTest, a_copy_open_in_a_running_editor_stays_at_the_exit_and_is_taken_on_next)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    make_file("tray/A/.a1.swp", swap_of(::getpid()));
    EXPECT_EQ(shown("A", "a1"), shown_state::open_in_editor);
    EXPECT_EQ(shown("A", "a2"), shown_state::in_sync);
    EXPECT_EQ(shown("", ""), shown_state::open_in_editor) << "the swap file is no file of the user's";

    const auto cleared = engine.ClearTrayFolder();
    ASSERT_EQ(cleared.kept.size(), 1u);
    EXPECT_EQ(cleared.kept[0].open, std::vector<std::string>{at("tray/A/a1")});
    EXPECT_TRUE(cleared.kept[0].files.empty());
    EXPECT_EQ(names_in("tray/A"), (std::vector<std::string>{".a1.swp", "a1"}));
    const std::string told = transfer_engine::kept_message(cleared.kept);
    EXPECT_NE(told.find("エディタで開かれている"), std::string::npos) << told;
    EXPECT_NE(told.find(at("tray/A/a1")), std::string::npos) << told;

    // The editor saves, then ends (its swap file left behind by a crash).
    edit("A", "a1");
    make_file("tray/A/.a1.swp", swap_of(ended_process()));
    restart();
    fill();
    EXPECT_EQ(shown("A", "a1"), shown_state::copy_edited);
    const auto second = engine.ClearTrayFolder();
    EXPECT_TRUE(second.kept.empty()) << transfer_engine::kept_message(second.kept);
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_TRUE(exists("data/Trash/files/.a1.swp"));
    EXPECT_TRUE(names_in("tray").empty());
    EXPECT_EQ(notices(second.problems), std::vector<kind>{kind::side_files_trashed});
}

// What ended editors left (a backup, an autosave) goes to the trash at the exit, told once with
// where it stood; a file of the user's stays and is named as before, at every exit.
TEST_F(EditorsTest, what_ended_editors_left_goes_to_the_trash_once_the_users_files_stay)
{
    make_sources({"a1", "b1"});
    folder("A", {"a1"});
    folder("B", {"b1"});
    fill();
    make_file("tray/A/a1~", "source a1");
    make_file("tray/A/#a1#", "an autosave");
    make_file("tray/B/b1~", "source b1");
    make_file("tray/B/notes", "the user's notes");
    // Named as an editor's files are, but beside no copy: the user's own.
    make_file("tray/B/notes~", "the user's backup of the notes");
    make_file("tray/B/.plan.swp", "the user's");

    const auto cleared = engine.ClearTrayFolder();
    ASSERT_EQ(cleared.kept.size(), 1u);
    EXPECT_EQ(cleared.kept[0].path, at("tray/B"));
    EXPECT_EQ(cleared.kept[0].files,
              (std::vector<std::string>{at("tray/B/notes"), at("tray/B/notes~"), at("tray/B/.plan.swp")}));
    EXPECT_EQ(names_in("tray"), std::vector<std::string>{"B"});
    EXPECT_EQ(names_in("data/Trash/files"), (std::vector<std::string>{"#a1#", "a1~", "b1~"}));
    EXPECT_EQ(content("data/Trash/files/#a1#"), "an autosave");
    const std::string info = content("data/Trash/info/#a1#.trashinfo").value_or("");
    EXPECT_NE(info.find("\nPath=" + at("tray/A/%23a1%23") + "\n"), std::string::npos) << info;
    ASSERT_EQ(notices(cleared.problems), (std::vector<kind>{kind::side_files_trashed, kind::side_files_trashed}));
    EXPECT_FALSE(cleared.problems[0].is_failure());
    const std::string told = transfer_engine::problems_message(cleared.problems);
    EXPECT_NE(told.find("ごみ箱"), std::string::npos) << told;
    EXPECT_NE(told.find("a1~"), std::string::npos) << told;

    restart();
    fill();
    const auto again = engine.ClearTrayFolder();
    ASSERT_EQ(again.kept.size(), 1u);
    EXPECT_EQ(again.kept[0].files,
              (std::vector<std::string>{at("tray/B/notes"), at("tray/B/notes~"), at("tray/B/.plan.swp")}));
    EXPECT_TRUE(again.problems.empty()) << transfer_engine::problems_message(again.problems);
}

std::vector<std::string> paths_of(const std::vector<transfer_engine::problem>& problems, kind what)
{
    std::vector<std::string> paths;
    for (const auto& p : problems)
        if (p.what == what)
            paths.push_back(p.path);
    return paths;
}

// A sub-folder renamed in a file manager is followed by its identity: the folder of the tray
// lives there from the next look on (shown, judged, written back and filled there) and is
// never replaced by a fresh sub-folder while it stands; the exit takes it as it takes any.
TEST_F(EditorsTest, a_sub_folder_renamed_by_the_user_is_where_its_folder_lives_until_it_goes)
{
    make_sources({"a1", "a2"});
    tray_node& a = folder("A", {"a1", "a2"});
    fill();
    ASSERT_EQ(::rename(at("tray/A").c_str(), at("tray/A (work)").c_str()), 0);
    EXPECT_EQ(shown("A", "a1"), shown_state::copy_missing) << "not followed before a look";
    EXPECT_TRUE(engine.follow_renamed_folders());
    EXPECT_EQ(std::string(tray.GetFolderPath(a)), at("tray/A (work)"));
    EXPECT_EQ(shown("A", "a1"), shown_state::in_sync);
    edit("A (work)", "a1");
    EXPECT_EQ(shown("A", "a1"), shown_state::copy_edited);

    EXPECT_TRUE(engine.UpdateAll(true)) << engine.failure_message();
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_TRUE(engine.problems().empty()) << transfer_engine::problems_message(engine.problems());

    // A start with an edit there: no fresh "A" beside it; the edit goes back from where it is.
    edit("A (work)", "a2");
    restart();
    tray.SetFolderHome(a, {});
    fill();
    EXPECT_EQ(names_in("tray"), std::vector<std::string>{"A (work)"});
    EXPECT_EQ(state_of("A", "a2"), copy_state::copy_edited);
    EXPECT_TRUE(engine.UpdateAll(true)) << engine.failure_message();
    EXPECT_EQ(content("src/a2"), "edited a2");

    // The exit takes it; the next start makes the folder under its own name again.
    const auto cleared = engine.ClearTrayFolder();
    EXPECT_TRUE(cleared.kept.empty()) << transfer_engine::kept_message(cleared.kept);
    EXPECT_TRUE(names_in("tray").empty());
    restart();
    fill();
    EXPECT_EQ(std::string(tray.GetFolderPath(a)), at("tray/A"));
    EXPECT_EQ(content("tray/A/a2"), "edited a2");
}

// Both sides changed while the folder stood under its new name: the next start does not make
// a fresh folder beside it, the window shows the conflict, and the user's choice is carried
// out there.
TEST_F(EditorsTest, a_conflict_in_a_renamed_sub_folder_is_shown_and_settled_there)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    ASSERT_EQ(::rename(at("tray/A").c_str(), at("tray/A (work)").c_str()), 0);
    edit("A (work)", "a1", "the copy's edit");
    make_file("src/a1", "the source's edit", newer_time);
    restart();
    fill();
    EXPECT_EQ(names_in("tray"), std::vector<std::string>{"A (work)"});
    EXPECT_EQ(shown("A", "a1"), shown_state::both_changed);
    std::string backup;
    ASSERT_TRUE(engine.keep_copy(file_node("A", "a1"), &backup)) << engine.failure_message();
    EXPECT_EQ(content("src/a1"), "the copy's edit");
    EXPECT_EQ(testing::read_file(backup), "the source's edit");
    EXPECT_EQ(shown("A", "a1"), shown_state::in_sync);
}

// A folder of the user's made under the old name stays the user's and is told as standing in
// the way; the renamed one is the folder's, and its edit goes back.
TEST_F(EditorsTest, a_renamed_sub_folder_is_followed_when_a_folder_of_the_users_takes_its_name)
{
    make_sources({"a1"});
    tray_node& a = folder("A", {"a1"});
    fill();
    ASSERT_EQ(::rename(at("tray/A").c_str(), at("tray/A (work)").c_str()), 0);
    edit("A (work)", "a1");
    make_folder("tray/A");
    make_file("tray/A/new", "the user's new file");

    engine.UpdateAll(false);
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_EQ(std::string(tray.GetFolderPath(a)), at("tray/A (work)"));
    EXPECT_EQ(kinds(), std::vector<kind>{kind::in_the_way});
    EXPECT_EQ(content("tray/A/new"), "the user's new file");
}

// Two sub-folders that swapped names, one of them renamed again after: neither takes the
// other's copies for its own. Each edit stays where it is, no source is written over with the
// other folder's text, and the folder that stands in the way is told.
TEST_F(EditorsTest, sub_folders_that_swapped_names_never_take_each_others_copies)
{
    make_folder("src/d");
    make_folder("src/n");
    make_file("src/d/a", "D1");
    make_file("src/n/a", "N1");
    folder("Docs", {"d/a"});
    folder("Notes", {"n/a"});
    fill();
    ASSERT_EQ(::rename(at("tray/Docs").c_str(), at("tray/tmp").c_str()), 0);
    ASSERT_EQ(::rename(at("tray/Notes").c_str(), at("tray/Docs").c_str()), 0);
    ASSERT_EQ(::rename(at("tray/tmp").c_str(), at("tray/Notes").c_str()), 0);
    edit("Docs", "a", "N2"); // the copy of Notes' file, under the name Docs
    ASSERT_EQ(::rename(at("tray/Notes").c_str(), at("tray/Docs (w)").c_str()), 0);

    engine.UpdateAll(false);
    EXPECT_EQ(content("src/d/a"), "D1");
    EXPECT_EQ(content("src/n/a"), "N1");
    EXPECT_EQ(content("tray/Docs/a"), "N2");
    const std::vector<kind> told = kinds();
    EXPECT_NE(std::find(told.begin(), told.end(), kind::in_the_way), told.end())
        << transfer_engine::problems_message(engine.problems());
    EXPECT_EQ(state_of("Docs", "a"), copy_state::in_sync) << "judged in its own folder, now Docs (w)";
    EXPECT_FALSE(engine.keep_copy(file_node("Docs", "a")));
    EXPECT_EQ(content("src/d/a"), "D1");
}

// A copy an editor holds stays in the old tray folder at a tray move; the editor's later save
// there goes back at the next pass, and the exit takes the folder once the editor has ended.
TEST_F(EditorsTest, an_edit_saved_into_the_old_tray_folder_after_a_move_goes_back)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    make_file("tray/A/.a1.swp", swap_of(::getpid()));
    make_folder("tray2");
    ASSERT_TRUE(engine.FillTrayFolder(at("tray2")).problems.empty());
    const auto moved = engine.ClearTrayFolder();
    ASSERT_EQ(tray.SetTrayFolder(at("tray2")), tray_refusal::none);
    ASSERT_EQ(moved.kept.size(), 1u);
    EXPECT_EQ(moved.kept[0].open, std::vector<std::string>{at("tray/A/a1")});
    EXPECT_EQ(names_in("tray2/A"), (std::vector<std::string>{"a1", "a2"}));

    edit("A", "a1");
    engine.UpdateAll(true);
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_EQ(paths_of(engine.problems(), kind::not_in_tray), std::vector<std::string>{at("tray/A")});
    EXPECT_EQ(names_in("tray2/A"), (std::vector<std::string>{"a1", "a2"}));

    make_file("tray/A/.a1.swp", swap_of(ended_process()));
    const auto cleared = engine.ClearTrayFolder();
    EXPECT_TRUE(cleared.kept.empty()) << transfer_engine::kept_message(cleared.kept);
    EXPECT_FALSE(exists("tray/A"));
    EXPECT_TRUE(names_in("tray2").empty());
}

} // namespace
} // namespace nestwick
