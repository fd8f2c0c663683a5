/*
 * Feeds hand-made surveys and pass problems to a tray_overview and checks the states, counts and
 * texts that come out, with no files on disk. A survey goes in through take() and the problems of
 * a pass through note_pass(), and the state shown for a file combines the two. The states of a
 * folder and of the whole tray, and the call for attention, are then read from the same object.
 * The tooltip, the state names and the listing come from free functions, the listing taking its
 * rows from a tray_model and their states from the overview.
 */
#include "transfer/tray_overview.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/message_catalogue.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

using kind = transfer_engine::problem::kind;
using cs = copy_state;
using ss = shown_state;

// Builds one sub-folder of a survey by hand. The folder's state is set apart from those of its
// files, so a caller that wants a folder in the way gives that state to both.
tray_survey::folder folder_of(const std::string& name, folder_state state, bool users_files,
                              const std::vector<std::pair<std::string, copy_state>>& files)
{
    tray_survey::folder f;
    f.name = name;
    f.state = state;
    f.holds_users_files = users_files;
    for (const auto& [source, file_state] : files)
        f.files.push_back({source, file_state, 0});
    return f;
}

// What each sub-folder shows for its files, and whether the icon asks for attention.
TEST(TrayOverview, AFolderShowsItsMostUrgentStateAndTheIconAsksWhenAFileNeedsTheUser)
{
    struct row {
        const char* scene;
        folder_state state;
        bool users_files;
        std::vector<std::pair<std::string, copy_state>> files;
        shown_state shown;
        bool attention;
    };
    // Together the rows fix an order of urgency: both_changed outweighs copy_edited, which
    // outweighs users_files, which outweighs in_sync. Being the most urgent state is not enough to
    // ask for attention: an edit, a user's file or a missing copy shows but stays quiet.
    const row rows[] = {
        {"all in sync", folder_state::own, false, {{"/a", cs::in_sync}, {"/b", cs::in_sync}}, ss::in_sync, false},
        {"an edit", folder_state::own, false, {{"/a", cs::in_sync}, {"/b", cs::copy_edited}}, ss::copy_edited, false},
        {"an edit and a conflict", folder_state::own, false,
         {{"/a", cs::both_changed}, {"/b", cs::copy_edited}}, ss::both_changed, true},
        {"a source gone", folder_state::own, false, {{"/a", cs::source_missing}}, ss::source_missing, true},
        {"a file of the user's beside copies in sync", folder_state::own, true, {{"/a", cs::in_sync}},
         ss::users_files, false},
        {"an edit weighs more than a file of the user's", folder_state::own, true,
         {{"/a", cs::copy_edited}}, ss::copy_edited, false},
        {"a folder of the user's in its place", folder_state::in_the_way, false,
         {{"/a", cs::in_the_way}}, ss::in_the_way, true},
        {"an empty folder in the way", folder_state::in_the_way, false, {}, ss::in_the_way, true},
        {"copies not there yet", folder_state::missing, false, {{"/a", cs::copy_missing}}, ss::copy_missing, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.scene);
        // A new overview for each row, so no state is carried over from the row before.
        tray_overview overview;
        overview.take({{folder_of("F", r.state, r.users_files, r.files)}});
        EXPECT_EQ(overview.folder_state("F"), r.shown);
        // The survey holds one folder, so the tray as a whole must show the same state as that
        // folder.
        EXPECT_EQ(overview.tray_state(), r.shown);
        EXPECT_EQ(overview.needs_attention(), r.attention);
    }
}

// A write-back that failed shows on its file until the next pass, as long as the edit it
// could not write back is still there; a file the survey has not seen yet is in sync.
TEST(TrayOverview, AFailedWriteBackShowsUntilTheNextPassWhileItsEditStands)
{
    tray_overview overview;
    overview.take({{folder_of("F", folder_state::own, false,
                              {{"/edited", cs::copy_edited}, {"/settled", cs::in_sync}})}});
    // The three problems differ in what the survey says of their source: /edited still has its
    // edit, /settled is in sync, and /other is in no surveyed folder.
    overview.note_pass({{kind::write_back_failed, "/edited", 28, {}},
                        {kind::write_back_failed, "/settled", 28, {}},
                        {kind::conflict, "/other", 0, {}}});
    EXPECT_EQ(overview.file_state("F", "/edited"), ss::failed);
    EXPECT_EQ(overview.file_state("F", "/settled"), ss::in_sync) << "written back since by other means";
    EXPECT_EQ(overview.folder_state("F"), ss::failed);
    // The edit alone would not ask for attention, so this comes from the failure laid over it.
    EXPECT_TRUE(overview.needs_attention());
    // The expected text is built from the same problem by the engine's own function, so a change
    // of wording does not break this test.
    EXPECT_EQ(overview.failure_of("F", "/edited"),
              transfer_engine::problems_message({{kind::write_back_failed, "/edited", 28, {}}}));
    EXPECT_EQ(overview.failure_of("F", "/settled"), "");
    EXPECT_EQ(overview.file_state("F", "/added since"), ss::in_sync);
    // The failed source asked for under a folder the survey does not hold: the failure is not
    // shown there.
    EXPECT_EQ(overview.file_state("G", "/edited"), ss::in_sync);

    // A pass without problems clears the earlier failure with no new survey needed, and the file
    // falls back to the surveyed copy_edited.
    overview.note_pass({});
    EXPECT_EQ(overview.file_state("F", "/edited"), ss::copy_edited);
    EXPECT_FALSE(overview.needs_attention());
}

TEST(TrayOverview, TheIconsTooltipCountsEachStateButInSync)
{
    tray_overview overview;
    overview.take({{folder_of("F", folder_state::own, false,
                              {{"/a", cs::copy_edited}, {"/b", cs::copy_edited}, {"/c", cs::both_changed},
                               {"/d", cs::in_sync}})}});
    EXPECT_EQ(status_summary("10:32", overview.counts()), "Nestwick — 10:32 更新 / 編集済み 2 / 競合 1");
    EXPECT_EQ(status_summary("", overview.counts()), "Nestwick — 編集済み 2 / 競合 1");
    // An overview that has taken no survey counts nothing, so the name stands alone.
    EXPECT_EQ(status_summary("", tray_overview{}.counts()), "Nestwick");
}

// The names scripts match on: one per state, each distinct and in lower-case hyphenated words.
TEST(TrayOverview, EachStateHasADistinctNameForTheCommandLine)
{
    const std::pair<shown_state, const char*> names[] = {
        {ss::in_sync, "in-sync"},           {ss::copy_edited, "copy-edited"},
        {ss::source_changed, "source-changed"}, {ss::both_changed, "both-changed"},
        {ss::source_missing, "source-missing"}, {ss::copy_missing, "copy-missing"},
        {ss::failed, "failed"},             {ss::name_taken, "name-taken"},
        {ss::unreadable, "unreadable"},     {ss::in_the_way, "in-the-way"},
        {ss::users_files, "users-files"},   {ss::open_in_editor, "open-in-editor"},
        {ss::away, "away"},
    };
    // Stops the build when shown_state_count grows and no name is added here.
    static_assert(std::size(names) == shown_state_count);
    for (const auto& [state, name] : names)
        EXPECT_STREQ(state_name(state), name);
}

// The listing has a line per file in the window's order, with the state the overview shows:
// a failed write-back laid over the survey, a folder in the way on each of its files, and a
// tab in a path left as it is in the last field.
TEST(TrayOverview, TheStatusListingHasALinePerFileWithItsShownState)
{
    tray_model tray;
    // These references are used after more folders are added, so the model must keep its nodes
    // where they are.
    tray_node& work = *tray.AddFolderNode("Work").node;
    tray_node& taken = *tray.AddFolderNode("Taken").node;
    tray.AddFolderNode("Empty");
    for (const char* path : {"/src/a.txt", "/src/b\tc.txt", "/src/gone.txt"})
        ASSERT_EQ(tray.AddFileNode(work, path), tray_refusal::none);
    ASSERT_EQ(tray.AddFileNode(taken, "/src/d.txt"), tray_refusal::none);

    tray_overview overview;
    overview.take({{folder_of("Work", folder_state::own, false,
                              {{"/src/a.txt", cs::copy_edited},
                               {"/src/b\tc.txt", cs::in_sync},
                               {"/src/gone.txt", cs::source_missing}}),
                    folder_of("Taken", folder_state::in_the_way, false, {{"/src/d.txt", cs::in_the_way}}),
                    folder_of("Empty", folder_state::own, false, {})}});
    // The survey has this file as copy_edited, so the failure applies and its line reads "failed".
    overview.note_pass({{kind::write_back_failed, "/src/a.txt", 13, {}}});

    // Taken comes before Work although it was added later, and Empty gives no line. A reader must
    // split at the first two tabs only: "in-sync", "Work", and the rest is the path, its own tab
    // included.
    EXPECT_EQ(status_listing(tray, overview), "in-the-way\tTaken\t/src/d.txt\n"
                                              "failed\tWork\t/src/a.txt\n"
                                              "in-sync\tWork\t/src/b\tc.txt\n"
                                              "source-missing\tWork\t/src/gone.txt\n");
    // The overview still holds its states, but the lines come from the model, and this one has no
    // files.
    EXPECT_EQ(status_listing(tray_model{}, overview), "");
}

} // namespace
} // namespace nestwick
