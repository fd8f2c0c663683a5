/*
 * Checks how the settings travel between an ini file on disk and the tray in memory: loading,
 * converting the version 1 layout, saving, single writes, and merging with edits made by hand
 * during a run. A settings_fixture puts the starting text into a temporary folder and joins a
 * profile file, a tray model and the settings over it; a test then acts on the settings or the
 * tray and compares file text, tray texts or option values. Options come in through
 * ReadWindowAndTimer and the folder lists through LoadSettings, so a test calls the one it needs,
 * or both. Where a restart matters, a second set of objects is opened on the same path, so that
 * nothing the first set remembers can help. The IniFile tests cover where the settings file lies
 * and the single object that GetIniFile hands out.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "os/os.h"
#include "support/temp_dir.h"
#include "settings/ini_file.h"
#include "settings/profile_write_error.h"
#include "settings/tray_settings.h"

namespace nestwick {
namespace {

using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// Gives the texts of the direct children in the model's own order, so a comparison with its result
// checks the sorting as well as the content; deeper levels are not visited.
std::vector<std::string> texts(const tray_node& parent)
{
    std::vector<std::string> result;
    for (const tray_node& child : parent.children())
        result.push_back(child.text());
    return result;
}

// A settings file in a fresh folder with a tray and the settings over both.
struct settings_fixture {
    // Empty content leaves no file at all, which is how a test gets a first start. The members are
    // initialised before this body runs, so the profile_file is built while nothing exists at its
    // path, and the text arrives before the test makes its first call.
    explicit settings_fixture(const std::string& content = std::string())
    {
        if (!content.empty())
            write_file(path(), content);
    }
    std::string path() const { return dir / "nestwick.ini"; }
    std::string on_disk() const { return std::filesystem::exists(path()) ? read_file(path()) : "<none>"; }

    // The order of these members matters: path() uses dir to initialise file, and settings is
    // built over file and tray. Destruction runs the other way, so the folder outlives the objects
    // that use it.
    temp_dir dir;
    profile_file file{path()};
    // The second argument is the text the root shows while no tray folder is set; the expectations
    // of "(Tray Folder)" rest on it.
    tray_model tray{text_order(""), message_text(msg_tray_folder_placeholder)};
    tray_settings settings{file, tray};
};

TEST(TraySettings, FirstStartWithoutAFile)
{
    settings_fixture f;
    f.settings.ReadWindowAndTimer();
    EXPECT_EQ(f.settings.width(), 360);
    EXPECT_EQ(f.settings.height(), 280);
    EXPECT_FALSE(f.settings.use_timer());
    EXPECT_EQ(f.settings.interval(), 0);
    // False although the tray ends up with a folder: the result speaks of what the file held, not
    // of what the tray holds afterwards.
    EXPECT_FALSE(f.settings.LoadSettings());
    EXPECT_EQ(f.tray.root().text(), "(Tray Folder)");
    EXPECT_EQ(texts(f.tray.root()), std::vector<std::string>{"Tray1"});
    // Tray1 is stored at once, while the tray folder is stored empty: the placeholder is only for
    // show and must not reach the file as if it were a path.
    EXPECT_EQ(f.on_disk(),
              "[Folder]\nFolderNum=1\nFolder1=Tray1\n"
              "[Tray1]\nSourceFileNum=0\n"
              "[Destination]\nFolder=\n"
              "[General]\nVersion=2\n");
}

TEST(TraySettings, LoadsVersion2AsStored)
{
    settings_fixture f(
        "[General]\nVersion=2\nWidth=500\nHeight=0x100\n"
        "[Update]\nUseTimer=1\nInterval=30\n"
        "[Destination]\nFolder=/home/u/tray\n"
        "[Folder]\nFolderNum=2\nFolder1=Tray1\nFolder2=Work\n"
        "[Tray1]\nSourceFileNum=0\n"
        "[Work]\nSourceFileNum=2\nFile1=/docs/b.txt\nFile2=/docs/a.txt\n");
    f.settings.ReadWindowAndTimer();
    EXPECT_EQ(f.settings.width(), 500);
    // Numbers may be hexadecimal: 0x100 is 256.
    EXPECT_EQ(f.settings.height(), 256);
    EXPECT_TRUE(f.settings.use_timer());
    EXPECT_EQ(f.settings.interval(), 30);
    // Taken after the options are read, so the comparison at the end covers LoadSettings alone.
    const std::string before = f.on_disk();
    EXPECT_TRUE(f.settings.LoadSettings());
    EXPECT_EQ(f.tray.root().text(), "/home/u/tray");
    EXPECT_EQ(texts(f.tray.root()), (std::vector<std::string>{"Tray1", "Work"}));
    // The file lists b.txt before a.txt. The tray sorts them, and that new order must not by
    // itself cause a write.
    EXPECT_EQ(texts(f.tray.root().child(1)), (std::vector<std::string>{"/docs/a.txt", "/docs/b.txt"}));
    EXPECT_EQ(f.on_disk(), before) << "a version-2 load writes nothing";
}

TEST(TraySettings, BackupCountIsReadAndClampedNeverWritten)
{
    // A null stored leaves the BackupCount line out of the file, which is not the same case as a
    // line with a bad value.
    struct row {
        const char* what;
        const char* stored; // the [Update] line, or none
        int count;
    };
    // The accepted range is 1 to 99, and a number outside it goes to the nearer end: 100000 gives
    // 99 and -3 gives 1. Text that is no number gives 1, and 0x10 gives 16.
    const row rows[] = {
        {"not set: the single .bak", nullptr, 1},
        {"a history of five", "BackupCount=5", 5},
        {"the largest kept", "BackupCount=99", 99},
        {"above the largest: the largest", "BackupCount=100000", 99},
        {"zero would keep no backup: one", "BackupCount=0", 1},
        {"negative: one", "BackupCount=-3", 1},
        {"no number: one", "BackupCount=many", 1},
        {"hex as the profile reads it", "BackupCount=0x10", 16},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string content = std::string("[General]\nVersion=2\n[Update]\nUseTimer=0\n") +
                                    (r.stored ? std::string(r.stored) + "\n" : std::string());
        settings_fixture f(content);
        f.settings.ReadWindowAndTimer();
        f.settings.LoadSettings();
        // Saving gives the program its chance to write the key; without it the check that the file
        // gained no BackupCount would prove little.
        f.settings.SaveSettings();
        EXPECT_EQ(f.settings.backup_count(), r.count);
        EXPECT_EQ(f.on_disk().find("BackupCount") != std::string::npos, r.stored != nullptr)
            << "written only when the user set it";
    }
}

TEST(TraySettings, Version2EdgeCases)
{
    // The content serves twice, as the starting file and as the expected file afterwards: none of
    // these loads may write, not even where Tray1 is added in memory.
    struct row {
        const char* what;
        const char* content;
        bool result;
        const char* root;
        std::vector<std::string> folders;
    };
    // With no folder to load, the tray folder decides: where one is set the list stays empty,
    // where none is set Tray1 is added. The result is false in both cases. The row with Version=3
    // is read by the same layout and is not converted. In the last row "/t\r/u" loads as "/t",
    // since the carriage return ends the value and the rest stands as a line of its own.
    const row rows[] = {
        {"no folders, no tray folder: Tray1 in memory only",
         "[General]\nVersion=2\n[Folder]\nFolderNum=0\n", false, "(Tray Folder)", {"Tray1"}},
        {"no folders with a tray folder", "[General]\nVersion=2\n[Destination]\nFolder=/t\n",
         false, "/t", {}},
        {"a missing numbered key is skipped",
         "[General]\nVersion=2\n[Folder]\nFolderNum=3\nFolder1=A\nFolder3=C\n", true, "(Tray Folder)",
         {"A", "C"}},
        {"a count without any of its keys: Tray1 as for no folders",
         "[General]\nVersion=2\n[Folder]\nFolderNum=2\n", false, "(Tray Folder)", {"Tray1"}},
        {"zero count with keys", "[General]\nVersion=2\n[Destination]\nFolder=/t\n[Folder]\nFolderNum=0\nFolder1=A\n",
         false, "/t", {}},
        {"negative count", "[General]\nVersion=3\n[Destination]\nFolder=/t\n[Folder]\nFolderNum=-1\n",
         false, "/t", {}},
        {"malformed count", "[General]\nVersion=2\n[Destination]\nFolder=/t\n[Folder]\nFolderNum=x\n",
         false, "/t", {}},
        {"a lone CR ends a line: no path holds a line break",
         "[General]\nVersion=2\n[Destination]\nFolder=/t\r/u\n[Folder]\nFolderNum=1\nFolder1=A\rB\n",
         true, "/t", {"A"}},
    };
    for (const row& r : rows) {
        settings_fixture f(r.content);
        EXPECT_EQ(f.settings.LoadSettings(), r.result) << r.what;
        EXPECT_EQ(f.tray.root().text(), r.root) << r.what;
        EXPECT_EQ(texts(f.tray.root()), r.folders) << r.what;
        EXPECT_EQ(f.on_disk(), r.content) << r.what;
    }
}

// A damaged file that claims two billion folders and files loads what it holds, at once,
// instead of running the count through and filling memory with empty entries.
TEST(TraySettings, AHugeCountLoadsOnlyTheEntriesPresent)
{
    // The count still bounds which numbers are valid, but it must not drive a loop: 2147483647 is
    // the largest signed 32-bit value. Folder7 and File2147483647 lie within the count and so load
    // despite the gaps before them, while -5 hides File1 of B although the key is there.
    const char* const content =
        "[General]\nVersion=2\n[Destination]\nFolder=/t\n"
        "[Folder]\nFolderNum=2147483647\nFolder1=A\nFolder7=B\n"
        "[A]\nSourceFileNum=2147483647\nFile2=/a2\nFile2147483647=/last\n"
        "[B]\nSourceFileNum=-5\nFile1=/b1\n";
    settings_fixture f(content);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(f.settings.LoadSettings());
    // A wide limit that a slow machine can meet, but that stepping through two billion keys for
    // each list would be expected to overrun.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_EQ(texts(f.tray.root()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(texts(f.tray.root().child(0)), (std::vector<std::string>{"/a2", "/last"}));
    EXPECT_EQ(f.tray.root().child(1).child_count(), 0u) << "a negative count lists nothing";
    EXPECT_EQ(f.on_disk(), content);
}

TEST(TraySettings, ConvertsVersion1)
{
    struct row {
        const char* what;
        const char* content;
        const char* tray_folder;
        const char* folder;
        const char* expected_file;
    };
    // Version 1 knew one destination folder and one list of files. The path is split at its last
    // part: "/work/Copies" gives the tray folder "/work" and a folder "Copies" that takes over the
    // [Source] files, after which [Source] is gone. For "/Copies/" the closing slash is dropped
    // first, which leaves "/" as the tray folder.
    const row rows[] = {
        {"Version absent, two files",
         "[Destination]\nFolder=/work/Copies\n[Source]\nSourceFileNum=2\nFile1=/d/b.txt\nFile2=/d/a.txt\n",
         "/work", "Copies",
         "[Destination]\nFolder=/work\n"
         "[Folder]\nFolderNum=1\nFolder1=Copies\n"
         "[Copies]\nSourceFileNum=2\nFile1=/d/a.txt\nFile2=/d/b.txt\n"
         "[General]\nVersion=2\n"},
        {"a folder at the top becomes a sub-folder of the root folder",
         "[General]\nVersion=1\n[Destination]\nFolder=/Copies/\n", "/", "Copies",
         "[General]\nVersion=2\n[Destination]\nFolder=/\n"
         "[Folder]\nFolderNum=1\nFolder1=Copies\n[Copies]\nSourceFileNum=0\n"},
    };
    for (const row& r : rows) {
        settings_fixture f(r.content);
        // The expected result is taken from the row's title: true only where it contains "two",
        // the row that has files to convert. Rewording a title can therefore change what is
        // expected.
        EXPECT_EQ(f.settings.LoadSettings(), std::string(r.what).find("two") != std::string::npos) << r.what;
        EXPECT_EQ(f.tray.TrayFolder(), r.tray_folder) << r.what;
        EXPECT_EQ(f.tray.root().text(), r.tray_folder) << r.what;
        EXPECT_EQ(texts(f.tray.root()), std::vector<std::string>{r.folder}) << r.what;
        // The converted file is written at once, with its files in the tray's order: a.txt becomes
        // File1 though it was stored as File2.
        EXPECT_EQ(f.on_disk(), r.expected_file) << r.what;
    }
}

TEST(TraySettings, SaveRewritesTheListsAndLeavesEverythingElse)
{
    // ReadWindowAndTimer is not called here, so Width=500 and UseTimer=1 must survive a save by
    // settings that never read them, instead of giving way to defaults.
    settings_fixture f(
        "[General]\nVersion=2\nWidth=500\n"
        "[Update]\nUseTimer=1\n"
        "[Folder]\nFolderNum=3\nFolder1=A\nFolder2=B\nFolder3=Gone\n"
        "[A]\nSourceFileNum=3\nFile1=/a1\nFile2=/a2\nFile3=/a3\n"
        "[B]\nSourceFileNum=0\n"
        "[Gone]\nSourceFileNum=0\n");
    f.settings.LoadSettings();
    tray_node& a = f.tray.root().child(0);
    // The third file goes, so the count must fall from 3 to 2 and the old File3 key must vanish
    // with it; a leftover key would contradict the count.
    f.tray.RemoveFileNode(a.child(2));
    f.tray.RemoveFolderNode(f.tray.root().child(2)); // its section is the folder command's
    f.settings.SaveSettings();
    // The sections of the lists are written anew behind those left alone, which is why [Gone] now
    // stands before [Folder]. It is no longer listed but keeps its content, as a save does not
    // drop the section of a removed folder.
    EXPECT_EQ(f.on_disk(),
              "[General]\nVersion=2\nWidth=500\n"
              "[Update]\nUseTimer=1\n"
              "[Gone]\nSourceFileNum=0\n"
              "[Folder]\nFolderNum=2\nFolder1=A\nFolder2=B\n"
              "[A]\nSourceFileNum=2\nFile1=/a1\nFile2=/a2\n"
              "[B]\nSourceFileNum=0\n"
              "[Destination]\nFolder=\n");
}

TEST(TraySettings, SaveRoundTripsUnusualButStorableTexts)
{
    // Blanks at either end and enclosing quotes are what an ini reader commonly trims, so these
    // texts come back whole only if writing and reading agree on how to protect them.
    settings_fixture f;
    f.tray.SetTrayFolder("/home/u/tray ");
    tray_node& folder = *f.tray.AddFolderNode(" spaced ").node;
    f.tray.AddFileNode(folder, "/x/trailing blank ");
    f.tray.AddFileNode(folder, "/x/\"quoted\"");
    f.tray.AddFileNode(folder, "/x/日本語.txt");
    f.settings.SaveSettings();

    // New objects on the same path, so the texts compared below have really been through the file.
    profile_file file(f.path());
    tray_model tray{text_order("")};
    tray_settings settings(file, tray);
    EXPECT_TRUE(settings.LoadSettings());
    EXPECT_EQ(tray.TrayFolder(), "/home/u/tray ");
    EXPECT_EQ(texts(tray.root()), std::vector<std::string>{" spaced "});
    EXPECT_EQ(texts(tray.root().child(0)), texts(folder));
}

// A folder named like one of the program's sections, left by an older version: it loads with
// its files, and saving it keeps that section's own keys.
TEST(TraySettings, AFolderNamedLikeAFixedSectionLosesNothing)
{
    // Section names are matched without regard to case, so the folder "general" takes its files
    // from [General], beside Width and Height. "Folder" shares its section with the list of
    // folders itself, and "x]y" needs the header "[x]y]" to be read up to its last bracket.
    settings_fixture f(
        "[General]\nVersion=2\nWidth=500\nHeight=300\nSourceFileNum=1\nFile1=/g.txt\n"
        "[Update]\nUseTimer=1\nInterval=5\n"
        "[Destination]\nFolder=/t\n"
        "[Folder]\nFolderNum=4\nFolder1=general\nFolder2=Work\nFolder3=Folder\nFolder4=x]y\n"
        "[Work]\nSourceFileNum=1\nFile1=/w.txt\n"
        "[x]y]\nSourceFileNum=1\nFile1=/xy.txt\n");
    EXPECT_TRUE(f.settings.LoadSettings());
    // Sorted without regard to case: by bytes "Work" would come before "general".
    ASSERT_EQ(texts(f.tray.root()), (std::vector<std::string>{"Folder", "general", "Work", "x]y"}));
    EXPECT_EQ(texts(f.tray.root().child(1)), std::vector<std::string>{"/g.txt"});
    // Puts a file into the folder named "Folder", so that one section must hold both FolderNum
    // with its keys and SourceFileNum with File1 after the save.
    f.tray.AddStoredFileNode(f.tray.root().child(0), "/f.txt");
    f.settings.SaveSettings();
    // Erasing a folder called "Update" must spare the program's own keys in that section; Interval
    // is checked for this below.
    f.settings.EraseFolderSection("Update");

    profile_file file(f.path());
    EXPECT_EQ(file.read_integer("General", "Width", 0), 500);
    EXPECT_EQ(file.read_integer("General", "Height", 0), 300);
    EXPECT_EQ(file.read_integer("General", "Version", 0), 2);
    EXPECT_EQ(file.read_integer("Update", "Interval", 0), 5);
    tray_model tray{text_order("")};
    tray_settings settings(file, tray);
    EXPECT_TRUE(settings.LoadSettings());
    EXPECT_EQ(texts(tray.root()), texts(f.tray.root()));
    for (std::size_t i = 0; i < tray.folder_count(); ++i)
        EXPECT_EQ(texts(tray.root().child(i)), texts(f.tray.root().child(i))) << i;
}

TEST(TraySettings, AFailedSaveIsReportedAndTheTrayStays)
{
    settings_fixture f("[General]\nVersion=2\n[Folder]\nFolderNum=1\nFolder1=A\n[A]\nSourceFileNum=0\n");
    f.settings.LoadSettings();
    f.tray.AddFileNode(f.tray.root().child(0), "/new.txt");
    {
        // The fault holds only within this block, so the save after it runs normally.
        os::scoped_fault fault(os::op::write_all, 1, ENOSPC);
        EXPECT_THROW(f.settings.SaveSettings(), profile_write_error);
    }
    EXPECT_EQ(f.tray.file_count(), 1u);
    // The failed save leaves the old file whole, neither cut short nor half rewritten.
    EXPECT_EQ(f.on_disk(), "[General]\nVersion=2\n[Folder]\nFolderNum=1\nFolder1=A\n[A]\nSourceFileNum=0\n");
    // The retry has to write the file added before the failure, so a failed save must not count
    // that change as stored.
    f.settings.SaveSettings();
    EXPECT_EQ(profile_file(f.path()).read_string("A", "File1", ""), "/new.txt");
}

TEST(TraySettings, SingleWrites)
{
    settings_fixture f;
    // On a file that does not exist yet, each write adds just its own keys: no Version and no
    // folder lists appear, unlike with LoadSettings on a first start.
    f.settings.WriteWindowSize(640, 480);
    f.settings.set_update_options(true, 15);
    // Names the options to store; others keep out of the file even though they have values in
    // memory.
    const option update[] = {option::use_timer, option::interval};
    f.settings.WriteOptions(update);
    f.tray.SetTrayFolder("/t");
    f.settings.WriteTrayFolder();
    EXPECT_EQ(f.on_disk(), "[General]\nWidth=640\nHeight=480\n[Update]\nUseTimer=1\nInterval=15\n"
                           "[Destination]\nFolder=/t\n");
}

// Off unless the file says it is on: a file of an earlier version has no such key.
TEST(TraySettings, WriteBackOnSaveIsOnOnlyWhereTheFileSaysSo)
{
    // The row in lower case shows that section and key names match in any case. The second row has
    // an [Update] section without the key, as an earlier version would leave it.
    const std::pair<const char*, bool> rows[] = {
        {"", false},
        {"[Update]\nUseTimer=1\nInterval=5\n", false},
        {"[Update]\nWriteBackOnSave=1\n", true},
        {"[update]\nwritebackonsave=1\n", true},
        {"[Update]\nWriteBackOnSave=0\n", false},
    };
    for (const auto& [content, on] : rows) {
        settings_fixture f(content);
        f.settings.ReadWindowAndTimer();
        EXPECT_EQ(f.settings.write_back_on_save(), on) << content;
    }
    settings_fixture f("[Update]\nUseTimer=1\nInterval=5\n");
    f.settings.set_value(option::write_back_on_save, 1);
    const option write_back[] = {option::write_back_on_save};
    f.settings.WriteOptions(write_back);
    // The new key joins the end of the existing section, and its neighbours keep their values and
    // order.
    EXPECT_EQ(f.on_disk(), "[Update]\nUseTimer=1\nInterval=5\nWriteBackOnSave=1\n");
}

// The user edits the settings file by hand while the program runs, as the README suggests:
// a folder and a file added by hand, and the backups' count. The program's own changes of the
// tray then go in beside them, and the next start reads both.
TEST(TraySettings, ATrayEditedByHandWhileRunningKeepsBothSidesChanges)
{
    settings_fixture f(
        "[General]\nVersion=2\n[Update]\nUseTimer=1\nInterval=5\n[Destination]\nFolder=/t\n"
        "[Folder]\nFolderNum=2\nFolder1=A\nFolder2=Gone\n"
        "[A]\nSourceFileNum=1\nFile1=/a1\n[Gone]\nSourceFileNum=1\nFile1=/g1\n");
    // What is read here is the base for the merge: a later difference between it and the disk is
    // the hand's change, and one between it and the tray is the program's.
    f.settings.ReadWindowAndTimer();
    ASSERT_TRUE(f.settings.LoadSettings());
    write_file(f.path(),
               "[General]\nVersion=2\n[Update]\nUseTimer=1\nInterval=5\nBackupCount=4\n"
               "[Destination]\nFolder=/t\n"
               "[Folder]\nFolderNum=3\nFolder1=A\nFolder2=Gone\nFolder3=Hand\n"
               "[A]\nSourceFileNum=2\nFile1=/a1\nFile2=/by-hand\n[Gone]\nSourceFileNum=1\nFile1=/g1\n"
               "[Hand]\nSourceFileNum=1\nFile1=/h1\n");
    // The program adds a folder and a file, and removes a folder.
    tray_node& b = *f.tray.AddFolderNode("B").node;
    f.tray.AddFileNode(b, "/b1");
    f.tray.AddFileNode(f.tray.root().child(0), "/a2");
    // The tray in memory now holds A, B and Gone in sorted order, so index 2 is Gone. Hand is only
    // on disk so far and does not shift the index.
    f.tray.RemoveFolderNode(f.tray.root().child(2));
    f.file.batch([&] {
        // A save alone would leave the [Gone] section in place, so it is erased explicitly along
        // with the save.
        f.settings.EraseFolderSection("Gone");
        f.settings.SaveSettings();
    });

    // The disk listed A, Gone, Hand. The program's removal takes out Gone and its addition appends
    // B, which gives A, Hand, B and a count of 3. In [A], the hand's file keeps its place and /a2
    // follows as File3.
    EXPECT_EQ(f.on_disk(),
              "[General]\nVersion=2\n[Update]\nUseTimer=1\nInterval=5\nBackupCount=4\n"
              "[Destination]\nFolder=/t\n"
              "[Folder]\nFolderNum=3\nFolder1=A\nFolder2=Hand\nFolder3=B\n"
              "[A]\nSourceFileNum=3\nFile1=/a1\nFile2=/by-hand\nFile3=/a2\n"
              "[Hand]\nSourceFileNum=1\nFile1=/h1\n"
              "[B]\nSourceFileNum=1\nFile1=/b1\n");
    // Names only the lists changed on both sides. BackupCount and [Hand] came from the hand alone
    // and [B] from the program alone, so there was nothing to merge in them.
    EXPECT_EQ(f.settings.TakeHandEditReport(),
              message_text_with_path(msg_settings_edited_by_hand, f.path()) + "\n\n" +
                  message_text(msg_hand_lists_merged) + "\n    [Folder] FolderNum, Folder1…" +
                  "\n    [A] SourceFileNum, File1…");
    EXPECT_EQ(f.settings.TakeHandEditReport(), "") << "told once";

    profile_file file(f.path());
    tray_model tray{text_order("")};
    tray_settings next_start(file, tray);
    next_start.ReadWindowAndTimer();
    EXPECT_TRUE(next_start.LoadSettings());
    // The tray sorts on loading, so B comes before Hand here although the file lists them the
    // other way round.
    EXPECT_EQ(texts(tray.root()), (std::vector<std::string>{"A", "B", "Hand"}));
    EXPECT_EQ(texts(tray.root().child(0)), (std::vector<std::string>{"/a1", "/a2", "/by-hand"}));
    EXPECT_EQ(next_start.backup_count(), 4);
}

// A window size that the user set by hand while the program ran and that the program then
// stores at its close: the hand's stays, the run goes on with it, and the report names it.
TEST(TraySettings, AWindowSizeSetByHandStaysAtTheClose)
{
    settings_fixture f("[General]\nWidth=360\nHeight=280\n");
    // Remembers 360 by 280 as the values last seen; without that base a hand's edit could not be
    // told from an old value.
    f.settings.ReadWindowAndTimer();
    write_file(f.path(), "[General]\nWidth=800\nHeight=280\n");
    f.settings.WriteWindowSize(500, 300);
    // Each key is decided for itself. Width went from 360 to 800 on disk, so the 500 is dropped;
    // Height is still 280 on disk, so the 300 is written.
    EXPECT_EQ(f.on_disk(), "[General]\nWidth=800\nHeight=300\n");
    // The value in memory follows the file, so a later write does not bring the rejected 500 back.
    EXPECT_EQ(f.settings.width(), 800);
    EXPECT_EQ(f.settings.height(), 300);
    EXPECT_EQ(f.settings.TakeHandEditReport(),
              message_text_with_path(msg_settings_edited_by_hand, f.path()) + "\n\n" +
                  message_text(msg_hand_values_kept) + "\n    [General] Width");
}

// Each option read from its row: its default where the file says nothing, the nearer end of
// its range for a number outside it, on for any number but 0 where it is a flag.
TEST(TraySettings, OptionsAreReadByTheirRows)
{
    // Flags are held as numbers too, so one value type serves every option.
    struct row {
        const char* content;
        option id;
        std::int32_t value;
    };
    const row rows[] = {
        {"", option::width, 360},
        {"", option::height, 280},
        {"", option::interval, 0},
        {"", option::close_to_tray, 0},
        {"[Update]\nInterval=-5\n", option::interval, 0},
        {"[General]\nCloseToTray=2\n", option::close_to_tray, 1},
        {"[general]\ncloseToTray=1\n", option::close_to_tray, 1},
        {"[Update]\nUseTimer=no\n", option::use_timer, 0},
    };
    for (const row& r : rows) {
        settings_fixture f(r.content);
        f.settings.ReadWindowAndTimer();
        EXPECT_EQ(f.settings.value(r.id), r.value) << r.content << " " << row_of(r.id).key;
    }
}

TEST(IniFile, WhereTheSettingsFileLies)
{
    // A plain file made in this folder later stands where a configuration folder is expected.
    temp_dir dir;
    write_file(dir / "plain-file", "");
    struct row {
        const char* what;
        std::string xdg;
        std::string home;
        std::string expected;
    };
    // An absolute configuration folder wins even though a home is given. A relative one is passed
    // over for the home's .config, and with neither the file lies beside the executable. An empty
    // string in a row stands for an unset variable and is handed over as null.
    const row rows[] = {
        {"configuration folder", dir / "config", "/h", dir / "config/nestwick.ini"},
        {"relative value ignored", "rel/config", dir.path(), dir / ".config/nestwick.ini"},
        {"home's .config by default", "", dir.path(), dir / ".config/nestwick.ini"},
        {"beside the executable", "", "", "/opt/nestwick/bin/nestwick.ini"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(settings_file_path(r.xdg.empty() ? nullptr : r.xdg.c_str(),
                                     r.home.empty() ? nullptr : r.home.c_str(), "/opt/nestwick/bin/nestwick"),
                  r.expected)
            << r.what;
    }
    const std::string blocked = dir / "plain-file";
    // Caught by hand because both the code and the text of the error are checked, which
    // EXPECT_THROW alone does not allow.
    try {
        settings_file_path(blocked.c_str(), nullptr, "/x");
        ADD_FAILURE() << "a file where the folder should be";
    } catch (const posix_error& error) {
        EXPECT_EQ(error.code(), ENOTDIR);
        // Caught far from here, where only its text can say which folder it was.
        EXPECT_EQ(std::string(error.what()),
                  message_text_with_path(msg_settings_folder_unusable, blocked) + "\n" + error.text());
    }
    // The same must hold one level down, where a parent of the wanted folder is a plain file.
    EXPECT_THROW(settings_file_path((blocked + "/below").c_str(), nullptr, "/x"), posix_error);
}

TEST(IniFile, OneObjectPerRunTriedAgainAfterAFailure)
{
    temp_dir dir;
    write_file(dir / "plain-file", "");
    ::setenv("XDG_CONFIG_HOME", (dir / "plain-file").c_str(), 1);
    // Drops an object that an earlier test may have left, so that the next call has to work out
    // the path from the changed environment.
    ForgetIniFile();
    EXPECT_THROW(GetIniFile(), posix_error);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // Succeeds without another ForgetIniFile in between: the failed attempt left nothing behind
    // that would block a new one.
    profile_file& first = GetIniFile();
    EXPECT_EQ(first.path(), dir / "nestwick.ini");
    EXPECT_EQ(&GetIniFile(), &first);
    // The object points into the temporary folder, which goes at the end of this test, so it must
    // not be left for later tests.
    ForgetIniFile();
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace nestwick
