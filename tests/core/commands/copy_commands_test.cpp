// Opening a file's copy and folders, resolving its conflict and putting a backup back.

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "commands/command_fixture.h"
#include "commands/copy_commands.h"
#include "commands/opener.h"

namespace nestwick {
namespace {

using testing::new_time;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records what would be opened or run; answers as told.
class recording_opener : public opener {
public:
    bool open(const std::string& path) override
    {
        opened.push_back(path);
        return works;
    }
    bool run(const std::vector<std::string>& argv) override
    {
        ran.push_back(argv);
        return works;
    }
    std::vector<std::string> opened;
    std::vector<std::vector<std::string>> ran;
    bool works = true;
};

class CopyCommandTest : public testing::command_fixture {
public:
    // A tray with F holding a.txt, its copy made.
    tray_node& file_a()
    {
        use_tray_folder();
        return folder("F", {source("a.txt")}).child(0);
    }
    // a.txt changed on both sides since its copy was made.
    tray_node& conflict()
    {
        tray_node& a = file_a();
        file("tray/F/a.txt", "copy's edit", new_time);
        file("src/a.txt", "source's edit", new_time);
        return a;
    }

    recording_opener desktop;
    copy_commands copies{tray, engine, desktop};
};

// Only a copy that is this file's own is opened; what is not there, or not its own, is told.
TEST_F(CopyCommandTest, OpensTheCopyOnlyWhenItIsTheFilesOwn)
{
    struct scene {
        const char* what;
        void (*set_up)(testing::command_fixture&);
        bool opened;
        int told; // the message, or 0
    };
    const scene scenes[] = {
        {"its own copy", [](testing::command_fixture&) {}, true, 0},
        {"the copy deleted", [](testing::command_fixture& f) { ::unlink(f.at("tray/F/a.txt").c_str()); }, false,
         msg_copy_not_found},
        {"a folder of the user's in the sub-folder's place",
         [](testing::command_fixture& f) {
             ::unlink(f.at("tray/F/a.txt").c_str());
             ::rmdir(f.at("tray/F").c_str());
             EXPECT_TRUE(os::make_dir(f.at("tray/F")));
         },
         false, msg_folder_in_the_way},
    };
    for (const scene& s : scenes) {
        SCOPED_TRACE(s.what);
        struct fixture : CopyCommandTest {
            void TestBody() override {}
        } f;
        tray_node& a = f.file_a();
        s.set_up(f);
        f.copies.actOpenCopyExecute(&a);
        if (s.opened)
            EXPECT_THAT(f.desktop.opened, ElementsAre(f.at("tray/F/a.txt")));
        else
            EXPECT_THAT(f.desktop.opened, IsEmpty());
        std::vector<std::string> told;
        if (s.told == msg_copy_not_found)
            told = {with_quoted(s.told, f.at("tray/F/a.txt")) + "\n" + system_text(ENOENT)};
        else if (s.told)
            told = {with_quoted(s.told, f.at("tray/F"))};
        EXPECT_EQ(f.box_texts(), told);
    }
}

TEST_F(CopyCommandTest, TheSecondFileOfOneNameNeverOpensTheFirstsCopy)
{
    use_tray_folder();
    ASSERT_TRUE(os::make_dir(at("src/b")));
    tray_node& f = folder("F", {source("a.txt"), file("src/b/a.txt", "b's")});
    copies.actOpenCopyExecute(&f.child(1));
    EXPECT_THAT(desktop.opened, IsEmpty());
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_name_taken_in_folder, at("src/b/a.txt"))));
}

TEST_F(CopyCommandTest, OpensTheFoldersAndTellsWhatIsNotThere)
{
    tray_node& a = file_a();
    copies.actOpenCopyFolderExecute(&a);
    copies.actOpenCopyFolderExecute(a.parent());
    copies.actOpenSourceFolderExecute(&a);
    EXPECT_THAT(desktop.opened, ElementsAre(at("tray/F"), at("tray/F"), at("src")));
    EXPECT_THAT(box_texts(), IsEmpty());

    desktop.works = false; // no application for it
    copies.actOpenSourceFolderExecute(&a);
    ::unlink(at("tray/F/a.txt").c_str());
    ::rmdir(at("tray/F").c_str());
    copies.actOpenCopyFolderExecute(&a);
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_cannot_open, at("src")),
                                         with_quoted(msg_folder_not_found, at("tray/F")) + "\n" +
                                             system_text(ENOENT)));
}

TEST_F(CopyCommandTest, WithoutATrayFolderThereAreNoCopiesToOpen)
{
    tray_node& a = folder("F", {source("a.txt")}).child(0);
    EXPECT_FALSE(copies.actOpenCopyUpdate(&a));
    EXPECT_FALSE(copies.actOpenCopyFolderUpdate(&a));
    copies.actOpenCopyExecute(&a);
    EXPECT_THAT(desktop.opened, IsEmpty());
    EXPECT_THAT(box_texts(), ElementsAre(message_text(msg_no_copies_yet)));
    use_tray_folder();
    EXPECT_TRUE(copies.actOpenCopyUpdate(&a));
    EXPECT_FALSE(copies.actOpenCopyUpdate(a.parent()));
    EXPECT_TRUE(copies.actOpenCopyFolderUpdate(a.parent()));
    EXPECT_FALSE(copies.actOpenCopyFolderUpdate(&tray.root()));
}

TEST_F(CopyCommandTest, KeepingTheCopyWritesItOverTheSourceWhoseVersionIsKept)
{
    tray_node& a = conflict();
    copies.actKeepCopyExecute(&a);
    EXPECT_EQ(content("src/a.txt"), "copy's edit");
    EXPECT_EQ(content("src/a.txt.bak"), "source's edit");
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_copy_kept_backup, at("src/a.txt.bak"))));
}

// The plain backup name holds a file of the user's: the box names the backup actually used.
TEST_F(CopyCommandTest, KeepingTheCopyNamesTheBackupThatWasUsed)
{
    tray_node& a = conflict();
    file("src/a.txt.bak", "the user's own");
    copies.actKeepCopyExecute(&a);
    EXPECT_EQ(content("src/a.txt.bak"), "the user's own");
    const std::vector<transfer_engine::backup_info> backups = engine.backups_of(a);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_NE(backups[0].path, at("src/a.txt.bak"));
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_copy_kept_backup, backups[0].path)));
}

TEST_F(CopyCommandTest, KeepingTheSourceSetsTheCopysEditAsideAndSaysWhere)
{
    tray_node& a = conflict();
    copies.actKeepSourceExecute(&a);
    EXPECT_EQ(content("tray/F/a.txt"), "source's edit");
    const std::vector<std::string> names = names_in("tray/F");
    ASSERT_EQ(names.size(), 2u);
    const std::string aside = names[0] == "a.txt" ? names[1] : names[0];
    EXPECT_EQ(content("tray/F/" + aside), "copy's edit");
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_copy_edit_kept_aside, at("tray/F/" + aside))));
}

// Both versions are shown as they stand now, the source on the left; only a conflict and an
// edit offer the view.
TEST_F(CopyCommandTest, ShowingTheDifferenceComparesTheSourceWithTheCopy)
{
    tray_node& a = conflict();
    EXPECT_TRUE(copies.actShowDiffUpdate(&a));
    copies.actShowDiffExecute(&a, ask);
    ASSERT_EQ(ask.comparisons_shown.size(), 1u);
    const file_comparison& shown = ask.comparisons_shown[0];
    EXPECT_EQ(shown.left.path, at("src/a.txt"));
    EXPECT_EQ(shown.right.path, at("tray/F/a.txt"));
    ASSERT_TRUE(shown.as_text);
    ASSERT_EQ(shown.rows.size(), 1u);
    EXPECT_EQ(shown.rows[0].left, "source's edit");
    EXPECT_EQ(shown.rows[0].right, "copy's edit");
    EXPECT_THAT(box_texts(), IsEmpty());

    file("src/a.txt", "copy's edit", new_time); // the same bytes on both sides now
    EXPECT_FALSE(copies.actShowDiffUpdate(&a));
    EXPECT_FALSE(copies.actShowDiffUpdate(a.parent())) << "a folder";
}

// With the desktop's own program set in the options, it shows the two files, its words as the
// user typed them (quoted words whole, nothing read by a shell) and the source before the
// copy; where it cannot be started, the user is told and the program's own view shows them.
TEST_F(CopyCommandTest, ShowingTheDifferenceRunsTheUsersProgramWhenOneIsSet)
{
    tray_node& a = conflict();
    copies.actShowDiffExecute(&a, ask, "meld --label 'a b' --diff");
    ASSERT_EQ(desktop.ran.size(), 1u);
    EXPECT_THAT(desktop.ran[0], ElementsAre("meld", "--label", "a b", "--diff", at("src/a.txt"), at("tray/F/a.txt")));
    EXPECT_THAT(ask.comparisons_shown, IsEmpty());
    EXPECT_THAT(box_texts(), IsEmpty());

    desktop.works = false;
    copies.actShowDiffExecute(&a, ask, "no-such-diff-program");
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_diff_program_not_started, "no-such-diff-program")));
    EXPECT_EQ(ask.comparisons_shown.size(), 1u);
}

// A copy left as made follows its changed source on demand; anything else is left as it is.
TEST_F(CopyCommandTest, RemakingACopyTakesTheSourcesNewVersionAndSaysSo)
{
    tray_node& a = file_a();
    file("src/a.txt", "source's edit", new_time);
    copies.actRemakeCopyExecute(&a);
    EXPECT_EQ(content("tray/F/a.txt"), "source's edit");
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_copy_remade, at("tray/F/a.txt"))));

    boxes.boxes.clear();
    copies.actRemakeCopyExecute(&a); // in sync now
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_remake_not_needed, at("src/a.txt"))));
}

// The choice was offered from an earlier look: what stands now decides, and nothing changes.
TEST_F(CopyCommandTest, AChoiceOnAConflictThatIsGoneTellsWhatStandsNow)
{
    struct row {
        const char* what;
        bool source_gone;
        int told;
    };
    const row rows[] = {
        {"the source deleted meanwhile", true, msg_source_missing},
        {"the copy saved back as the source", false, msg_no_longer_in_conflict},
    };
    for (const row& r : rows) {
        for (bool keep_copy : {true, false}) {
            SCOPED_TRACE(std::string(r.what) + (keep_copy ? ", keep the copy" : ", keep the source"));
            struct fixture : CopyCommandTest {
                void TestBody() override {}
            } f;
            tray_node& a = f.conflict();
            if (r.source_gone)
                ASSERT_EQ(::unlink(f.at("src/a.txt").c_str()), 0);
            else
                f.file("tray/F/a.txt", "source's edit", new_time);
            (f.copies.*(keep_copy ? &copy_commands::actKeepCopyExecute : &copy_commands::actKeepSourceExecute))(&a);
            EXPECT_THAT(f.names_in("tray/F"), ElementsAre("a.txt"));
            EXPECT_THAT(f.box_texts(), ElementsAre(with_quoted(r.told, f.at("src/a.txt"))));
        }
    }
}

TEST_F(CopyCommandTest, ABackupGoesBackIntoTheCopyUnlessTheFileIsInConflict)
{
    tray_node& a = file_a();
    file("tray/F/a.txt", "edited", new_time);
    ASSERT_TRUE(engine.UpdateAll(false));
    const std::vector<transfer_engine::backup_info> backups = engine.backups_of(a);
    ASSERT_EQ(backups.size(), 1u);

    copies.RestoreBackup(&a, backups[0].path);
    EXPECT_EQ(content("tray/F/a.txt"), "source a.txt");
    EXPECT_THAT(box_texts(), ElementsAre(with_quoted(msg_backup_restored, backups[0].path)));

    file("src/a.txt", "source's edit", new_time);
    file("tray/F/a.txt", "copy's edit", {new_time.sec + 10, 0});
    copies.RestoreBackup(&a, backups[0].path);
    EXPECT_EQ(content("tray/F/a.txt"), "copy's edit");
    EXPECT_EQ(box_texts().back(), with_quoted(msg_restore_in_conflict, at("src/a.txt")));
}

} // namespace
} // namespace nestwick
