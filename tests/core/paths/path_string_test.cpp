/*
 * Checks how paths are joined, split, searched and edited as strings, once by Windows rules and
 * once by native ones, without touching the disk. Tables of rows, each with the reason it exists,
 * go through a check helper that calls the functions with the given syntax. Under Windows rules
 * text is read as code page 932, where a backslash byte can be the second half of a character and
 * is then no separator. Under native rules each byte stands alone and '/' is the only separator.
 * Offsets and sizes are in bytes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "paths/path_string.h"

namespace nestwick {
namespace {

constexpr auto npos = std::string::npos;
constexpr auto windows = path_syntax::windows;
constexpr auto native = path_syntax::native;

// Raw bytes, so that code page 932 pairs and broken UTF-8 read as what they are.
std::string bytes(std::initializer_list<unsigned char> list)
{
    // Built from a range, so a zero byte in the list becomes part of the string instead of ending
    // it.
    return std::string(list.begin(), list.end());
}

// Code page 932 texts used below.
const std::string hyo = bytes({0x95, 0x5C});          // 表: its second byte is a backslash
// Five bytes with 0x5C at offsets 2 and 4. The one at 2 is a separator, the one at 4 belongs to
// the kanji.
const std::string drive_hyo = bytes({0x44, 0x3A, 0x5C, 0x95, 0x5C}); // D:\表
const std::string lone_lead = bytes({0x95});          // a lead byte with nothing after it
const std::string so = bytes({0x83, 0x5C});           // ソ: the other classic 0x5C trail byte

// UTF-8 texts used below.
const std::string utf8_hyo = "\u8868";                // 表 as E8 A1 A8
// FF never occurs in UTF-8, C3 needs a continuation byte but is followed by 28, and E8 A1 stops
// one byte short of a character.
const std::string broken_utf8 = bytes({0xFF, 0xC3, 0x28, 0xE8, 0xA1}); // invalid, truncated

// One expected text serves both ways of passing the arguments, as strings and as C strings.
struct join_row {
    const char* why;
    std::string directory;
    std::string name;
    std::string expected;
};

// The file name runs from start to the end of the path. The directory leaves out the separator
// before it, except that a root keeps its own.
struct split_row {
    const char* why;
    std::string path;
    // Byte offset of the name, one past the last separator; 0 means that the path has no
    // directory.
    std::size_t start;
    std::string file_name;
    std::string directory;
};

struct find_row {
    const char* why;
    std::string path;
    char c;
    // Byte offset of the last match, or npos if there is none.
    std::size_t expected;
};

struct extension_row {
    const char* why;
    std::string path;
    bool has;
};

struct edit_row {
    const char* why;
    std::string path;
    // The new extension without its dot, or the new directory, depending on the helper that reads
    // the row.
    std::string argument;
    std::string expected;
};

// Runs each row through both constructors. The C string form would stop at a zero byte, so rows
// here must not contain one.
void check_joining(const std::vector<join_row>& rows, path_syntax syntax)
{
    for (const join_row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(path_string(row.directory, row.name, syntax), row.expected);
        EXPECT_EQ(path_string(row.directory.c_str(), row.name.c_str(), syntax), row.expected);
    }
}

// Ties the splitting functions together: each must agree with the same start offset, or a caller
// that mixes them would cut a path in two places.
void check_splitting(const std::vector<split_row>& rows, path_syntax syntax)
{
    for (const split_row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(file_name_start(row.path, syntax), row.start);
        // Follows from the offset, not from the directory text: a lone backslash has start 1 and
        // so has a directory, although directory_part gives an empty string for it.
        EXPECT_EQ(has_directory(row.path, syntax), row.start > 0);
        EXPECT_EQ(file_name_part(row.path, syntax), row.file_name);
        // file_name_view takes no syntax argument and follows native rules, so Windows rows cannot
        // be used with it.
        if (syntax == native) {
            EXPECT_EQ(file_name_view(row.path), row.file_name);
        }
        EXPECT_EQ(directory_part(row.path, syntax), row.directory);
    }
}

// Passes the path as a std::string, so bytes after a zero byte are still part of the input.
void check_find(const std::vector<find_row>& rows, path_syntax syntax)
{
    for (const find_row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(find_last_char(row.path, row.c, syntax), row.expected);
    }
}

void check_has_extension(const std::vector<extension_row>& rows, path_syntax syntax)
{
    for (const extension_row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(has_extension(row.path, syntax), row.has);
    }
}

// The edit happens in place, so each row works on a copy and the table stays constant.
void check_set_extension(const std::vector<edit_row>& rows, path_syntax syntax)
{
    for (const edit_row& row : rows) {
        SCOPED_TRACE(row.why);
        std::string path = row.path;
        set_extension(path, row.argument, syntax);
        EXPECT_EQ(path, row.expected);
    }
}

// Edits a copy in place as well; the argument replaces the directory and the separator is not part
// of it.
void check_set_directory_part(const std::vector<edit_row>& rows, path_syntax syntax)
{
    for (const edit_row& row : rows) {
        SCOPED_TRACE(row.why);
        std::string path = row.path;
        set_directory_part(path, row.argument, syntax);
        EXPECT_EQ(path, row.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// The type itself

TEST(PathString, IsAStringWithNothingAdded)
{
    // Public inheritance with no added members and no virtual functions: a path_string can go
    // wherever a std::string is expected, and copying it into one loses nothing. Adding a field or
    // a virtual function would break this at compile time.
    static_assert(std::is_base_of_v<std::string, path_string>);
    static_assert(std::is_convertible_v<path_string*, std::string*>);
    static_assert(!std::is_polymorphic_v<path_string>);
    static_assert(sizeof(path_string) == sizeof(std::string));

    path_string path = std::string("D:\\Tray");
    path += "\\Work";
    EXPECT_EQ(path, "D:\\Tray\\Work");
    // Seven bytes of "D:\Tray" plus five of "\Work".
    EXPECT_EQ(path.size(), 12u);
    EXPECT_EQ(path[2], '\\');
    const path_string copy = path;
    EXPECT_TRUE(copy == path);
    const path_string from_c_string("C:\\x");
    EXPECT_EQ(from_c_string, "C:\\x");
}

// Null is taken as an empty string in each position. A null name leaves the directory as it is,
// while a null directory still puts a separator in front of the name, just as an empty one does.
TEST(PathString, ANullCStringIsEmpty)
{
    EXPECT_EQ(path_string(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(path_string("D:\\Tray", nullptr, windows), "D:\\Tray");
    EXPECT_EQ(path_string("/tray", nullptr, native), "/tray");
    EXPECT_EQ(path_string(nullptr, "Work", windows), "\\Work");
    EXPECT_EQ(path_string(nullptr, "Work", native), "/Work");
    EXPECT_EQ(path_string(nullptr, nullptr, windows), "");
    EXPECT_EQ(path_string(nullptr, nullptr, native), "");
}

// Calls without a syntax argument must follow native rules. So "C:\dir\file" is one name starting
// at 0, while in "/dir/file" the last slash is at 4 and the name starts at 5.
TEST(PathString, TheDefaultSyntaxIsNative)
{
    EXPECT_EQ(path_string("dir", "file"), "dir/file");
    EXPECT_EQ(path_string(std::string("dir"), std::string("file")), "dir/file");
    EXPECT_EQ(file_name_start("C:\\dir\\file"), 0u);
    EXPECT_EQ(file_name_start("/dir/file"), 5u);
    EXPECT_EQ(directory_part("/file"), "/");
    EXPECT_FALSE(has_directory("C:\\file"));
    EXPECT_TRUE(has_extension("/dir/file.txt"));
    EXPECT_EQ(file_name_part("/dir/file.txt"), "file.txt");
    EXPECT_EQ(find_last_char("a/b/c", '/'), 3u);
    // Two edits in a row: the bare name first gains a directory, then its extension is replaced
    // and the directory stays.
    std::string path = "app.exe";
    set_directory_part(path, "/docs");
    EXPECT_EQ(path, "/docs/app.exe");
    set_extension(path, "ini");
    EXPECT_EQ(path, "/docs/app.ini");
}

// ---------------------------------------------------------------------------------------------
// Windows syntax: the documented tables, then bad input

TEST(WindowsPathString, Joining)
{
    // An empty name adds nothing. Otherwise a backslash goes in unless the directory already ends
    // with its last separator, which is the last real backslash or, if there is none, the last
    // colon. So "D:" gives "D:Work", but in "D:\Tray:" the backslash at 2 counts, the colon does
    // not, and a backslash is added. A final 0x5C that belongs to a kanji does not count either.
    check_joining({
        {"a directory without a trailing backslash gets one", "D:\\Tray", "Work", "D:\\Tray\\Work"},
        {"a directory with a trailing backslash gets none", "D:\\Tray\\", "Work", "D:\\Tray\\Work"},
        {"a drive root gets none", "D:\\", "Work", "D:\\Work"},
        {"a bare drive ends with its colon and gets none", "D:", "Work", "D:Work"},
        {"an empty directory gets the backslash", "", "Work", "\\Work"},
        {"a directory ending in a digit", "D:\\Tray\\1", "plan.txt", "D:\\Tray\\1\\plan.txt"},
        {"two bare names", "a", "b", "a\\b"},
        {"an empty name leaves the directory unchanged", "D:\\Tray", "", "D:\\Tray"},
        {"an empty name adds no separator to a bare name", "a", "", "a"},
        {"both empty", "", "", ""},
        {"the kanji's 0x5C is not the last separator", drive_hyo, "x",
         bytes({0x44, 0x3A, 0x5C, 0x95, 0x5C, 0x5C, 0x78})},
        {"a directory that is only a kanji ending in 0x5C", hyo, "x", hyo + "\\x"},
        {"ソ ends in 0x5C as well", "D:\\" + so, "x", "D:\\" + so + "\\x"},
        {"a kanji name is appended unchanged", "D:\\Tray", hyo, "D:\\Tray\\" + hyo},
        {"a colon after the last backslash does not count", "D:\\Tray:", "x", "D:\\Tray:\\x"},
        {"a directory holding only a colon", ":", "x", ":x"},
        {"a directory with two trailing backslashes gets none", "D:\\Tray\\\\", "x", "D:\\Tray\\\\x"},
        {"a slash is no separator", "D:/Tray/", "x", "D:/Tray/\\x"},
    }, windows);
}

TEST(WindowsPathString, Splitting)
{
    // The name starts after the last real backslash, or after the last colon if there is no
    // backslash. The directory is what stands before that separator, and a bare drive letter with
    // its colon gets its backslash back: "C:\file.txt" gives "C:\", not "C:", which would mean
    // another place. In the UNC row the last backslash is at 14, so the name starts at 15.
    check_splitting({
        {"a file in a folder", "C:\\dir\\file.txt", 7, "file.txt", "C:\\dir"},
        {"a file in a drive root: the drive gets its backslash", "C:\\file.txt", 3, "file.txt", "C:\\"},
        {"a file in the root of no drive", "\\file.txt", 1, "file.txt", ""},
        {"a bare file name", "file.txt", 0, "file.txt", ""},
        {"a path ending in a backslash", "C:\\dir\\", 7, "", "C:\\dir"},
        {"an empty path", "", 0, "", ""},
        {"the kanji's 0x5C is no separator", drive_hyo, 3, hyo, "D:\\"},
        {"a kanji folder", "D:\\" + hyo + "\\x", 6, "x", "D:\\" + hyo},
        {"a kanji folder without a drive", hyo + "\\x", 3, "x", hyo},
        {"a name ending in a kanji with no separator", "ab" + hyo, 0, "ab" + hyo, ""},
        {"ソ's 0x5C is no separator either", "C:\\" + so + "\\" + so, 6, so, "C:\\" + so},
        {"the colon counts only without a backslash", "C:file.txt", 2, "file.txt", "C"},
        {"a colon after the last backslash is part of the name", "C:\\dir:x", 3, "dir:x", "C:\\"},
        {"a bare drive", "C:", 2, "", "C"},
        {"a drive root", "C:\\", 3, "", "C:\\"},
        {"a lone backslash", "\\", 1, "", ""},
        {"a lone colon", ":", 1, "", ""},
        {"two trailing backslashes", "C:\\dir\\\\", 8, "", "C:\\dir\\"},
        {"a UNC path", "\\\\server\\share\\f", 15, "f", "\\\\server\\share"},
        {"a slash is no separator", "C:/dir/file", 2, "/dir/file", "C"},
    }, windows);
}

TEST(WindowsPathString, BadBytes)
{
    // Pairing goes from left to right: lead bytes, 0x81 to 0x9F and 0xE0 to 0xFC, take the next
    // byte with them whatever it is. Three 0x95 bytes are thus a pair and a single, and a lead
    // byte before a backslash hides it. The five bytes 80, A0, FD, FE and FF lie outside those
    // ranges, so the backslash at offset 8 is real and the name starts at 9. A drive needs a
    // letter before the colon to get its backslash back.
    check_splitting({
        {"a lead byte as the last byte ends the scan", "C:\\dir\\" + lone_lead, 7, lone_lead,
         "C:\\dir"},
        {"a lead byte as the only byte", lone_lead, 0, lone_lead, ""},
        {"a lead byte at the end of a drive root", "C:\\" + lone_lead, 3, lone_lead, "C:\\"},
        {"a lead byte pairs with a lead byte, the third lead byte stands alone",
         "C:\\" + bytes({0x95, 0x95, 0x95}), 3, bytes({0x95, 0x95, 0x95}), "C:\\"},
        {"a lead byte swallows a backslash that looks like a separator",
         "C:\\a" + lone_lead + "\\b", 3, "a" + hyo + "b", "C:\\"},
        {"half-width katakana are single bytes, so their backslash is real",
         "C:\\" + bytes({0xB1}) + "\\x", 5, "x", "C:\\" + bytes({0xB1})},
        {"bytes that are no lead bytes stand alone",
         "C:\\" + bytes({0x80, 0xA0, 0xFD, 0xFE, 0xFF}) + "\\x", 9, "x",
         "C:\\" + bytes({0x80, 0xA0, 0xFD, 0xFE, 0xFF})},
        {"broken UTF-8 read as code page 932", "C:\\" + broken_utf8, 3, broken_utf8, "C:\\"},
        {"a colon that a lead byte holds makes no bare drive", lone_lead + ":\\x", 3, "x",
         lone_lead + ":"},
        {"a colon after a byte that is no letter makes no bare drive", "\\:\\x", 3, "x", "\\:"},
    }, windows);

    // The choice looks at the directory alone. Its final lead byte has no partner there and is no
    // separator, so a backslash is added.
    check_joining({
        {"a directory ending in a lead byte still gets its backslash", "D:\\dir" + lone_lead, "x",
         "D:\\dir" + lone_lead + "\\x"},
        {"a lone lead byte as the directory", lone_lead, "x", lone_lead + "\\x"},
    }, windows);
}

TEST(WindowsPathString, FindLastChar)
{
    // The scan has to start at the front, since a byte's role depends on the one before it. In 41
    // 95 41 the second 'A' is half of a pair, so the match is at 0. A lead byte followed by a zero
    // byte ends the scan, which hides the backslash at offset 2, while in 61 00 5C the zero byte
    // is ordinary and that backslash is found.
    check_find({
        {"the last of several", "a\\b\\c", '\\', 3},
        {"no match", "abc", '\\', npos},
        {"an empty path", "", '\\', npos},
        {"the match is the last byte", "a\\b\\", '\\', 3},
        {"the kanji's 0x5C is stepped over", drive_hyo, '\\', 2},
        {"only a kanji", hyo, '\\', npos},
        {"a lead byte never equals a single byte", hyo, '\x95', npos},
        {"a second byte that is a letter is stepped over", bytes({0x41, 0x95, 0x41}), 'A', 0},
        {"a lone trailing lead byte never matches", "a" + lone_lead, '\x95', npos},
        {"a match before a lone trailing lead byte", "a\\" + lone_lead, '\\', 1},
        {"a lead byte directly followed by a zero byte ends the scan",
         bytes({0x95, 0x00, 0x5C}), '\\', npos},
        {"a zero byte that is not after a lead byte is just a byte",
         bytes({0x61, 0x00, 0x5C}), '\\', 2},
        {"the colon", "C:\\dir:x", ':', 6},
    }, windows);
}

TEST(WindowsPathString, HasExtension)
{
    // Looks for the last dot within the file name and ignores one at its very start. The name is
    // found by the splitting rules, so "C:.txt" has the name ".txt", which begins with its only
    // dot and has no extension. A final dot does count, as an empty extension.
    check_has_extension({
        {"a file with an extension", "C:\\dir\\file.txt", true},
        {"the dot is in the folder's name", "C:\\dir.d\\file", false},
        {"a name whose only dot is its first byte", "C:\\dir\\.profile", false},
        {"a name ending in a dot has an empty extension", "C:\\dir\\file.", true},
        {"a bare name with an extension", "file.txt", true},
        {"a bare dot file", ".profile", false},
        {"two extensions", "a.tar.gz", true},
        {"an empty path", "", false},
        {"a path ending in a backslash", "C:\\dir.d\\", false},
        {"a kanji name with an extension", hyo + ".txt", true},
        {"a kanji name without one", drive_hyo, false},
        {"a name after a bare drive", "C:.txt", false},
    }, windows);
}

TEST(WindowsPathString, SetExtension)
{
    // Uses the same idea of an extension as has_extension: if there is one, the text after the
    // last dot is replaced, otherwise a dot and the argument are appended. An empty argument
    // therefore turns "app.exe" into "app.", not "app". On an empty path the result ".ini" is
    // itself a dot name without an extension.
    check_set_extension({
        {"an extension is replaced", "C:\\prog\\app.exe", "ini", "C:\\prog\\app.ini"},
        {"a missing extension is added", "C:\\prog\\app", "ini", "C:\\prog\\app.ini"},
        {"a dot in the folder does not count", "C:\\prog.d\\app", "ini", "C:\\prog.d\\app.ini"},
        {"an empty extension is filled", "C:\\dir\\file.", "ini", "C:\\dir\\file.ini"},
        {"a dot file gets an extension", "C:\\dir\\.profile", "ini", "C:\\dir\\.profile.ini"},
        {"only the last extension is replaced", "a.tar.gz", "zip", "a.tar.zip"},
        {"an empty argument leaves the dot", "app.exe", "", "app."},
        {"an empty path", "", "ini", ".ini"},
        {"a path ending in a backslash", "C:\\dir\\", "ini", "C:\\dir\\.ini"},
        {"a kanji name", drive_hyo, "txt", drive_hyo + ".txt"},
    }, windows);
}

TEST(WindowsPathString, SetDirectoryPart)
{
    // Replaces just the text before the last separator and keeps that separator; a bare name gets
    // a new one. For "C:\app.exe" the part replaced is "C:", and the backslash at 2 remains.
    // Unlike joining, nothing is merged, so a directory passed with a trailing backslash ends up
    // with two, and an empty directory leaves the name with a leading backslash.
    check_set_directory_part({
        {"the directory is replaced", "C:\\prog\\app.exe", "D:\\docs", "D:\\docs\\app.exe"},
        {"a bare name gets the directory", "app.exe", "D:\\docs", "D:\\docs\\app.exe"},
        {"a drive's colon is replaced, its backslash stays", "C:\\app.exe", "D:\\docs",
         "D:\\docs\\app.exe"},
        {"no separator is merged after a directory", "C:\\prog\\app.exe", "D:\\docs\\",
         "D:\\docs\\\\app.exe"},
        {"no separator is merged before a bare name", "app.exe", "D:\\docs\\",
         "D:\\docs\\\\app.exe"},
        {"a kanji directory is replaced whole", drive_hyo + "\\x", "C:\\dir", "C:\\dir\\x"},
        {"a kanji directory without a drive", hyo + "\\x", "C:\\dir", "C:\\dir\\x"},
        {"a kanji name keeps its 0x5C", drive_hyo, "C:\\dir", "C:\\dir\\" + hyo},
        {"a path ending in a backslash keeps it", "C:\\old\\", "D:\\new", "D:\\new\\"},
        {"an empty path", "", "C:\\dir", "C:\\dir\\"},
        {"an empty directory", "C:\\prog\\app.exe", "", "\\app.exe"},
    }, windows);
}

// ---------------------------------------------------------------------------------------------
// Native syntax: the same tables with '/' as the only separator, "/" standing for a drive root

TEST(NativePathString, Joining)
{
    // The joining rule is the Windows one with '/' alone as separator. A colon or backslash at the
    // end of the directory is ordinary text, so "D:" gives "D:/Work" here but "D:Work" under
    // Windows syntax. Bytes are neither checked nor paired.
    check_joining({
        {"a directory without a trailing slash gets one", "/tray", "Work", "/tray/Work"},
        {"a directory with a trailing slash gets none", "/tray/", "Work", "/tray/Work"},
        {"the root gets none", "/", "Work", "/Work"},
        {"an empty directory gets the slash", "", "Work", "/Work"},
        {"a directory ending in a digit", "/tray/1", "plan.txt", "/tray/1/plan.txt"},
        {"two bare names", "a", "b", "a/b"},
        {"an empty name leaves the directory unchanged", "/tray", "", "/tray"},
        {"both empty", "", "", ""},
        {"a backslash is no separator", "/tray\\", "Work", "/tray\\/Work"},
        {"a colon is no separator", "D:", "Work", "D:/Work"},
        {"UTF-8 names", "/" + utf8_hyo, utf8_hyo, "/" + utf8_hyo + "/" + utf8_hyo},
        {"bytes that are not UTF-8 pass through", "/tr" + broken_utf8, broken_utf8,
         "/tr" + broken_utf8 + "/" + broken_utf8},
        {"code page 932 bytes are no pairs here", "/" + hyo, "x", "/" + hyo + "/x"},
        {"two trailing slashes", "/tray//", "x", "/tray//x"},
    }, native);
}

TEST(NativePathString, Splitting)
{
    // The root keeps its slash, so "/file.txt" has the directory "/", where the Windows form
    // without a drive gives an empty string. Repeated slashes are not folded: "/dir//" splits at
    // the last one, offset 5, and leaves "/dir/". UTF-8 needs no special scan, because bytes of
    // its multi-byte characters are all above 0x7F and cannot look like a slash; with three bytes
    // of kanji after the root, the name starts at 5.
    check_splitting({
        {"a file in a folder", "/dir/file.txt", 5, "file.txt", "/dir"},
        {"a file in the root: the root stands for itself", "/file.txt", 1, "file.txt", "/"},
        {"a bare file name", "file.txt", 0, "file.txt", ""},
        {"a relative path", "dir/file", 4, "file", "dir"},
        {"a path ending in a slash", "/dir/", 5, "", "/dir"},
        {"the root alone", "/", 1, "", "/"},
        {"an empty path", "", 0, "", ""},
        {"two leading slashes", "//file", 2, "file", "/"},
        {"two trailing slashes", "/dir//", 6, "", "/dir/"},
        {"a Windows path is one name", "C:\\dir\\file.txt", 0, "C:\\dir\\file.txt", ""},
        {"UTF-8 names", "/" + utf8_hyo + "/a.txt", 5, "a.txt", "/" + utf8_hyo},
        {"bytes that are not UTF-8 pass through", "/d" + broken_utf8 + "/" + broken_utf8,
         8, broken_utf8, "/d" + broken_utf8},
        {"a code page 932 lead byte does not swallow the slash", "/" + lone_lead + "/x", 3, "x",
         "/" + lone_lead},
    }, native);
}

TEST(NativePathString, FindLastChar)
{
    // The kanji's second byte is found at offset 1 here, while Windows syntax steps over it. The
    // last row looks for a byte above 0x7F, which would be missed if the path and the character
    // were compared with different signedness.
    check_find({
        {"the last of several", "a/b/c", '/', 3},
        {"no match", "abc", '/', npos},
        {"an empty path", "", '/', npos},
        {"lead bytes are plain bytes", hyo, '\\', 1},
        {"bytes above 0x7F are found", "a" + broken_utf8, '\xFF', 1},
    }, native);
}

TEST(NativePathString, HasExtension)
{
    // Same rule as for Windows: the last dot of the file name, unless it is the first byte. The
    // root and paths that end in a slash have an empty name and so no extension.
    check_has_extension({
        {"a file with an extension", "/dir/file.txt", true},
        {"the dot is in the folder's name", "/dir.d/file", false},
        {"a dot file", "/dir/.profile", false},
        {"a name ending in a dot has an empty extension", "/dir/file.", true},
        {"a path ending in a slash", "/dir.d/", false},
        {"the root", "/", false},
        {"an empty path", "", false},
        {"a UTF-8 name with an extension", "/" + utf8_hyo + ".txt", true},
    }, native);
}

TEST(NativePathString, SetExtension)
{
    // The argument is inserted byte for byte, so an extension that is not valid UTF-8 arrives
    // unchanged.
    check_set_extension({
        {"an extension is replaced", "/prog/app.exe", "ini", "/prog/app.ini"},
        {"a missing extension is added", "/prog/app", "ini", "/prog/app.ini"},
        {"a dot in the folder does not count", "/prog.d/app", "ini", "/prog.d/app.ini"},
        {"a dot file gets an extension", "/home/.profile", "ini", "/home/.profile.ini"},
        {"an empty path", "", "ini", ".ini"},
        {"bytes that are not UTF-8 pass through", "/" + broken_utf8 + ".a", broken_utf8,
         "/" + broken_utf8 + "." + broken_utf8},
    }, native);
}

TEST(NativePathString, SetDirectoryPart)
{
    // In "/app.exe" the text before the last slash is empty, so "/docs" goes in front of it and
    // gives "/docs/app.exe". Passing "/" gives "//app.exe", because the path's own slash is kept
    // and not merged; path_string is the one that avoids a double separator.
    check_set_directory_part({
        {"the directory is replaced", "/prog/app.exe", "/docs", "/docs/app.exe"},
        {"a bare name gets the directory", "app.exe", "/docs", "/docs/app.exe"},
        {"a file in the root", "/app.exe", "/docs", "/docs/app.exe"},
        {"the root as the directory is not merged", "/prog/app.exe", "/", "//app.exe"},
        {"no separator is merged after a directory", "/prog/app.exe", "/docs/", "/docs//app.exe"},
        {"a path ending in a slash keeps it", "/old/", "/new", "/new/"},
        {"an empty path", "", "/docs", "/docs/"},
        {"bytes that are not UTF-8 pass through", "/a/" + broken_utf8, "/" + broken_utf8,
         "/" + broken_utf8 + "/" + broken_utf8},
    }, native);
}

// ---------------------------------------------------------------------------------------------
// Paths longer than PATH_MAX are plain strings: nothing is cut or refused

TEST(PathString, PathsLongerThanPathMaxSplitAndJoin)
{
    // One name is already twice PATH_MAX, so a fixed buffer of that size anywhere in the functions
    // would cut it and fail the size checks below.
    const std::string long_name(2 * PATH_MAX, 'n');

    {
        const std::string directory = "/" + std::string(2 * PATH_MAX, 'd');
        const path_string joined(directory, long_name, native);
        // The exact sum shows that one separator was added and nothing was lost; the splits that
        // follow must give both parts back.
        ASSERT_EQ(joined.size(), directory.size() + 1 + long_name.size());
        EXPECT_EQ(file_name_start(joined, native), directory.size() + 1);
        EXPECT_EQ(file_name_part(joined, native), long_name);
        EXPECT_EQ(directory_part(joined, native), directory);
        // The name is made of 'n' alone, so a scan over its full length must end without finding a
        // dot.
        EXPECT_FALSE(has_extension(joined, native));
    }
    {
        // Kanji all the way, every second byte 0x5C: none of them is a separator.
        std::string directory = "D:\\";
        // Adds two bytes per round, which makes the directory 3 + 2 * PATH_MAX bytes long, 8195
        // where PATH_MAX is 4096.
        for (int i = 0; i < PATH_MAX; ++i)
            directory += hyo;
        const path_string joined(directory, long_name, windows);
        // The directory's last byte is 0x5C, yet a separator must be added, because that byte
        // belongs to the final kanji.
        ASSERT_EQ(joined.size(), directory.size() + 1 + long_name.size());
        EXPECT_EQ(file_name_start(joined, windows), directory.size() + 1);
        EXPECT_EQ(file_name_part(joined, windows), long_name);
        EXPECT_EQ(directory_part(joined, windows), directory);
        // Without the added separator the last real backslash is the one at offset 2, so the whole
        // run of kanji is the file name.
        EXPECT_EQ(file_name_start(directory, windows), 3u);
    }
}

} // namespace
} // namespace nestwick
