/*
 * Exercises the staged replacement of a file: the new content goes into a temporary file beside
 * the target and takes the target's name by a rename. Most tests build a small folder tree, drive
 * a safe_file through its steps, then read back the content, mode and folder listings, so a stray
 * temporary file shows up as an extra name. System errors are provoked by arming a fault on one
 * operation in the os layer, a state shared by the process and cleared after each fixture test.
 * The rest check how temporary names are recognised and how the one-call writer behaves.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "messages/os_error.h"
#include "paths/safe_file.h"
#include "os/os.h"
#include "support/temp_dir.h"

namespace nestwick {
namespace {

using testing::folder_names;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

using mode = safe_file::publish_mode;
using strings = std::vector<std::string>;

// Follows links, so for a link this is the mode of the file it names. The mask drops the file type
// bits and keeps the permission, setuid, setgid and sticky bits, so the result compares directly
// with a value such as 0640.
mode_t mode_of(const std::string& path)
{
    struct ::stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// With a null buffer realpath allocates the result, which is why it is freed here once copied.
std::string canonical(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    EXPECT_NE(resolved, nullptr) << path;
    // The expectation above records a failure but doesn't stop the function, and building a
    // std::string from null is undefined, hence the fallback to an empty string.
    std::string result = resolved ? resolved : "";
    ::free(resolved);
    return result;
}

// Uses lstat because stat would follow the link and report on its target. A path that doesn't
// exist gives false, so a link that was removed and one replaced by a regular file both count as
// lost.
bool is_link(const std::string& path)
{
    struct ::stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Every step of a write, one after the other, as the one-call writers run them; the close
// is left to publish, which must not rename a file whose close reported an error.
bool write_through(safe_file& file)
{
    // The && chain stops at the first step that returns false, so no later step can overwrite the
    // recorded failure or errno. Asking create to make missing folders lets the same chain serve a
    // target such as new/sub/a.txt.
    return file.create(safe_file::missing_folders::make) && file.write("new") &&
           file.set_mode(0640) && file.set_time({1'000'000'000, 5}) && file.flush() &&
           file.publish() && file.flush_folder();
}

// A folder "real" with the file "a.txt", and "link.txt" naming it from beside the folder.
class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
        write_file(dir / "real/a.txt", "old");
        // Set explicitly because a creation mode would be cut by the umask. 0604 differs from the
        // 0640 that write_through sets, so a test can tell a kept mode from a newly set one.
        ASSERT_EQ(::chmod((dir / "real/a.txt").c_str(), 0604), 0);
        // A relative link target is resolved from the folder holding the link, so this names
        // real/a.txt under the fixture's folder wherever that folder lies.
        ASSERT_EQ(::symlink("real/a.txt", (dir / "link.txt").c_str()), 0);
    }
    // Runs even when a fatal assertion ended the test body early, so a fault can't leak into the
    // next test.
    void TearDown() override { os::clear_faults(); }

    temp_dir dir;
};

TEST_F(SafeFileTest, EveryStepDoneReplacesTheFileAndLeavesNothingElse)
{
    for (const char* target : {"real/a.txt", "link.txt"}) {
        SCOPED_TRACE(target);
        // The first round leaves "new" and mode 0640 behind; both are put back so that the round
        // through the link starts from the same state.
        write_file(dir / "real/a.txt", "old");
        ASSERT_EQ(::chmod((dir / "real/a.txt").c_str(), 0604), 0);
        safe_file file(dir / target);
        ASSERT_TRUE(file.resolve());
        ASSERT_TRUE(file.existing().has_value());
        EXPECT_EQ(file.existing()->mode & 07777, 0604u);
        // For link.txt this is the folder of the file the link names, not the one the link stands
        // in. The temporary file has to sit there, since a rename can't cross file systems.
        EXPECT_EQ(file.folder(), canonical(dir / "real"));
        ASSERT_TRUE(write_through(file)) << file.describe();

        EXPECT_TRUE(file.published());
        EXPECT_EQ(file.failure().step, write_step::none);
        EXPECT_EQ(file.describe(), "");
        EXPECT_EQ(read_file(dir / "real/a.txt"), "new");
        EXPECT_EQ(mode_of(dir / "real/a.txt"), 0640u);
        // Renaming onto the link's own path would have turned it into a regular file and left
        // real/a.txt untouched.
        EXPECT_TRUE(is_link(dir / "link.txt"));
        EXPECT_EQ(folder_names(dir / "real"), strings{"a.txt"});
        EXPECT_EQ(folder_names(dir.path()), (strings{"link.txt", "real"}));
    }
}

// Whichever step fails, the file keeps its old content (the folder's flush comes after the
// new content took the name) and the temporary file is gone; the failure names the step,
// the path it was about and the system's error.
TEST_F(SafeFileTest, AFailureAtAnyStepLeavesTheFileAsItWasAndNamesTheStep)
{
    const struct {
        const char* what;
        const char* target;
        mode publish;
        os::op which;
        // Which call of the operation fails, counted from 1. The row for new/sub/a.txt fails the
        // second make_dir; its failure names "new", and the listing check at the end of the round
        // requires that no "new" is left.
        unsigned n;
        int error;
        write_step step;
        const char* path;    // of the failure, under the fixture's folder
        bool resolved_path;  // the path as the link resolves, not as given
        // Only the folder flush row expects "new": by then the rename has happened and isn't
        // undone.
        const char* content; // of real/a.txt afterwards
    } cases[] = {
        {"target unreadable", "real/a.txt", mode::replace, os::op::lstat, 1, EIO,
         write_step::resolve, "real/a.txt", false, "old"},
        {"link unresolvable", "link.txt", mode::replace, os::op::realpath, 1, ELOOP,
         write_step::resolve, "link.txt", false, "old"},
        {"linked file unreadable", "link.txt", mode::replace, os::op::stat, 1, EACCES,
         write_step::resolve, "link.txt", false, "old"},
        {"no room for the temporary file", "real/a.txt", mode::replace, os::op::create_temp, 1,
         ENOSPC, write_step::create, "real/a.txt", false, "old"},
        {"folder on the way refused", "new/sub/a.txt", mode::replace, os::op::make_dir, 2, EACCES,
         write_step::make_folder, "new", false, "old"},
        {"content", "real/a.txt", mode::replace, os::op::write_all, 1, ENOSPC, write_step::write,
         "real/a.txt", false, "old"},
        {"mode", "real/a.txt", mode::replace, os::op::fchmod, 1, EIO, write_step::set_mode,
         "real/a.txt", false, "old"},
        {"time", "real/a.txt", mode::replace, os::op::set_mtime, 1, EPERM, write_step::set_time,
         "real/a.txt", false, "old"},
        {"flush", "real/a.txt", mode::replace, os::op::fsync, 1, EIO, write_step::flush,
         "real/a.txt", false, "old"},
        {"deferred write error at close", "real/a.txt", mode::replace, os::op::close, 1, EDQUOT,
         write_step::close, "real/a.txt", false, "old"},
        {"rename refused", "real/a.txt", mode::replace, os::op::rename_replace, 1, EBUSY,
         write_step::publish, "real/a.txt", false, "old"},
        {"rename through the link refused", "link.txt", mode::replace, os::op::rename_replace, 1,
         EBUSY, write_step::publish, "real/a.txt", true, "old"},
        {"rename onto a free name refused", "real/b.txt", mode::no_replace,
         os::op::rename_noreplace, 1, EXDEV, write_step::publish, "real/b.txt", false, "old"},
        {"folder flush", "real/a.txt", mode::replace, os::op::fsync_folder, 1, EIO,
         write_step::flush_folder, "real", false, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the content each round, so no row depends on what an earlier one left.
        write_file(dir / "real/a.txt", "old");
        // Once the link is resolved, failures speak of the real file: the refused rename through
        // link.txt reports the canonical real/a.txt, while a failure in resolving reports link.txt
        // as it was given.
        const std::string path = c.resolved_path ? canonical(dir / c.path) : dir / c.path;
        {
            // The inner block ends the write before the folders are examined, as dropping the
            // object is what removes its temporary file. Locals are destroyed in reverse order, so
            // the fault goes before the file does its cleanup.
            safe_file file(dir / c.target, c.publish);
            os::scoped_fault fault(c.which, c.n, c.error);
            // Cleared so that a value left by an earlier round can't satisfy the check on errno
            // below.
            errno = 0;
            EXPECT_FALSE(write_through(file));
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(file.failure().step, c.step);
            EXPECT_EQ(file.failure().path, path);
            EXPECT_EQ(file.failure().error, c.error);
            // The message holds the path in brackets, the step's name, and after a colon the text
            // of the system's error.
            EXPECT_EQ(file.describe(), "「" + path + "」の" + std::string(step_name(c.step)) +
                                           "に失敗しました: " + posix_error(c.error).text());
        }
        EXPECT_EQ(read_file(dir / "real/a.txt"), c.content);
        EXPECT_EQ(folder_names(dir / "real"), strings{"a.txt"});
        EXPECT_EQ(folder_names(dir.path()), (strings{"link.txt", "real"}));
        EXPECT_TRUE(is_link(dir / "link.txt"));
    }
}

TEST_F(SafeFileTest, EachStepHasItsOwnName)
{
    const write_step steps[] = {write_step::resolve, write_step::make_folder, write_step::create,
                                write_step::write,   write_step::set_mode,    write_step::set_time,
                                write_step::flush,   write_step::close,       write_step::publish,
                                write_step::flush_folder};
    std::vector<std::string_view> names;
    for (const write_step step : steps) {
        EXPECT_FALSE(step_name(step).empty());
        names.push_back(step_name(step));
    }
    // Sorting brings equal names side by side, so adjacent_find reaching the end means that no two
    // steps share a name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST_F(SafeFileTest, TakingAFreeNameRefusesOneThatIsTaken)
{
    // The link's target doesn't exist, yet the name itself is in use. A check that followed links
    // would take it for free.
    ASSERT_EQ(::symlink("nowhere", (dir / "real/dangling").c_str()), 0);
    const struct {
        const char* what;
        const char* target;
        bool result;
    } cases[] = {
        {"a file", "real/a.txt", false},
        {"a link that names nothing", "real/dangling", false},
        {"a link to a file", "link.txt", false},
        {"a free name", "real/b.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        safe_file file(dir / c.target, mode::no_replace);
        errno = 0;
        // Creating succeeds even when the name is taken; the refusal comes from publish, so the
        // check and the taking of the name can be one operation.
        ASSERT_TRUE(file.create()) << file.describe();
        ASSERT_TRUE(file.write("new"));
        EXPECT_EQ(file.publish(), c.result);
        if (!c.result) {
            EXPECT_EQ(errno, EEXIST);
            EXPECT_EQ(file.failure().step, write_step::publish);
            EXPECT_EQ(file.failure().error, EEXIST);
        }
    }
    EXPECT_EQ(read_file(dir / "real/a.txt"), "old");
    EXPECT_EQ(read_file(dir / "real/b.txt"), "new");
    // Three refused writes and one published have left no temporary file, the dangling link is
    // still there, and no file "nowhere" was made through it.
    EXPECT_EQ(folder_names(dir / "real"), (strings{"a.txt", "b.txt", "dangling"}));
    EXPECT_TRUE(is_link(dir / "link.txt"));
}

TEST_F(SafeFileTest, AFolderIsNeverReplaced)
{
    ASSERT_EQ(::mkdir((dir / "real/sub").c_str(), 0755), 0);
    safe_file file(dir / "real/sub");
    // No resolve call comes first: create does that itself, and the failure therefore names the
    // resolve step. Refusing this early means no temporary file is made.
    EXPECT_FALSE(file.create());
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(file.failure().step, write_step::resolve);
    EXPECT_EQ(folder_names(dir / "real"), (strings{"a.txt", "sub"}));
}

// A batch makes and fills many files first, flushes them all, renames them all, then flushes
// each folder once; until renamed, the files keep their old content, and dropping the batch
// takes every temporary file back.
TEST_F(SafeFileTest, ABatchFlushesRenamesAndFlushesFoldersLater)
{
    ASSERT_EQ(::mkdir((dir / "other").c_str(), 0755), 0);
    const strings targets = {dir / "real/a.txt", dir / "real/b.txt", dir / "other/c.txt"};
    // The dropped round has to run first: it expects b.txt and c.txt to be absent, and the
    // published round creates them.
    for (const bool publish : {false, true}) {
        SCOPED_TRACE(publish ? "published" : "dropped");
        write_file(dir / "real/a.txt", "old");
        {
            // Nothing is reserved, so the vector relocates pending writes as it grows. A move that
            // removed the temporary file would break the later steps.
            std::vector<safe_file> batch;
            for (const std::string& target : targets) {
                batch.emplace_back(target);
                ASSERT_TRUE(batch.back().create());
                ASSERT_TRUE(batch.back().write("new " + target));
            }
            EXPECT_EQ(folder_names(dir / "real").size(), 3u); // a.txt and two temporary files
            // Every file is flushed and closed before the first rename, so no name can come to
            // point at content that hasn't reached the disk. Publish must accept a file that is
            // already closed.
            for (safe_file& file : batch)
                ASSERT_TRUE(file.flush() && file.close());
            EXPECT_EQ(read_file(dir / "real/a.txt"), "old");

            if (publish) {
                // Restarts the counters so that the count below covers only the renames and folder
                // flushes of this round.
                os::reset_call_counts();
                strings folders;
                for (safe_file& file : batch)
                    ASSERT_TRUE(file.publish());
                for (safe_file& file : batch) {
                    // Files in one folder share a flush: a.txt flushes "real", b.txt finds it in
                    // the list and is skipped, c.txt flushes "other". Three files thus give the
                    // two calls expected below.
                    if (std::find(folders.begin(), folders.end(), file.folder()) != folders.end())
                        continue;
                    folders.push_back(file.folder());
                    ASSERT_TRUE(file.flush_folder());
                }
                EXPECT_EQ(os::call_count(os::op::fsync_folder), 2u);
            }
        }
        // Checked after the batch is destroyed, so this also shows that destroying a published
        // write leaves its file in place.
        if (publish) {
            for (const std::string& target : targets)
                EXPECT_EQ(read_file(target), "new " + target);
            EXPECT_EQ(folder_names(dir / "real"), (strings{"a.txt", "b.txt"}));
            EXPECT_EQ(folder_names(dir / "other"), strings{"c.txt"});
        } else {
            EXPECT_EQ(read_file(dir / "real/a.txt"), "old");
            EXPECT_EQ(folder_names(dir / "real"), strings{"a.txt"});
            EXPECT_EQ(folder_names(dir / "other"), strings{});
        }
    }
}

TEST_F(SafeFileTest, AMovedWriteIsTakenBackOnceByItsNewOwner)
{
    safe_file first(dir / "real/a.txt");
    ASSERT_TRUE(first.create());
    // Taken before the moves, to show that the same temporary file travels from first through
    // second to third.
    const std::string temp = first.temp_path();
    safe_file second(std::move(first));
    safe_file third(dir / "real/b.txt");
    ASSERT_TRUE(third.create());
    third = std::move(second); // the write third held goes; the moved one stays
    EXPECT_EQ(third.temp_path(), temp);
    // The two names are a.txt and the moved temporary file; the one third had made for b.txt is
    // gone already at the assignment.
    EXPECT_EQ(folder_names(dir / "real").size(), 2u);
    // The target moves along with the temporary file, so publishing third replaces a.txt although
    // it was built for b.txt.
    ASSERT_TRUE(third.write("new") && third.publish());
    EXPECT_EQ(read_file(dir / "real/a.txt"), "new");
    EXPECT_EQ(folder_names(dir / "real"), strings{"a.txt"});
}

// ----- Names of temporary files ------------------------------------------------------------

// A writer killed between creating and publishing leaves its temporary file; the name tells
// it from the user's own files that look alike.
TEST_F(SafeFileTest, AKilledWritersTemporaryFileIsRecognisedByItsName)
{
    // A name of the greatest length leaves no room for the leading dot, the mark and the six
    // characters, 17 in all, so the temporary name has to be shortened and still be recognised.
    const std::string long_name(NAME_MAX, 'n');
    for (const std::string& name : {std::string("notes.txt"), long_name}) {
        SCOPED_TRACE(name.size());
        // A folder of its own for each round, so that whatever is left in it came from the killed
        // child.
        temp_dir fresh;
        // SIGKILL can't be caught and runs no destructors, so the child's temporary file stays
        // behind. If a step fails, the child leaves by _exit, which skips the destructors and exit
        // handlers it inherited, and the parent sees a normal exit instead of the signal.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            safe_file file(fresh / name);
            if (file.create() && file.write("half"))
                ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const strings left = folder_names(fresh.path());
        // Fatal, because the lines below index the first entry.
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(is_own_temp_name(left[0], name)) << left[0];
        EXPECT_LE(left[0].size(), std::size_t{NAME_MAX});
        EXPECT_FALSE(is_own_temp_name(left[0], "other.txt"));
    }
}

TEST(SafeFileNames, OnlyTheProgramsOwnTemporaryNamesAreRecognised)
{
    // A recognised name is a dot, the file's name, ".nestwick-" and exactly six letters or digits.
    // For "notes.tx" the entry .notes.txt.nestwick-Ab12Cd starts right, but a "t" stands where the
    // mark should begin, so it is refused.
    const struct {
        const char* entry;
        // The last two rows show that fitting the pattern isn't enough: an empty name is refused
        // although "..nestwick-Ab12Cd" has the right shape, and "a/b" isn't reduced to its last
        // part.
        const char* for_name;
        bool own;
    } cases[] = {
        {".notes.txt.nestwick-Ab12Cd", "notes.txt", true},
        {".notes.txt.nestwick-zzzzzz", "notes.txt", true},
        {".notes.txt.swp", "notes.txt", false},
        {"notes.nestwick", "notes.txt", false},
        {"notes.txt", "notes.txt", false},
        {".notes.txt.Ab12Cd", "notes.txt", false},              // without the program's mark
        {".notes.txt.nestwick-", "notes.txt", false},
        {".notes.txt.nestwick-Ab12C", "notes.txt", false},      // one short
        {".notes.txt.nestwick-Ab12Cde", "notes.txt", false},    // one over
        {".notes.txt.nestwick-Ab 2Cd", "notes.txt", false},     // not what mkostemp makes
        {".notes.txt.nestwick-Ab.2Cd", "notes.txt", false},
        {".other.txt.nestwick-Ab12Cd", "notes.txt", false},     // another file's
        {".notes.txt.nestwick-Ab12Cd", "notes.tx", false},
        {"..nestwick-Ab12Cd", "", false},
        {".b.nestwick-Ab12Cd", "a/b", false},                   // a name, not a path
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_own_temp_name(c.entry, c.for_name), c.own)
            << c.entry << " for " << c.for_name;
}

// ----- write_whole_file --------------------------------------------------------------------

TEST_F(SafeFileTest, AWholeFileIsWrittenKeepingTheModeOrPrivateWhenNew)
{
    const struct {
        const char* what;
        const char* target;
        const char* file; // where the content lands
        mode_t mode;
    } cases[] = {
        {"replaced, mode kept", "real/a.txt", "real/a.txt", 0604},
        {"through a link", "link.txt", "real/a.txt", 0604},
        {"new, with its folders", "config/nestwick/state", "config/nestwick/state", 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with a stale failure to show that a successful write resets it, so callers may
        // reuse one object.
        write_failure failure{write_step::publish, "stale", EIO};
        ASSERT_TRUE(write_whole_file(dir / c.target, "[S]\nK=v\n", failure)) << failure.describe();
        EXPECT_EQ(failure.step, write_step::none);
        EXPECT_EQ(read_file(dir / c.file), "[S]\nK=v\n");
        EXPECT_EQ(mode_of(dir / c.file), c.mode);
    }
    EXPECT_TRUE(is_link(dir / "link.txt"));
    // Folders made on the way are private to the owner, like the new file inside them with its
    // 0600.
    EXPECT_EQ(mode_of(dir / "config"), 0700u);
    EXPECT_EQ(folder_names(dir / "config/nestwick"), strings{"state"});

    // Armed only after the loop, whose writes need their flushes to succeed.
    os::scoped_fault fault(os::op::fsync, 1, EIO);
    write_failure failure;
    EXPECT_FALSE(write_whole_file(dir / "real/a.txt", "lost", failure));
    EXPECT_EQ(failure.step, write_step::flush);
    EXPECT_EQ(failure.path, dir / "real/a.txt");
    // The content written by the loop survives, since a failed flush ends the write before the
    // rename.
    EXPECT_EQ(read_file(dir / "real/a.txt"), "[S]\nK=v\n");
    EXPECT_EQ(folder_names(dir / "real"), strings{"a.txt"});
}

} // namespace
} // namespace nestwick
