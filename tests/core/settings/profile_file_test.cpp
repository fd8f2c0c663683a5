#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "messages/message_catalogue.h"
#include "os/os.h"
#include "support/temp_dir.h"
#include "settings/profile_file.h"
#include "settings/profile_write_error.h"

namespace nestwick {
namespace {

using testing::read_file;
using testing::temp_dir;
using testing::write_file;

std::size_t entries_in(const std::string& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

TEST(ProfileFile, ReadsTolerantly)
{
    temp_dir dir;
    write_file(dir / "a.ini",
               "\xEF\xBB\xBF; comment\r\n"
               "orphan=before any section\r\n"
               "[General]\r\n"
               "  Width = 400 \r\n"
               "no equals sign\r\n"
               "Hex=0x1F\r\n"
               "Neg=-12\r\n"
               "Bad=12abc\r\n"
               "Huge=4294967296\r\n"
               "Empty=\r\n"
               "Quoted=\"  padded \"\r\n"
               "width=999\r\n"
               "[general]\r\n"
               "Height=1\r\n"
               "[ Spaced ]\r\n"
               "Key=v=w\r\n"
               "[a]b]\r\n"
               "K=in a]b\r\n"
               "[Mac]\rKey=ends at a lone CR\rnot the value\r\r\n");
    const profile_file file(dir / "a.ini");
    struct row {
        const char* section;
        const char* key;
        const char* text;   // read_string with default "-"
        std::int32_t number; // read_integer with default 7
    };
    const row rows[] = {
        {"GENERAL", "WIDTH", "400", 400},          // names match in any case, blanks trimmed
        {"General", "Hex", "0x1F", 31},
        {"General", "Neg", "-12", -12},
        {"General", "Bad", "12abc", 7},            // malformed gives the default
        {"General", "Huge", "4294967296", 7},      // beyond 32 bits too
        {"General", "Empty", "", 7},
        {"General", "Quoted", "  padded ", 7},     // enclosing quotes keep the blanks
        {"General", "Height", "-", 7},             // a repeated section does not count
        {"General", "no equals sign", "-", 7},
        {"", "orphan", "-", 7},                    // keys before any section are not read
        {" Spaced ", "Key", "v=w", 7},             // the value runs from the first '='
        {"a]b", "K", "in a]b", 7},
        {"Mac", "Key", "ends at a lone CR", 7},    // no value holds a line break
        {"Missing", "Width", "-", 7},
    };
    for (const row& r : rows) {
        EXPECT_EQ(file.read_string(r.section, r.key, "-"), r.text) << r.section << "/" << r.key;
        EXPECT_EQ(file.read_integer(r.section, r.key, 7), r.number) << r.section << "/" << r.key;
    }
    EXPECT_TRUE(file.read_bool("General", "Width", false));
    EXPECT_FALSE(file.read_bool("General", "Missing", false));
    EXPECT_TRUE(file.read_bool("General", "Missing", true));
    EXPECT_EQ(file.keys("general"),
              (std::vector<std::string>{"Width", "Hex", "Neg", "Bad", "Huge", "Empty", "Quoted"}));
}

TEST(ProfileFile, AbsentFileReadsAsDefaultsAndTheFirstWriteCreatesItAndItsFolder)
{
    temp_dir dir;
    profile_file file(dir / "config/nestwick/x.ini");
    EXPECT_EQ(file.read_string("S", "K", "default"), "default");
    EXPECT_EQ(file.read_error(), 0);
    file.write_string("S", "K", "v");
    EXPECT_EQ(read_file(dir / "config/nestwick/x.ini"), "[S]\nK=v\n");
}

TEST(ProfileFile, WritesInPlaceAndAppendsNewKeysAndSectionsKeepingEverythingElse)
{
    temp_dir dir;
    write_file(dir / "a.ini",
               "; kept\r\n"
               "[One]\r\n"
               "A=1\r\n"
               "; also kept\r\n"
               "B=2\r\n"
               "\r\n"
               "[Two]\r\n"
               "C=3\r\n");
    profile_file file(dir / "a.ini");
    file.write_string("one", "a", "10");     // replaced where it stands, name kept
    file.write_integer("ONE", "New", -5);    // after the last key, ahead of the blank line
    file.write_bool("Three", "Flag", true);  // a new section at the end
    file.write_string("Two", "Padded", " x "); // blanks that reading would drop get quotes
    EXPECT_EQ(read_file(dir / "a.ini"),
              "; kept\r\n"
              "[One]\r\n"
              "A=10\r\n"
              "; also kept\r\n"
              "B=2\r\n"
              "New=-5\r\n"
              "\r\n"
              "[Two]\r\n"
              "C=3\r\n"
              "Padded=\" x \"\r\n"
              "[Three]\r\n"
              "Flag=1\r\n");
    const profile_file again(dir / "a.ini");
    EXPECT_EQ(again.read_string("Two", "Padded", ""), " x ");
}

TEST(ProfileFile, ErasesSectionsAndChosenKeys)
{
    temp_dir dir;
    write_file(dir / "a.ini", "[A]\nx=1\n[B]\ny=2\nFile1=a\nFile2=b\n[a]\nz=3\n");
    profile_file file(dir / "a.ini");
    file.erase_keys("b", [](std::string_view key) { return key.starts_with("File"); });
    file.erase_section("a"); // every occurrence, so a stale repeat cannot come back
    EXPECT_FALSE(file.has_section("A"));
    EXPECT_EQ(read_file(dir / "a.ini"), "[B]\ny=2\n");
    file.write_string("A", "k", "v");
    EXPECT_EQ(read_file(dir / "a.ini"), "[B]\ny=2\n[A]\nk=v\n");
}

TEST(ProfileFile, RefusesNamesAndValuesItCannotHold)
{
    temp_dir dir;
    profile_file file(dir / "a.ini");
    EXPECT_THROW(file.write_string("S", "K", "a\nb"), std::invalid_argument);
    EXPECT_THROW(file.write_string("S\r", "K", "v"), std::invalid_argument);
    EXPECT_THROW(file.write_string("S", "K=", "v"), std::invalid_argument);
    EXPECT_THROW(file.write_string("S", " K", "v"), std::invalid_argument);
    EXPECT_THROW(file.write_string("S", ";K", "v"), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.ini"));
}

TEST(ProfileFile, ABatchIsOneWrite)
{
    temp_dir dir;
    profile_file file(dir / "a.ini");
    os::reset_call_counts();
    file.batch([&] {
        for (int i = 0; i < 100; ++i)
            file.write_integer("S", std::string("K").append(std::to_string(i)), i);
    });
    EXPECT_EQ(os::call_count(os::op::create_temp), 1u);
    EXPECT_EQ(os::call_count(os::op::rename_replace), 1u);
    file.write_integer("S", "K5", 5); // unchanged: nothing to write
    EXPECT_EQ(os::call_count(os::op::create_temp), 1u);
}

// A failure at any step leaves the old file whole and no temporary file behind; the report
// names the file, the step and the system's text.
TEST(ProfileFile, AFailedWriteLeavesTheOldFileAndIsReported)
{
    const struct {
        os::op which;
        int nth; // the file is read again before the write, and that read closes first
        const char* step;
    } steps[] = {
        {os::op::create_temp, 1, "一時ファイルの作成"},
        {os::op::fchmod, 1, "アクセス権の設定"},
        {os::op::write_all, 1, "書き込み"},
        {os::op::fsync, 1, "ディスクへの書き出し"},
        {os::op::close, 2, "書き込みの完了"},
        {os::op::rename_replace, 1, "名前の変更"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        temp_dir dir;
        write_file(dir / "a.ini", "[S]\nK=old\n");
        profile_file file(dir / "a.ini");
        ASSERT_EQ(file.read_string("S", "K", ""), "old"); // read before the fault is armed
        {
            os::scoped_fault fault(step.which, step.nth, ENOSPC);
            try {
                file.write_string("S", "K", "new");
                ADD_FAILURE() << "no error";
            } catch (const profile_write_error& error) {
                EXPECT_EQ(error.code(), ENOSPC);
                const std::string told = message_text_with_path(msg_settings_not_written, dir / "a.ini");
                EXPECT_EQ(std::string(error.what()), told);
                EXPECT_EQ(error.report(), told + "\n「" + (dir / "a.ini") +
                                              "」の" + step.step + "に失敗しました: " +
                                              posix_error(ENOSPC).text());
            }
        }
        EXPECT_EQ(read_file(dir / "a.ini"), "[S]\nK=old\n");
        EXPECT_EQ(entries_in(dir.path()), 1u);
        // The change was kept and goes out with the next write that succeeds.
        file.write_string("S", "Other", "x");
        EXPECT_EQ(read_file(dir / "a.ini"), "[S]\nK=new\nOther=x\n");
    }
}

// The file is read again before each write, to keep what was edited by hand meanwhile; when
// that read fails, nothing is written over the file, and the change waits for the next write.
TEST(ProfileFile, AFailedReadBeforeTheWriteLeavesTheFileAndIsReported)
{
    temp_dir dir;
    write_file(dir / "a.ini", "[S]\nK=old\n");
    profile_file file(dir / "a.ini");
    ASSERT_EQ(file.read_string("S", "K", ""), "old");
    {
        os::scoped_fault fault(os::op::read, 1, EIO);
        try {
            file.write_string("S", "K", "new");
            ADD_FAILURE() << "no error";
        } catch (const profile_write_error& error) {
            EXPECT_EQ(error.code(), EIO);
            EXPECT_EQ(error.path(), dir / "a.ini");
        }
    }
    EXPECT_EQ(read_file(dir / "a.ini"), "[S]\nK=old\n");
    file.write_string("S", "Other", "x");
    EXPECT_EQ(read_file(dir / "a.ini"), "[S]\nK=new\nOther=x\n");
}

// The folder is flushed after the new content took the name: the change is in the file and
// is not written again, but the doubt about it is reported.
TEST(ProfileFile, AFailedFolderFlushIsReportedButTheChangeIsWritten)
{
    temp_dir dir;
    write_file(dir / "a.ini", "[S]\nK=old\n");
    profile_file file(dir / "a.ini");
    {
        os::scoped_fault fault(os::op::fsync_folder, 1, EIO);
        try {
            file.write_string("S", "K", "new");
            ADD_FAILURE() << "no error";
        } catch (const profile_write_error& error) {
            EXPECT_EQ(error.failure().step, write_step::flush_folder);
            EXPECT_EQ(error.report(), message_text_with_path(msg_settings_not_written, dir / "a.ini") +
                                          "\n「" + dir.path() +
                                          "」のフォルダの書き出しに失敗しました: " +
                                          posix_error(EIO).text());
        }
    }
    EXPECT_EQ(read_file(dir / "a.ini"), "[S]\nK=new\n");
    os::reset_call_counts();
    file.batch([] {});
    EXPECT_EQ(os::call_count(os::op::create_temp), 0u);
}

TEST(ProfileFile, KeepsModeAndSymbolicLink)
{
    temp_dir dir;
    write_file(dir / "real.ini", "[S]\n");
    ASSERT_EQ(::chmod((dir / "real.ini").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.ini", (dir / "link.ini").c_str()), 0);
    profile_file file(dir / "link.ini");
    file.write_string("S", "K", "v");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(read_file(dir / "real.ini"), "[S]\nK=v\n");
    struct stat status {};
    ASSERT_EQ(::stat((dir / "real.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Rewriting a file that could not be read would replace its content with what little the
// program knows; the write is refused instead.
TEST(ProfileFile, AFileThatCannotBeReadIsNeverOverwritten)
{
    temp_dir dir;
    ASSERT_EQ(::mkdir((dir / "a.ini").c_str(), 0700), 0);
    profile_file file(dir / "a.ini");
    EXPECT_EQ(file.read_string("S", "K", "d"), "d");
    EXPECT_NE(file.read_error(), 0);
    EXPECT_THROW(file.write_string("S", "K", "v"), profile_write_error);

    write_file(dir / "b.ini", "[S]\nK=precious\n");
    profile_file faulty(dir / "b.ini");
    {
        os::scoped_fault fault(os::op::open_read, 1, EACCES);
        EXPECT_EQ(faulty.read_error(), EACCES);
    }
    EXPECT_THROW(faulty.write_string("S", "K2", "v"), profile_write_error);
    EXPECT_EQ(read_file(dir / "b.ini"), "[S]\nK=precious\n");
}

// ----- Edits made by hand while the program runs --------------------------------------------

// What the program was told of the places where its writes met hand edits, as "[S] K" for a
// value and "[S] N/F" for a list.
std::vector<std::string> kept_places(profile_file& file)
{
    std::vector<std::string> places;
    for (const kept_hand_edit& kept : file.take_kept_hand_edits()) {
        std::string place = "[" + kept.section + "] " + kept.key;
        if (kept.what == kept_hand_edit::kind::list)
            place += "/" + kept.prefix;
        places.push_back(place);
    }
    return places;
}

// The user saves the file in an editor after the program read it; then the program makes a
// change. The program's change is laid over the hand's file key by key (numbered lists as
// lists); where both changed one key or list, the hand's edit stands and the program is told.
TEST(ProfileFile, AWriteKeepsWhatWasEditedByHandMeanwhile)
{
    using change = std::function<void(profile_file&)>;
    const auto set = [](const char* section, const char* key, const char* value) -> change {
        return [=](profile_file& f) { f.write_string(section, key, value); };
    };
    const auto list = [](std::vector<std::string_view> values) -> change {
        return [values](profile_file& f) { f.write_list("L", "N", "F", values); };
    };
    const auto erase_a = [](profile_file& f) {
        f.erase_keys("S", [](std::string_view key) { return key == "A"; });
    };
    struct row {
        const char* what;
        std::string before;                  // the file when the program reads it
        std::optional<std::string> by_hand;  // the file as the hand left it; nothing: removed
        change program;
        std::string after;
        std::vector<std::string> told;
    };
    using namespace std::string_literals;
    const row rows[] = {
        {"a key added by hand stays beside the program's", "[S]\nA=1\n", "[S]\nA=1\nB=hand\n",
         set("S", "C", "p"), "[S]\nA=1\nB=hand\nC=p\n", {}},
        {"one key changed by both: the hand's value stays", "[S]\nA=1\nB=2\n", "[S]\nA=hand\nB=2\n",
         set("S", "A", "p"), "[S]\nA=hand\nB=2\n", {"[S] A"}},
        {"names match in any case", "[Update]\nBackupCount=1\n", "[update]\nbackupcount=5\n",
         set("Update", "BackupCount", "3"), "[update]\nbackupcount=5\n", {"[Update] BackupCount"}},
        {"both wrote the same value: nothing met", "[S]\nA=1\n", "[S]\nA=2\n", set("S", "A", "2"),
         "[S]\nA=2\n", {}},
        {"a key the program removes that the hand changed stays", "[S]\nA=1\nB=2\n",
         "[S]\nA=hand\nB=2\n", erase_a, "[S]\nA=hand\nB=2\n", {"[S] A"}},
        {"a key the program removes that the hand left alone goes", "[S]\nA=1\nB=2\n",
         "[S]\nA=1\nB=hand\n", erase_a, "[S]\nB=hand\n", {}},
        {"a section the program erases keeps what the hand added to it", "[S]\nA=1\n[T]\nx=1\n",
         "[S]\nA=1\nH=hand\n[T]\nx=1\n", [](profile_file& f) { f.erase_section("S"); },
         "[S]\nH=hand\n[T]\nx=1\n", {}},
        {"a section the program erases goes whole when the hand added nothing to it",
         "[S]\n; note\nA=1\n[T]\nx=1\n", "[S]\n; note\nA=1\n[T]\nx=hand\n",
         [](profile_file& f) { f.erase_section("S"); }, "[T]\nx=hand\n", {}},
        {"a section added by hand stays; the program's new one goes after it", "[S]\nA=1\n",
         "[S]\nA=1\n[Hand]\nk=v\n", set("New", "k", "p"), "[S]\nA=1\n[Hand]\nk=v\n[New]\nk=p\n", {}},
        {"a list the program left alone is the hand's", "[L]\nN=1\nF1=a\n",
         "[L]\nN=2\nF1=a\nF2=hand\n", set("S", "x", "1"), "[L]\nN=2\nF1=a\nF2=hand\n[S]\nx=1\n", {}},
        {"a list both added to holds both", "[L]\nN=1\nF1=a\n", "[L]\nN=2\nF1=a\nF2=hand\n",
         list({"a", "p"}), "[L]\nN=3\nF1=a\nF2=hand\nF3=p\n", {"[L] N/F"}},
        {"the program removed one, the hand added one", "[L]\nN=2\nF1=a\nF2=b\n",
         "[L]\nN=3\nF1=a\nF2=b\nF3=hand\n", list({"b"}), "[L]\nN=2\nF1=b\nF2=hand\n", {"[L] N/F"}},
        {"the hand removed one, the program added one", "[L]\nN=2\nF1=a\nF2=b\n", "[L]\nN=1\nF1=b\n",
         list({"a", "b", "p"}), "[L]\nN=2\nF1=b\nF2=p\n", {"[L] N/F"}},
        {"numbers given by hand do not matter, only the values", "[L]\nN=2\nF1=a\nF2=b\n",
         "[L]\nN=2\nF2=a\nF1=b\n", list({"a", "b", "p"}), "[L]\nN=3\nF1=b\nF2=a\nF3=p\n", {"[L] N/F"}},
        {"the file removed meanwhile: the program's whole text again", "[S]\nA=1\n", std::nullopt,
         set("S", "B", "2"), "[S]\nA=1\nB=2\n", {}},
        {"the file emptied meanwhile: the same", "[S]\nA=1\n", "", set("S", "B", "2"), "[S]\nA=1\nB=2\n", {}},
        {"line ends and byte-order mark are the hand's", "[S]\nA=1\n", "\xEF\xBB\xBF[S]\r\nA=1\r\nB=h\r\n",
         set("S", "C", "p"), "\xEF\xBB\xBF[S]\r\nA=1\r\nB=h\r\nC=p\r\n", {}},
        {"a damaged file: what is no entry stays as it stands", "[S]\nA=1\n",
         "[S]\nA=1\n\0\0\x01garbage\n[unclosed\nB=7\n"s, set("S", "C", "p"),
         "[S]\nA=1\nC=p\n\0\0\x01garbage\n[unclosed]\nB=7\n"s, {}},
    };
    const profile_list lists[] = {{"N", "F"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir dir;
        const std::string path = dir / "a.ini";
        write_file(path, r.before);
        profile_file file(path);
        file.set_lists({std::begin(lists), std::end(lists)});
        ASSERT_EQ(file.read_error(), 0); // read now, before the hand's edit
        if (r.by_hand)
            write_file(path, *r.by_hand);
        else
            ASSERT_EQ(::unlink(path.c_str()), 0);
        r.program(file);
        EXPECT_EQ(read_file(path), r.after);
        EXPECT_EQ(kept_places(file), r.told);
        // Where the hand's value was kept, the program goes on with it.
        if (std::ranges::find(r.told, "[S] A") != r.told.end()) {
            EXPECT_EQ(file.read_string("S", "A", "-"), "hand");
        }
    }
}

// Once kept, a hand edit stays through every later write and is told only once; the program's
// own later changes still go in.
TEST(ProfileFile, AKeptHandEditStaysThroughLaterWrites)
{
    temp_dir dir;
    const std::string path = dir / "a.ini";
    write_file(path, "[General]\nWidth=360\n[Folder]\nN=1\nF1=a\n");
    profile_file file(path);
    file.set_lists({{"N", "F"}});
    ASSERT_EQ(file.read_integer("General", "Width", 0), 360);
    write_file(path, "[General]\nWidth=500\nHand=1\n[Folder]\nN=2\nF1=a\nF2=hand\n");
    file.write_integer("General", "Width", 400);
    EXPECT_EQ(kept_places(file), std::vector<std::string>{"[General] Width"});
    EXPECT_EQ(file.read_integer("General", "Width", 0), 500);
    const std::vector<std::string_view> two = {"a", "b"};
    file.write_list("Folder", "N", "F", two);
    file.write_string("General", "Height", "280");
    EXPECT_EQ(read_file(path), "[General]\nWidth=500\nHand=1\nHeight=280\n[Folder]\nN=3\nF1=a\nF2=hand\nF3=b\n");
    EXPECT_EQ(kept_places(file), std::vector<std::string>{"[Folder] N/F"});
    file.write_string("General", "Height", "300");
    EXPECT_TRUE(kept_places(file).empty());
    EXPECT_EQ(read_file(path), "[General]\nWidth=500\nHand=1\nHeight=300\n[Folder]\nN=3\nF1=a\nF2=hand\nF3=b\n");
}

// The file read again before a write cannot be read: nothing is written over it, and the
// change goes out with the next write that can read it.
TEST(ProfileFile, AFileThatCannotBeReadAgainIsNotWrittenOver)
{
    temp_dir dir;
    const std::string path = dir / "a.ini";
    write_file(path, "[S]\nA=1\n");
    profile_file file(path);
    ASSERT_EQ(file.read_error(), 0);
    write_file(path, "[S]\nA=1\nHand=1\n");
    {
        os::scoped_fault fault(os::op::open_read, 1, EACCES);
        try {
            file.write_string("S", "B", "2");
            ADD_FAILURE() << "no error";
        } catch (const profile_write_error& error) {
            EXPECT_EQ(error.code(), EACCES);
            EXPECT_EQ(std::string(error.what()), message_text_with_path(msg_settings_not_written, path));
        }
    }
    EXPECT_EQ(read_file(path), "[S]\nA=1\nHand=1\n");
    file.write_string("S", "C", "3");
    EXPECT_EQ(read_file(path), "[S]\nA=1\nHand=1\nB=2\nC=3\n");
}

} // namespace
} // namespace nestwick

namespace nestwick {
namespace {

// "F<n>", built by appending (GCC 12 misreports "F" + std::to_string(n) at -O3).
std::string list_key(std::int32_t n)
{
    std::string key = "F";
    key += std::to_string(n);
    return key;
}

// A list written as one change gives the bytes that the key-by-key writes give, whatever the
// section already holds.
TEST(ProfileFile, AListWrittenAtOnceIsTheSameFileAsKeyByKey)
{
    struct row {
        const char* what;
        const char* content; // "" for no file
        const char* count_key;
        std::vector<std::string_view> values;
    };
    const row rows[] = {
        {"no file", "", "N", {"/a", "/b"}},
        {"no section", "[Other]\nx=1\n", "N", {"/a", "/b", "/c"}},
        {"empty list", "[Other]\nx=1\n", "N", {}},
        {"only comments and blank lines in it", "[S]\n; note\n\n[T]\n", "N", {"/a", "/b"}},
        {"keys to replace and keys to keep", "[S]\nkeep=1\nf2=old\nN=9\n; tail\n", "N", {"/a", "/b", "/c"}},
        {"a second occurrence is left alone", "[S]\n;c\n[s]\nF1=x\n", "N", {"/a"}},
        {"values with blanks and quotes", "", "N", {" lead", "trail ", "\"q\"", ""}},
        {"a count key of the list's own form", "", "F2", {"/a", "/b", "/c"}},
        {"a count key past the list", "", "F9", {"/a", "/b"}},
        {"CRLF and a byte-order mark kept", "\xEF\xBB\xBF[A]\r\nk=v\r\n", "N", {"/a"}},
    };
    for (const row& r : rows) {
        temp_dir dir;
        if (*r.content) {
            write_file(dir / "list.ini", r.content);
            write_file(dir / "keys.ini", r.content);
        }
        profile_file list(dir / "list.ini");
        list.write_list("S", r.count_key, "F", r.values);
        profile_file keys(dir / "keys.ini");
        keys.batch([&] {
            keys.write_integer("S", r.count_key, static_cast<std::int32_t>(r.values.size()));
            for (std::size_t i = 0; i < r.values.size(); ++i)
                keys.write_string("S", list_key(static_cast<std::int32_t>(i + 1)), r.values[i]);
        });
        EXPECT_EQ(read_file(dir / "list.ini"), read_file(dir / "keys.ini")) << r.what;
        // Later writes by key see the list's keys.
        list.write_string("S", "F1", "again");
        keys.write_string("S", "F1", "again");
        EXPECT_EQ(read_file(dir / "list.ini"), read_file(dir / "keys.ini")) << r.what;
        EXPECT_EQ(list.keys("S"), keys.keys("S")) << r.what;
    }
}

TEST(ProfileFile, AListWithAValueTheFileCannotHoldChangesNothing)
{
    temp_dir dir;
    write_file(dir / "a.ini", "[S]\nF1=x\n");
    profile_file file(dir / "a.ini");
    const std::vector<std::string_view> values = {"/a", "/b\n"};
    EXPECT_THROW(file.write_list("S", "N", "F", values), std::invalid_argument);
    EXPECT_THROW(file.write_list("S", "N", "F=", std::span<const std::string_view>()), std::invalid_argument);
    EXPECT_EQ(file.read_string("S", "F1", ""), "x");
    EXPECT_EQ(read_file(dir / "a.ini"), "[S]\nF1=x\n");
}

// A list read in one pass gives what the count and each key read alone give, on damaged files
// too: the keys present among 1 .. count, in number order, and for a list without gaps every
// one of them.
TEST(ProfileFile, AListReadAtOnceIsWhatKeyByKeyReadsGive)
{
    const char* const files[] = {
        "[S]\nN=3\nF1=a\nF2=b\nF3=c\n",
        "[S]\nN=3\nF3=c\nF1=a\nF2=b\n",                      // out of order
        "[S]\nN=3\nF1=a\nf1=shadowed\nF2=b\nF1=again\nF3=c\n", // repeats: the first counts
        "[S]\nN=4\nF01=zero\nF+2=plus\nF 3=blank\nF4 = d\n",  // names that are not F1 .. F3
        "[S]\nn=0x2\nN=5\nF2=b\n; F1=comment\nF1\n",         // hex count, comment, no '='
        "[S]\nN=-1\nF1=a\n",
        "[S]\nN=x\nF1=a\n",
        "[S]\nF1=a\n",                                        // no count
        "[S]\nN=2\n[T]\nF1=other section\n[s]\nF1=second occurrence\n",
        "[S]\nN=3\nF4294967299=wraps to 3\nF99999999999=too long\nF3=c\n",
        "[T]\nN=1\n",                                         // no section
        "[S]\nN=2\nF1=\"quoted\"\nF2=  blanks  \n",
        "[S]\nN=2147483647\nF3=c\nF1=a\nF2147483647=last\n", // a damaged count with gaps
        "[S]\nN=2\nF1=a\nF2=b\nF3=past the count\n",
    };
    // No value holds a line break, so it marks a key that is not there.
    const std::string absent = "\n";
    const char* const count_keys[] = {"N", "F2"};
    for (const char* content : files) {
        for (const char* count_key : count_keys) {
            SCOPED_TRACE(std::string(content) + " counted by " + count_key);
            temp_dir dir;
            write_file(dir / "a.ini", content);
            profile_file file(dir / "a.ini");
            std::vector<std::string> listed;
            const std::int32_t handed = file.read_list("S", count_key, "F", [&](std::string_view value) {
                if (listed.size() < 10)
                    listed.emplace_back(value);
            });
            const std::int32_t count = file.read_integer("S", count_key, 0);
            std::vector<std::string> by_key;
            bool gaps = false;
            for (std::int32_t i = 1; i <= std::min(count, 10); ++i) {
                const std::string value = file.read_string("S", list_key(i), absent);
                if (value == absent)
                    gaps = true;
                else
                    by_key.push_back(value);
            }
            if (count == 2147483647) // the damaged count's own key, far past the first ten
                by_key.push_back(file.read_string("S", list_key(count), absent));
            EXPECT_EQ(listed, by_key);
            EXPECT_EQ(handed, static_cast<std::int32_t>(listed.size()));
            if (!gaps) {
                EXPECT_EQ(handed, std::max(count, 0));
            }
        }
    }
}

} // namespace
} // namespace nestwick
