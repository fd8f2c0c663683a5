// Creating, renaming and removing tray sub-folders, and the folder-name dialog's rules.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/command_fixture.h"

namespace nestwick {
namespace {

using testing::new_time;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Adds nothing to the shared fixture but a suite name. A test arranges tray nodes, files and
// scripted answers (ask.names for the name dialog, boxes.answers for message boxes), runs one
// command, then compares four places: the tray's nodes, the disk, the stored settings and the
// boxes shown.
class FolderCommandTest : public testing::command_fixture {};

// Covers ok_enabled alone, which looks only at the typed text and the current name. Creating
// "Tray1" is therefore enabled although the tray already has that folder; the clash is left to
// can_close, tested next.
TEST_F(FolderCommandTest, OkButtonNeedsANameThatDiffersFromTheCurrentOne)
{
    tray_node& f = folder("Tray1");
    // An empty second argument means no tray folder is in use. The renaming check also gets the
    // current name and its node.
    const folder_name_check creating(tray, "");
    const folder_name_check renaming(tray, "", "Tray1", &f);
    struct row {
        // A reference, so the checks must be declared before the table and outlive it.
        const folder_name_check& check;
        std::string text;
        bool enabled;
    };
    // The current name is compared without regard to case but with its blanks: for "Tray1",
    // "TRAY1" keeps the button off, while "Tray1 " with a trailing space counts as a new name.
    const row rows[] = {
        {creating, "", false},       {creating, "A", true},       {creating, "Tray1", true},
        {renaming, "", false},       {renaming, "Tray1", false},  {renaming, "TRAY1", false},
        {renaming, "tray1", false},  {renaming, "Tray2", true},   {renaming, "Tray1 ", true},
        // Blanks alone look like no name at all.
        {creating, " ", false},      {creating, "\t", false},     {creating, "\u3000\u3000", false},
        {creating, " \u3000\t ", false},                          {renaming, "\u3000", false},
        {creating, "\u3000A ", true},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.check.ok_enabled(r.text), r.enabled) << '"' << r.text << '"';
}

// Covers can_close, which shows one box and returns false for a refused name, and returns true
// without a box otherwise.
TEST_F(FolderCommandTest, ClosingRefusesNamesThatCannotBeUsed)
{
    // Comes before folder(), which makes a sub-folder on disk only while a tray folder is in use.
    use_tray_folder();
    tray_node& existing = folder("Existing");
    // One code point, U+00C9. The row that tries U+00E9 differs from it in its UTF-8 bytes, so a
    // comparison that folds only ASCII letters would miss the clash.
    folder("\u00C9criture"); // "É", composed
    // Made directly on disk with no node in the tray, so only the look at the disk can refuse this
    // name.
    ASSERT_TRUE(os::make_dir(at("tray/on disk")));
    file("tray/a file", "x");
    // The same name can fare differently in these checks: "on disk" is refused by with_disk and
    // accepted by without_disk, which has no folder to look in.
    const folder_name_check with_disk(tray, tray.TrayFolder());
    const folder_name_check without_disk(tray, "");
    const folder_name_check renaming(tray, tray.TrayFolder(), "Existing", &existing);

    const std::string unusable = message_text(msg_folder_name_unusable);
    const std::string in_tray = message_text(msg_folder_already_created);
    const std::string on_disk = message_text(msg_folder_name_exists);
    struct row {
        const char* why;
        const folder_name_check& check;
        std::string name;
        std::string message; // empty: closes
    };
    // The length limit counts bytes: 254 pass and 255 do not. The NUL row gives its length of 3
    // explicitly, since a plain literal would end at "a" and be an acceptable name. Brackets and
    // line breaks are refused because a folder's name is also the name of its section in the
    // stored settings.
    const row rows[] = {
        {"plain name", with_disk, "New", ""},
        {"empty", with_disk, "", unusable},
        {"spaces", with_disk, "   ", unusable},
        {"full-width spaces", with_disk, "\u3000\u3000", unusable},
        {"a tab", with_disk, "\t", unusable},
        {"blanks of each kind", without_disk, " \t\u3000", unusable},
        {"a name between blanks", with_disk, "\u3000a ", ""},
        {"slash", with_disk, "a/b", unusable},
        {"NUL", with_disk, std::string("a\0b", 3), unusable},
        {"dot", with_disk, ".", unusable},
        {"dot dot", with_disk, "..", unusable},
        {"dots within", with_disk, "..a", ""},
        {"254 bytes", with_disk, std::string(254, 'n'), ""},
        {"255 bytes", with_disk, std::string(255, 'n'), unusable},
        {"line break", with_disk, "a\nb", unusable},
        {"opens a section", with_disk, "[a", unusable},
        {"closes a section", with_disk, "a]", unusable},
        {"the program's own section", with_disk, "destination", unusable},
        {"a folder of the tray in another case", with_disk, "EXISTING", in_tray},
        {"a folder of the tray under Unicode case folding", with_disk, "\u00E9criture", in_tray},
        {"a folder on disk", with_disk, "on disk", on_disk},
        {"a file on disk", with_disk, "a file", on_disk},
        {"on disk, no tray folder", without_disk, "on disk", ""},
        {"renaming to a name on disk", renaming, "on disk", on_disk},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // The rows share one fixture, so boxes from the row before must go, or box_texts() and
        // boxes[0] would speak of the wrong name.
        boxes.boxes.clear();
        EXPECT_EQ(r.check.can_close(r.name), r.message.empty());
        if (r.message.empty()) {
            EXPECT_THAT(box_texts(), IsEmpty());
        } else {
            EXPECT_THAT(box_texts(), ElementsAre(r.message));
            EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONINFORMATION);
        }
    }
    EXPECT_FALSE(exists("tray/New")) << "the check makes nothing";
}

// ----- Creating ------------------------------------------------------------------------------

TEST_F(FolderCommandTest, CreatingMakesAReadOnlyMarkedFolderAndSaves)
{
    use_tray_folder();
    folder("B");
    // The first two names leave OK disabled, so the scripted dialog notes them in ok_disabled_for
    // and tries the next one; "A" is the one that gets through.
    ask.names = {"", "\u3000 ", "A"};

    commands.actAddFolderExecute();

    EXPECT_EQ(ask.name_caption, "フォルダの作成");
    EXPECT_EQ(ask.name_initial, "");
    EXPECT_FALSE(ask.ok_enabled_at_start);
    EXPECT_THAT(ask.ok_disabled_for, ElementsAre("", "\u3000 "));
    // "B" was there first, yet "A" comes before it: a new folder is not simply put at the end.
    EXPECT_THAT(texts_of(tray.root()), ElementsAre("A", "B"));
    EXPECT_EQ(get_attributes(at("tray/A")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    // The command saves by itself; the test never calls save(). Entries count from 1 in the tray's
    // order, so the new folder takes Folder1, and it gets a section of its own even with no files.
    EXPECT_EQ(stored("Folder", "FolderNum"), "2");
    EXPECT_EQ(stored("Folder", "Folder1"), "A");
    EXPECT_EQ(stored("A", "SourceFileNum"), "0");
}

TEST_F(FolderCommandTest, CreatingWithoutTrayFolderMakesNothingOnDisk)
{
    ask.names = {"A"};
    commands.actAddFolderExecute();
    EXPECT_THAT(texts_of(tray.root()), ElementsAre("A"));
    // The node and the settings entry are made all the same; only the sub-folder depends on a tray
    // folder being in use.
    EXPECT_THAT(names_in("tray"), IsEmpty());
    EXPECT_EQ(stored("Folder", "Folder1"), "A");
}

TEST_F(FolderCommandTest, ARefusedNameKeepsTheDialogOpenUntilCancel)
{
    use_tray_folder();
    folder("A");
    // Both names enable OK but fail on closing: "a" is the existing "A" in another case, and "x/y"
    // holds a slash. With no third name to try, the dialog ends as cancelled.
    ask.names = {"a", "x/y"};

    commands.actAddFolderExecute();

    EXPECT_THAT(box_texts(), ElementsAre(message_text(msg_folder_already_created),
                                         message_text(msg_folder_name_unusable)));
    EXPECT_THAT(texts_of(tray.root()), ElementsAre("A"));
    EXPECT_THAT(names_in("tray"), ElementsAre("A"));
    // Neither folder() nor a cancelled command saves, so there is no settings file at all.
    EXPECT_EQ(stored_file(), "<no file>");
}

TEST_F(FolderCommandTest, AFolderThatCannotBeMadeIsReportedAndLeavesNothing)
{
    use_tray_folder();
    struct row {
        const char* why;
        os::op op;
        int error;
    };
    // The two failures fall at different stages. With mkdir refused there is nothing to undo; an
    // attribute can only be set on a folder that exists, so with the mark refused the new folder
    // has to be removed again.
    const row rows[] = {
        {"mkdir refused", os::op::make_dir, EACCES},
        {"mark refused", os::op::set_xattr, EIO},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        boxes.boxes.clear();
        ask.names = {"A"};
        // Makes the first call of this operation fail with the given error. The fault ends with
        // the row's scope, so it cannot reach into the next row.
        os::scoped_fault fault(r.op, 1, r.error);
        commands.actAddFolderExecute();
        // The folder and the system's reason, after the catalogue's line.
        EXPECT_THAT(box_texts(), ElementsAre(message_text(msg_create_folder_failed) + "\n「" + at("tray/A") +
                                             "」\n" + system_text(r.error)));
        EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONINFORMATION);
        // The next row depends on this too: a node or sub-folder "A" left behind would have the
        // name refused before anything was tried on disk.
        EXPECT_EQ(tray.folder_count(), 0u);
        EXPECT_THAT(names_in("tray"), IsEmpty());
        EXPECT_EQ(stored_file(), "<no file>");
    }
}

// ----- Renaming --------------------------------------------------------------------------------

TEST_F(FolderCommandTest, RenamingMovesTheSubFolderAndItsSection)
{
    use_tray_folder();
    const std::string a = source("a.txt");
    tray_node& f = folder("Old", {a});
    folder("Z");
    // Writes the section "Old" first, so that its absence after the command shows it was removed
    // and not merely never written.
    save();
    // "OLD" differs from the current name only in case, so OK stays disabled and the dialog goes
    // on to "New".
    ask.names = {"OLD", "New"};

    commands.actRenameFolderExecute(&f);

    EXPECT_EQ(ask.name_caption, "フォルダ名の変更");
    EXPECT_EQ(ask.name_initial, "Old");
    EXPECT_FALSE(ask.ok_enabled_at_start);
    EXPECT_THAT(ask.ok_disabled_for, ElementsAre("OLD"));
    EXPECT_THAT(texts_of(tray.root()), ElementsAre("New", "Z"));
    EXPECT_THAT(names_in("tray"), ElementsAre("New", "Z"));
    EXPECT_EQ(content("tray/New/a.txt"), "source a.txt");
    EXPECT_FALSE(stored_section("Old"));
    // Only the section's name changes; the entry in it still gives the source's path, which a
    // rename in the tray does not affect.
    EXPECT_EQ(stored("New", "File1"), a);
    EXPECT_EQ(stored("Folder", "Folder1"), "New");
}

TEST_F(FolderCommandTest, RenamingWithoutTrayFolderRenamesOnlyTheNode)
{
    tray_node& f = folder("Old");
    save();
    ask.names = {"New"};
    commands.actRenameFolderExecute(&f);
    EXPECT_EQ(f.text(), "New");
    EXPECT_THAT(names_in("tray"), IsEmpty());
    EXPECT_FALSE(stored_section("Old"));
    EXPECT_EQ(stored("Folder", "Folder1"), "New");
}

TEST_F(FolderCommandTest, AFailedRenameOnDiskChangesNothing)
{
    struct row {
        const char* why;
        // Run through ask.after_name, once the dialog has its name, so the trouble begins after
        // the dialog's own check has passed.
        std::function<void(testing::command_fixture&)> after_dialog;
        // What must be at the new name afterwards; nullopt means nothing is there.
        std::optional<std::string> at_new_name;
        int error; // the system's reason the box gives
    };
    // The first row meets a real file at the new name, the second an injected error, so both a
    // genuine clash and a refusal by the system are covered.
    const row rows[] = {
        // Taken between the dialog's check and the rename: never replaced.
        {"new name taken meanwhile", [](auto& t) { t.file("tray/New", "someone else's"); },
         "someone else's", EEXIST},
        {"the tray folder refuses the change",
         [](auto&) { os::fail_nth(os::op::rename_noreplace, 1, EACCES); }, std::nullopt, EACCES},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // A fresh fixture for each row, so that tray, disk, settings and boxes from one case do
        // not carry over into the next.
        testing::row_fixture t;
        t.use_tray_folder();
        tray_node& f = t.folder("Old");
        t.save();
        const std::string before = t.stored_file();
        t.ask.names = {"New"};
        // Captures the row and the fixture by reference, which holds because the command below
        // runs the dialog before either goes out of scope.
        t.ask.after_name = [&] { r.after_dialog(t); };

        t.commands.actRenameFolderExecute(&f);

        // Both names, since the reason may be about either.
        EXPECT_THAT(t.box_texts(),
                    ElementsAre(message_text(msg_rename_folder_failed) + "\n「" + t.at("tray/Old") + "」 → 「" +
                                t.at("tray/New") + "」\n" + system_text(r.error)));
        EXPECT_EQ(t.boxes.boxes[0].flags, MB_OK | MB_ICONINFORMATION);
        EXPECT_EQ(f.text(), "Old");
        EXPECT_TRUE(t.exists("tray/Old"));
        EXPECT_EQ(t.content("tray/New"), r.at_new_name);
        // Compares the whole settings text with the copy taken before the command, so any stray
        // save with a changed name would show.
        EXPECT_EQ(t.stored_file(), before);
    }
}

// A sub-folder that is gone, or a folder in the way that the program did not make, is not
// the tray's to move: the tray's name changes, and the new name gets a sub-folder of its own.
TEST_F(FolderCommandTest, RenamingAFolderWithoutItsOwnSubFolderMakesOne)
{
    struct row {
        const char* why;
        // Run after the save and before the command, so the tray and the settings still name a
        // sub-folder that has changed behind them.
        std::function<void(testing::command_fixture&)> arrange;
        std::vector<std::string> left_at_old_name; // empty: nothing there
    };
    const row rows[] = {
        {"sub-folder missing",
         [](auto& t) {
             ::unlink(t.at("tray/Old/a.txt").c_str());
             // rmdir removes only an empty folder, so the copy inside has to be unlinked first.
             ASSERT_EQ(::rmdir(t.at("tray/Old").c_str()), 0);
         },
         {}},
        // Made while the program's folder still stands, so that it cannot get its inode.
        {"a folder of the user's in its place",
         [](auto& t) {
             ASSERT_TRUE(os::make_dir(t.at("tray/mine")));
             t.file("tray/mine/thesis.txt", "the user's");
             ::unlink(t.at("tray/Old/a.txt").c_str());
             ASSERT_EQ(::rmdir(t.at("tray/Old").c_str()), 0);
             // The path is now the same as before but the folder is a different one, so a check by
             // name alone would take it for the program's.
             ASSERT_EQ(::rename(t.at("tray/mine").c_str(), t.at("tray/Old").c_str()), 0);
         },
         {"thesis.txt"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        testing::row_fixture t;
        t.use_tray_folder();
        tray_node& f = t.folder("Old", {t.source("a.txt")});
        t.save();
        r.arrange(t);
        t.ask.names = {"New"};

        t.commands.actRenameFolderExecute(&f);

        EXPECT_EQ(f.text(), "New");
        // The old copy was deleted while arranging the row, so this one must have been made anew
        // from the source.
        EXPECT_EQ(t.content("tray/New/a.txt"), "source a.txt");
        // The new sub-folder must also be known as the program's own, or later commands would
        // treat it as the user's and leave it alone.
        EXPECT_EQ(t.engine.judge_folder(f), folder_state::own);
        if (r.left_at_old_name.empty()) {
            EXPECT_FALSE(t.exists("tray/Old"));
        } else {
            EXPECT_EQ(t.names_in("tray/Old"), r.left_at_old_name);
            EXPECT_EQ(t.content("tray/Old/thesis.txt"), "the user's");
        }
        EXPECT_THAT(t.box_texts(), IsEmpty());
        EXPECT_FALSE(t.stored_section("Old"));
        EXPECT_EQ(t.stored("Folder", "Folder1"), "New");
    }
}

// ----- Removing --------------------------------------------------------------------------------

TEST_F(FolderCommandTest, RemovingWritesBackThenRemovesFolderNodeAndSection)
{
    use_tray_folder();
    tray_node& f = folder("F", {source("a.txt"), source("b.txt")});
    folder("G");
    save();
    // Only b.txt is edited, and its copy gets new_time. The a.txt copy stays as it was made, which
    // gives one file to write back and one to leave alone.
    file("tray/F/b.txt", "edited b", new_time);
    boxes.answers = {IDYES};

    commands.actDeleteFolderExecute(&f);

    EXPECT_THAT(box_texts(), ElementsAre(question(msg_confirm_remove_folder, "F")));
    EXPECT_EQ(boxes.boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_FALSE(exists("src/a.txt.bak")) << "an unchanged copy is not written back";
    EXPECT_EQ(content("src/b.txt"), "edited b");
    // Writing back keeps the source's former content beside it as .bak, so the user's earlier
    // version is not lost.
    EXPECT_EQ(content("src/b.txt.bak"), "source b.txt");
    EXPECT_THAT(names_in("tray"), ElementsAre("G"));
    EXPECT_THAT(texts_of(tray.root()), ElementsAre("G"));
    EXPECT_FALSE(stored_section("F"));
    EXPECT_EQ(stored("Folder", "FolderNum"), "1");
}

TEST_F(FolderCommandTest, RemovingWithoutTrayFolderTouchesNoDisk)
{
    tray_node& f = folder("F", {source("a.txt")});
    // A folder that merely shares the node's name. With no tray folder in use the command has no
    // claim on it, so it must survive.
    ASSERT_TRUE(os::make_dir(at("tray/F")));
    save();
    boxes.answers = {IDYES};
    commands.actDeleteFolderExecute(&f);
    EXPECT_EQ(tray.folder_count(), 0u);
    EXPECT_THAT(names_in("tray"), ElementsAre("F"));
    EXPECT_FALSE(stored_section("F"));
}

TEST_F(FolderCommandTest, AnsweringNoKeepsEverything)
{
    use_tray_folder();
    tray_node& f = folder("F", {source("a.txt")});
    save();
    const std::string before = stored_file();
    boxes.answers = {IDNO};
    commands.actDeleteFolderExecute(&f);
    EXPECT_EQ(tray.folder_count(), 1u);
    EXPECT_THAT(names_in("tray/F"), ElementsAre("a.txt"));
    EXPECT_EQ(stored_file(), before);
}

// A copy whose edits cannot reach their source keeps the whole folder in place: the user is
// told why, with the path in 「」.
TEST_F(FolderCommandTest, ACopyThatCannotBeSavedKeepsTheFolder)
{
    struct row {
        const char* why;
        std::function<void(testing::command_fixture&)> arrange;
        // Builds the expected box text from the source's path already in 「」; unquoted() takes the
        // marks off where a message needs the bare path.
        std::function<std::string(const std::string& quoted)> told;
        std::optional<std::string> source_after;
    };
    // The three ways an edit can fail to get home: the write fails, the source is gone, or the
    // source has an edit of its own. In the last, the source is dated 50 seconds after the edited
    // copy, so both sides have changed and neither may overwrite the other.
    const row rows[] = {
        {"source cannot be replaced (disk full)",
         [](auto&) { os::fail_nth(os::op::copy_data, 1, ENOSPC); },
         [](const std::string& q) {
             return with_path(msg_write_back_failed, q) + "\n" +
                    step_failed(write_step::write, unquoted(q), ENOSPC);
         },
         "source b.txt"},
        {"source missing", [](auto& t) { ::unlink(t.at("src/b.txt").c_str()); },
         [](const std::string& q) {
             return with_path(msg_copy_has_own_edit, q) + "\n\n" + with_path(msg_source_missing, q);
         },
         std::nullopt},
        {"source changed since the copy was edited",
         [](auto& t) {
             t.file("src/b.txt", "changed elsewhere", os::file_time{new_time.sec + 50, 0});
         },
         [](const std::string& q) {
             return with_path(msg_copy_has_own_edit, q) + "\n\n" + with_path(msg_both_changed, q);
         },
         "changed elsewhere"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        testing::row_fixture t;
        t.use_tray_folder();
        tray_node& f = t.folder("F", {t.source("a.txt"), t.source("b.txt")});
        t.save();
        const std::string before = t.stored_file();
        t.file("tray/F/b.txt", "edited b", new_time);
        r.arrange(t);
        t.boxes.answers = {IDYES};

        t.commands.actDeleteFolderExecute(&f);

        // The first box is the question and the second the reason. ASSERT ends the test here if
        // the second is absent, before it is read.
        ASSERT_EQ(t.boxes.boxes.size(), 2u);
        EXPECT_EQ(t.boxes.boxes[1].text, r.told("「" + t.at("src/b.txt") + "」"));
        EXPECT_EQ(t.boxes.boxes[1].flags, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(t.content("tray/F/b.txt"), "edited b");
        EXPECT_EQ(t.content("src/b.txt"), r.source_after);
        EXPECT_EQ(t.engine.judge_folder(f), folder_state::own);
        EXPECT_EQ(t.tray.folder_count(), 1u);
        // Keeping is all or nothing: a.txt had no edit to lose, yet it stays in the tray along
        // with b.txt.
        EXPECT_EQ(f.child_count(), 2u);
        EXPECT_EQ(t.stored_file(), before);
    }
}

// The folder node goes once every copy is safe; the sub-folder goes with it when nothing but
// the program's copies was in it. Anything else stays where it is, with the folder, and the
// user is told what kept it.
TEST_F(FolderCommandTest, RemovingLeavesOnlyWhatTheProgramDidNotMake)
{
    struct row {
        const char* why;
        std::function<void(testing::command_fixture&)> arrange;
        std::vector<std::string> left; // in tray/F; empty: tray/F is gone
    };
    // In the second row the source is newer but its copy has no edit, so there is nothing to save:
    // the copy goes, and the source is neither replaced nor backed up.
    const row rows[] = {
        {"a copy missing", [](auto& t) { ::unlink(t.at("tray/F/a.txt").c_str()); }, {}},
        {"a copy whose source changed elsewhere",
         [](auto& t) { t.file("src/a.txt", "changed elsewhere", new_time); }, {}},
        {"a file of the user's beside the copies",
         [](auto& t) { t.file("tray/F/notes.txt", "the user's"); }, {"notes.txt"}},
        {"a folder of the user's beside the copies",
         [](auto& t) { ASSERT_TRUE(os::make_dir(t.at("tray/F/drafts"))); }, {"drafts"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        testing::row_fixture t;
        t.use_tray_folder();
        tray_node& f = t.folder("F", {t.source("a.txt"), t.source("b.txt")});
        t.folder("G");
        t.save();
        r.arrange(t);
        t.boxes.answers = {IDYES};

        t.commands.actDeleteFolderExecute(&f);

        EXPECT_THAT(t.texts_of(t.tray.root()), ElementsAre("G"));
        EXPECT_FALSE(t.stored_section("F"));
        EXPECT_EQ(t.stored("Folder", "FolderNum"), "1");
        // The path must be forgotten even when the folder stays on disk, so that a later command
        // does not take the leftovers for the program's.
        EXPECT_FALSE(t.record.knows_folder(t.at("tray/F")))
            << "what stays there is no longer the program's";
        EXPECT_EQ(t.content("src/b.txt"), "source b.txt");
        EXPECT_FALSE(t.exists("src/a.txt.bak"));
        if (r.left.empty()) {
            EXPECT_THAT(t.names_in("tray"), ElementsAre("G"));
            EXPECT_THAT(t.box_texts(), ElementsAre(question(msg_confirm_remove_folder, "F")));
        } else {
            EXPECT_EQ(t.names_in("tray/F"), r.left);
            // Builds the folder's path in 「」 followed by one line for each leftover, indented by
            // four spaces, such as "    notes.txt".
            std::string kept = "「" + t.at("tray/F") + "」";
            for (const std::string& name : r.left)
                kept += "\n    " + name;
            EXPECT_THAT(t.box_texts(), ElementsAre(question(msg_confirm_remove_folder, "F"),
                                                   with_path(msg_copies_kept, kept)));
        }
    }
}

// A folder of a sub-folder's name that the program did not make (the user removed the
// program's and made one of their own) is the user's: no command copies into it or deletes
// from it, whatever names its files have.
TEST_F(FolderCommandTest, AFolderTheProgramDidNotMakeIsNeverTouched)
{
    struct row {
        const char* why;
        std::function<void(testing::command_fixture&, tray_node&)> act;
        std::function<std::vector<std::string>(testing::command_fixture&)> told;
        // File nodes left under the folder, 0 if the folder itself is gone. Adding is refused and
        // leaves the 1 there was, while removing goes through in the tray and spares the disk.
        std::size_t files_after;
    };
    const row rows[] = {
        {"adding a file",
         [](auto& t, tray_node& f) {
             t.ask.selections = {{t.source("b.txt")}};
             t.commands.actAddFileExecute(&f);
         },
         [](auto& t) {
             return std::vector<std::string>{with_path(msg_folder_in_the_way, "「" + t.at("tray/F") + "」")};
         },
         1},
        {"removing a file",
         [](auto& t, tray_node& f) {
             t.boxes.answers = {IDYES};
             t.commands.actDeleteFileExecute(&f.child(0));
         },
         [](auto& t) {
             return std::vector<std::string>{question(msg_confirm_remove_file, t.at("src/a.txt"))};
         },
         0},
        {"removing the folder",
         [](auto& t, tray_node& f) {
             t.boxes.answers = {IDYES};
             t.commands.actDeleteFolderExecute(&f);
         },
         [](auto&) { return std::vector<std::string>{question(msg_confirm_remove_folder, "F")}; }, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        testing::row_fixture t;
        t.use_tray_folder();
        tray_node& f = t.folder("F", {t.source("a.txt")});
        t.save();
        // Made while the program's folder still stands, so that it cannot get its inode.
        ASSERT_TRUE(os::make_dir(t.at("tray/mine")));
        // Has the copy's name and a newer time, so judged by those alone it would pass for an
        // edited copy and be written over src/a.txt or deleted.
        t.file("tray/mine/a.txt", "the user's a", new_time);
        t.file("tray/mine/notes.txt", "the user's notes");
        ::unlink(t.at("tray/F/a.txt").c_str());
        ASSERT_EQ(::rmdir(t.at("tray/F").c_str()), 0);
        ASSERT_EQ(::rename(t.at("tray/mine").c_str(), t.at("tray/F").c_str()), 0);

        r.act(t, f);

        EXPECT_EQ(t.box_texts(), r.told(t));
        EXPECT_THAT(t.names_in("tray/F"), ElementsAre("a.txt", "notes.txt"));
        EXPECT_EQ(t.content("tray/F/a.txt"), "the user's a");
        EXPECT_EQ(t.content("src/a.txt"), "source a.txt");
        EXPECT_FALSE(t.exists("src/a.txt.bak"));
        // Once the folder is removed, f refers to a node that no longer exists, so the folder
        // count is looked at before f is used.
        const std::size_t files_after = t.tray.folder_count() == 0 ? 0 : f.child_count();
        EXPECT_EQ(files_after, r.files_after);
    }
}


// A tray folder on a drive that is not plugged in: its sub-folders are not gone, only out of
// reach. Renaming or removing a folder, or removing one of its files, meanwhile must not leave
// a copy's edit in a sub-folder the tray no longer names: once the drive is back, the edit is
// written back by the next pass, or the command changed nothing.
TEST_F(FolderCommandTest, AnEditOnADriveThatIsAwayIsNeverLeftBehindByACommand)
{
    struct row {
        const char* what;
        std::function<void(testing::command_fixture&, tray_node&)> act;
    };
    const row rows[] = {
        {"renaming the folder",
         [](auto& t, tray_node& f) {
             t.ask.names = {"New"};
             t.commands.actRenameFolderExecute(&f);
         }},
        {"removing the folder",
         [](auto& t, tray_node& f) {
             t.boxes.answers = {IDYES};
             t.commands.actDeleteFolderExecute(&f);
         }},
        {"removing the edited file",
         [](auto& t, tray_node& f) {
             t.boxes.answers = {IDYES};
             t.commands.actDeleteFileExecute(&f.child(0));
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        testing::row_fixture t;
        t.use_tray_folder();
        tray_node& f = t.folder("Old", {t.source("a.txt"), t.source("b.txt")});
        t.save();
        t.file("tray/Old/a.txt", "edited a", new_time);
        // Moving the whole tray folder aside stands in for unplugging: its paths vanish, but the
        // sub-folders and the edit inside them stay intact for the return.
        ASSERT_EQ(::rename(t.at("tray").c_str(), t.at("tray-unplugged").c_str()), 0);

        r.act(t, f);

        // Fails if the command has meanwhile built a tray folder with something in it at the old
        // path, since rename does not replace a folder that is not empty.
        ASSERT_EQ(::rename(t.at("tray-unplugged").c_str(), t.at("tray").c_str()), 0);
        // The pass that follows the drive's return, and the last chance for the edit to reach its
        // source if the command went through.
        t.engine.FillTrayFolder(t.tray.TrayFolder());
        t.engine.UpdateAll(false);
        // Either outcome will do: the command changed nothing, so the tray still names the edited
        // copy, or it went ahead and the edit is in the source. The count comes first, so f is
        // read only while a folder remains.
        const bool unchanged = t.tray.folder_count() == 1 && f.text() == "Old" && f.child_count() == 2;
        EXPECT_TRUE(unchanged || t.content("src/a.txt") == "edited a")
            << "the source holds \"" << t.content("src/a.txt").value_or("<none>")
            << "\"; the edit is left in " << t.at("tray/Old/a.txt") << "; told: "
            << ::testing::PrintToString(t.box_texts());
    }
}
} // namespace
} // namespace nestwick
