/*
 * Checks how profile_file reads and rewrites ini files in real folders on disk. The tests work in
 * temporary folders, drive a profile_file over a path there and mostly compare the whole text that
 * read_file returns, so line ends and untouched lines count as much as the values. The write path
 * is observed through call counts in os and made to fail step by step with scoped faults. Both
 * live outside the profile_file object, so counts are reset, and faults put in a block, right
 * around the calls under test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/os.h"
#include "support/temp_dir.h"
#include "tray/profile_file.h"
#include "tray/profile_write_error.h"

namespace nestwick {
namespace {

using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// Counts direct entries only, without descending; the iterator leaves out "." and "..", so a
// folder holding one file gives 1 and a leftover temporary file beside it would make that 2.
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
               "K=in a]b\r\n");
    // Width appears twice in [General] in different case, 400 and then 999; the rows below expect
    // 400, so the first of two equal keys wins.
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
        {"Missing", "Width", "-", 7},
    };
    for (const row& r : rows) {
        EXPECT_EQ(file.read_string(r.section, r.key, "-"), r.text) << r.section << "/" << r.key;
        EXPECT_EQ(file.read_integer(r.section, r.key, 7), r.number) << r.section << "/" << r.key;
    }
    // The stored text is 400, not 1, and still reads as true; the default false shows that the
    // result came from the file.
    EXPECT_TRUE(file.read_bool("General", "Width", false));
    EXPECT_FALSE(file.read_bool("General", "Missing", false));
    EXPECT_TRUE(file.read_bool("General", "Missing", true));
    // Keys come back in file order with the spelling of the file. The second width, the line
    // without '=' and Height from the repeated section are all absent.
    EXPECT_EQ(file.keys("general"),
              (std::vector<std::string>{"Width", "Hex", "Neg", "Bad", "Huge", "Empty", "Quoted"}));
}

TEST(ProfileFile, AbsentFileReadsAsDefaultsAndTheFirstWriteCreatesItAndItsFolder)
{
    temp_dir dir;
    profile_file file(dir / "config/nestwick/x.ini");
    EXPECT_EQ(file.read_string("S", "K", "default"), "default");
    // A file that does not exist is no read error, which is why the write below is allowed; a file
    // that exists but cannot be read refuses it.
    EXPECT_EQ(file.read_error(), 0);
    file.write_string("S", "K", "v");
    // A newly created file gets plain \n line ends, while a file that already uses \r\n keeps
    // them, new lines included.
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
    // A second object has to load the file from disk, so this proves that the quoted value
    // survives the round trip and not just that the first object remembers it.
    const profile_file again(dir / "a.ini");
    EXPECT_EQ(again.read_string("Two", "Padded", ""), " x ");
}

TEST(ProfileFile, ErasesSectionsAndChosenKeys)
{
    temp_dir dir;
    write_file(dir / "a.ini", "[A]\nx=1\n[B]\ny=2\nFile1=a\nFile2=b\n[a]\nz=3\n");
    profile_file file(dir / "a.ini");
    // The section is found in any case, and only keys the predicate accepts go: File1 and File2
    // are dropped, y stays.
    file.erase_keys("b", [](std::string_view key) { return key.starts_with("File"); });
    file.erase_section("a"); // every occurrence, so a stale repeat cannot come back
    EXPECT_FALSE(file.has_section("A"));
    EXPECT_EQ(read_file(dir / "a.ini"), "[B]\ny=2\n");
    // The erased section leaves no trace of its old place: written again, [A] lands after [B].
    file.write_string("A", "k", "v");
    EXPECT_EQ(read_file(dir / "a.ini"), "[B]\ny=2\n[A]\nk=v\n");
}

// Each refused text would break the line format when read back: a line break ends the line early,
// "K=" would split at its own '=', the blank before K would be trimmed, and a leading ';' looks
// like a comment.
TEST(ProfileFile, RefusesNamesAndValuesItCannotHold)
{
    temp_dir dir;
    profile_file file(dir / "a.ini");
    EXPECT_THROW(file.write_string("S", "K", "a\nb"), std::invalid_argument);
    EXPECT_THROW(file.write_string("S\r", "K", "v"), std::invalid_argument);
    EXPECT_THROW(file.write_string("S", "K=", "v"), std::invalid_argument);
    EXPECT_THROW(file.write_string("S", " K", "v"), std::invalid_argument);
    EXPECT_THROW(file.write_string("S", ";K", "v"), std::invalid_argument);
    // Refusal comes before anything touches the disk, so not even an empty file appears.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.ini"));
}

TEST(ProfileFile, ABatchIsOneWrite)
{
    temp_dir dir;
    profile_file file(dir / "a.ini");
    // The counters are shared by the whole process, so they start from zero here to leave out
    // calls made earlier.
    os::reset_call_counts();
    file.batch([&] {
        for (int i = 0; i < 100; ++i)
            file.write_integer("S", "K" + std::to_string(i), i);
    });
    EXPECT_EQ(os::call_count(os::op::create_temp), 1u);
    EXPECT_EQ(os::call_count(os::op::rename_replace), 1u);
    // K5 already holds 5 from the batch. The count runs on from the reset, so 1 still means the
    // batch's own write and no second one.
    file.write_integer("S", "K5", 5); // unchanged: nothing to write
    EXPECT_EQ(os::call_count(os::op::create_temp), 1u);
}

// A failure at any step leaves the old file whole and no temporary file behind.
TEST(ProfileFile, AFailedWriteLeavesTheOldFileAndIsReported)
{
    // The steps of replacing a file through a temporary one; each is made to fail in its own
    // round, with a fresh folder and file.
    const os::op steps[] = {os::op::create_temp, os::op::fchmod, os::op::write_all,
                            os::op::fsync, os::op::rename_replace};
    for (os::op step : steps) {
        temp_dir dir;
        write_file(dir / "a.ini", "[S]\nK=old\n");
        profile_file file(dir / "a.ini");
        {
            // The fault must end with this block, because the write further down has to succeed.
            os::scoped_fault fault(step, 1, ENOSPC);
            try {
                file.write_string("S", "K", "new");
                // Reached only if write_string returns normally, meaning the failure was
                // swallowed.
                ADD_FAILURE() << "no error for step " << static_cast<int>(step);
            } catch (const profile_write_error& error) {
                EXPECT_EQ(error.code(), ENOSPC);
                // The / binds before the +, so the message is the full path followed by the text.
                EXPECT_EQ(std::string(error.what()), dir / "a.ini" + " に書き込めません");
            }
        }
        EXPECT_EQ(read_file(dir / "a.ini"), "[S]\nK=old\n") << static_cast<int>(step);
        // Just a.ini may remain; a temporary file left by the failed step would give 2.
        EXPECT_EQ(entries_in(dir.path()), 1u) << static_cast<int>(step);
        // The change was kept and goes out with the next write that succeeds.
        file.write_string("S", "Other", "x");
        // Only Other was written after the failure, yet K=new arrives too, since the object still
        // held the earlier change.
        EXPECT_EQ(read_file(dir / "a.ini"), "[S]\nK=new\nOther=x\n");
    }
}

TEST(ProfileFile, KeepsModeAndSymbolicLink)
{
    temp_dir dir;
    write_file(dir / "real.ini", "[S]\n");
    ASSERT_EQ(::chmod((dir / "real.ini").c_str(), 0640), 0);
    // The target is relative, so it resolves from the link's own folder.
    ASSERT_EQ(::symlink("real.ini", (dir / "link.ini").c_str()), 0);
    profile_file file(dir / "link.ini");
    file.write_string("S", "K", "v");
    // A rename onto the link's path would put a regular file in its place and leave real.ini
    // stale, so the write has to go to the target.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(read_file(dir / "real.ini"), "[S]\nK=v\n");
    struct stat status {};
    ASSERT_EQ(::stat((dir / "real.ini").c_str(), &status), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions to compare with 0640.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Rewriting a file that could not be read would replace its content with what little the
// program knows; the write is refused instead.
TEST(ProfileFile, AFileThatCannotBeReadIsNeverOverwritten)
{
    temp_dir dir;
    // A folder under the file's name exists but cannot be read as a file, even when the tests run
    // as root, where permission bits would not stop the read.
    ASSERT_EQ(::mkdir((dir / "a.ini").c_str(), 0700), 0);
    profile_file file(dir / "a.ini");
    EXPECT_EQ(file.read_string("S", "K", "d"), "d");
    EXPECT_NE(file.read_error(), 0);
    EXPECT_THROW(file.write_string("S", "K", "v"), profile_write_error);

    write_file(dir / "b.ini", "[S]\nK=precious\n");
    profile_file faulty(dir / "b.ini");
    {
        os::scoped_fault fault(os::op::open_read, 1, EACCES);
        // The fault is armed after construction and still shows up, so the file is not read until
        // it is first needed.
        EXPECT_EQ(faulty.read_error(), EACCES);
    }
    // The fault is gone and the file could be read by now, but the earlier failure sticks to the
    // object and the write is still refused.
    EXPECT_THROW(faulty.write_string("S", "K2", "v"), profile_write_error);
    EXPECT_EQ(read_file(dir / "b.ini"), "[S]\nK=precious\n");
}

} // namespace
} // namespace nestwick
