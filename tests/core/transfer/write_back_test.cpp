/*
 * Tests how an edited copy in a tray folder is put back over its source, the version before the
 * edit being kept beside the source under its whole name plus .bak. A test lays out files with
 * chosen times, calls write_back_file and then checks the answer, the contents, the times and the
 * exact list of names in the folders. Only a copy strictly newer than its source is written. The
 * table of failing steps at the end also fixes the order of work: the backup takes its name before
 * the new content is renamed onto the source, so a failure up to that last rename leaves the old
 * source whole.
 */
#include "transfer/write_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "transfer/transfer_fixture.h"

namespace nestwick {
namespace {

using testing::new_time;
using testing::old_time;
using write_back = testing::transfer_fixture;

// A source in src/ and its copy in tray/Work/, with any old backup.
class WriteBackTest : public write_back {
protected:
    void SetUp() override
    {
        make_folder("src");
        make_folder("tray");
        make_folder("tray/Work");
    }

    // The copy gets bits 0640, unlike its source, so that a test can tell whose permission bits
    // the written source ends up with.
    void make_pair(const std::string& name, os::file_time source_time, os::file_time copy_time)
    {
        make_file("src/" + name, "old source", source_time);
        make_file("tray/Work/" + name, "edited copy", copy_time, 0640);
    }

    // The copy is not passed by name: write_back_file gets the tray folder and the source's path,
    // and the copy is the file in that folder with the source's last name. Nothing here runs after
    // the call, so a test can read errno straight after a failed answer.
    write_back_result run(const std::string& name)
    {
        return write_back_file(at("tray/Work"), at("src/" + name));
    }
};

struct compare_case {
    // Becomes the last part of the test's name, where GoogleTest takes letters, digits and
    // underscores only, and it must be unique within the table.
    const char* name;
    os::file_time source_time;
    os::file_time copy_time;
};

// The fixture already brings in ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class WriteBackUnchanged : public WriteBackTest,
                           public ::testing::WithParamInterface<compare_case> {};

TEST_P(WriteBackUnchanged, touches_nothing)
{
    const compare_case& c = GetParam();
    make_pair("plan.txt", c.source_time, c.copy_time);
    // Taken before the call for its inode number: a source replaced by a rename would have another
    // one, even with the same content and time.
    const os::file_status before = status_of("src/plan.txt");

    EXPECT_EQ(run("plan.txt"), write_back_result::unchanged);

    EXPECT_EQ(content("src/plan.txt"), "old source");
    EXPECT_EQ(status_of("src/plan.txt").inode, before.inode);
    EXPECT_EQ(status_of("src/plan.txt").mtime, c.source_time);
    EXPECT_EQ(content("tray/Work/plan.txt"), "edited copy");
    // The full list of names shows that no backup was made for a source that was not replaced.
    EXPECT_EQ(names_in("src"), std::vector<std::string>{"plan.txt"});
}

// The rule at its edge: equal times do not count as newer, and a source ahead by a single
// nanosecond already wins over the copy. Comparing whole seconds alone could not tell the third
// case from the first.
INSTANTIATE_TEST_SUITE_P(
    cases, WriteBackUnchanged,
    ::testing::Values(compare_case{"equal_times", old_time, old_time},
                      compare_case{"source_later_than_copy", new_time, old_time},
                      compare_case{"source_one_nanosecond_later", {1'600'000'000, 101}, old_time}),
    [](const auto& info) { return info.param.name; });

TEST_F(WriteBackTest, newer_copy_replaces_source_and_keeps_it_as_backup)
{
    make_pair("plan.txt", old_time, new_time);

    EXPECT_EQ(run("plan.txt"), write_back_result::written);

    EXPECT_EQ(content("src/plan.txt"), "edited copy");
    EXPECT_EQ(content("src/plan.txt.bak"), "old source");
    // Kept for the second call further down, which must find this very inode still in place.
    const os::file_status source = status_of("src/plan.txt");
    EXPECT_EQ(source.mtime, new_time) << "to the nanosecond";
    // The mask drops the file type and leaves the permission bits. The copy has 0640, so 0644
    // shows that the new file took its bits from the old source and not from the file its content
    // came from.
    EXPECT_EQ(source.mode & 07777, 0644u) << "the source keeps its own permission bits";
    EXPECT_EQ(status_of("src/plan.txt.bak").mtime, old_time);
    EXPECT_EQ(content("tray/Work/plan.txt"), "edited copy");
    EXPECT_EQ(status_of("tray/Work/plan.txt").mtime, new_time) << "the copy is never changed";
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"plan.txt", "plan.txt.bak"}));

    // Source and copy now compare equal: the next call leaves both alone.
    EXPECT_EQ(run("plan.txt"), write_back_result::unchanged);
    // A second write would have renamed another file into place and moved the edit into the
    // backup, so the inode and the backup's text are checked together.
    EXPECT_EQ(status_of("src/plan.txt").inode, source.inode);
    EXPECT_EQ(content("src/plan.txt.bak"), "old source");
}

// The source's file system keeps whole seconds only: the new source's time comes out earlier
// than the copy's. The copy takes the kept time, or every later pass would write it back
// again and put the edit itself in the backup, losing the version before the edit.
TEST_F(WriteBackTest, coarse_source_times_do_not_make_the_next_pass_write_again)
{
    make_pair("plan.txt", old_time, new_time);
    {
        // Times are cut to steps of 1'000'000'000 ns, one second, for this block alone. The checks
        // after it run at full resolution, so they see the times as stored, and the second call
        // compares them to the nanosecond.
        os::scoped_time_granularity whole_seconds(1'000'000'000);
        EXPECT_EQ(run("plan.txt"), write_back_result::written);
    }
    const os::file_time kept{new_time.sec, 0};
    EXPECT_EQ(status_of("src/plan.txt").mtime, kept);
    EXPECT_EQ(status_of("tray/Work/plan.txt").mtime, kept);
    EXPECT_EQ(content("tray/Work/plan.txt"), "edited copy");

    EXPECT_EQ(run("plan.txt"), write_back_result::unchanged);
    EXPECT_EQ(content("src/plan.txt.bak"), "old source");
}

TEST_F(WriteBackTest, old_backup_is_replaced_by_the_previous_source)
{
    make_pair("plan.txt", old_time, new_time);
    make_file("src/plan.txt.bak", "ancient backup");

    EXPECT_EQ(run("plan.txt"), write_back_result::written);

    EXPECT_EQ(content("src/plan.txt.bak"), "old source");
    EXPECT_EQ(content("src/plan.txt"), "edited copy");
    // Two names only: the ancient backup is replaced, not moved on to a further name.
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"plan.txt", "plan.txt.bak"}));
}

TEST_F(WriteBackTest, backup_name_appends_bak_to_the_whole_name)
{
    // A name without an extension, one with two, and one with a backslash and multibyte
    // characters, which only '/' may split.
    for (const std::string name : {"README", "a.tar.gz", "報告\\表.txt"}) {
        SCOPED_TRACE(name);
        make_pair(name, old_time, new_time);
        EXPECT_EQ(run(name), write_back_result::written);
        EXPECT_EQ(content("src/" + name), "edited copy");
        // For "a.tar.gz" this is "a.tar.gz.bak"; replacing the last extension would give
        // "a.tar.bak" and fail here.
        EXPECT_EQ(content("src/" + name + ".bak"), "old source");
    }
}

TEST_F(WriteBackTest, read_only_backup_refuses_and_nothing_changes)
{
    make_pair("plan.txt", old_time, new_time);
    // A rename needs write permission on the folder, not on the file it replaces, so the system
    // itself would let this 0444 backup go. The refusal has to come from a check the write-back
    // makes of the backup before it renames anything.
    make_file("src/plan.txt.bak", "kept backup", old_time, 0444);

    // Cleared so that the value read below cannot be left over from laying out the files.
    errno = 0;
    EXPECT_EQ(run("plan.txt"), write_back_result::failed);
    EXPECT_EQ(errno, EACCES);

    EXPECT_EQ(content("src/plan.txt"), "old source");
    EXPECT_EQ(status_of("src/plan.txt").mtime, old_time);
    EXPECT_EQ(content("src/plan.txt.bak"), "kept backup");
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"plan.txt", "plan.txt.bak"}));
    EXPECT_EQ(names_in("tray/Work"), std::vector<std::string>{"plan.txt"});
}

TEST_F(WriteBackTest, missing_source_or_copy_touches_nothing)
{
    // A copy whose source is gone is not a reason to create the source anew: the edit stays in the
    // tray alone.
    make_file("tray/Work/lost.txt", "edited copy", new_time);
    EXPECT_EQ(run("lost.txt"), write_back_result::missing);
    EXPECT_FALSE(exists("src/lost.txt"));
    EXPECT_FALSE(exists("src/lost.txt.bak"));

    make_file("src/alone.txt", "old source", old_time);
    EXPECT_EQ(run("alone.txt"), write_back_result::missing);
    EXPECT_EQ(content("src/alone.txt"), "old source");
    EXPECT_FALSE(exists("src/alone.txt.bak"));

    // A folder that is gone altogether, and a path through a plain file.
    EXPECT_EQ(write_back_file(at("tray/Gone"), at("src/alone.txt")), write_back_result::missing);
    // A path through a plain file gives ENOTDIR where a missing name gives ENOENT; both have to
    // come out as missing, not failed.
    EXPECT_EQ(write_back_file(at("tray/Work"), at("src/alone.txt/x")), write_back_result::missing);
    EXPECT_EQ(write_back_file(at("tray/Work"), ""), write_back_result::missing);
    EXPECT_EQ(names_in("src"), std::vector<std::string>{"alone.txt"});
}

TEST_F(WriteBackTest, symbolic_link_source_is_written_through)
{
    make_folder("elsewhere");
    make_file("elsewhere/plan.txt", "old source", old_time);
    ASSERT_EQ(::symlink(at("elsewhere/plan.txt").c_str(), at("src/plan.txt").c_str()), 0);
    make_file("tray/Work/plan.txt", "edited copy", new_time);

    EXPECT_EQ(run("plan.txt"), write_back_result::written);

    EXPECT_EQ(status_of("src/plan.txt").type, os::file_type::symlink) << "the link stays";
    EXPECT_EQ(content("elsewhere/plan.txt"), "edited copy");
    EXPECT_EQ(status_of("elsewhere/plan.txt").mtime, new_time);
    // The backup stands beside the link, under the link's name, and holds the old text as a
    // regular file. A second link to the same target would show the edited text here.
    EXPECT_EQ(content("src/plan.txt.bak"), "old source");
    EXPECT_EQ(status_of("src/plan.txt.bak").type, os::file_type::regular);
    EXPECT_EQ(names_in("elsewhere"), std::vector<std::string>{"plan.txt"});
    // The times are compared through the link: the target now has the copy's time, while the
    // link's own time plays no part.
    EXPECT_EQ(run("plan.txt"), write_back_result::unchanged);
}

TEST_F(WriteBackTest, backup_is_copied_where_hard_links_are_refused)
{
    // These errors mean that a link cannot be had here, and the backup is then made by copying.
    // Another error, such as the EIO in the table of failing steps, ends the write-back instead.
    for (const int error : {EPERM, EXDEV, ENOTSUP, EMLINK}) {
        SCOPED_TRACE(error);
        make_pair("plan.txt", old_time, new_time);
        ::unlink(at("src/plan.txt.bak").c_str());
        // A hard link would share this number, so a different one on the backup proves that it is
        // a copy. The time check below matters for the same reason: a copy must be given the old
        // source's time, while a link has it already.
        const ino_t old_inode = status_of("src/plan.txt").inode;
        os::scoped_fault no_links(os::op::hard_link, 1, error);

        EXPECT_EQ(run("plan.txt"), write_back_result::written);

        EXPECT_EQ(content("src/plan.txt"), "edited copy");
        EXPECT_EQ(content("src/plan.txt.bak"), "old source");
        EXPECT_NE(status_of("src/plan.txt.bak").inode, old_inode);
        EXPECT_EQ(status_of("src/plan.txt.bak").mtime, old_time);
        EXPECT_EQ(names_in("src"), (std::vector<std::string>{"plan.txt", "plan.txt.bak"}));
    }
}

TEST_F(WriteBackTest, backup_that_is_already_a_name_of_the_source_is_kept)
{
    // What a write-back killed between its two renames leaves behind.
    make_pair("plan.txt", old_time, new_time);
    ASSERT_EQ(::link(at("src/plan.txt").c_str(), at("src/plan.txt.bak").c_str()), 0);

    EXPECT_EQ(run("plan.txt"), write_back_result::written);

    EXPECT_EQ(content("src/plan.txt"), "edited copy");
    EXPECT_EQ(content("src/plan.txt.bak"), "old source");
    // Renaming one hard link over another link to the same file does nothing and leaves both names
    // standing. A backup made by linking under a temporary name and renaming would therefore leave
    // that name behind in this case, and the list would show it.
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"plan.txt", "plan.txt.bak"}));
}

// A copy another program holds open for writing may be half saved: it is not published, and
// the source, the backup and the copy stay as they are.
TEST_F(WriteBackTest, copy_open_for_writing_is_left_for_later)
{
    make_pair("plan.txt", old_time, new_time);
    // Nothing is written through this descriptor: that it is open for writing is enough for the
    // call to answer busy.
    const int writer = ::open(at("tray/Work/plan.txt").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(run("plan.txt"), write_back_result::busy);
    ::close(writer);
    EXPECT_EQ(content("src/plan.txt"), "old source");
    EXPECT_EQ(names_in("src"), std::vector<std::string>{"plan.txt"});

    // The busy answer left the copy's time alone, so the copy is still the newer one and the same
    // call now goes through.
    EXPECT_EQ(run("plan.txt"), write_back_result::written) << "once the save is over";
}

TEST_F(WriteBackTest, folder_where_a_file_was_expected_fails)
{
    make_pair("plan.txt", old_time, new_time);
    // A folder holds the backup's name. The call has to fail before the source is touched, since
    // the old version could not be kept.
    make_folder("src/plan.txt.bak");
    EXPECT_EQ(run("plan.txt"), write_back_result::failed);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(content("src/plan.txt"), "old source");

    make_folder("tray/Work/dir");
    make_file("src/dir", "a file", old_time);
    // Set outright so that the folder is newer than the file; otherwise an answer of unchanged
    // could come from the times alone and hide how a folder is treated.
    ASSERT_TRUE(os::set_path_mtime(at("tray/Work/dir"), new_time));
    EXPECT_EQ(run("dir"), write_back_result::failed);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(content("src/dir"), "a file");
}

// One failing step of a write-back: the n-th call of an operation fails with an errno.
// Before: source "old source", copy "edited copy" (newer), backup "ancient backup".
struct failing_step {
    const char* name;
    os::op which;
    // Counts calls of this one operation, which ties a row to the order of calls inside the
    // write-back: stat 1 is the source and stat 2 the copy. A call added, dropped or moved there
    // shifts the numbers, and the rows have to be renumbered with it.
    unsigned n;
    int error;
    write_back_result result;
    const char* source_after;
    const char* backup_after;
    bool links_refused = false; // the file system has no hard links
};

class WriteBackFailure : public WriteBackTest,
                         public ::testing::WithParamInterface<failing_step> {};

TEST_P(WriteBackFailure, leaves_the_source_whole_and_no_stray_files)
{
    const failing_step& s = GetParam();
    make_pair("plan.txt", old_time, new_time);
    make_file("src/plan.txt.bak", "ancient backup");
    // Optional because only some rows want it, yet it has to outlive the if and last through the
    // call. It acts on hard_link while the row's own fault acts on another operation, so both can
    // be armed at once.
    std::optional<os::scoped_fault> no_links;
    if (s.links_refused)
        no_links.emplace(os::op::hard_link, 1, EXDEV);
    // Armed only after the files are laid out, so that the fault is meant for the write-back's own
    // calls.
    os::scoped_fault fault(s.which, s.n, s.error);

    errno = 0;
    EXPECT_EQ(run("plan.txt"), s.result);
    // After a success errno has no set value, so it is compared only for rows that end in failed.
    if (s.result == write_back_result::failed) {
        EXPECT_EQ(errno, s.error);
    }

    EXPECT_EQ(content("src/plan.txt"), s.source_after);
    EXPECT_EQ(content("src/plan.txt.bak"), s.backup_after);
    EXPECT_EQ(content("tray/Work/plan.txt"), "edited copy");
    // The same two names are expected in every row, whichever step failed: temporary files for the
    // new content or the backup must be gone again.
    EXPECT_EQ(names_in("src"), (std::vector<std::string>{"plan.txt", "plan.txt.bak"}));
    EXPECT_EQ(names_in("tray/Work"), std::vector<std::string>{"plan.txt"});
}

constexpr auto failed = write_back_result::failed;

// Reads as a walk through the write-back. Until the first rename_replace both old texts must
// survive. If the second one fails, the source and the backup both read "old source": the backup
// has taken its name and the edit has not. The errno matters too: fchmod failing with EPERM still
// ends in written, with EIO it ends in failed. The rows ending in true refuse hard links as well,
// which brings in the calls of the copied backup, such as open_read 3 and copy_data 2.
INSTANTIATE_TEST_SUITE_P(
    steps, WriteBackFailure,
    ::testing::Values(
        failing_step{"reading_the_source_time", os::op::stat, 1, EACCES, failed, "old source", "ancient backup"},
        failing_step{"reading_the_copy_time", os::op::stat, 2, EIO, failed, "old source", "ancient backup"},
        failing_step{"looking_at_the_source_link", os::op::lstat, 1, EIO, failed, "old source", "ancient backup"},
        failing_step{"looking_at_the_old_backup", os::op::lstat, 2, EACCES, failed, "old source", "ancient backup"},
        failing_step{"opening_the_copy", os::op::open_read, 1, EACCES, failed, "old source", "ancient backup"},
        failing_step{"reading_the_open_copy", os::op::fstat, 1, EIO, failed, "old source", "ancient backup"},
        failing_step{"creating_the_temporary_file", os::op::create_temp, 1, EACCES, failed, "old source", "ancient backup"},
        failing_step{"copying_the_content_disk_full", os::op::copy_data, 1, ENOSPC, failed, "old source", "ancient backup"},
        failing_step{"setting_the_permission_bits", os::op::fchmod, 1, EIO, failed, "old source", "ancient backup"},
        // FAT and exFAT through FUSE hold no permission bits and refuse to set them.
        failing_step{"permission_bits_not_kept_by_the_file_system", os::op::fchmod, 1, EPERM,
                     write_back_result::written, "edited copy", "old source"},
        failing_step{"setting_the_modification_time", os::op::set_mtime, 1, EPERM, failed, "old source", "ancient backup"},
        failing_step{"reading_the_kept_time", os::op::fstat, 3, EIO, failed, "old source", "ancient backup"},
        failing_step{"flushing_the_new_content", os::op::fsync, 1, EIO, failed, "old source", "ancient backup"},
        failing_step{"copying_the_sources_attributes", os::op::list_xattrs, 1, EIO, failed, "old source", "ancient backup"},
        failing_step{"opening_the_source_for_its_attributes", os::op::open_read, 2, EACCES, failed, "old source", "ancient backup"},
        failing_step{"closing_the_copy", os::op::close, 2, EIO, failed, "old source", "ancient backup"},
        failing_step{"closing_the_new_content", os::op::close, 3, EDQUOT, failed, "old source", "ancient backup"},
        failing_step{"linking_the_backup", os::op::hard_link, 1, EIO, failed, "old source", "ancient backup"},
        failing_step{"renaming_onto_the_backup", os::op::rename_replace, 1, EIO, failed, "old source", "ancient backup"},
        // The old backup has already made way for the current source, which stays in place.
        failing_step{"renaming_onto_the_source", os::op::rename_replace, 2, EIO, failed, "old source", "old source"},
        // Every name already stands; only durability is in doubt, and the caller hears of it.
        failing_step{"flushing_the_folder", os::op::fsync_folder, 1, EIO, failed, "edited copy", "old source"},
        failing_step{"copied_backup_open", os::op::open_read, 3, EACCES, failed, "old source", "ancient backup", true},
        failing_step{"copied_backup_create", os::op::create_exclusive, 1, ENOSPC, failed, "old source", "ancient backup", true},
        failing_step{"copied_backup_content", os::op::copy_data, 2, ENOSPC, failed, "old source", "ancient backup", true},
        failing_step{"copied_backup_flush", os::op::fsync, 2, EIO, failed, "old source", "ancient backup", true}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace nestwick
