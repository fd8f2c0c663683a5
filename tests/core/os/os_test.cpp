/*
 * Runs the os functions on real files in a temporary folder and checks the result, errno and what
 * is left on disk. To reach fallbacks and failures that the running system would not produce by
 * itself, a test arms a fault on a named operation, makes the call, and clears the fault. Call
 * counts, reset just before the call under test, show which route was taken. Plain system calls
 * prepare or inspect files where the wrapper should not vouch for itself. Where the file system
 * lacks holes, extended attributes or ACLs, the tests concerned skip what they cannot check.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "os/os.h"
#include "support/temp_dir.h"

namespace nestwick {
namespace {

using testing::folder_names;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

class OsTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ended the test early, so a fault left armed cannot reach the next
    // test. It also runs before the folder member is destroyed.
    void TearDown() override { os::clear_faults(); }
    temp_dir dir;
};

// The tests compare the result with lists in alphabetical order, so they rely on folder_names
// giving the names sorted.
std::vector<std::string> names_in(const std::string& folder)
{
    return folder_names(folder);
}

// ----- Fault seam --------------------------------------------------------------------------

TEST_F(OsTest, AFaultFailsOnlyTheNthCallCountedFromArmingAndDoesNothing)
{
    // Made before the fault is armed, so it must not count: "first" is call 1, "second" is call 2
    // and fails, "third" is call 3 and works again.
    ASSERT_TRUE(os::make_dir(dir / "before"));
    os::fail_nth(os::op::make_dir, 2, EIO);

    EXPECT_TRUE(os::make_dir(dir / "first"));
    // Cleared so that the EIO checked below can only come from the call that fails.
    errno = 0;
    EXPECT_FALSE(os::make_dir(dir / "second"));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(os::make_dir(dir / "third"));

    // "second" is absent: a faulted call returns its error without making the folder.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"before", "first", "third"}));
}

TEST_F(OsTest, FaultsOnDifferentOperationsAndRepeatedFaultsAreIndependent)
{
    write_file(dir / "f", "x");
    // fail_nth hits one call, fail_from hits that call and those after it. So lstat fails once and
    // then works, while stat works once and then fails three times running, until the faults are
    // cleared.
    os::fail_nth(os::op::lstat, 1, EACCES);
    os::fail_from(os::op::stat, 2, ENOSPC);
    os::file_status status;

    EXPECT_FALSE(os::lstat(dir / "f", status));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(os::lstat(dir / "f", status));
    EXPECT_TRUE(os::stat(dir / "f", status));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(os::stat(dir / "f", status));
        EXPECT_EQ(errno, ENOSPC);
    }
    os::clear_faults();
    EXPECT_TRUE(os::stat(dir / "f", status));
}

TEST_F(OsTest, AScopedFaultIsDisarmedWhenItsScopeEnds)
{
    {
        // No unlink happens inside the scope, so the fault is still unused when it ends. If it
        // stayed armed, the unlink below would fail with EBUSY.
        os::scoped_fault fault(os::op::unlink, 1, EBUSY);
    }
    write_file(dir / "f", "x");
    EXPECT_TRUE(os::unlink(dir / "f"));
}

TEST_F(OsTest, CallCountsIncludeFaultedCalls)
{
    // The counts run on from earlier tests in the same process, so they are set to zero first.
    os::reset_call_counts();
    os::scoped_fault fault(os::op::remove_dir, 1, EIO);
    // The first call fails by the fault, the second because the folder really is missing. Both
    // count, which gives 2.
    os::remove_dir(dir / "missing");
    os::remove_dir(dir / "missing");
    EXPECT_EQ(os::call_count(os::op::remove_dir), 2u);
    EXPECT_EQ(os::call_count(os::op::make_dir), 0u);
}

TEST_F(OsTest, AFaultedCloseStillReleasesTheDescriptor)
{
    const int fd = os::create_exclusive(dir / "f");
    ASSERT_GE(fd, 0);
    os::scoped_fault fault(os::op::close, 1, EIO);
    EXPECT_FALSE(os::close(fd));
    EXPECT_EQ(errno, EIO);
    // Asked with the plain system call: -1 means the number is no longer an open descriptor. A
    // close that reported EIO but kept the descriptor would leak it, and a caller has no sound way
    // to close it a second time. Nothing may be opened between the close and this line, as it
    // could be given the same number.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// ----- Status and times --------------------------------------------------------------------

TEST_F(OsTest, ModificationTimesRoundTripToTheNanosecond)
{
    write_file(dir / "f", "x");
    // The nanosecond parts are neither zero nor round, so a time cut to seconds, microseconds or
    // 100 ns steps would not compare equal.
    const os::file_time by_path{1'600'000'000, 123'456'789};
    ASSERT_TRUE(os::set_path_mtime(dir / "f", by_path));
    os::file_status status;
    ASSERT_TRUE(os::stat(dir / "f", status));
    EXPECT_EQ(status.mtime, by_path);

    // A different time from the first, so the check below cannot pass on the value left by
    // set_path_mtime.
    const os::file_time by_fd{1'700'000'000, 1};
    const int fd = ::open((dir / "f").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(os::set_mtime(fd, by_fd));
    EXPECT_TRUE(os::fstat(fd, status));
    EXPECT_EQ(status.mtime, by_fd);
    EXPECT_TRUE(os::close(fd));
}

TEST(FileTime, ComparesSecondsBeforeNanoseconds)
{
    EXPECT_LT((os::file_time{1, 999'999'999}), (os::file_time{2, 0}));
    // Nanoseconds count forward from the second even before 1970: {-1, 500} is 500 ns after second
    // -1, so it still lies before {0, 0}.
    EXPECT_LT((os::file_time{-1, 500}), (os::file_time{0, 0}));
    EXPECT_GT((os::file_time{5, 2}), (os::file_time{5, 1}));
}

TEST_F(OsTest, StatFollowsSymbolicLinksAndLstatDoesNot)
{
    write_file(dir / "target", "12345");
    // The link's target is a relative name, which the system resolves from the link's own folder
    // and not from the working directory.
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    os::file_status status;
    ASSERT_TRUE(os::stat(dir / "link", status));
    EXPECT_EQ(status.type, os::file_type::regular);
    // Five bytes is the length of "12345", the target's content; the link itself would report the
    // length of the name "target", which is 6.
    EXPECT_EQ(status.size, 5u);
    ASSERT_TRUE(os::lstat(dir / "link", status));
    EXPECT_EQ(status.type, os::file_type::symlink);
    ASSERT_TRUE(os::stat(dir.path(), status));
    EXPECT_EQ(status.type, os::file_type::directory);
}

// ----- Names -------------------------------------------------------------------------------

TEST_F(OsTest, RenameNoreplaceRefusesAnExistingNameAndLeavesBothFiles)
{
    write_file(dir / "a", "A");
    write_file(dir / "b", "B");
    // A plain rename would replace "b" here without a word, and its content would be lost.
    EXPECT_FALSE(os::rename_noreplace(dir / "a", dir / "b"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(dir / "a"), "A");
    EXPECT_EQ(read_file(dir / "b"), "B");

    EXPECT_TRUE(os::rename_noreplace(dir / "a", dir / "c"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b", "c"}));
}

TEST_F(OsTest, RenameNoreplaceRefusesEvenADanglingSymbolicLink)
{
    write_file(dir / "a", "A");
    // The link points nowhere, so a check that follows links would call the name "b" free. The
    // name itself is taken, and that is what counts.
    ASSERT_EQ(::symlink("nowhere", (dir / "b").c_str()), 0);
    EXPECT_FALSE(os::rename_noreplace(dir / "a", dir / "b"));
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(OsTest, RenameNoreplaceReportsTheSystemsOwnRefusal)
{
    ASSERT_TRUE(os::make_dir(dir / "folder"));
    // A folder cannot move into itself, and the system says so with EINVAL. The same code can also
    // mean that the flag is not supported, so whatever is tried after it must end in EINVAL too
    // and leave nothing behind in either folder.
    EXPECT_FALSE(os::rename_noreplace(dir / "folder", dir / "folder/inside"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder"}));
    EXPECT_EQ(names_in(dir / "folder"), std::vector<std::string>{});
}

// Each answer by which renameat2 refuses the flag itself: the file still moves to a free name,
// and a taken name is still refused.
TEST_F(OsTest, RenameNoreplaceMovesByLinkWhereTheFlagIsRefused)
{
    for (const int error : {EINVAL, ENOSYS, EOPNOTSUPP, EPERM}) {
        SCOPED_TRACE(error);
        // A folder of its own for each error, because the successful move below takes "a" away and
        // puts "c" in its place.
        temp_dir here;
        write_file(here / "a", "A");
        write_file(here / "b", "B");
        // Only the first renameat2 is refused. The EEXIST below therefore comes from the fallback,
        // which must find "b" taken as the flag would have.
        os::scoped_fault refused(os::op::renameat2, 1, error);
        EXPECT_FALSE(os::rename_noreplace(here / "a", here / "b"));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(read_file(here / "a"), "A");
        EXPECT_EQ(read_file(here / "b"), "B");

        // The first fault was used up by the call above, so a second one is needed to send this
        // call down the fallback as well.
        os::scoped_fault refused_again(os::op::renameat2, 1, error);
        os::reset_call_counts();
        EXPECT_TRUE(os::rename_noreplace(here / "a", here / "c"));
        // One hard link shows the route: the file gets its new name by a link and then loses the
        // old one, so "c" holds the content and "a" is gone.
        EXPECT_EQ(os::call_count(os::op::rename_link), 1u);
        EXPECT_EQ(names_in(here.path()), (std::vector<std::string>{"b", "c"}));
        EXPECT_EQ(read_file(here / "c"), "A");
    }
}

TEST_F(OsTest, ARenameNoreplaceThatFailsLeavesTheFileUnderItsName)
{
    // A row names the error that renameat2 gives, an optional later step that fails too, the error
    // the caller must see, and how often a hard link may be tried. In the last row EACCES is a
    // real refusal and no reason to try another way, so that number is 0.
    const struct {
        const char* what;
        const char* from;
        int rename_error;
        os::op step; // count_: no further fault
        int step_error;
        int error;
        unsigned long links_tried;
        bool no_links = false; // the file system refuses hard links (EPERM)
    } cases[] = {
        {"no hard links either, and the name cannot be held", "a", EPERM, os::op::reserve_name,
         EACCES, EACCES, 1, true},
        {"the link's own answer is kept", "missing", EINVAL, os::op::count_, 0, ENOENT, 1},
        {"the old name cannot go", "a", ENOSYS, os::op::rename_unlink, EIO, EIO, 1},
        {"a real refusal takes no fallback", "a", EACCES, os::op::count_, 0, EACCES, 0},
    };
    write_file(dir / "a", "A");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os::scoped_fault refused(os::op::renameat2, 1, c.rename_error);
        // count_ stands for "no step" in the table and must not be armed as if it were an
        // operation.
        if (c.step != os::op::count_)
            os::fail_nth(c.step, 1, c.step_error);
        if (c.no_links)
            os::fail_nth(os::op::rename_link, 1, EPERM);
        os::reset_call_counts();
        errno = 0;
        EXPECT_FALSE(os::rename_noreplace(dir / c.from, dir / "c"));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(os::call_count(os::op::rename_link), c.links_tried);
        // In the row where the old name cannot go, the link to "c" has already been made. Finding
        // only "a" here shows that the new name is taken back, so the file does not end up under
        // two names.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a"});
        EXPECT_EQ(read_file(dir / "a"), "A");
        // The faults armed with fail_nth have no scope of their own. One that a row did not reach
        // would otherwise strike in a later row.
        os::clear_faults();
    }
}

// A file system with neither the flag nor hard links (FAT and exFAT through FUSE): the name is
// held by an empty file made exclusively, then replaced by the file; a taken name is refused
// and a step that fails leaves nothing behind.
class NoFlagNoLinks : public OsTest {
protected:
    void SetUp() override
    {
        // Both refusals hold from the first call on, for the whole test, so every rename below has
        // to take the last fallback. The base class clears them when the test ends.
        os::fail_from(os::op::renameat2, 1, EINVAL);
        os::fail_from(os::op::rename_link, 1, EPERM);
        write_file(dir / "a", "A");
        ASSERT_TRUE(os::make_dir(dir / "folder"));
        write_file(dir / "folder/inside", "in the folder");
    }
};

TEST_F(NoFlagNoLinks, AFileOrAFolderTakesAFreeName)
{
    os::reset_call_counts();
    EXPECT_TRUE(os::rename_noreplace(dir / "a", dir / "b"));
    EXPECT_EQ(os::call_count(os::op::reserve_name), 1u);
    EXPECT_TRUE(os::rename_noreplace(dir / "folder", dir / "moved"));
    // The count was not reset after the file's move, so a value still at 1 means the folder's move
    // added none. An empty file could not hold the name for a folder anyway: the system refuses to
    // rename a folder over a file.
    EXPECT_EQ(os::call_count(os::op::reserve_name), 1u) << "a folder needs no empty file";
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b", "moved"}));
    EXPECT_EQ(read_file(dir / "b"), "A");
    EXPECT_EQ(read_file(dir / "moved/inside"), "in the folder");
}

TEST_F(NoFlagNoLinks, ATakenNameOrAFailingStepLeavesEverythingAsItWas)
{
    // A plain rename lets a folder replace an empty folder, so this target shows whether the
    // fallback looks at the new name first.
    ASSERT_TRUE(os::make_dir(dir / "empty"));
    write_file(dir / "taken", "T");
    const struct {
        const char* what;
        const char* from;
        const char* to;
        os::op step; // count_: no further fault
        int error;
    } cases[] = {
        {"a file onto a file", "a", "taken", os::op::count_, EEXIST},
        {"a file onto a folder", "a", "empty", os::op::count_, EEXIST},
        {"a folder onto a file", "folder", "taken", os::op::count_, EEXIST},
        {"a folder onto an empty folder", "folder", "empty", os::op::count_, EEXIST},
        {"a name the file system refuses", "a", "free", os::op::reserve_name, EPERM},
        {"the rename over the held name fails", "a", "free", os::op::rename_over, EIO},
        {"a folder's rename fails", "folder", "free", os::op::rename_over, EIO},
        {"no such file", "missing", "free", os::op::count_, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fault on one call is used up when that call comes. Calling clear_faults between the
        // rows would also drop the two refusals from SetUp, and the next row would no longer go
        // through the fallback.
        if (c.step != os::op::count_)
            os::fail_nth(c.step, 1, c.error);
        errno = 0;
        EXPECT_FALSE(os::rename_noreplace(dir / c.from, dir / c.to));
        EXPECT_EQ(errno, c.error);
        // "free" must be missing after each row. When the rename over the held name fails, the
        // empty file that held it was already there and has to be removed again.
        EXPECT_EQ(names_in(dir.path()),
                  (std::vector<std::string>{"a", "empty", "folder", "taken"}));
        EXPECT_EQ(read_file(dir / "a"), "A");
        EXPECT_EQ(read_file(dir / "taken"), "T");
        EXPECT_EQ(read_file(dir / "folder/inside"), "in the folder");
    }
}

// A look of the fallback that fails is reported with its own error, not taken for a taken name;
// nothing moves. Only a failed look at the empty file that holds the name leaves that file, as a
// kill there would: it cannot be told from another program's any more.
TEST_F(NoFlagNoLinks, AFailedLookReportsItsOwnErrorAndMovesNothing)
{
    // nth counts the looks within one rename, and the order depends on what moves. For a file: the
    // file itself, the empty file through its open descriptor, then the name. For a folder: the
    // folder, its new name, then the file system. A change to the order of these looks in the
    // fallback needs a change here.
    const struct {
        const char* what;
        const char* from;
        unsigned nth;
        int error;
        bool holder_left;
    } cases[] = {
        {"the look at what moves", "a", 1, EIO, false},
        {"the look at the empty file held open", "a", 2, EIO, true},
        {"the look at the name it holds", "a", 3, EACCES, true},
        {"the look at a folder's new name", "folder", 2, EIO, false},
        {"the look at a folder's file system", "folder", 3, EIO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting starts anew with each arming, so nth refers to the looks of the one rename
        // below and not to those of earlier rows.
        os::fail_nth(os::op::rename_look, c.nth, c.error);
        errno = 0;
        EXPECT_FALSE(os::rename_noreplace(dir / c.from, dir / "free"));
        EXPECT_EQ(errno, c.error);
        std::vector<std::string> expected{"a", "folder"};
        // "free" sorts after "folder", so adding it at the end keeps the expected list in order.
        if (c.holder_left) {
            expected.push_back("free");
            EXPECT_EQ(read_file(dir / "free"), "");
        }
        EXPECT_EQ(names_in(dir.path()), expected);
        EXPECT_EQ(read_file(dir / "a"), "A");
        EXPECT_EQ(read_file(dir / "folder/inside"), "in the folder");
        ::unlink((dir / "free").c_str());
    }
}

// A kill between holding the name and the rename leaves an empty file under the new name and
// the file whole under its own: what a later start finds and takes back.
TEST_F(NoFlagNoLinks, AKillBetweenHoldingTheNameAndTheRenameLeavesAnEmptyFile)
{
    // The child inherits the temporary folder and the faults armed in SetUp, so it takes the same
    // fallback as the other tests here.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ends the child at its first rename_over, when the new name is already held but the file
        // has not moved yet.
        os::stop_at_nth(os::op::rename_over, 1);
        os::rename_noreplace(dir / "a", dir / "b");
        // Reached only if the stop did not happen; the parent then sees 0 instead of
        // stopped_exit_status and fails. _Exit runs no destructors or exit handlers, so the child
        // leaves the folder it shares with the parent alone.
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), os::stopped_exit_status);
    EXPECT_EQ(read_file(dir / "a"), "A");
    EXPECT_EQ(read_file(dir / "b"), "");
}

TEST_F(OsTest, RenameReplaceReplaces)
{
    write_file(dir / "a", "A");
    write_file(dir / "b", "B");
    EXPECT_TRUE(os::rename_replace(dir / "a", dir / "b"));
    EXPECT_EQ(read_file(dir / "b"), "A");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b"}));
}

TEST_F(OsTest, HardLinkAndRealpath)
{
    write_file(dir / "a", "A");
    EXPECT_TRUE(os::hard_link(dir / "a", dir / "b"));
    // Unlike a rename, a second link to a taken name is refused, even though both names already
    // belong to the same file.
    EXPECT_FALSE(os::hard_link(dir / "a", dir / "b"));
    EXPECT_EQ(errno, EEXIST);

    ASSERT_EQ(::symlink("a", (dir / "link").c_str()), 0);
    std::string resolved;
    std::string expected;
    // The expected path is itself resolved, because the temporary folder may be reached through a
    // symbolic link. Comparing with dir / "a" would then fail although the result is right.
    ASSERT_TRUE(os::realpath(dir / "a", expected));
    EXPECT_TRUE(os::realpath(dir / "link", resolved));
    EXPECT_EQ(resolved, expected);
    EXPECT_FALSE(os::realpath(dir / "missing", resolved));
    EXPECT_EQ(errno, ENOENT);
}

// ----- Open files --------------------------------------------------------------------------

TEST_F(OsTest, CreateExclusiveRefusesAnyTakenName)
{
    write_file(dir / "file", "keep");
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    // "dangling" would look free to a check that follows links, and creating through it would make
    // the file "nowhere" instead.
    for (const char* name : {"file", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(os::create_exclusive(dir / name), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(read_file(dir / "file"), "keep");
    os::file_status status;
    EXPECT_FALSE(os::lstat(dir / "nowhere", status)); // the link was not followed
}

TEST_F(OsTest, CreateTempMakesAHiddenFileBesideThePathWithTheProgramsMark)
{
    // The second name is already as long as a file name may be. The dot, the mark and the random
    // part come on top, so the name has to be shortened to fit.
    const std::vector<std::string> names = {"plan.txt", std::string(NAME_MAX, 'n')};
    for (const auto& name : names) {
        std::string temp;
        const int fd = os::create_temp(dir / name, temp);
        ASSERT_GE(fd, 0) << errno;
        EXPECT_TRUE(os::close(fd));
        const std::string prefix = dir / os::temp_name_prefix(name);
        EXPECT_EQ(temp.rfind(prefix, 0), 0u) << temp;
        // The prefix is followed by exactly temp_name_random characters. For "plan.txt" the prefix
        // is ".plan.txt.nestwick-", 19 characters long.
        EXPECT_EQ(temp.size(), prefix.size() + os::temp_name_random) << temp;
        // Taking off the folder and the slash leaves the bare file name, which is what NAME_MAX
        // limits.
        EXPECT_LE(temp.size() - dir.path().size() - 1, std::size_t{NAME_MAX});
        struct ::stat st;
        ASSERT_EQ(::stat(temp.c_str(), &st), 0);
        // The mask 07777 takes in the set-id and sticky bits too, so only owner read and write may
        // be set.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(os::unlink(temp));
    }
    EXPECT_EQ(os::temp_name_prefix("plan.txt"), ".plan.txt.nestwick-");
    std::string temp;
    EXPECT_EQ(os::create_temp(dir / "missing/plan.txt", temp), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Where the first difference between two files lies, or "" when they hold the same bytes.
// Read in slices: the sparse fixture is 64 MiB.
std::string first_difference(const std::string& a, const std::string& b)
{
    std::ifstream in_a(a, std::ios::binary);
    std::ifstream in_b(b, std::ios::binary);
    if (!in_a || !in_b)
        return "cannot open both files";
    std::vector<char> slice_a(1 << 20);
    std::vector<char> slice_b(1 << 20);
    // Walks both files in steps of 1 MiB; offset is the position where the current slices begin,
    // so a place found in a slice becomes a place in the file by adding it.
    for (std::uint64_t offset = 0;; offset += slice_a.size()) {
        in_a.read(slice_a.data(), static_cast<std::streamsize>(slice_a.size()));
        in_b.read(slice_b.data(), static_cast<std::streamsize>(slice_b.size()));
        const auto got_a = static_cast<std::size_t>(in_a.gcount());
        const auto got_b = static_cast<std::size_t>(in_b.gcount());
        // One file ended earlier. With 1 MiB + 10 bytes against 1 MiB + 3, the second round has
        // offset 1048576 and reads 10 and 3 bytes, so it reports byte 1048579.
        if (got_a != got_b)
            return "sizes differ near byte " + std::to_string(offset + std::min(got_a, got_b));
        if (std::memcmp(slice_a.data(), slice_b.data(), got_a) != 0) {
            // Searches the whole slice, though only got_a bytes are fresh. memcmp has already
            // found a difference among those, so the first mismatch lies there and not in bytes
            // left over from an earlier round.
            const auto at = std::mismatch(slice_a.begin(), slice_a.end(), slice_b.begin()).first;
            return "first difference at byte " +
                   std::to_string(offset + static_cast<std::uint64_t>(at - slice_a.begin()));
        }
        // A slice that is not full means the end of both files. When the size is a multiple of 1
        // MiB, as with the 64 MiB fixture, one more round reads 0 bytes from each and ends here.
        if (got_a < slice_a.size())
            return "";
    }
}

// Counts the space in use and not the length, which is how a hole shows. st_blocks is in units of
// 512 bytes, whatever the block size of the file system.
std::uint64_t allocated_bytes(const std::string& path)
{
    struct ::stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// 64 MiB: a hole, two small data extents with a hole between (the second not block-aligned),
// and a hole at the end.
void write_sparse_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string first(4096, 'a');
    std::string second(10'000, '\0');
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<char>(i * 13 + 1);
    // Writing at 1 MiB into an empty file leaves everything before it unwritten, which makes the
    // first hole. The next write goes to 40 MiB + 1000, off any block boundary, so a copy that
    // rounds to blocks wrongly would lose or shift bytes.
    EXPECT_EQ(::pwrite(fd, first.data(), first.size(), 1 << 20), static_cast<ssize_t>(first.size()));
    EXPECT_EQ(::pwrite(fd, second.data(), second.size(), (40 << 20) + 1000),
              static_cast<ssize_t>(second.size()));
    // Setting a size beyond the last byte written adds the hole at the end without writing data.
    EXPECT_EQ(::ftruncate(fd, 64 << 20), 0);
    EXPECT_EQ(::close(fd), 0);
}

// The files a copy is tried on: empty, short, big (of the given size, no byte pattern that
// repeats within a block) and sparse.
void write_samples(const std::string& folder, std::size_t big_size)
{
    std::string big(big_size, '\0');
    // i * 7 alone would repeat every 256 bytes, and a piece copied to a place off by a multiple of
    // 256 would go unnoticed. Adding i / 251 shifts the pattern as it goes on.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    testing::write_file(folder + "/empty", "");
    testing::write_file(folder + "/short", "short");
    testing::write_file(folder + "/big", big);
    write_sparse_file(folder + "/sparse");
}

TEST_F(OsTest, CopyDataCopiesEveryByteAndKeepsHolesWhicheverWayItCopies)
{
    // The extra 17 bytes make the last piece of the big file a partial one.
    write_samples(dir.path(), 3 * 1024 * 1024 + 17);
    // With less than 1 MiB allocated, the holes are real on this file system.
    const bool holes_here = allocated_bytes(dir / "sparse") < (1 << 20);

    struct way {
        const char* what;
        std::vector<std::pair<os::op, int>> refused; // each refused from its first call on
        bool keeps_holes;
    };
    // Each row shuts off a little more, to force the next way of copying: without a reflink the
    // range copy is used, and without that the plain read and write. Without SEEK_DATA the copy
    // cannot find the holes, so that row asks only for equal bytes and not for saved space.
    const std::vector<way> ways = {
        {"as the system offers", {}, true},
        {"without a reflink", {{os::op::reflink, EOPNOTSUPP}}, true},
        {"by read and write", {{os::op::reflink, EOPNOTSUPP}, {os::op::copy_range, EXDEV}}, true},
        {"without SEEK_DATA", {{os::op::reflink, EOPNOTSUPP}, {os::op::seek_data, EINVAL}}, false},
    };
    for (const auto& w : ways) {
        for (const char* name : {"empty", "short", "big", "sparse"}) {
            SCOPED_TRACE(std::string(name) + " " + w.what);
            // Armed again for each file, because the faults are cleared after every copy.
            for (const auto& [which, error] : w.refused)
                os::fail_from(which, 1, error);
            const int in = os::open_read(dir / name);
            const int out = os::create_exclusive(dir / "out");
            ASSERT_GE(in, 0);
            ASSERT_GE(out, 0);
            EXPECT_TRUE(os::copy_data(in, out)) << errno;
            EXPECT_TRUE(os::close(in));
            EXPECT_TRUE(os::close(out));
            os::clear_faults();
            EXPECT_EQ(first_difference(dir / name, dir / "out"), "");
            // name is a C string, so one side is made a std::string to compare the text and not
            // the pointers.
            if (holes_here && w.keeps_holes && name == std::string("sparse")) {
                // The sparse file holds 4096 + 10000 = 14096 bytes of data in 64 MiB. Below 1 MiB
                // there is room for block rounding, but not for holes written out as zeros.
                EXPECT_LT(allocated_bytes(dir / "out"), 1u << 20);
            }
            ASSERT_TRUE(os::unlink(dir / "out"));
        }
    }
    if (!holes_here)
        GTEST_SKIP() << "the temporary folder's file system keeps no holes: only the bytes were compared";
}

// What the copy hands over as it writes: every byte of the input in order, holes as zeros,
// whether the caller gives the size or the copy looks at it, small files in one piece.
TEST_F(OsTest, CopyDataThroughTheProgramHandsOverEveryByteItWrites)
{
    // Keeps all it is given in one string, in the order of the calls; append copies the bytes, so
    // nothing refers to the copy's buffer after take returns.
    struct collected final : os::byte_sink {
        std::string bytes;
        void take(const char* data, std::size_t size) override { bytes.append(data, size); }
    };
    write_samples(dir.path(), 300 * 1024 + 5);
    {
        // A small file with a hole before its data and one after it.
        const int fd = ::open((dir / "small-sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The four bytes lie at 8192 to 8195. Before them is a hole of 8192 bytes, after them one
        // that reaches to 20000, so a small file too must have its holes handed over as zeros.
        EXPECT_EQ(::pwrite(fd, "data", 4, 8192), 4);
        EXPECT_EQ(::ftruncate(fd, 20000), 0);
        EXPECT_EQ(::close(fd), 0);
    }
    for (const bool size_given : {false, true}) {
        for (const char* name : {"empty", "short", "big", "sparse", "small-sparse"}) {
            SCOPED_TRACE(std::string(name) + (size_given ? ", size given" : ", size looked at"));
            const int in = os::open_read(dir / name);
            const int out = os::create_exclusive(dir / "out");
            ASSERT_GE(in, 0);
            ASSERT_GE(out, 0);
            os::file_status status;
            ASSERT_TRUE(os::fstat(in, status));
            collected seen;
            // With -1 in place of a size, the copy has to find out the size by itself; both ways
            // must hand over the same bytes.
            EXPECT_TRUE(os::copy_data(in, out, &seen,
                                      size_given ? static_cast<std::int64_t>(status.size) : -1))
                << errno;
            EXPECT_TRUE(os::close(in));
            EXPECT_TRUE(os::close(out));
            EXPECT_EQ(first_difference(dir / name, dir / "out"), "");
            // Compared inside EXPECT_TRUE, so that a failure does not print two strings of up to
            // 64 MiB.
            EXPECT_TRUE(seen.bytes == read_file(dir / name)) << "what the copy handed over differs";
            ASSERT_TRUE(os::unlink(dir / "out"));
        }
    }
}

TEST_F(OsTest, CopyDataReportsAFailingCopyFileRange)
{
    write_file(dir / "in", "content");
    const int in = os::open_read(dir / "in");
    const int out = os::create_exclusive(dir / "out");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    // The reflink is refused first, as otherwise the range copy might not be reached. EIO, unlike
    // the EXDEV used further up, is a real failure and must not lead to another way of copying.
    os::fail_from(os::op::reflink, 1, EOPNOTSUPP);
    os::fail_from(os::op::copy_range, 1, EIO);
    EXPECT_FALSE(os::copy_data(in, out));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(os::close(in));
    EXPECT_TRUE(os::close(out));
}

// The copy gets its size last: a hole at the end of the input is made by setting the size, by
// zeros where the file system sets none (fusefat refuses every truncate); any other failure of
// these last steps is reported.
TEST_F(OsTest, CopyDataEndsWithTheInputsSizeAndReportsWhatFailsOnTheWay)
{
    {
        const int fd = ::open((dir / "tail-hole").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, "data", 4, 0), 4);
        EXPECT_EQ(::ftruncate(fd, 1 << 20), 0);
        EXPECT_EQ(::close(fd), 0);
    }
    // copy_size is called once for the input and once for the copy, which is why nth tells those
    // two rows apart. For truncate the error decides: EPERM counts as a file system that sets no
    // sizes and is made up for with zeros, EIO is a failure.
    const struct {
        const char* what;
        os::op step;
        unsigned nth;
        int error;
        bool copied;
    } cases[] = {
        {"the input's size cannot be looked at", os::op::copy_size, 1, EIO, false},
        {"the copy's size cannot be looked at", os::op::copy_size, 2, EIO, false},
        {"the file system sets no size", os::op::truncate, 1, EPERM, true},
        {"the size cannot be set", os::op::truncate, 1, EIO, false},
    };
    bool hole_seen = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int in = os::open_read(dir / "tail-hole");
        const int out = os::create_exclusive(dir / "out");
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        // A reflink could bring the size along with the data, and the steps under test would then
        // not be needed.
        os::fail_from(os::op::reflink, 1, EOPNOTSUPP);
        os::fail_nth(c.step, c.nth, c.error);
        os::reset_call_counts();
        errno = 0;
        const bool copied = os::copy_data(in, out);
        // Saved at once, because clearing the faults and closing the files may change errno before
        // it is checked.
        const int error = errno;
        os::clear_faults();
        EXPECT_TRUE(os::close(in));
        EXPECT_TRUE(os::close(out));
        // Clearing the faults leaves the call counts as they were, so they can still be asked
        // here. No truncate at all means the armed fault was not met and this row proves nothing.
        if (c.step == os::op::truncate && os::call_count(os::op::truncate) == 0) {
            hole_seen = false; // the whole input counted as data: nothing was left to size
        } else if (c.copied) {
            EXPECT_TRUE(copied) << error;
            EXPECT_EQ(first_difference(dir / "tail-hole", dir / "out"), "");
        } else {
            EXPECT_FALSE(copied);
            EXPECT_EQ(error, c.error);
        }
        ASSERT_TRUE(os::unlink(dir / "out"));
    }
    if (!hole_seen)
        GTEST_SKIP() << "the temporary folder's file system tells no holes: the size needed no setting";
}

TEST_F(OsTest, WriteAllAndSyncs)
{
    // Created with 0640, so the change to 0600 below has something to change.
    const int fd = os::create_exclusive(dir / "f", 0640);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(os::write_all(fd, "hello", 5));
    EXPECT_TRUE(os::fsync(fd));
    EXPECT_TRUE(os::fchmod(fd, 0600));
    EXPECT_TRUE(os::close(fd));
    EXPECT_EQ(read_file(dir / "f"), "hello");
    EXPECT_TRUE(os::fsync_folder(dir.path()));
    // A file given as a folder has to be refused, with ENOTDIR, and not synced as a file.
    EXPECT_FALSE(os::fsync_folder(dir / "f"));
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(OsTest, OpenReadDoesNotHangOnAFifo)
{
    // An ordinary open for reading waits until someone opens the FIFO for writing. Nobody does
    // here, so a blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int fd = os::open_read(dir / "fifo");
    ASSERT_GE(fd, 0);
    os::file_status status;
    EXPECT_TRUE(os::fstat(fd, status));
    EXPECT_EQ(status.type, os::file_type::other);
    EXPECT_TRUE(os::close(fd));
}

// ----- Writers of an open file -------------------------------------------------------------

// Holds the file for a table row the way the row says, and lets go of it at the end.
class holders {
public:
    // Has to be written out, since declaring the copy constructor, even as deleted, removes the
    // implicit default one. Copies are barred because two objects would undo the same steps,
    // closing descriptors and unmapping memory twice.
    holders() = default;
    holders(const holders&) = delete;
    holders& operator=(const holders&) = delete;
    ~holders()
    {
        // Undoes in reverse order, the last thing taken going first.
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
            (*it)();
    }

    void open_fd(const std::string& path, int flags)
    {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        ASSERT_GE(fd, 0) << errno;
        undo_.push_back([fd] { ::close(fd); });
    }

    // Maps the file and closes the fd at once: only the mapping holds the file then.
    void map(const std::string& path, int flags, int protection, int sharing)
    {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        ASSERT_GE(fd, 0) << errno;
        // The mapping keeps the open file alive after its descriptor is closed, so a shared
        // writable one still counts as a writer although no descriptor shows it.
        void* at = ::mmap(nullptr, 4096, protection, sharing, fd, 0);
        ::close(fd);
        ASSERT_NE(at, MAP_FAILED) << errno;
        undo_.push_back([at] { ::munmap(at, 4096); });
    }

    // Another process opens the file for writing and keeps it open until the end.
    void child_writer(const std::string& path)
    {
        // Over "ready" the child reports whether its open worked. "done" carries no data: the
        // child waits on it, and the parent's closing of the write end tells it to leave.
        int ready[2];
        int done[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
        const char* name = path.c_str();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Without an exec, close-on-exec closes nothing: the child's copy of the "done"
            // write end would keep its own read from ever seeing the end.
            ::close(ready[0]);
            ::close(done[1]);
            // The descriptor is not kept in a variable because nothing closes it by hand; it stays
            // open until the child exits, which is the state the test needs.
            char answer = ::open(name, O_WRONLY) >= 0 ? 'y' : 'n';
            if (::write(ready[1], &answer, 1) == 1)
                while (::read(done[0], &answer, 1) < 0 && errno == EINTR) {
                }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        // The write end must be closed before the wait: the child leaves only when it sees the end
        // of "done", so waiting first would block both processes. This is registered before the
        // answer is read, so the child is also collected when the check below fails.
        undo_.push_back([pid, done_fd = done[1]] {
            ::close(done_fd);
            ::waitpid(pid, nullptr, 0);
        });
        char answer = 0;
        // Waits until the child has tried its open. Without this, the test could look for writers
        // before there is one.
        EXPECT_EQ(::read(ready[0], &answer, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(answer, 'y');
    }

private:
    std::vector<std::function<void()>> undo_;
};

TEST_F(OsTest, WithoutWritersTheLeaseIsHeldAndHoldsWritersOffUntilReleased)
{
    write_file(dir / "f", "content");
    const int fd = os::open_read(dir / "f");
    ASSERT_GE(fd, 0);
    // The system grants a read lease only while nobody has the file open for writing, so getting
    // one is itself the answer "none". It stays on the descriptor afterwards.
    ASSERT_EQ(os::writers_of(fd), os::writers::none);
    EXPECT_EQ(::fcntl(fd, F_GETLEASE), F_RDLCK);

    // A writer knocking starts the lease break; this process must live through it.
    EXPECT_EQ(::open((dir / "f").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), -1);
    // With O_NONBLOCK the open fails at once instead of waiting for the lease to be given up. The
    // holder is told by a signal whose default action ends the process, so that signal must be
    // dealt with before a lease is taken.
    EXPECT_EQ(errno, EWOULDBLOCK);

    EXPECT_TRUE(os::release_lease(fd));
    const int writer = ::open((dir / "f").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer, 0) << errno;
    ::close(writer);
    // Nothing is held any more, so a second release is refused, with EAGAIN.
    EXPECT_FALSE(os::release_lease(fd));
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(os::close(fd));
}

// A copy about to go is asked again once it has left its name: the lease it holds tells of a
// writer that came meanwhile and keeps holding it off; without a lease, /proc is looked at again.
TEST_F(OsTest, WritersSinceTellsOfAWriterThatKnockedOnTheLease)
{
    write_file(dir / "f", "content");
    {
        SCOPED_TRACE("nobody came: the lease stays held");
        const int fd = os::open_read(dir / "f");
        ASSERT_GE(fd, 0);
        bool leased = false;
        ASSERT_EQ(os::writers_of(fd, &leased), os::writers::none);
        EXPECT_TRUE(leased);
        os::reset_call_counts();
        EXPECT_EQ(os::writers_since(fd, leased), os::writers::none);
        // The lease already held gives the answer, so no new one is asked for.
        EXPECT_EQ(os::call_count(os::op::set_lease), 0u);
        EXPECT_EQ(::fcntl(fd, F_GETLEASE), F_RDLCK);
        EXPECT_TRUE(os::close(fd));
    }
    {
        SCOPED_TRACE("a writer knocked: told, and still held off");
        const int fd = os::open_read(dir / "f");
        ASSERT_GE(fd, 0);
        bool leased = false;
        ASSERT_EQ(os::writers_of(fd, &leased), os::writers::none);
        EXPECT_EQ(::open((dir / "f").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        EXPECT_EQ(os::writers_since(fd, leased), os::writers::some);
        // Asking did not give the lease up: a second writer is still turned away, until the
        // descriptor is closed.
        EXPECT_EQ(::open((dir / "f").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), -1);
        EXPECT_TRUE(os::close(fd));
    }
    {
        SCOPED_TRACE("no lease to be had: the scan again");
        holders held;
        const int fd = os::open_read(dir / "f");
        ASSERT_GE(fd, 0);
        os::fail_from(os::op::set_lease, 1, EINVAL);
        // Starts as true, so the check below shows that writers_of sets it to false when no lease
        // could be had.
        bool leased = true;
        ASSERT_EQ(os::writers_of(fd, &leased), os::writers::none);
        EXPECT_FALSE(leased);
        // Opened only after the first answer. There is no lease to hold it off or to tell of it,
        // so only a second look at /proc can find it.
        held.open_fd(dir / "f", O_WRONLY);
        os::reset_call_counts();
        EXPECT_EQ(os::writers_since(fd, leased), os::writers::some);
        EXPECT_EQ(os::call_count(os::op::scan_proc), 1u);
        os::clear_faults();
        EXPECT_TRUE(os::close(fd));
    }
}

// Each row is tried twice, once with leases and once with leases refused, and both ways must give
// the same answer. A private mapping is no writer even when its memory is writable, since changes
// to it do not reach the file.
TEST_F(OsTest, WritersAreFoundByTheLeaseAndByTheScanOfProc)
{
    struct row {
        const char* what;
        std::function<void(holders&, const std::string&)> hold;
        os::writers expected;
    };
    const std::vector<row> rows = {
        {"readers only: an fd for reading, a private writable mapping",
         [](holders& h, const std::string& f) {
             h.open_fd(f, O_RDONLY);
             h.map(f, O_RDONLY, PROT_READ | PROT_WRITE, MAP_PRIVATE);
         },
         os::writers::none},
        {"another fd of this process, write-only",
         [](holders& h, const std::string& f) { h.open_fd(f, O_WRONLY); }, os::writers::some},
        {"another fd of this process, read-write",
         [](holders& h, const std::string& f) { h.open_fd(f, O_RDWR); }, os::writers::some},
        {"a shared writable mapping, its fd closed",
         [](holders& h, const std::string& f) {
             h.map(f, O_RDWR, PROT_READ | PROT_WRITE, MAP_SHARED);
         },
         os::writers::some},
        {"another process", [](holders& h, const std::string& f) { h.child_writer(f); },
         os::writers::some},
    };
    write_file(dir / "f", std::string(4096, 'x'));
    for (const bool by_lease : {true, false}) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (by_lease ? ", by the lease" : ", by the scan"));
            holders held;
            r.hold(held, dir / "f");
            // An ASSERT that fails inside holders returns only from that method, so the test has
            // to ask for it and stop by itself.
            if (::testing::Test::HasFatalFailure())
                return;
            const int fd = os::open_read(dir / "f");
            ASSERT_GE(fd, 0);
            if (!by_lease)
                os::fail_from(os::op::set_lease, 1, EINVAL);
            os::reset_call_counts();
            EXPECT_EQ(os::writers_of(fd), r.expected);
            // With leases available /proc is not read even when there is a writer: the refusal of
            // the lease is the answer then.
            EXPECT_EQ(os::call_count(os::op::scan_proc), by_lease ? 0u : 1u);
            os::clear_faults();
            // The scan takes no lease.
            EXPECT_EQ(::fcntl(fd, F_GETLEASE),
                      by_lease && r.expected == os::writers::none ? F_RDLCK : F_UNLCK);
            EXPECT_TRUE(os::close(fd));
        }
    }
}

TEST_F(OsTest, EveryLeaseRefusalButEagainTurnsToTheScanAndAFailedScanIsUnknown)
{
    write_file(dir / "f", "content");
    const int fd = os::open_read(dir / "f");
    ASSERT_GE(fd, 0);
    // EAGAIN means that someone has the file open in a conflicting way, and so answers the
    // question. These three only say that no lease is to be had here, so the scan has to decide;
    // with that refused too, the answer is "unknown" and errno is the scan's EACCES, also after
    // EINVAL or ENOLCK.
    for (const int refusal : {EINVAL, EACCES, ENOLCK}) {
        SCOPED_TRACE(refusal);
        os::scoped_fault no_lease(os::op::set_lease, 1, refusal);
        os::scoped_fault no_proc(os::op::scan_proc, 1, EACCES);
        errno = 0;
        EXPECT_EQ(os::writers_of(fd), os::writers::unknown);
        EXPECT_EQ(errno, EACCES);
    }
    EXPECT_TRUE(os::close(fd));
    // Neither a lease nor an fstat for an fd that is gone.
    EXPECT_EQ(os::writers_of(fd), os::writers::unknown);
    EXPECT_EQ(errno, EBADF);
}

// A look of the scan that fails leaves the answer unknown, with its error: never "none".
TEST_F(OsTest, AFailedLookOfTheScanOfProcMakesTheAnswerUnknown)
{
    write_file(dir / "f", "content");
    const int fd = os::open_read(dir / "f");
    ASSERT_GE(fd, 0);
    // nth counts the looks of one scan in their order, so adding or moving a look in the scan
    // means changing these numbers.
    const struct {
        const char* what;
        unsigned nth;
    } cases[] = {
        {"the look at the file", 1},
        {"the link that names this process", 2},
        {"the listing of /proc", 3},
        {"the first entry of /proc", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Leases are refused so that the scan runs at all; with one granted, the armed look would
        // not be reached.
        os::fail_from(os::op::set_lease, 1, EINVAL);
        os::fail_nth(os::op::scan_look, c.nth, EIO);
        errno = 0;
        EXPECT_EQ(os::writers_of(fd), os::writers::unknown);
        EXPECT_EQ(errno, EIO);
        os::clear_faults();
    }
    EXPECT_TRUE(os::close(fd));
}

// ----- Folders -----------------------------------------------------------------------------

TEST_F(OsTest, ListDirectoryGivesEveryEntryWithItsTypeButDotAndDotDot)
{
    write_file(dir / "a.txt", "");
    write_file(dir / ".hidden", "");
    ASSERT_TRUE(os::make_dir(dir / "sub"));
    ASSERT_EQ(::symlink("a.txt", (dir / "link").c_str()), 0);

    std::vector<os::dir_entry> entries;
    ASSERT_TRUE(os::list_directory(dir.path(), entries));
    // The system gives entries in no particular order, so they are sorted before being checked by
    // position.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, ".hidden");
    EXPECT_EQ(entries[1].name, "a.txt");
    EXPECT_EQ(entries[1].type, os::file_type::regular);
    EXPECT_EQ(entries[2].name, "link");
    // The link is listed as a link, not as the regular file it points to.
    EXPECT_EQ(entries[2].type, os::file_type::symlink);
    EXPECT_EQ(entries[3].name, "sub");
    EXPECT_EQ(entries[3].type, os::file_type::directory);

    EXPECT_FALSE(os::list_directory(dir / "missing", entries));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(OsTest, AFaultWhileReadingAFolderFailsTheWholeListing)
{
    write_file(dir / "a", "");
    write_file(dir / "b", "");
    // Filled beforehand with an entry that is not in the folder. The second read fails when one
    // entry may already be in hand, and the caller must not get a part of the folder as if it were
    // the whole.
    std::vector<os::dir_entry> entries{{"untouched", os::file_type::regular}};
    os::scoped_fault fault(os::op::read_dir, 2, EIO);
    EXPECT_FALSE(os::list_directory(dir.path(), entries));
    EXPECT_EQ(errno, EIO);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "untouched");
}

// ----- Mounts ------------------------------------------------------------------------------

// The file systems whose files have no identity of their own from one mount to the next.
TEST(Mounts, FatFileSystemsAndTheirFuseDriversNumberFilesPerMount)
{
    struct type_case {
        const char* type;
        bool per_mount;
    };
    // The whole type counts, not a part of it: "fuseblk" numbers per mount but "fuse" does not. An
    // empty type, as for an unreadable mount table, counts as not per mount.
    for (const type_case& c : {type_case{"vfat", true}, {"msdos", true}, {"exfat", true},
                               {"fuse.fusefat", true}, {"fuse.exfat", true}, {"fuseblk.exfat", true},
                               {"fuseblk", true}, {"ext4", false}, {"btrfs", false}, {"tmpfs", false},
                               {"fuse.sshfs", false}, {"fuse", false}, {"ntfs3", false}, {"", false}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(os::numbers_files_per_mount(c.type), c.per_mount);
    }
}

TEST_F(OsTest, TheMountTableNamesTheTypeOfTheFolders)
{
    os::file_status status;
    ASSERT_TRUE(os::stat(dir.path(), status));
    EXPECT_FALSE(os::mount_type_of(status.device).empty());
    // Assumes that the temporary folder does not lie on a FAT file system; the message names the
    // type if it does.
    EXPECT_FALSE(os::numbers_files_per_mount_at(dir.path())) << os::mount_type_of(status.device);
    EXPECT_FALSE(os::numbers_files_per_mount_at(dir / "missing"));
    os::scoped_fault unreadable(os::op::read_mounts, 1, EACCES);
    EXPECT_EQ(os::mount_type_of(status.device), "") << "a table that cannot be read tells no type";
}

TEST_F(OsTest, CanExecuteTellsAProgramFromAPlainFileAndReportsAFault)
{
    write_file(dir / "program", "#!/bin/sh\n");
    write_file(dir / "text", "");
    ASSERT_EQ(::chmod((dir / "program").c_str(), 0755), 0);
    // Set outright, so the result does not depend on the umask. With no execute bit at all even
    // root is refused, so the check holds for root too.
    ASSERT_EQ(::chmod((dir / "text").c_str(), 0644), 0);
    EXPECT_TRUE(os::can_execute(dir / "program"));
    EXPECT_FALSE(os::can_execute(dir / "text"));
    os::scoped_fault fault(os::op::access, 1, EIO);
    errno = 0;
    EXPECT_FALSE(os::can_execute(dir / "program"));
    EXPECT_EQ(errno, EIO);
}

// ----- Extended attributes -----------------------------------------------------------------

TEST_F(OsTest, UserExtendedAttributesRoundTrip)
{
    ASSERT_TRUE(os::make_dir(dir / "d"));
    if (!os::set_xattr(dir / "d", "user.test", "value")) {
        // A refusal is accepted only when it says that attributes are not supported; any other
        // error fails the test instead of skipping it.
        ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << errno;
        GTEST_SKIP() << "no user extended attributes here";
    }
    std::string value;
    EXPECT_TRUE(os::get_xattr(dir / "d", "user.test", value));
    EXPECT_EQ(value, "value");
    EXPECT_TRUE(os::remove_xattr(dir / "d", "user.test"));
    EXPECT_FALSE(os::get_xattr(dir / "d", "user.test", value));
    EXPECT_EQ(errno, ENODATA);
    EXPECT_FALSE(os::remove_xattr(dir / "d", "user.test"));
    EXPECT_EQ(errno, ENODATA);
}

// A POSIX ACL as the kernel keeps it in system.posix_acl_access: version 2, then one (tag,
// permissions, id) entry after the other in tag order, all little-endian.
struct acl_entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

// Builds the bytes by shifts, so the result is the same on any machine. put(2, 4) gives 02 00 00
// 00, and the entry {0x02, 4, 12345} gives 02 00 04 00 39 30 00 00, as 12345 is 0x3039. Five
// entries of 8 bytes after the 4 of the version make 44 bytes.
std::string acl_bytes(std::initializer_list<acl_entry> entries)
{
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(2, 4);
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.permissions, 2);
        put(e.id, 4);
    }
    return bytes;
}

// Counts only names that begin with "user.", because the system may add attributes of its own,
// such as security labels, to any new file.
std::size_t user_xattrs_of(const std::string& path)
{
    std::string names(4096, '\0');
    const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(size, 0) << path;
    // A failed call gives -1, which would become a huge length; it is taken as an empty list,
    // after the check above has reported it.
    names.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    std::size_t count = 0;
    // Each name in the list ends in a NUL, so the next begins one byte after it. For "user.a" and
    // "user.b" the steps are 0, 7 and 14, which is the end, and the count is 2. The step relies on
    // that last NUL: without it the search would start over at 0.
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1)
        count += names.compare(at, 5, "user.") == 0;
    return count;
}

bool no_xattrs(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

TEST_F(OsTest, CopyXattrsCopiesUserAttributesAndAclsByteForByte)
{
    write_file(dir / "from", "x");
    ASSERT_EQ(::chmod((dir / "from").c_str(), 0600), 0);
    // The id field of ACL entries that name no particular user or group.
    constexpr std::uint32_t no_id = 0xffffffff;
    const struct {
        const char* name;
        std::string value;
    } attributes[] = {
        {"user.plain", "value"},
        {"user.binary", std::string("a\0b", 3)},
        {"user.empty", ""},
        // user::rw- user:12345:r-- group::r-- mask::r-- other::---
        {"system.posix_acl_access",
         acl_bytes({{0x01, 6, no_id}, {0x02, 4, 12345}, {0x04, 4, no_id}, {0x10, 4, no_id},
                    {0x20, 0, no_id}})},
    };
    std::vector<std::string> refused;
    for (const auto& a : attributes) {
        if (::setxattr((dir / "from").c_str(), a.name, a.value.data(), a.value.size(), 0) != 0) {
            ASSERT_TRUE(no_xattrs(errno)) << a.name << ": " << errno;
            refused.push_back(a.name);
        }
    }
    // The first attribute is a plain user one, so its refusal means there is nothing to test. If
    // only the ACL is refused, the test goes on with the others and says so at the end.
    if (!refused.empty() && refused.front() == "user.plain")
        GTEST_SKIP() << "the temporary folder's file system takes no user extended attributes";

    const int from = os::open_read(dir / "from");
    const int to = os::create_exclusive(dir / "to", 0600);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    EXPECT_TRUE(os::copy_xattrs(from, to)) << errno;
    for (const auto& a : attributes) {
        if (std::find(refused.begin(), refused.end(), a.name) != refused.end())
            continue;
        SCOPED_TRACE(a.name);
        std::string value;
        EXPECT_TRUE(os::get_xattr(dir / "to", a.name, value)) << errno;
        EXPECT_EQ(value, a.value);
    }
    // Once more onto the same file: nothing to set, as every value is there already.
    os::reset_call_counts();
    EXPECT_TRUE(os::copy_xattrs(from, to));
    // Writing equal values again would change nothing but the file's change time, so the copy has
    // to compare before it sets.
    EXPECT_EQ(os::call_count(os::op::write_xattr), 0u);
    EXPECT_TRUE(os::close(from));
    EXPECT_TRUE(os::close(to));

    if (!refused.empty())
        GTEST_SKIP() << "the temporary folder's file system takes no POSIX ACLs: only the user "
                        "attributes were checked";
    // The ACL's mask shows as the group bits: the kernel took the ACL, not just its bytes.
    struct ::stat st;
    ASSERT_EQ(::stat((dir / "to").c_str(), &st), 0);
    // The file was created with 0600. The ACL's mask grants reading, 4, and the kernel shows the
    // mask in the place of the group bits, which gives 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OsTest, CopyXattrsPassesOverWhatCannotBeCopiedAndReportsTheRest)
{
    write_file(dir / "from", "x");
    for (const char* name : {"user.a", "user.b"}) {
        if (!os::set_xattr(dir / "from", name, name)) {
            ASSERT_TRUE(no_xattrs(errno)) << errno;
            GTEST_SKIP() << "the temporary folder's file system takes no user extended attributes";
        }
    }
    // Whether an attribute is passed over or ends the copy depends on the step and the error. With
    // two attributes and the first call failing, passing over leaves 1 on the target. A real
    // failure leaves 0, because the copy stops there and does not try the second.
    const struct {
        const char* what;
        os::op step; // its first call fails
        int error;
        bool copied;
        std::size_t arrived;
    } cases[] = {
        {"the source's file system has none", os::op::list_xattrs, ENOTSUP, true, 0},
        {"the listing fails", os::op::list_xattrs, EIO, false, 0},
        {"one removed since the listing", os::op::read_xattr, ENODATA, true, 1},
        {"one cannot be read", os::op::read_xattr, EIO, false, 0},
        {"one the process may not set", os::op::write_xattr, EPERM, true, 1},
        {"one the target's file system does not take", os::op::write_xattr, EOPNOTSUPP, true, 1},
        {"no room left for it", os::op::write_xattr, ENOSPC, false, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new target for each row, so attributes that arrived in an earlier row are not counted
        // again.
        const std::string target = dir / ("to" + std::to_string(++row));
        const int from = os::open_read(dir / "from");
        const int to = os::create_exclusive(target);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        os::fail_nth(c.step, 1, c.error);
        errno = 0;
        EXPECT_EQ(os::copy_xattrs(from, to), c.copied);
        // errno is checked only after a failure, as a successful copy may leave the error of an
        // attribute it passed over.
        if (!c.copied) {
            EXPECT_EQ(errno, c.error);
        }
        os::clear_faults();
        EXPECT_TRUE(os::close(from));
        EXPECT_TRUE(os::close(to));
        EXPECT_EQ(user_xattrs_of(target), c.arrived);
    }
}

TEST_F(OsTest, FchownChangesOnlyWhatIsGiven)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    const int fd = os::create_exclusive(dir / "f");
    ASSERT_GE(fd, 0);
    os::file_status status;
    EXPECT_TRUE(os::fchown(fd, 12345, 23456));
    // An id of -1 means "leave as it is", so the owner stays 12345 from the call before while the
    // group changes to 34567.
    EXPECT_TRUE(os::fchown(fd, static_cast<uid_t>(-1), 34567));
    ASSERT_TRUE(os::fstat(fd, status));
    EXPECT_EQ(status.owner, 12345u);
    EXPECT_EQ(status.group, 34567u);
    EXPECT_TRUE(os::close(fd));
    EXPECT_FALSE(os::fchown(fd, 0, 0));
    EXPECT_EQ(errno, EBADF);
}

// ----- Bad paths ---------------------------------------------------------------------------

TEST_F(OsTest, BadPathsAreRefusedWithTheirOwnError)
{
    write_file(dir / "f", "x");
    // The 6 covers "f", the NUL and "tail". Passed on as a C string it would end at the NUL and
    // name the existing file "f", so unlink or chmod would act on a file the caller did not mean.
    const std::string with_nul = dir / std::string("f\0tail", 6);
    const std::string too_long = dir / std::string(PATH_MAX + 10, 'x');
    struct bad_path {
        const char* what;
        std::string path;
        int error;
    };
    const std::vector<bad_path> paths = {
        {"empty", "", ENOENT},
        {"a NUL byte inside, which would name a shorter path", with_nul, EINVAL},
        {"longer than PATH_MAX", too_long, ENAMETOOLONG},
    };
    os::file_status status;
    std::string text;
    std::vector<os::dir_entry> entries;
    // Wraps each function as a yes or no on one path, so all meet the same bad paths; those that
    // return a descriptor count as successful from 0 up. For calls that take two paths the other
    // one is good, so the error can only come from the bad path.
    const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> calls = {
        {"stat", [&](const std::string& p) { return os::stat(p, status); }},
        {"lstat", [&](const std::string& p) { return os::lstat(p, status); }},
        {"make_dir", [](const std::string& p) { return os::make_dir(p); }},
        {"remove_dir", [](const std::string& p) { return os::remove_dir(p); }},
        {"unlink", [](const std::string& p) { return os::unlink(p); }},
        {"rename_noreplace", [&](const std::string& p) { return os::rename_noreplace(dir / "f", p); }},
        {"rename_replace", [&](const std::string& p) { return os::rename_replace(p, dir / "g"); }},
        {"hard_link", [&](const std::string& p) { return os::hard_link(dir / "f", p); }},
        {"realpath", [&](const std::string& p) { return os::realpath(p, text); }},
        {"can_execute", [](const std::string& p) { return os::can_execute(p); }},
        {"open_read", [](const std::string& p) { return os::open_read(p) >= 0; }},
        {"create_exclusive", [](const std::string& p) { return os::create_exclusive(p) >= 0; }},
        {"fsync_folder", [](const std::string& p) { return os::fsync_folder(p); }},
        {"chmod", [](const std::string& p) { return os::chmod(p, 0600); }},
        {"set_path_mtime", [](const std::string& p) { return os::set_path_mtime(p, {1, 0}); }},
        {"list_directory", [&](const std::string& p) { return os::list_directory(p, entries); }},
        {"get_xattr", [&](const std::string& p) { return os::get_xattr(p, "user.x", text); }},
        {"set_xattr", [](const std::string& p) { return os::set_xattr(p, "user.x", "1"); }},
        {"remove_xattr", [](const std::string& p) { return os::remove_xattr(p, "user.x"); }},
    };
    for (const auto& bad : paths) {
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(std::string(name) + " on a path " + bad.what);
            errno = 0;
            EXPECT_FALSE(call(bad.path));
            EXPECT_EQ(errno, bad.error);
        }
    }
    // None of the refused calls may have made, moved or removed anything: "f" is still the only
    // name and has its content.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"f"}));
    EXPECT_EQ(read_file(dir / "f"), "x");
}

} // namespace
} // namespace nestwick
