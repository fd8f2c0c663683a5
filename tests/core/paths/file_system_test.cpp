/*
 * Runs the file and folder primitives of nestwick against real files in temporary folders and
 * checks three things: the result, errno and what is left on disk. Ordinary behaviour is covered
 * by tables of paths, modes and times. Failures come from faults armed in the os layer, which make
 * the n-th call of one operation fail with a chosen errno while the primitive under test runs. An
 * armed fault is state shared by the whole os layer, so tests prepare their files first, arm the
 * fault next, and have it cleared by scope, by hand or in TearDown.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "messages/recorders.h"
#include "paths/file_system.h"
#include "os/os.h"
#include "support/temp_dir.h"

namespace nestwick {
namespace {

using testing::folder_names;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// A fault at one step of a primitive: the n-th call of an operation fails with an errno.
struct step {
    // Label for SCOPED_TRACE; tables that carry their own description leave it empty or unused.
    const char* name;
    // os::op::count_ serves as "no fault" in tables where just some rows need one.
    os::op which;
    // Counted from 1: {unlink, 2, EBUSY} lets the first file be deleted and fails on the second.
    unsigned n;
    // Also the errno the primitive must report, since the tests expect the cause to reach the
    // caller unchanged.
    int error;
};

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// cannot see another test's files.
class FileSystemTest : public ::testing::Test {
protected:
    // Runs before dir is destroyed, so a fault left armed by a test that ended early reaches
    // neither the folder's clean-up nor the next test.
    void TearDown() override { os::clear_faults(); }

    // The expected lists in the tests are written in byte order and include sub-folders and links,
    // so a forgotten temporary file shows up as an extra name.
    std::vector<std::string> names_in(const std::string& folder) const { return folder_names(folder); }

    // Follows links, as stat does. The mask drops the file type and keeps permission, set-id and
    // sticky bits, so results compare directly with octal modes such as 0644.
    mode_t mode_of(const std::string& path) const
    {
        struct ::stat st;
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    // The order matters: content goes in before chmod, because a 0444 file could no longer be
    // opened for writing by an ordinary user, and the time is set last, because writing would
    // change it. chmod also makes the mode exact, as the umask does not apply to it. A failed
    // ASSERT here ends the helper, not the calling test.
    void make_file(const std::string& path, const std::string& content, mode_t mode,
                   os::file_time mtime = {1'500'000'000, 500})
    {
        write_file(path, content);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(os::set_path_mtime(path, mtime));
    }

    temp_dir dir;
};

// ----- path_exists -------------------------------------------------------------------------

TEST_F(FileSystemTest, PathExistsForAnyTakenName)
{
    write_file(dir / "file", "");
    // The target is relative to the link's own folder, where no such name exists. A check that
    // followed the link would report ENOENT and call the name free.
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {"", false},
        {dir.path(), true},
        {dir / "file", true},
        {dir / "missing", false},
        {dir / "missing/below", false},
        {dir / "file/below", false},
        {dir / "dangling", true}, // the name is taken, although nothing stands behind it
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_exists(c.path), c.exists) << "'" << c.path << "'";
}

// ----- make_folder and attributes ----------------------------------------------------------

TEST_F(FileSystemTest, MakeFolderMarksItReadOnlyButLeavesItWritable)
{
    ASSERT_TRUE(make_folder(dir / "tray")) << errno;
    // Checks just the directory bit, because whether the read-only bit appears depends on the file
    // system's support for extended attributes.
    EXPECT_EQ(get_attributes(dir / "tray") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    std::string mark;
    // Reading the mark back tells whether this file system can hold it. make_folder succeeds
    // without the mark where attributes are unsupported, so the exact comparison must be skipped
    // there.
    if (os::get_xattr(dir / "tray", folder_readonly_xattr, mark)) {
        EXPECT_EQ(get_attributes(dir / "tray"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    }
    // The read-only state of a folder lives in the mark. The real write bit must stay, or the copy
    // and delete steps below would be refused for an ordinary user.
    EXPECT_NE(mode_of(dir / "tray") & S_IWUSR, 0u);

    // The fill copies into it and the clear empties and removes it.
    write_file(dir / "source", "content");
    EXPECT_TRUE(copy_file(dir / "source", dir / "tray/source", true)) << errno;
    EXPECT_TRUE(delete_folder_files(dir / "tray"));
    // A folder can be removed only when empty, so this also proves that the previous call deleted
    // the copy.
    EXPECT_TRUE(os::remove_dir(dir / "tray")) << errno;
}

// Each row makes the creation itself fail, so errno must be the system's reason and the marking
// step must not be reached.
TEST_F(FileSystemTest, MakeFolderFailsOnATakenNameOrAMissingParent)
{
    write_file(dir / "file", "keep");
    ASSERT_TRUE(os::make_dir(dir / "folder"));
    // The last row's name alone has PATH_MAX characters, so the full path with its folder in front
    // is longer than the system accepts.
    const struct {
        const char* what;
        std::string path;
        int error;
    } cases[] = {
        {"existing folder", dir / "folder", EEXIST},
        {"existing file", dir / "file", EEXIST},
        {"missing parent", dir / "missing/sub", ENOENT},
        {"empty path", "", ENOENT},
        {"path longer than PATH_MAX", dir / std::string(PATH_MAX, 'x'), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each row, so that an errno left by the previous row cannot satisfy the check
        // below.
        errno = 0;
        EXPECT_FALSE(make_folder(c.path));
        EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(read_file(dir / "file"), "keep");
    // Equality, not a mask: a folder that was already there must not have gained the read-only
    // mark from the failed call.
    EXPECT_EQ(get_attributes(dir / "folder"), FILE_ATTRIBUTE_DIRECTORY);
}

// The rows follow the steps of make_folder: create, read the attributes, write the mark. A failure
// after the first step is reported but the new folder is not taken back, so a caller that gets
// false may still find it there. ENOTSUP is the exception: a file system that cannot hold the mark
// counts as success.
TEST_F(FileSystemTest, MakeFolderFaultAtEachStep)
{
    const struct {
        step fault;
        bool result;
        bool folder_stays;
    } cases[] = {
        {{"mkdir refused", os::op::make_dir, 1, EACCES}, false, false},
        {{"attributes unreadable", os::op::stat, 1, EIO}, false, true},
        {{"mark cannot be written", os::op::set_xattr, 1, ENOSPC}, false, true},
        {{"file system without extended attributes", os::op::set_xattr, 1, ENOTSUP}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.name);
        temp_dir fresh;
        // Declared after fresh and so destroyed before it, which means the temporary folder is
        // cleaned up without the fault.
        os::scoped_fault fault(c.fault.which, c.fault.n, c.fault.error);
        errno = 0;
        EXPECT_EQ(make_folder(fresh / "tray"), c.result);
        if (!c.result) {
            EXPECT_EQ(errno, c.fault.error);
        }
        EXPECT_EQ(path_exists(fresh / "tray"), c.folder_stays);
        // In both set_xattr rows the folder exists but carries no mark, whether the call reported
        // failure (ENOSPC) or success (ENOTSUP).
        if (c.folder_stays && c.fault.which == os::op::set_xattr) {
            EXPECT_EQ(get_attributes(fresh / "tray"), FILE_ATTRIBUTE_DIRECTORY);
        }
    }
}

// For files the read-only attribute is expressed in the mode. Setting it clears all three write
// bits, 0775 to 0555; clearing it adds the owner's bit alone, 0444 to 0644. The original group and
// other bits are not remembered, so setting and then clearing does not restore 0666.
TEST_F(FileSystemTest, ChangeAttributesOnFilesMapsReadOnlyOntoWriteBits)
{
    const struct {
        const char* what;
        mode_t before;
        bool set;
        // In the last row 0460 gains 0200 and becomes 0660: the group's write bit was there before
        // and is neither added nor removed.
        mode_t after;
    } cases[] = {
        {"set takes every write bit", 0666, true, 0444},
        {"set keeps execute bits", 0775, true, 0555},
        {"clear gives back the owner's bit only", 0444, false, 0644},
        {"clear leaves others' bits as they were", 0460, false, 0660},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make_file(dir / "f", "", c.before);
        EXPECT_TRUE(change_attributes(dir / "f", FILE_ATTRIBUTE_READONLY, c.set));
        EXPECT_EQ(mode_of(dir / "f"), c.after);
        // A writable plain file reports 0, so callers must test single bits and not expect a value
        // that stands for "normal".
        EXPECT_EQ(get_attributes(dir / "f"), c.set ? FILE_ATTRIBUTE_READONLY : 0u);
        // The file must go before the next row, since one left at 0444 could not be rewritten.
        // Plain unlink is used because delete_file refuses read-only files.
        ASSERT_EQ(::unlink((dir / "f").c_str()), 0);
    }
}

// A folder's read-only state is kept apart from its mode, because taking real write bits would
// stop files from being created or deleted in it.
TEST_F(FileSystemTest, ChangeAttributesOnAFolderNeverTouchesItsPermissions)
{
    ASSERT_TRUE(os::make_dir(dir / "d", 0755));
    // Read back instead of assumed, as the umask may have narrowed the 0755 asked for.
    const mode_t mode = mode_of(dir / "d");
    EXPECT_TRUE(change_attributes(dir / "d", FILE_ATTRIBUTE_READONLY, true));
    EXPECT_EQ(mode_of(dir / "d"), mode);
    EXPECT_TRUE(change_attributes(dir / "d", FILE_ATTRIBUTE_READONLY, false));
    // The exact value is checked after clearing, so no trace of the mark may remain.
    EXPECT_EQ(get_attributes(dir / "d"), FILE_ATTRIBUTE_DIRECTORY);
    // Clearing a mark that is not there is no failure.
    EXPECT_TRUE(change_attributes(dir / "d", FILE_ATTRIBUTE_READONLY, false));
    EXPECT_EQ(mode_of(dir / "d"), mode);
}

// A file goes through stat and chmod, a folder through stat and then set_xattr or remove_xattr. A
// failure at either step must come back as false with its own errno.
TEST_F(FileSystemTest, ChangeAttributesFaultAtEachStep)
{
    make_file(dir / "f", "", 0644);
    ASSERT_TRUE(os::make_dir(dir / "d"));
    // In the last row the folder has no mark, as the earlier attempts to set one failed. A missing
    // mark is tolerated on clearing, but a refusal such as EPERM is still an error.
    const struct {
        step fault;
        const char* path;
        bool set;
    } cases[] = {
        {{"file unreadable", os::op::stat, 1, EACCES}, "f", true},
        {{"file mode refused", os::op::chmod, 1, EPERM}, "f", true},
        {{"folder unreadable", os::op::stat, 1, EIO}, "d", true},
        {{"folder mark refused", os::op::set_xattr, 1, EPERM}, "d", true},
        {{"folder mark not removable", os::op::remove_xattr, 1, EPERM}, "d", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.name);
        os::scoped_fault fault(c.fault.which, c.fault.n, c.fault.error);
        errno = 0;
        EXPECT_FALSE(change_attributes(dir / c.path, FILE_ATTRIBUTE_READONLY, c.set));
        EXPECT_EQ(errno, c.fault.error);
    }
    // Neither the failed stat nor the failed chmod may leave the file with a partly changed mode.
    EXPECT_EQ(mode_of(dir / "f"), 0644u);
    EXPECT_FALSE(change_attributes(dir / "missing", FILE_ATTRIBUTE_READONLY, true));
    EXPECT_EQ(errno, ENOENT);
    // INVALID_FILE_ATTRIBUTES is the failure value; it must be compared as a whole before single
    // bits are tested.
    EXPECT_EQ(get_attributes(dir / "missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(get_attributes(""), INVALID_FILE_ATTRIBUTES);
}

// Only a file without write bits is refused: a folder with the read-only mark (every tray
// sub-folder has one) or a path that cannot be examined is not a read-only file.
TEST_F(FileSystemTest, IsReadOnlyFileOnlyForFilesWithoutWriteBits)
{
    // One write bit for anyone is enough to make a file count as writable: 0464 has just the
    // group's bit (0020) and is not read-only, while 0444 has none.
    make_file(dir / "read-only", "", 0444);
    make_file(dir / "owner-writable", "", 0644);
    make_file(dir / "group-writable", "", 0464);
    ASSERT_TRUE(make_folder(dir / "marked"));
    // Now the folder has both the mark and no write bits, and the answer must still be false
    // because it is not a file.
    ASSERT_EQ(::chmod((dir / "marked").c_str(), 0555), 0);
    // The expected result for the link is true, so the question is answered for the file behind
    // it. delete_file below judges the link itself instead.
    ASSERT_EQ(::symlink((dir / "read-only").c_str(), (dir / "link").c_str()), 0);
    const struct {
        const char* name;
        bool read_only;
    } cases[] = {
        {"read-only", true},       {"owner-writable", false}, {"group-writable", false},
        {"marked", false},         {"link", true},            {"missing", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_read_only_file(dir / c.name), c.read_only) << c.name;
    // Gives the write bits back before the fixture's folder is cleaned up.
    ASSERT_EQ(::chmod((dir / "marked").c_str(), 0755), 0);
}

// ----- delete_folder_files and remove_folder -----------------------------------------------

TEST_F(FileSystemTest, DeleteFolderFilesDeletesDotNamesAndSkipsFolders)
{
    // Besides plain and dot files the folder holds a sub-folder with content, a link to a folder
    // and a sub-folder with a link to a file. Deletion covers one level: it takes the files, does
    // not descend, and treats a link to a folder as a folder.
    write_file(dir / "a.txt", "a");
    write_file(dir / ".hidden", "h");
    ASSERT_TRUE(os::make_dir(dir / "sub"));
    write_file(dir / "sub/inner", "i");
    ASSERT_EQ(::symlink("sub", (dir / "folder-link").c_str()), 0);
    write_file(dir / "outside", "o");
    ASSERT_TRUE(os::make_dir(dir / "tray"));
    write_file(dir / "tray/b.txt", "b");
    // Resolved from inside tray, so it names the file "outside" one level up.
    ASSERT_EQ(::symlink("../outside", (dir / "tray/file-link").c_str()), 0);

    EXPECT_TRUE(delete_folder_files(dir.path()));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"folder-link", "sub", "tray"}));
    EXPECT_EQ(names_in(dir / "sub"), (std::vector<std::string>{"inner"}));
    // Success of delete_folder_files does not mean the folder is empty: skipped folders and links
    // to folders remain and keep it from being removed.
    EXPECT_FALSE(os::remove_dir(dir.path()));
    EXPECT_EQ(errno, ENOTEMPTY);

    // A link to a file goes; the file it names stays.
    write_file(dir / "outside", "o");
    // "outside" was deleted by the first call and had to be written again, or file-link would
    // dangle and this would test another case.
    EXPECT_TRUE(delete_folder_files(dir / "tray"));
    EXPECT_EQ(names_in(dir / "tray"), std::vector<std::string>{});
    EXPECT_EQ(read_file(dir / "outside"), "o");
}

// Opening a link as a folder lists the folder behind it, so emptying before checking for a link
// would destroy files that live elsewhere. Here both the link and the files it leads to must stay.
TEST_F(FileSystemTest, RemoveFolderLeavesALinkedFolderAlone)
{
    ASSERT_TRUE(os::make_dir(dir / "real"));
    write_file(dir / "real/keep.txt", "k");
    ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
    remove_folder(dir / "link");
    EXPECT_EQ(read_file(dir / "real/keep.txt"), "k");
    EXPECT_TRUE(path_exists(dir / "link"));
}

// A folder that is not there counts as already empty, so both a missing path and an empty one give
// true. A path that names a file is a real error, reported as ENOTDIR, and the file is not
// deleted.
TEST_F(FileSystemTest, DeleteFolderFilesOnAMissingFolderHasNothingToDo)
{
    EXPECT_TRUE(delete_folder_files(dir / "missing"));
    EXPECT_TRUE(delete_folder_files(""));
    write_file(dir / "file", "keep");
    EXPECT_FALSE(delete_folder_files(dir / "file"));
    EXPECT_EQ(errno, ENOTDIR);
}

// Removing a name needs write permission on the folder, not on the file, so the system alone would
// let "ro" go. The EACCES comes from the primitive's own check, and it ends the run instead of
// skipping the file.
TEST_F(FileSystemTest, DeleteFolderFilesStopsAtAReadOnlyFile)
{
    for (const char* name : {"w1", "w2", "w3", "w4"})
        write_file(dir / name, "w");
    make_file(dir / "ro", "r", 0444);
    // The file system chooses the order of entries, so it is recorded beforehand and the
    // expectation is built from it.
    std::vector<os::dir_entry> order;
    ASSERT_TRUE(os::list_directory(dir.path(), order));

    errno = 0;
    EXPECT_FALSE(delete_folder_files(dir.path()));
    EXPECT_EQ(errno, EACCES);
    // Turns true at "ro" and stays true. With the order w3, ro, w1, w2, w4, only w3 may be gone;
    // "ro" and what follows must still exist.
    bool reached = false;
    for (const auto& entry : order) {
        reached = reached || entry.name == "ro";
        EXPECT_EQ(path_exists(dir / entry.name), reached) << entry.name;
    }
}

// Each folder starts with three files. Failing to open or to finish reading it deletes nothing, so
// the names are collected before the first deletion. A failure on the second file leaves two, as
// the first is already gone and is not brought back.
TEST_F(FileSystemTest, DeleteFolderFilesFaultAtEachStep)
{
    const struct {
        step fault;
        std::size_t left;
    } cases[] = {
        {{"folder cannot be opened", os::op::open_dir, 1, EACCES}, 3},
        {{"folder cannot be read", os::op::read_dir, 2, EIO}, 3},
        {{"second file cannot be examined", os::op::lstat, 2, EIO}, 2},
        {{"second file is busy", os::op::unlink, 2, EBUSY}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.name);
        temp_dir fresh;
        for (const char* name : {"a", "b", "c"})
            write_file(fresh / name, "x");
        os::scoped_fault fault(c.fault.which, c.fault.n, c.fault.error);
        errno = 0;
        EXPECT_FALSE(delete_folder_files(fresh.path()));
        EXPECT_EQ(errno, c.fault.error);
        // Counts instead of naming the files, because which one comes first depends on the
        // directory order.
        EXPECT_EQ(names_in(fresh.path()).size(), c.left);
    }
}

// The normal path: the read-only mark set by make_folder does not hinder removal, and the busy
// cursor is pushed once for the whole job, not once per file.
TEST_F(FileSystemTest, RemoveFolderEmptiesAndRemovesUnderTheBusyCursor)
{
    testing::cursor_recorder cursor;
    ASSERT_TRUE(make_folder(dir / "tray"));
    write_file(dir / "tray/a", "a");
    write_file(dir / "tray/b", "b");
    remove_folder(dir / "tray");
    EXPECT_FALSE(path_exists(dir / "tray"));
    EXPECT_EQ(cursor.pushes, 1);
    // Back to the arrow, so the push was matched by a pop.
    EXPECT_EQ(cursor.current(), "arrow");
}

// remove_folder is judged here by what it leaves. If emptying fails, the folder and the remaining
// files stay; if only the last step fails, the folder stays but is already empty.
TEST_F(FileSystemTest, RemoveFolderLeavesWhatItCannotEmptyOrRemove)
{
    testing::cursor_recorder cursor;
    // The first row needs no fault, since the mode of its file causes the refusal; count_ says so.
    // In the second, the first unlink fails and both files remain.
    const struct {
        const char* what;
        std::vector<const char*> files;
        step fault;
        std::size_t left;
    } cases[] = {
        {"a read-only file stays", {"ro-keep"}, {"none", os::op::count_, 0, 0}, 1},
        {"a file that cannot be deleted stops the emptying", {"a", "b"}, {"", os::op::unlink, 1, EBUSY}, 2},
        {"the folder cannot be removed", {"a"}, {"", os::op::remove_dir, 1, EBUSY}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir fresh;
        ASSERT_TRUE(os::make_dir(fresh / "tray"));
        for (const char* name : c.files) {
            write_file(fresh / "tray" + "/" + name, "x");
            // The prefix in the table marks files that are to be made read-only after they are
            // written.
            if (std::string(name).starts_with("ro-")) {
                ASSERT_EQ(::chmod((fresh / "tray" + "/" + name).c_str(), 0444), 0);
            }
        }
        if (c.fault.which != os::op::count_)
            os::fail_nth(c.fault.which, c.fault.n, c.fault.error);
        // Faults from fail_nth have no scope of their own, so they are cleared right after this
        // call and before the checks and the clean-up of fresh.
        remove_folder(fresh / "tray");
        os::clear_faults();
        ASSERT_TRUE(path_exists(fresh / "tray"));
        EXPECT_EQ(names_in(fresh / "tray").size(), c.left);
        // The cursor must return on the failure paths too, or the busy cursor would stay on for
        // the rest of the session.
        EXPECT_EQ(cursor.current(), "arrow");
    }
}

// ----- Write times -------------------------------------------------------------------------

TEST_F(FileSystemTest, CompareWriteTimesOrdersToTheNanosecond)
{
    // The result is the sign of a compared with b: seconds decide first and nanoseconds only break
    // a tie. So {1001, 0} is later than {1000, 999999999}, and negative seconds come before zero.
    const struct {
        const char* what;
        os::file_time a;
        os::file_time b;
        int order;
    } cases[] = {
        {"a second earlier", {1'000, 0}, {1'001, 0}, -1},
        {"equal", {1'000, 250}, {1'000, 250}, 0},
        {"one nanosecond later", {1'000, 251}, {1'000, 250}, 1},
        {"later second, fewer nanoseconds", {1'001, 0}, {1'000, 999'999'999}, 1},
        {"before 1970", {-10, 5}, {0, 0}, -1},
    };
    write_file(dir / "a", "");
    write_file(dir / "b", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(os::set_path_mtime(dir / "a", c.a));
        ASSERT_TRUE(os::set_path_mtime(dir / "b", c.b));
        os::file_time read;
        ASSERT_TRUE(get_last_write_time(dir / "a", read));
        // An exact round trip, so the temporary folder's file system has to store times to the
        // nanosecond.
        EXPECT_EQ(read, c.a);
        EXPECT_EQ(compare_write_times(dir / "a", dir / "b"), c.order);
    }
}

// Covers both forms of the comparison. The two-argument form returns 0 when a time cannot be read,
// which looks the same as equal times; the form with an output argument returns false, so a caller
// that must tell them apart needs that one.
TEST_F(FileSystemTest, CompareWriteTimesWithoutATimeIsNothingToDo)
{
    write_file(dir / "a", "");
    // In the last two rows both paths are the same file, and the call number picks the victim: the
    // first stat belongs to the first path, the second to the second. For count_ rows the error
    // field is just the errno expected.
    const struct {
        const char* what;
        std::string a;
        std::string b;
        step fault;
    } cases[] = {
        {"first missing", dir / "missing", dir / "a", {"", os::op::count_, 0, ENOENT}},
        {"second missing", dir / "a", dir / "missing", {"", os::op::count_, 0, ENOENT}},
        {"first unreadable", dir / "a", dir / "a", {"", os::op::stat, 1, EIO}},
        {"second unreadable", dir / "a", dir / "a", {"", os::op::stat, 2, EACCES}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool with_order : {false, true}) {
            // Armed again for each form, so that the count starts anew with the call under test.
            if (c.fault.which != os::op::count_)
                os::fail_nth(c.fault.which, c.fault.n, c.fault.error);
            errno = 0;
            if (with_order) {
                // No comparison yields 7, so finding it afterwards proves that the output was not
                // written on failure.
                int order = 7;
                EXPECT_FALSE(compare_write_times(c.a, c.b, order));
                EXPECT_EQ(order, 7);
            } else {
                EXPECT_EQ(compare_write_times(c.a, c.b), 0);
            }
            EXPECT_EQ(errno, c.fault.error);
            os::clear_faults();
        }
    }
    // The same promise for get_last_write_time: on failure the caller's value stays as it was.
    os::file_time untouched{42, 42};
    EXPECT_FALSE(get_last_write_time(dir / "missing", untouched));
    EXPECT_EQ(untouched, (os::file_time{42, 42}));
}

// ----- copy_file ---------------------------------------------------------------------------

TEST_F(FileSystemTest, CopyFileKeepsContentPermissionsAndTimeToTheNanosecond)
{
    // Uses nine significant digits of nanoseconds, so that rounding to micro- or milliseconds
    // would show.
    const os::file_time when{1'234'567'890, 987'654'321};
    for (const bool fail_if_exists : {true, false}) {
        // With 0444 the copy must still be filled and dated although it ends up without write
        // bits.
        for (const mode_t mode : {mode_t{0640}, mode_t{0444}, mode_t{0755}}) {
            // The mode is printed in decimal: 0640 appears as 416, 0444 as 292.
            SCOPED_TRACE(std::to_string(mode) + (fail_if_exists ? " exclusive" : " replacing"));
            temp_dir fresh;
            make_file(fresh / "source", "content\n", mode, when);
            ASSERT_TRUE(copy_file(fresh / "source", fresh / "copy", fail_if_exists)) << errno;
            EXPECT_EQ(read_file(fresh / "copy"), "content\n");
            EXPECT_EQ(mode_of(fresh / "copy"), mode);
            os::file_time copied;
            ASSERT_TRUE(get_last_write_time(fresh / "copy", copied));
            EXPECT_EQ(copied, when);
            EXPECT_EQ(compare_write_times(fresh / "source", fresh / "copy"), 0);
            // The copy is built under a temporary name first; no such name may remain after
            // success.
            EXPECT_EQ(names_in(fresh.path()), (std::vector<std::string>{"copy", "source"}));
        }
    }
}

// The flag decides between refusing a taken name and replacing it. Replacing still respects a
// read-only target: a rename would not look at the target's mode, so the copy has to check it and
// report EACCES.
TEST_F(FileSystemTest, CopyFileOntoAnExistingTarget)
{
    const struct {
        const char* what;
        bool fail_if_exists;
        mode_t target_mode;
        bool result;
        int error;
        const char* target_after;
    } cases[] = {
        {"exclusive copy refuses", true, 0644, false, EEXIST, "old"},
        {"replacing copy replaces", false, 0644, true, 0, "new"},
        {"replacing copy refuses a read-only target", false, 0444, false, EACCES, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir fresh;
        make_file(fresh / "source", "new", 0644, {2'000, 2});
        make_file(fresh / "target", "old", c.target_mode, {1'000, 1});
        errno = 0;
        EXPECT_EQ(copy_file(fresh / "source", fresh / "target", c.fail_if_exists), c.result);
        if (!c.result) {
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(read_file(fresh / "target"), c.target_after);
        EXPECT_EQ(names_in(fresh.path()), (std::vector<std::string>{"source", "target"}));
    }
}

// The new content reaches its place by a rename, and renaming onto the link would put a file where
// the link was. The copy must therefore find the real target first and replace that, leaving the
// link a link.
TEST_F(FileSystemTest, ReplacingCopyWritesThroughASymbolicLink)
{
    make_file(dir / "source", "new", 0644);
    make_file(dir / "real", "old", 0644);
    ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
    ASSERT_TRUE(copy_file(dir / "source", dir / "link", false)) << errno;
    os::file_status status;
    ASSERT_TRUE(os::lstat(dir / "link", status));
    EXPECT_EQ(status.type, os::file_type::symlink);
    EXPECT_EQ(read_file(dir / "real"), "new");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link", "real", "source"}));
}

TEST_F(FileSystemTest, CopyFileRefusesWhatIsNotARegularFile)
{
    ASSERT_TRUE(os::make_dir(dir / "folder"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The copy
    // must turn it down with EINVAL without blocking.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    write_file(dir / "file", "x");
    const struct {
        const char* what;
        std::string source;
        std::string target;
        int error;
    } cases[] = {
        {"missing source", dir / "missing", dir / "t1", ENOENT},
        {"folder as source", dir / "folder", dir / "t2", EISDIR},
        {"FIFO as source", dir / "fifo", dir / "t3", EINVAL},
        {"empty source path", "", dir / "t4", ENOENT},
        {"folder as target", dir / "file", dir / "folder", EISDIR},
        {"target in a missing folder", dir / "file", dir / "missing/t", ENOENT},
        {"target path longer than PATH_MAX", dir / "file", dir / std::string(PATH_MAX, 't'),
         ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        for (const bool fail_if_exists : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (fail_if_exists ? " exclusive" : " replacing"));
            errno = 0;
            EXPECT_FALSE(copy_file(c.source, c.target, fail_if_exists));
            // An exclusive copy onto the folder fails because the name is taken, whatever holds
            // it, so EEXIST replaces EISDIR. The target is compared as well because the
            // folder-as-source row also expects EISDIR, and does so in both modes.
            const int expected = c.error == EISDIR && c.target == dir / "folder" && fail_if_exists
                                     ? EEXIST
                                     : c.error;
            EXPECT_EQ(errno, expected);
        }
    }
    // None of the targets t1 to t4 was created and no temporary file is left.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fifo", "file", "folder"}));
    // A folder as target is refused; the file is not copied into it under its own name, as the cp
    // command would do.
    EXPECT_EQ(names_in(dir / "folder"), std::vector<std::string>{});
}

// The copy fills a temporary file, gives it permissions and time, and takes the final name last,
// without replacing. A failure at any listed step must remove the temporary file, so that the
// source alone remains.
TEST_F(FileSystemTest, ExclusiveCopyFaultAtEachStepLeavesNoTarget)
{
    // The close count tells the files apart: the source is closed first, the temporary file
    // second. An error from the second close may be a write reported late, so ignoring it could
    // give a damaged copy its final name.
    const step steps[] = {
        {"source cannot be opened", os::op::open_read, 1, EACCES},
        {"source cannot be examined", os::op::fstat, 1, EIO},
        {"temporary file cannot be made", os::op::create_temp, 1, ENOSPC},
        {"content cannot be copied", os::op::copy_data, 1, ENOSPC},
        {"permissions cannot be set", os::op::fchmod, 1, EIO},
        {"time cannot be set", os::op::set_mtime, 1, EPERM},
        {"source close reports an error", os::op::close, 1, EIO},
        {"temporary close reports a deferred write error", os::op::close, 2, EDQUOT},
        {"the name is taken meanwhile", os::op::rename_noreplace, 1, EEXIST},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        temp_dir fresh;
        make_file(fresh / "source", "content", 0644);
        // Armed after the source is prepared, so that the count covers the calls of copy_file.
        os::scoped_fault fault(s.which, s.n, s.error);
        errno = 0;
        EXPECT_FALSE(copy_file(fresh / "source", fresh / "copy", true));
        EXPECT_EQ(errno, s.error);
        EXPECT_EQ(names_in(fresh.path()), (std::vector<std::string>{"source"}));
        EXPECT_EQ(read_file(fresh / "source"), "content");
    }
}

// Compared with the exclusive copy, this one also examines the target and flushes the content
// before the rename. The flush matters because the old file is lost once the name moves; after a
// crash the new one could otherwise be incomplete. Until that rename succeeds, the old target must
// be untouched.
TEST_F(FileSystemTest, ReplacingCopyFaultAtEachStepLeavesTheTargetAsItWas)
{
    const step steps[] = {
        {"source cannot be opened", os::op::open_read, 1, EACCES},
        {"source cannot be examined", os::op::fstat, 1, EIO},
        {"target cannot be examined", os::op::lstat, 1, EIO},
        {"temporary file cannot be made", os::op::create_temp, 1, ENOSPC},
        {"content cannot be copied", os::op::copy_data, 1, ENOSPC},
        {"permissions cannot be set", os::op::fchmod, 1, EIO},
        {"time cannot be set", os::op::set_mtime, 1, EPERM},
        {"content cannot be flushed", os::op::fsync, 1, EIO},
        {"source close reports an error", os::op::close, 1, EIO},
        {"temporary close reports a deferred write error", os::op::close, 2, EDQUOT},
        {"temporary file cannot take the name", os::op::rename_replace, 1, EBUSY},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        temp_dir fresh;
        make_file(fresh / "source", "new", 0644, {2'000, 2});
        // Content, mode and time all differ from the source, so a change made too early would be
        // noticed.
        make_file(fresh / "target", "old", 0600, {1'000, 1});
        os::scoped_fault fault(s.which, s.n, s.error);
        errno = 0;
        EXPECT_FALSE(copy_file(fresh / "source", fresh / "target", false));
        EXPECT_EQ(errno, s.error);
        EXPECT_EQ(names_in(fresh.path()), (std::vector<std::string>{"source", "target"}));
        EXPECT_EQ(read_file(fresh / "target"), "old");
        EXPECT_EQ(mode_of(fresh / "target"), 0600u);
    }
}

// ----- move_file and delete_file -----------------------------------------------------------

TEST_F(FileSystemTest, MoveFileNeverReplaces)
{
    // A plain rename would silently replace "b". The move has to fail with EEXIST and keep both
    // files.
    write_file(dir / "a", "A");
    write_file(dir / "b", "B");
    EXPECT_FALSE(move_file(dir / "a", dir / "b"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(dir / "a"), "A");
    EXPECT_EQ(read_file(dir / "b"), "B");

    {
        // EXDEV means the two names are on different file systems. The move reports it and does
        // not fall back to copying and deleting, so that is left to the caller.
        os::scoped_fault fault(os::op::rename_noreplace, 1, EXDEV);
        EXPECT_FALSE(move_file(dir / "a", dir / "c"));
        EXPECT_EQ(errno, EXDEV);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b"}));
    }
    EXPECT_TRUE(move_file(dir / "a", dir / "c"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(move_file(dir / "a", dir / "d"));
    EXPECT_EQ(errno, ENOENT);
}

// The system would allow these deletions, since it looks at the folder's permissions, and root
// passes most checks anyway. The refusal therefore rests on the mode bits alone and gives the same
// answer for each user.
TEST_F(FileSystemTest, DeleteFileRefusesReadOnlyFilesWhoeverRunsIt)
{
    make_file(dir / "ro", "r", 0444);
    make_file(dir / "ro-exec", "r", 0555);
    // Write-only, mode 0200: deletion asks for a write bit and does not need to read the file.
    make_file(dir / "owner-only", "w", 0200);
    ASSERT_TRUE(os::make_dir(dir / "folder"));
    const struct {
        const char* name;
        bool result;
        int error;
    } cases[] = {
        {"ro", false, EACCES},
        {"ro-exec", false, EACCES},
        {"folder", false, EISDIR},
        {"missing", false, ENOENT},
        {"owner-only", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(delete_file(dir / c.name), c.result);
        if (!c.result) {
            EXPECT_EQ(errno, c.error);
        }
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "ro", "ro-exec"}));
}

// The link itself is examined, so the 0444 of the file it names does not block the deletion, and
// that file stays.
TEST_F(FileSystemTest, DeleteFileRemovesALinkNotTheFileItNames)
{
    make_file(dir / "ro", "r", 0444);
    ASSERT_EQ(::symlink("ro", (dir / "link").c_str()), 0);
    EXPECT_TRUE(delete_file(dir / "link"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"ro"}));
}

// Deletion is an lstat followed by an unlink. If either fails, the file must still be there with
// its content.
TEST_F(FileSystemTest, DeleteFileFaultAtEachStep)
{
    for (const step& s : {step{"cannot be examined", os::op::lstat, 1, EIO},
                          step{"busy", os::op::unlink, 1, EBUSY}}) {
        SCOPED_TRACE(s.name);
        // Written before the fault is armed; the second round finds the file left by the first and
        // simply rewrites it.
        write_file(dir / "f", "x");
        os::scoped_fault fault(s.which, s.n, s.error);
        EXPECT_FALSE(delete_file(dir / "f"));
        EXPECT_EQ(errno, s.error);
        EXPECT_EQ(read_file(dir / "f"), "x");
    }
}

// ----- Names that are not UTF-8 ------------------------------------------------------------

TEST_F(FileSystemTest, NamesThatAreNotUtf8WorkLikeAnyOther)
{
    // Bytes as an old Shift-JIS name would have them (0x5C as a second byte), and stray bytes.
    const std::string names[] = {"\x83\x5C\x83\x8B.txt", "\xff\xfe", "caf\xe9"};
    // Takes each name through a whole life: make the folder, fill it, copy, compare, move, delete,
    // remove. Any step that converted or checked the bytes as text would fail or lose track of the
    // name.
    for (const auto& name : names) {
        temp_dir fresh;
        ASSERT_TRUE(make_folder(fresh / name)) << errno;
        make_file(fresh / (name + "/" + name), "content", 0644);
        EXPECT_TRUE(path_exists(fresh / (name + "/" + name)));
        // The slash operator binds tighter than plus, so the suffix is added to the finished path
        // and the copy lands beside the folder, not in it.
        EXPECT_TRUE(copy_file(fresh / (name + "/" + name), fresh / name + ".copy", true));
        EXPECT_EQ(compare_write_times(fresh / (name + "/" + name), fresh / name + ".copy"), 0);
        EXPECT_TRUE(move_file(fresh / name + ".copy", fresh / name + ".moved"));
        EXPECT_TRUE(delete_file(fresh / name + ".moved"));
        remove_folder(fresh / name);
        // The copy was moved and then deleted, and the folder went with its file, so nothing may
        // be left.
        EXPECT_EQ(names_in(fresh.path()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace nestwick
