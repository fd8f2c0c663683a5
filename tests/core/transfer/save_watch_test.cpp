// Writing a copy back soon after it was saved: when a save counts as done, and what the
// write-back does with what is due.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "transfer/save_watch.h"
#include "transfer/sync_record.h"
#include "transfer/transfer_engine.h"
#include "transfer/transfer_fixture.h"
#include "tray/text_order.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

// Nanoseconds in a millisecond. The tables and helpers below give times in milliseconds and
// multiply by this on the way into the watch.
constexpr save_watch::time_ns ms = 1'000'000;

// What the watched sub-folder A saw at a moment, and when the test looks.
struct seen {
    save_watch::time_ns at_ms;
    std::string name;
};
struct look {
    save_watch::time_ns at_ms;
    std::vector<std::string> due; // names in A
};
// Both lists have to be in rising order of time, because the test walks through the changes once
// alongside the looks.
struct timing_case {
    const char* name;
    std::vector<seen> changes;
    std::vector<look> looks;
};

class SaveTiming : public ::testing::TestWithParam<timing_case> {};

TEST_P(SaveTiming, is_due_once_left_alone_for_the_settle_time)
{
    const timing_case& c = GetParam();
    tray_model tray{text_order("")};
    ASSERT_EQ(tray.SetTrayFolder("/t"), tray_refusal::none);
    tray_node& a = *tray.AddFolderNode("A").node;
    for (const char* source : {"/s/a.txt", "/s/b.txt"})
        ASSERT_EQ(tray.AddFileNode(a, source), tray_refusal::none);
    save_watch watch;
    // The watch names the folders to be watched, not the copies: two copies in A give the one path
    // /t/A.
    EXPECT_EQ(watch.watch(tray), std::vector<std::string>{"/t/A"});

    std::size_t next = 0;
    for (const look& l : c.looks) {
        // Reports the changes up to and including the moment of this look before asking what is
        // due. next carries on from the look before, so no change is reported twice.
        for (; next < c.changes.size() && c.changes[next].at_ms <= l.at_ms; ++next)
            watch.changed("/t/A", c.changes[next].name, c.changes[next].at_ms * ms);
        std::vector<std::string> due;
        // Due copies come as full paths: dropping the five characters of "/t/A/" from /t/A/a.txt
        // leaves a.txt.
        for (const std::string& copy : watch.take_due(l.at_ms * ms))
            due.push_back(copy.substr(5));
        std::sort(due.begin(), due.end());
        EXPECT_EQ(due, l.due) << "at " << l.at_ms << " ms";
    }
    // Nothing may be left waiting after the last look. This also shows that a name that is no copy
    // never started a wait.
    EXPECT_FALSE(watch.waiting());
}

// The settle time is 2000 ms from the last change. In the first case the last write is at 1200, so
// the copy is not due at 3199 but is at 3200, and the look at 9000 finds nothing because taking a
// due copy removes it.
INSTANTIATE_TEST_SUITE_P(
    Saves, SaveTiming,
    ::testing::Values(
        timing_case{"a_burst_of_writes_gives_one_write_back",
                    {{0, "a.txt"}, {300, "a.txt"}, {1200, "a.txt"}},
                    {{2000, {}}, {3199, {}}, {3200, {"a.txt"}}, {9000, {}}}},
        timing_case{"a_copy_written_again_before_it_settled_waits_again",
                    {{0, "a.txt"}, {1900, "a.txt"}},
                    {{2100, {}}, {3900, {"a.txt"}}}},
        // An editor that writes a new file and renames it over the copy: only the copy's
        // name counts, whatever the temporary files are called.
        timing_case{"a_temporary_file_renamed_over_the_copy",
                    {{0, ".a.txt.swp"}, {0, "4913"}, {10, "a.txt.tmp~"}, {20, "a.txt"}, {20, "a.txt~"}},
                    {{2019, {}}, {2020, {"a.txt"}}}},
        timing_case{"each_copy_settles_in_its_own_time",
                    {{0, "a.txt"}, {1000, "b.txt"}},
                    {{2000, {"a.txt"}}, {2500, {}}, {3000, {"b.txt"}}}},
        timing_case{"files_that_are_no_copies_are_never_due",
                    {{0, "notes.txt"}, {0, "a.txt.bak"}},
                    {{5000, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveWatch, forgets_a_copy_the_tray_no_longer_has_and_the_folder_of_a_bad_name)
{
    tray_model tray{text_order("")};
    ASSERT_EQ(tray.SetTrayFolder("/t"), tray_refusal::none);
    tray_node& a = *tray.AddFolderNode("A").node;
    ASSERT_EQ(tray.AddFileNode(a, "/s/a.txt"), tray_refusal::none);
    save_watch watch;
    watch.watch(tray);
    EXPECT_TRUE(watch.changed("/t/A", "a.txt", 0));
    // A change at time 0 is due at exactly the settle time.
    EXPECT_EQ(watch.next_due(), save_watch::settle_ns);
    // Removing the copy from the tray is not enough by itself here: the watch is given the tray
    // again, and that call drops the wait begun above.
    tray.RemoveFileNode(*tray.FindFileNode(a, "/s/a.txt"));
    watch.watch(tray);
    EXPECT_FALSE(watch.waiting());
    EXPECT_FALSE(watch.changed("/t/A", "a.txt", 0));

    ASSERT_EQ(tray.SetTrayFolder(""), tray_refusal::none);
    EXPECT_TRUE(watch.watch(tray).empty()) << "no tray folder, nothing on disk to watch";
}

// The write-back of what is due, through the engine, on disk.
class WriteBackOnSave : public testing::transfer_fixture {
protected:
    // The tray is filled before the watch is given it, so both copies start out equal to their
    // sources and the saves made by a test are the only edits.
    void SetUp() override
    {
        make_folder("src");
        make_folder("tray");
        ASSERT_EQ(tray.SetTrayFolder(at("tray")), tray_refusal::none);
        tray_node& a = *tray.AddFolderNode("A").node;
        for (const char* name : {"a1", "a2"}) {
            make_file(std::string("src/") + name, std::string("source ") + name);
            ASSERT_EQ(tray.AddFileNode(a, at(std::string("src/") + name)), tray_refusal::none);
        }
        engine.set_clock(&clock);
        ASSERT_TRUE(engine.FillTrayFolder(at("tray")).problems.empty());
        saved.watch().watch(tray);
    }

    // Does both halves of a save: the text on disk and the report to the watch. at_ms is only the
    // moment the watch is told; the file's own time is new_time whatever it says.
    void save(const std::string& name, const std::string& text, save_watch::time_ns at_ms)
    {
        make_file("tray/A/" + name, text, testing::new_time);
        saved.watch().changed(at("tray/A"), name, at_ms * ms);
    }

    // Members are built from top to bottom, and engine takes tray and record while saved takes
    // tray and engine, so this order has to stay.
    tray_model tray{text_order("")};
    sync_record record{at("state/record")};
    transfer_engine engine{tray, record};
    testing::test_clock clock;
    write_back_on_save saved{tray, engine};
};

TEST_F(WriteBackOnSave, writes_back_only_what_is_due)
{
    save("a1", "edited a1", 0);
    // a1 was saved at 0 and is due at 2000, so one millisecond earlier gives nothing_due. a2,
    // saved at 1000, has to wait until 3000.
    EXPECT_EQ(saved.run(1999 * ms, false), write_back_on_save::result::nothing_due);
    save("a2", "edited a2", 1000);
    EXPECT_EQ(saved.run(2000 * ms, false), write_back_on_save::result::ran);
    EXPECT_EQ(saved.covered(), std::vector<std::string>{at("src/a1")});
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_EQ(content("src/a1.bak"), "source a1");
    EXPECT_EQ(content("src/a2"), "source a2") << "its copy has not settled yet";
    EXPECT_EQ(saved.run(3000 * ms, false), write_back_on_save::result::ran);
    EXPECT_EQ(content("src/a2"), "edited a2");
    EXPECT_TRUE(engine.problems().empty());
}

TEST_F(WriteBackOnSave, a_save_during_a_pass_or_a_command_waits_for_it)
{
    save("a1", "edited a1", 0);
    // The second argument says that a pass or a command is running. a1 has been due since 2000,
    // yet it stays in the watch instead of being taken, and so the run at 4000 still finds it.
    EXPECT_EQ(saved.run(2500 * ms, true), write_back_on_save::result::held);
    EXPECT_EQ(content("src/a1"), "source a1");
    EXPECT_TRUE(saved.watch().waiting());
    EXPECT_EQ(saved.run(4000 * ms, false), write_back_on_save::result::ran);
    EXPECT_EQ(content("src/a1"), "edited a1");
}

TEST_F(WriteBackOnSave, a_copy_still_open_for_writing_is_looked_at_again_once_closed)
{
    // Truncated and half written through a descriptor that stays open, the copy is due by the
    // clock but not whole.
    const int editor = ::open(at("tray/A/a1").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(editor, 0);
    ASSERT_EQ(::write(editor, "half", 4), 4);
    saved.watch().changed(at("tray/A"), "a1", 0);
    EXPECT_EQ(saved.run(2000 * ms, false), write_back_on_save::result::ran);
    EXPECT_EQ(content("src/a1"), "source a1");
    EXPECT_EQ(engine.left_for_later(), std::vector<std::string>{at("tray/A/a1")});
    EXPECT_TRUE(engine.problems().empty()) << "being saved is no failure";
    // The run at 2000 put the copy back to wait a full settle time counted from that run: 2000 +
    // 2000 = 4000 ms.
    EXPECT_EQ(saved.watch().next_due(), 4000 * ms);

    ASSERT_EQ(::write(editor, " and the rest", 13), 13);
    ASSERT_EQ(::close(editor), 0);
    // No change is reported after the close; the wait set by the earlier run is enough to bring
    // the copy back.
    EXPECT_EQ(saved.run(4000 * ms, false), write_back_on_save::result::ran);
    EXPECT_EQ(content("src/a1"), "half and the rest");
    EXPECT_FALSE(saved.watch().waiting());
}

TEST_F(WriteBackOnSave, a_failed_write_back_is_told_as_the_pass_tells_it)
{
    save("a1", "edited a1", 0);
    ASSERT_EQ(::unlink(at("src/a1").c_str()), 0);
    // ran says that something due was handled, not that it went well: the failure is read from the
    // engine's problems, and the edited copy keeps its text.
    EXPECT_EQ(saved.run(2000 * ms, false), write_back_on_save::result::ran);
    ASSERT_EQ(engine.problems().size(), 1u);
    EXPECT_EQ(engine.problems()[0].what, transfer_engine::problem::kind::source_missing);
    EXPECT_EQ(content("tray/A/a1"), "edited a1");
}

} // namespace
} // namespace nestwick
