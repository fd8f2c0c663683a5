// What the system's events name: the files a look or a pass of the running program must look
// at, and a look at those only that leaves the rest of what the window shows as it was.

#include "transfer/tray_changes.h"

#include <poll.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "side_file_scenes.h"
#include "os/dir_watch.h"
#include "transfer/tray_overview.h"
#include "transfer/tray_survey.h"

namespace nestwick {
namespace {

using time_ns = tray_changes::time_ns;
constexpr time_ns start = 1'000 * tray_changes::second_ns;

class ChangesTest : public EngineTest {
protected:
    // The tray watched as the running program watches it, its first whole look taken.
    void watch_tray()
    {
        changes.watch(tray);
        ASSERT_TRUE(watch.open());
        const auto failed = watch.watch_only(changes.watch(tray));
        for (const auto& [folder, error] : failed)
            ADD_FAILURE() << folder << ": " << error;
        EXPECT_TRUE(changes.take_for_look(start).all) << "the first look is whole";
        EXPECT_TRUE(changes.take_for_pass(start).all) << "the first pass is whole";
    }

    // The events the system has ready, given to the changes; whether they asked for a new watch.
    bool take_events()
    {
        bool rewatch = false;
        pollfd ready{watch.fd(), POLLIN, 0};
        while (::poll(&ready, 1, 200) == 1) {
            for (const os::dir_watch::event& e : watch.read())
                rewatch = changes.changed(e.folder, e.name, e.folder_gone) || rewatch;
            if (watch.overflowed())
                changes.changed_all();
        }
        return rewatch;
    }

    // The due files as "folder:name", a folder due whole as "folder:*", one due for its
    // listing alone as "folder:".
    static std::set<std::string> named(const tray_changes::due& due)
    {
        std::set<std::string> names;
        if (due.all)
            names.insert("all");
        if (due.tray_folder)
            names.insert("tray folder");
        for (const auto& [folder, part] : due.folders) {
            if (part.whole)
                names.insert(folder + ":*");
            if (!part.whole && part.sources.empty())
                names.insert(folder + ":");
            for (const std::string& source : part.sources)
                names.insert(folder + ":" + source.substr(source.rfind('/') + 1));
        }
        return names;
    }

    tray_changes changes;
    os::dir_watch watch;
};

// Each change the user or an editor makes names the files whose state it may change, and
// nothing else; the look and the pass each get it.
TEST_F(ChangesTest, EventsNameTheFilesTheyMayChange)
{
    struct row {
        const char* scene;
        std::function<void(ChangesTest&)> change;
        std::set<std::string> due;
    };
    const std::vector<row> rows = {
        {"a copy saved by a rename over it", [](ChangesTest& t) { t.edit("A", "a1"); }, {"A:a1"}},
        {"a copy written in place", [](ChangesTest& t) { t.make_file("tray/A/a2", "in place"); },
         {"A:a2"}},
        {"a copy deleted", [](ChangesTest& t) { ASSERT_EQ(::unlink(t.at("tray/A/a1").c_str()), 0); },
         {"A:a1"}},
        {"a source registered in two folders changed",
         [](ChangesTest& t) { t.make_file("src/shared", "new source"); }, {"A:shared", "B:shared"}},
        {"a source deleted", [](ChangesTest& t) { ASSERT_EQ(::unlink(t.at("src/a2").c_str()), 0); },
         {"A:a2"}},
        {"an editor's swap file beside a copy: the folder's listing",
         [](ChangesTest& t) { t.make_file("tray/A/.a1.swp", "swap"); }, {"A:"}},
        {"a file of the user's in a sub-folder: the folder's listing",
         [](ChangesTest& t) { t.make_file("tray/B/notes.txt", "mine"); }, {"B:"}},
        {"a backup beside a source names no file",
         [](ChangesTest& t) { t.make_file("src/a1.bak", "old"); }, {}},
        {"a file in the tray folder that is no sub-folder names nothing",
         [](ChangesTest& t) { t.make_file("tray/loose.txt", "x"); }, {}},
        {"a folder of the user's at a sub-folder's name",
         [](ChangesTest& t) {
             ASSERT_TRUE(os::rename_noreplace(t.at("tray/B"), t.at("tray/B2")));
             ASSERT_TRUE(os::make_dir(t.at("tray/B")));
         },
         {"tray folder", "B:*", "B:b1", "B:shared"}},
    };
    make_sources({"a1", "a2", "shared", "b1"});
    folder("A", {"a1", "a2", "shared"});
    folder("B", {"b1", "shared"});
    fill();
    watch_tray();
    for (const row& r : rows) {
        SCOPED_TRACE(r.scene);
        r.change(*this);
        take_events();
        EXPECT_EQ(named(changes.take_for_look(start + 1)), r.due);
        EXPECT_EQ(named(changes.take_for_pass(start + 1)), r.due) << "the pass gets it as well";
        EXPECT_FALSE(changes.look_waiting());
    }
}

// A sub-folder renamed or taken away, and a source's folder that goes, make their files due
// whole and ask for a new watch; events the system dropped make everything due.
TEST_F(ChangesTest, FoldersThatGoAndDroppedEventsMakeMoreDue)
{
    make_sources({"a1", "b1"});
    make_folder("src/deep");
    make_file("src/deep/d1", "deep");
    folder("A", {"a1", "deep/d1"});
    folder("B", {"b1"});
    fill();
    watch_tray();

    ASSERT_TRUE(os::rename_noreplace(at("tray/A"), at("tray/A (mine)")));
    EXPECT_TRUE(take_events());
    EXPECT_EQ(named(changes.take_for_look(start + 1)),
              (std::set<std::string>{"tray folder", "A:*", "A:a1", "A:d1"}));

    ASSERT_EQ(::unlink(at("src/deep/d1").c_str()), 0);
    ASSERT_TRUE(os::remove_dir(at("src/deep")));
    EXPECT_TRUE(take_events());
    EXPECT_EQ(named(changes.take_for_look(start + 2)).count("A:d1"), 1u);

    changes.changed_all();
    EXPECT_EQ(named(changes.take_for_look(start + 3)), std::set<std::string>{"all"});

    watch.watch_only(changes.watch(tray));
    ASSERT_TRUE(os::rename_noreplace(at("tray"), at("tray moved")));
    EXPECT_TRUE(take_events());
    EXPECT_EQ(named(changes.take_for_look(start + 4)), std::set<std::string>{"all"})
        << "the tray folder itself moved away";
}

// Looks and passes take apart; a folder that cannot be watched is looked at every so often,
// everything at least every few minutes; what a pass left is due for the next pass, and a
// path that is no file of the tray makes it whole.
TEST_F(ChangesTest, SlowLooksTheSafetyNetAndWhatAPassLeft)
{
    make_sources({"a1", "a2", "b1"});
    folder("A", {"a1", "a2"});
    folder("B", {"b1"});
    changes.watch(tray);
    EXPECT_TRUE(changes.take_for_look(start).all);
    EXPECT_TRUE(changes.take_for_pass(start).all);
    changes.watch(tray);
    changes.not_watched({at("tray/B")});
    EXPECT_TRUE(changes.take_for_look(start).all) << "a watch that could not be set";
    EXPECT_TRUE(changes.take_for_pass(start).all);
    changes.watch(tray);
    changes.not_watched({at("tray/B")});
    EXPECT_FALSE(changes.look_waiting()) << "only once";

    constexpr time_ns s = tray_changes::second_ns;
    EXPECT_TRUE(changes.take_for_look(start + s).empty());
    EXPECT_EQ(changes.next_look(start + s), start + tray_changes::slow_every_ns);
    EXPECT_EQ(named(changes.take_for_look(start + tray_changes::slow_every_ns)),
              (std::set<std::string>{"B:*", "B:b1"}));
    EXPECT_TRUE(changes.take_for_look(start + tray_changes::slow_every_ns + s).empty());
    changes.watch(tray);
    changes.not_watched({});
    EXPECT_EQ(named(changes.take_for_look(start + tray_changes::slow_every_ns + 2 * s)),
              (std::set<std::string>{"B:*", "B:b1"}))
        << "watched again: what changed meanwhile is looked at once";
    EXPECT_TRUE(changes.take_for_look(start + tray_changes::slow_every_ns + 3 * s).empty());
    EXPECT_EQ(changes.next_look(start + tray_changes::slow_every_ns + 3 * s), start + tray_changes::full_every_ns);
    changes.pass_all_begins(start);

    changes.pass_again({at("src/a2"), at("tray/B/b1")});
    EXPECT_EQ(named(changes.take_for_pass(start + s)), (std::set<std::string>{"A:a2", "B:b1"}));
    changes.pass_again({at("tray/elsewhere")});
    EXPECT_TRUE(changes.take_for_pass(start + 2 * s).all);

    changes.changed(at("src"), "a1", false);
    changes.pass_all_begins(start + 3 * s);
    EXPECT_TRUE(changes.take_for_pass(start + 4 * s).empty()) << "a whole pass took it";
    EXPECT_EQ(named(changes.take_for_look(start + 4 * s)), std::set<std::string>{"A:a1"})
        << "still due for the look";

    EXPECT_TRUE(changes.take_for_pass(start + 3 * s + tray_changes::full_every_ns).all);
    EXPECT_TRUE(changes.take_for_look(start + tray_changes::full_every_ns).all);
}

// A look at what events named judges those files only; the rest of what the window shows
// stands as the last whole look found it, and the sub-folder's listing (an editor that has a
// copy open) is looked at again.
TEST_F(ChangesTest, ALookAtWhatChangedLeavesTheRestAsItWas)
{
    make_sources({"a1", "a2", "a3", "b1"});
    folder("A", {"a1", "a2", "a3"});
    folder("B", {"b1"});
    fill();
    watch_tray();
    tray_overview overview;
    overview.take(take_survey(survey_request_of(tray, record)));

    edit("A", "a1");
    edit("B", "b1");
    make_file("tray/A/.a3.swp", testing::swap_block(::getpid(), os::host_name()));
    take_events();
    tray_changes::due due = changes.take_for_look(start + 1);
    due.folders.erase("B"); // b1's edit is left for a later look
    // An edit of a2 that no event named: a look at what changed does not see it.
    const survey_request request = survey_request_of(tray, record, due);
    edit("A", "a2");
    overview.take(take_survey(request));

    EXPECT_EQ(overview.file_state("A", at("src/a1")), shown_state::copy_edited);
    EXPECT_EQ(overview.file_state("A", at("src/a2")), shown_state::in_sync);
    EXPECT_EQ(overview.file_state("A", at("src/a3")), shown_state::open_in_editor);
    EXPECT_EQ(overview.file_state("B", at("src/b1")), shown_state::in_sync);
    EXPECT_EQ(overview.counts()[static_cast<std::size_t>(shown_state::in_sync)], 2);

    overview.take(take_survey(survey_request_of(tray, record)));
    EXPECT_EQ(overview.file_state("A", at("src/a2")), shown_state::copy_edited) << "a whole look sees all";
    EXPECT_EQ(overview.file_state("B", at("src/b1")), shown_state::copy_edited);
}

} // namespace
} // namespace nestwick
