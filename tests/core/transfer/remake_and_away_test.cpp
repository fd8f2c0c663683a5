/*
 * Runs the engine's pass and its remake command over copies whose sources changed, and checks what
 * the pass and the overview report when the tray folder is not at its path. Each engine test makes
 * sources and a sub-folder through the fixture, fills the tray, then changes files directly on
 * disk before calling the engine. Results are read from file content, copy states and the engine's
 * list of problems. The last test tries first_missing_part on plain paths alone.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "side_file_scenes.h"
#include "paths/file_system.h"
#include "transfer/tray_overview.h"
#include "transfer/tray_survey.h"

namespace nestwick {
namespace {

// ----- A copy left as made follows its changed source --------------------------------------

TEST_F(EngineTest, a_pass_makes_an_untouched_copy_again_from_its_changed_source)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    make_file("src/a1", "changed a1", newer_time);
    ASSERT_EQ(state_of("A", "a1"), copy_state::source_changed);

    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "the timer's pass" : "the user's pass");
        // The first round writes the text src/a1 already has, so the quiet pass copies the change
        // made above. The second needs a new text, because the first pass left the copy in sync
        // and the user's pass would find nothing to do.
        make_file("src/a1", quiet ? "changed a1" : "changed again", newer_time);
        EXPECT_TRUE(engine.UpdateAll(quiet)) << engine.failure_message();
        EXPECT_EQ(content("tray/A/a1"), quiet ? "changed a1" : "changed again");
        EXPECT_EQ(state_of("A", "a1"), copy_state::in_sync);
        EXPECT_EQ(content("src/a1"), quiet ? "changed a1" : "changed again") << "the source untouched";
        EXPECT_FALSE(exists("src/a1.bak"));
        EXPECT_EQ(names_in("tray/A"), (std::vector<std::string>{"a1", "a2"})) << "no file left on the way";
    }
    // The new copy is the base of the next edit, which goes back as any edit does.
    edit("A", "a1", "edited after");
    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/a1"), "edited after");
    EXPECT_EQ(content("src/a1.bak"), "changed again");
}

TEST_F(EngineTest, a_copy_an_editor_holds_is_not_made_again_and_the_user_is_told)
{
    // An editor holds a1's copy open for writing (nano, gedit while saving) and keeps a swap
    // file beside b1's with the id of a process that runs (Vim): either way its old text would
    // come back over the new copy.
    char host[256] = {};
    // One byte less than the buffer, so that host stays zero-terminated even when the name fills
    // it.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    make_sources({"a1", "b1"});
    folder("A", {"a1", "b1"});
    fill();
    make_file("src/a1", "changed a1", newer_time);
    make_file("src/b1", "changed b1", newer_time);
    // Opened without O_TRUNC: the copy keeps its text, and the check below can tell that the pass
    // left it alone.
    const int writer = ::open(at("tray/A/a1").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    make_file("tray/A/.b1.swp", testing::swap_block(::getpid(), host));

    EXPECT_FALSE(engine.UpdateAll(false));
    EXPECT_EQ(kinds(), (std::vector<kind>{kind::copy_held_open, kind::copy_held_open}));
    for (const std::string file : {"a1", "b1"}) {
        SCOPED_TRACE(file);
        const auto told = std::find_if(engine.problems().begin(), engine.problems().end(),
                                       [&](const auto& p) { return p.path == at("tray/A/" + file); });
        EXPECT_NE(told, engine.problems().end());
        EXPECT_EQ(content("tray/A/" + file), "source " + file) << "the copy the editor holds stays as it was";
    }
    EXPECT_NE(engine.failure_message().find("編集中"), std::string::npos);

    ::close(writer);
    ::unlink(at("tray/A/.b1.swp").c_str());
    // Both holds have to be gone first, the descriptor and the swap file. The sources are still
    // newer, so the same pass now makes both copies.
    EXPECT_TRUE(engine.UpdateAll(false)) << engine.failure_message();
    EXPECT_EQ(content("tray/A/a1"), "changed a1");
    EXPECT_EQ(content("tray/A/b1"), "changed b1");
}

TEST_F(EngineTest, the_remake_command_acts_only_on_a_copy_whose_source_alone_changed)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    make_file("src/a1", "changed a1", newer_time);
    edit("A", "a2");

    EXPECT_TRUE(engine.remake_copy(file_node("A", "a1"))) << engine.failure_message();
    EXPECT_EQ(content("tray/A/a1"), "changed a1");
    EXPECT_EQ(state_of("A", "a1"), copy_state::in_sync);

    // Cleared first, so that a leftover EINVAL cannot pass for the refusal.
    errno = 0;
    EXPECT_FALSE(engine.remake_copy(file_node("A", "a2")));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(content("tray/A/a2"), "edited a2") << "an edit is never made over";
}

// ----- A tray folder out of reach ------------------------------------------------------

TEST_F(EngineTest, a_tray_folder_out_of_reach_is_away_for_the_pass_and_the_look)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    // The sub-folder and its copy still exist, only not where the tray says they are.
    ASSERT_EQ(std::rename(at("tray").c_str(), at("unplugged").c_str()), 0);

    // Also for a record that never knew the sub-folder: a start on a pulled-out drive.
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "the record knows the sub-folder" : "a fresh record");
        // This replaces the record for the rest of the test, so the look after the tray is back
        // also runs on the fresh one and asks only that A is not away.
        if (!known)
            record = sync_record(at("state/other"));
        EXPECT_FALSE(engine.UpdateAll(false));
        EXPECT_EQ(kinds(), std::vector<kind>{kind::tray_unreachable});

        tray_overview overview;
        overview.take(take_survey(survey_request_of(tray, record)));
        EXPECT_EQ(overview.file_state("A", at("src/a1")), shown_state::away);
        EXPECT_EQ(overview.folder_state("A"), shown_state::away);
        EXPECT_EQ(overview.tray_state(), shown_state::away);
        EXPECT_TRUE(overview.needs_attention());
        EXPECT_EQ(status_listing(tray, overview), "away\tA\t" + at("src/a1") + "\n");
    }

    // Back in place: nothing is away any more.
    ASSERT_EQ(std::rename(at("unplugged").c_str(), at("tray").c_str()), 0);
    tray_overview overview;
    overview.take(take_survey(survey_request_of(tray, record)));
    EXPECT_NE(overview.folder_state("A"), shown_state::away);
}

TEST(FirstMissingPart, NamesWhereAPathStopsBeingThere)
{
    // The answer is the shortest leading part that does not exist. /tmp is there, so the second
    // path stops at /tmp/nonexistent-xyz; a path that is there in full comes back whole.
    EXPECT_EQ(first_missing_part("/nonexistent-mount-xyz/Tray"), "/nonexistent-mount-xyz");
    EXPECT_EQ(first_missing_part("/tmp/nonexistent-xyz/a/b"), "/tmp/nonexistent-xyz");
    EXPECT_EQ(first_missing_part("/tmp"), "/tmp");
}

} // namespace
} // namespace nestwick
