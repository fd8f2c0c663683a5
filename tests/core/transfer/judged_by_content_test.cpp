// What the record knows of each file is its content: tools that keep a file's times, a clock
// that is off the file system's, a source that is a link to its own copy and a file system that
// takes two names for one never make the program write a copy over a source it should not, nor
// delete a copy that holds the last of something.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "transfer/engine_fixture.h"
#include "transfer/transfer_engine.h"

namespace nestwick {
namespace {

// Writes text over the file's bytes in place (same inode), then sets its time back to what it
// was: what a photo tool fixing a date, or a tag editor told to keep the file's time, does.
void edit_in_place_keeping_time(const std::string& path, const std::string& text)
{
    os::file_status before;
    ASSERT_TRUE(os::stat(path, before));
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ::close(fd);
    ASSERT_TRUE(os::set_path_mtime(path, before.mtime));
    os::file_status after;
    ASSERT_TRUE(os::stat(path, after));
    ASSERT_EQ(after.size, before.size);
    ASSERT_EQ(after.inode, before.inode);
}

TEST_F(EngineTest, an_edit_in_place_that_keeps_size_and_time_is_an_edit)
{
    make_sources({"photo"});
    folder("A", {"photo"});
    fill();
    // Same length, same time: only the bytes tell.
    edit_in_place_keeping_time(at("tray/A/photo"), "SOURCE photo");

    EXPECT_EQ(state_of("A", "photo"), copy_state::copy_edited);
    EXPECT_TRUE(engine.UpdateAll(false)) << transfer_engine::problems_message(engine.problems());
    EXPECT_EQ(content("src/photo"), "SOURCE photo");
    EXPECT_EQ(content("src/photo.bak"), "source photo");

    // And where it could not go back (the source changed as well), the clear keeps it.
    edit_in_place_keeping_time(at("tray/A/photo"), "SOURCE PHOTO");
    make_file("src/photo", "changed elsewhere!");
    const auto cleared = engine.ClearTrayFolder();
    ASSERT_EQ(cleared.kept.size(), 1u);
    EXPECT_EQ(content("tray/A/photo"), "SOURCE PHOTO");
}

// A mark is trusted only once the file system's clock has passed its change time: a change
// in the same tick keeps every field, and then only the content tells.
TEST_F(EngineTest, a_mark_taken_in_the_tick_of_a_change_is_no_proof)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    // The record as a run would leave it had the copy changed in the very tick its mark was
    // taken: the mark of what stands now, the base of what the program made.
    const std::string sub_folder = at("tray/A");
    const sync_record::file_entry before = *record.file(sub_folder, at("src/a1"));
    edit("A", "a1", "edited a1");
    record.note_file(sub_folder, at("src/a1"), status_of("src/a1"), status_of("tray/A/a1"),
                     before.source_print, before.base);
    for (const bool clock_past : {false, true}) {
        SCOPED_TRACE(clock_past ? "clock past the change: the mark is proof" : "clock not past it");
        record.trust_marks([&](const std::string&, dev_t, os::file_time& now) {
            const os::file_time ctime = status_of("tray/A/a1").ctime;
            now = clock_past ? os::file_time{ctime.sec + 1, ctime.nsec} : ctime;
            return true;
        });
        // Trusted, the mark says unchanged (as it would truly be once the clock is past);
        // untrusted, the content is read and the edit found.
        EXPECT_EQ(state_of("A", "a1"), clock_past ? copy_state::in_sync : copy_state::copy_edited);
        record.note_file(sub_folder, at("src/a1"), status_of("src/a1"), status_of("tray/A/a1"),
                         before.source_print, before.base);
    }
}

// A file of the user's kept the sub-folder at an exit, the copy went. A colleague changed the
// source; an editor that still had the copy open saved it; the program starts again.
TEST_F(EngineTest, a_copy_saved_again_after_its_removal_is_judged_against_its_base)
{
    make_sources({"a1"});
    folder("A", {"a1"});
    fill();
    make_file("tray/A/notes", "the user's notes");
    const auto cleared = engine.ClearTrayFolder();
    ASSERT_EQ(cleared.kept.size(), 1u);
    ASSERT_FALSE(exists("tray/A/a1"));
    make_file("src/a1", "the colleague's version");
    make_file("tray/A/a1", "saved by the editor", new_time);
    restart();

    fill();
    EXPECT_EQ(state_of("A", "a1"), copy_state::both_changed);
    EXPECT_FALSE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/a1"), "the colleague's version");
    EXPECT_FALSE(exists("src/a1.bak"));
    EXPECT_EQ(content("tray/A/a1"), "saved by the editor");

    // Without the colleague, the save is an edit and goes back.
    make_file("src/a1", "source a1");
    EXPECT_EQ(state_of("A", "a1"), copy_state::copy_edited);
}

// The program's clock an hour off the file systems' (a tray on a file server whose clock
// drifts): a save in progress is still a save in progress.
TEST_F(EngineTest, a_clock_off_the_file_system_by_an_hour_changes_nothing)
{
    for (const std::int64_t skew : {3'600'000'000'000LL, -3'600'000'000'000LL}) {
        SCOPED_TRACE(skew > 0 ? "an hour ahead" : "an hour behind");
        make_sources({"a1"});
        folder("A", {"a1"});
        fill();
        clock.ahead_ns = skew;
        clock.fs_ahead_ns = 0;
        // The first half of a save in two steps, just now.
        const int editor = ::open(at("tray/A/a1").c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(editor, 0);
        ASSERT_EQ(::write(editor, "half", 4), 4);
        ::close(editor);

        EXPECT_TRUE(engine.UpdateAll(true));
        EXPECT_EQ(content("src/a1"), "source a1") << "never published half";
        EXPECT_EQ(engine.left_for_later(), std::vector<std::string>{at("tray/A/a1")});

        // Once the file system's clock has moved on, the save counts as done.
        clock.fs_ahead_ns = 3'000'000'000;
        EXPECT_TRUE(engine.UpdateAll(true));
        EXPECT_EQ(content("src/a1"), "half");
        ASSERT_TRUE(engine.ClearTrayFolder().kept.empty());
        tray.Clear();
        ASSERT_EQ(tray.SetTrayFolder(at("tray")), tray_refusal::none);
        clock.fs_ahead_ns = clock.ahead_ns = 60'000'000'000;
    }
}

// A copy that holds the last of its file (the source a link to it, or gone) is never removed,
// however the removal comes: the file removed from the tray, its folder removed, the exit.
TEST_F(EngineTest, a_copy_that_is_all_there_is_is_never_removed)
{
    make_sources({"a1", "a2"});
    tray_node& a = folder("A", {"a1", "a2"});
    fill();
    ASSERT_EQ(::unlink(at("src/a1").c_str()), 0);
    ASSERT_EQ(::symlink(at("tray/A/a1").c_str(), at("src/a1").c_str()), 0);
    ASSERT_EQ(::unlink(at("src/a2").c_str()), 0);

    for (tray_node* file : {&file_node("A", "a1"), &file_node("A", "a2")}) {
        EXPECT_EQ(engine.judge(*file).state, copy_state::source_missing) << file->text();
        EXPECT_EQ(engine.RemoveCopy(*file), write_back_result::kept) << file->text();
    }
    const auto kept = engine.clear_folder(at("tray/A"), a);
    EXPECT_EQ(kept.files, (std::vector<std::string>{at("tray/A/a1"), at("tray/A/a2")}));
    EXPECT_EQ(content("tray/A/a1"), "source a1");
    EXPECT_EQ(content("tray/A/a2"), "source a2");
}

// On a file system that takes two names for one (FAT, exFAT, casefold ext4), the copies of
// "Plan.txt" and "plan.txt" are one file: here the second name is a hard link to the first,
// as such a file system shows it. Neither is ever written over the other's source.
TEST_F(EngineTest, two_names_the_file_system_takes_for_one_are_name_taken)
{
    make_folder("src/x");
    make_file("src/Plan.txt", "the plan");
    make_file("src/x/plan.txt", "another plan");
    folder("A", {"Plan.txt", "x/plan.txt"});
    fill();
    ASSERT_EQ(::unlink(at("tray/A/plan.txt").c_str()), 0);
    ASSERT_EQ(::link(at("tray/A/Plan.txt").c_str(), at("tray/A/plan.txt").c_str()), 0);
    edit_in_place_keeping_time(at("tray/A/Plan.txt"), "THE PLAN");

    EXPECT_EQ(state_of("A", "x/plan.txt"), copy_state::name_taken);
    EXPECT_FALSE(engine.UpdateAll(false));
    const std::vector<kind> told = kinds();
    EXPECT_NE(std::find(told.begin(), told.end(), kind::name_taken), told.end());
    EXPECT_EQ(content("src/x/plan.txt"), "another plan") << "never written over the other's source";
    EXPECT_EQ(content("src/Plan.txt"), "THE PLAN");
}

} // namespace
} // namespace nestwick

namespace nestwick {
namespace {

// A record written by a version that kept no prints: its files are judged by their marks as
// that version judged them, and gain prints as they are written back or made again.
TEST_F(EngineTest, a_record_without_prints_judges_by_marks_then_gains_them)
{
    make_sources({"a1", "a2"});
    folder("A", {"a1", "a2"});
    fill();
    // The same record without its content lines, as the version before wrote it.
    std::string text = content("state/record").value();
    std::string older;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start) + 1;
        if (text[start] != 'K' && text[start] != 'Y')
            older += text.substr(start, end - start);
        start = end;
    }
    make_file("state/record", older);
    restart();
    ASSERT_FALSE(record.file(at("tray/A"), at("src/a1"))->base.has_value());

    EXPECT_EQ(state_of("A", "a2"), copy_state::in_sync);
    edit("A", "a1", "edited a1");
    EXPECT_EQ(state_of("A", "a1"), copy_state::copy_edited);
    EXPECT_TRUE(engine.UpdateAll(false));
    EXPECT_EQ(content("src/a1"), "edited a1");
    EXPECT_TRUE(record.file(at("tray/A"), at("src/a1"))->base.has_value()) << "known by its content now";
    EXPECT_TRUE(record.backup(at("src/a1"))->print.has_value());
}

} // namespace
} // namespace nestwick
