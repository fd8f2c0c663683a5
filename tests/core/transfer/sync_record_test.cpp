/*
 * Checks the sync record, which keeps what is known of sub-folders, copies, pending write-backs
 * and backups in a text file. The round-trip tests fill one record with extreme values, save it,
 * load it into another and compare entry by entry. Others judge marks and planned backups against
 * real files in temporary folders, or change the saved text to see how older and damaged lines are
 * read. In that text a file line belongs to the folder line before it, and pending and content
 * lines to the file line before them, so the damage tests depend on line order.
 */
#include "transfer/sync_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "support/temp_dir.h"
#include "transfer/folder_mark.h"

namespace nestwick {
namespace {

// The ends of what each field can hold. Entries with the largest and the smallest values stand
// side by side in one folder below, which gives the widest gap there can be between neighbours.
constexpr std::int64_t sec_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t sec_max = std::numeric_limits<std::int64_t>::max();
constexpr dev_t dev_max = std::numeric_limits<dev_t>::max();
constexpr ino_t ino_max = std::numeric_limits<ino_t>::max();
constexpr std::uint64_t size_max = std::numeric_limits<std::uint64_t>::max();
constexpr os::file_time time_max{sec_max, 999'999'999};
constexpr os::file_time time_min{sec_min, 0};

// Makes a status by hand, so that a record can be filled without any file on disk. Times left out
// are zero.
os::file_status status(dev_t device, ino_t inode, std::uint64_t size = 0, os::file_time mtime = {},
                       os::file_time ctime = {})
{
    os::file_status s;
    s.type = os::file_type::regular;
    s.device = device;
    s.inode = inode;
    s.size = size;
    s.mtime = mtime;
    s.ctime = ctime;
    return s;
}

// An absent birth time clears has_btime and leaves a zero time. That keeps such a folder apart
// from one born at the epoch, which has the same zero time but has_btime set.
os::file_status folder_status(dev_t device, ino_t inode, std::optional<os::file_time> btime)
{
    os::file_status s = status(device, inode);
    s.type = os::file_type::directory;
    s.has_btime = btime.has_value();
    s.btime = btime.value_or(os::file_time{});
    return s;
}

// A null want means that the reference itself lacks the entry, so it is checked before got. A
// failed ASSERT leaves only this helper, and the caller goes on with its next entry; the pending
// fields are compared only where one is expected.
void expect_same(const sync_record::file_entry* got, const sync_record::file_entry* want)
{
    ASSERT_NE(want, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->source, want->source);
    EXPECT_EQ(got->copy, want->copy);
    EXPECT_EQ(got->source_print, want->source_print);
    EXPECT_EQ(got->base, want->base);
    EXPECT_EQ(got->source_trusted, want->source_trusted);
    EXPECT_EQ(got->copy_trusted, want->copy_trusted);
    EXPECT_EQ(got->copy_unseen, want->copy_unseen);
    EXPECT_EQ(got->copy_gone, want->copy_gone);
    ASSERT_EQ(got->has_pending, want->has_pending);
    if (!want->has_pending)
        return;
    EXPECT_EQ(got->pending.device, want->pending.device);
    EXPECT_EQ(got->pending.inode, want->pending.inode);
    EXPECT_EQ(got->pending.size, want->pending.size);
    EXPECT_EQ(got->pending.mtime, want->pending.mtime);
    EXPECT_EQ(got->pending.copy, want->pending.copy);
    EXPECT_EQ(got->pending.print, want->pending.print);
}

// Size and modification time are not compared for a backup, only its path, numbers, change time
// and print.
void expect_same(const sync_record::backup_entry* got, const sync_record::backup_entry* want)
{
    ASSERT_NE(want, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->path, want->path);
    EXPECT_EQ(got->device, want->device);
    EXPECT_EQ(got->inode, want->inode);
    EXPECT_EQ(got->ctime, want->ctime);
    EXPECT_EQ(got->print, want->print);
}

// ----- Saved and loaded back ------------------------------------------------------------

struct folder_case {
    std::string path;
    dev_t device;
    ino_t inode;
    // Empty where the file system gives no birth time; the folder is then judged by its numbers
    // alone.
    std::optional<os::file_time> btime;
};

// The three statuses handed to note_pending. In the row pending_write_back, source_now is the
// source itself (inode 103), content is another file (inode 104) with the size and time of the
// copy, and copy is the copy (inode 303).
struct pending_case {
    os::file_status source_now;
    os::file_status content;
    os::file_status copy;
};

struct file_case {
    const char* name;
    std::string folder;
    std::string source;
    os::file_status source_status;
    os::file_status copy_status;
    std::optional<pending_case> pending = std::nullopt;
    bool pending_only = false; // known by its pending write-back alone
};

struct backup_case {
    std::string source;
    std::string path;
    os::file_status status;
};

// 100,002 bytes, with a tab and a percent sign in the middle and bytes that are not UTF-8 at the
// end, so a limit on the length of a line would show.
const std::string long_name = std::string(70'000, 'n') + "\t%" + std::string(30'000, '\xE9');
// Holds the characters the line format uses for itself: tabs between fields, newlines between
// lines and % before an escape. The text %41 is itself a well-formed escape and has to come back
// as these three characters, not as the letter A.
const std::string awkward = "tab\there, line\nbreak, return\r, 100%, %41, \xFF\xFE not UTF-8";

// The folder "nothing in it" gets no file at all, and still has to be there after a load.
const std::vector<folder_case> folders = {
    {"/tray/Docs", 0x801, 12, os::file_time{1'700'000'000, 5}},
    {"/tray/" + awkward, dev_max, ino_max, time_max},
    {"/tray/" + long_name, 1, 2, time_min},
    {"/tray/made where no birth time is kept", 0x802, 7, std::nullopt},
    {"/tray/born at the epoch", 0, 0, os::file_time{}},
    {"/tray/nothing in it", 3, 4, os::file_time{-1, 999'999'999}},
};

// Each folder named here is one of the folders above, which are noted first. The empty statuses in
// the row known by its pending write-back alone are not used, since filled_record skips note_file
// for it.
const std::vector<file_case> files = {
    // Sources that share a long start, one of them the start of another.
    {"ordinary", "/tray/Docs", "/home/u/docs/report.txt",
     status(0x801, 100, 200, {1'700'000'000, 0}, {1'797'000'000, 123}),
     status(0x801, 300, 200, {1'700'000'000, 0})},
    {"source_whose_path_starts_another", "/tray/Docs", "/home/u/docs/report.txt.old",
     status(0x801, 101, 5, {1'600'000'000, 1}, {1'797'000'001, 999'999'999}),
     status(0x801, 301, 6, {1'600'000'001, 2})},
    {"copy_edited_before_the_record_was_written", "/tray/Docs", "/home/u/docs/%plan\t2%",
     status(0x900, 102, 0, {}, {}), status(0x777, 302, 9, {1'800'000'000, 999'999'999})},
    {"pending_write_back", "/tray/Docs", "/home/u/docs/notes",
     status(0x801, 103, 10, {1'700'000'000, 0}, {1'797'000'002, 0}),
     status(0x801, 303, 10, {1'700'000'000, 0}),
     pending_case{status(0x801, 103, 10, {1'700'000'000, 0}, {1'797'000'003, 0}),
                  status(0x801, 104, 12, {1'700'000'500, 250'000'000}),
                  status(0x801, 303, 12, {1'700'000'500, 250'000'000})}},
    {"known_by_its_pending_write_back_alone", "/tray/Docs", "/home/elsewhere/p", {}, {},
     pending_case{status(0x801, 9, 9, {9, 9}, {9, 9}), status(0x801, 10, 10, {10, 10}),
                  status(0x801, 11, 10, {10, 10})},
     true},
    {"pending_whose_every_field_differs", "/tray/Docs", "/home/u/other place/x",
     status(1, 1, 1, {1, 1}, {1, 1}), status(2, 2, 2, {2, 2}),
     pending_case{status(1, 1, 1, {1, 1}, {1, 1}), status(dev_max, ino_max, size_max, time_max),
                  status(0, 0, 0, time_min)}},
    // Every field at its largest, then its smallest, in one folder: each is far from the other.
    {"largest_values", "/tray/" + awkward, "/src/" + awkward,
     status(dev_max, ino_max, size_max, time_max, time_max),
     status(dev_max, ino_max, size_max, time_max)},
    {"smallest_values", "/tray/" + awkward, "/src/" + awkward + "\xFF",
     status(0, 0, 0, time_min, time_min), status(0, 0, 0, time_min)},
    {"long_path", "/tray/" + long_name, "/src/" + long_name,
     status(5, 6, 7, {-1, 999'999'999}, {0, 0}), status(1, 8, 9, {0, 1})},
    {"all_zero", "/tray/born at the epoch", "", status(0, 0), status(0, 0)},
    {"relative_name_and_absolute_in_one_folder", "/tray/made where no birth time is kept", "a",
     status(0x802, 1, 1, {10, 0}, {20, 0}), status(0x802, 2, 1, {10, 0})},
    {"absolute_beside_relative", "/tray/made where no birth time is kept", "/a",
     status(0x803, 1, 1, {sec_min, 1}, {sec_max, 2}), status(0x802, 3, 1, {sec_max, 3})},
};

const std::vector<backup_case> backups = {
    {"/home/u/docs/notes", "/home/u/docs/notes.bak", status(0x801, 500, 0, {}, {1'797'000'003, 7})},
    {"/src/" + awkward, "/src/" + awkward + ".%bak", status(dev_max, ino_max, 0, {}, time_max)},
    {"/src/" + long_name, "/src/" + long_name + ".bak", status(0, 0, 0, {}, time_min)},
    // Backup paths that share little or nothing with their sources.
    {"/src/longer name than its backup's", "/src/l", status(1, 2, 0, {}, {3, 4})},
    {"/src/elsewhere", "relative.bak", status(1, 3, 0, {}, {3, 4})},
};

// Builds the record that both round-trip tests start from. Folders are noted before their files,
// and the marks are judged only after the files they belong to have been noted.
sync_record filled_record(const std::string& path)
{
    sync_record record(path);
    for (const folder_case& f : folders)
        record.note_folder(f.path, folder_status(f.device, f.inode, f.btime));
    // Files that come and go before the others.
    record.note_file("/tray/born at the epoch", "/gone/away", status(1, 1), status(1, 2));
    record.forget_file("/tray/born at the epoch", "/gone/away");
    // Unlike /gone/away this entry is not forgotten, whatever its name says; the round-trip test
    // expects it back.
    record.note_file("/tray/Docs", "/home/u/docs/gone", status(1, 1), status(1, 2));
    for (const file_case& f : files) {
        if (!f.pending_only)
            record.note_file(f.folder, f.source, f.source_status, f.copy_status);
        if (f.pending)
            record.note_pending(f.folder, f.source, f.pending->source_now, f.pending->content,
                                f.pending->copy);
    }
    for (const backup_case& b : backups)
        record.note_backup(b.source, b.path, b.status);
    // Files known by their content as well: noted with prints, one copy made and not seen since,
    // one removed while its folder stayed, a write-back under way with its print, marks trusted
    // on one side or the other, and a backup history with prints.
    const content_print p1{0x0123456789abcdefull, 0xfedcba9876543210ull};
    const content_print p2{1, 2};
    // All bits set in one half and none in the other: the two ends of what each half can hold.
    const content_print p3{~0ull, 0};
    record.note_file("/tray/Docs", "/p/in sync", status(7, 1, 3, {5, 6}, {7, 8}), status(7, 2, 3, {5, 6}, {9, 10}), p1, p1);
    record.note_file("/tray/Docs", "/p/edited", status(7, 3, 3, {5, 6}, {7, 8}), status(7, 4, 3, {5, 6}, {9, 10}), p1, p2);
    record.note_file("/tray/Docs", "/p/source only", status(7, 5, 3, {5, 6}, {7, 8}), status(7, 6, 3), p3);
    record.note_made("/tray/Docs", "/p/made", status(7, 7, 3, {5, 6}, {7, 8}), p2);
    record.note_file("/tray/Docs", "/p/gone", status(7, 8, 3, {5, 6}, {7, 8}), status(7, 9, 3), p1, p1);
    record.note_copy_gone("/tray/Docs", "/p/gone");
    record.note_file("/tray/Docs", "/p/pending", status(7, 10, 3, {5, 6}, {7, 8}), status(7, 11, 3), p1, p1);
    record.note_pending("/tray/Docs", "/p/pending", status(7, 10, 3, {5, 6}, {7, 8}), status(7, 12, 4, {9, 9}),
                        status(7, 11, 4, {9, 9}), p3);
    // The clock of each file system is past some marks and not others.
    record.trust_marks([](const std::string&, dev_t, os::file_time& now) {
        // The clock is said to stand at 7 s and 9 ns. A source changed at 7 s 8 ns lies before it
        // and a copy changed at 9 s 10 ns after it, so the two flags of one entry can differ.
        now = {7, 9};
        return true;
    });
    record.note_backup("/p/in sync", "/p/in sync.bak", status(7, 20, 0, {}, {1, 2}), p2);
    // The first backup moves aside and a new one takes its old name, which leaves two entries for
    // this source. The status passed along carries the change time after the move, 1 s 3 ns
    // instead of 1 s 2 ns.
    record.move_backup("/p/in sync", "/p/in sync.bak", "/p/in sync.bak.2", status(7, 20, 0, {}, {1, 3}));
    record.note_backup("/p/in sync", "/p/in sync.bak", status(7, 21, 0, {}, {1, 4}), p3);
    return record;
}

const std::vector<std::string> printed_sources = {"/p/in sync", "/p/edited", "/p/source only",
                                                  "/p/made", "/p/gone", "/p/pending"};

// The record that was saved stays in memory and is the reference, so the entries are compared with
// what was held and not with the tables they were made from.
TEST(SyncRecordTest, what_is_saved_loads_back_the_same)
{
    testing::temp_dir dir;
    sync_record saved = filled_record(dir / "record");
    ASSERT_TRUE(saved.save()) << saved.failure_text();
    sync_record loaded(dir / "record");
    ASSERT_TRUE(loaded.load());
    // Reading alone does not make the record count as changed. A load that settles a plan of
    // backups does, as a later test shows.
    EXPECT_FALSE(loaded.changed());

    EXPECT_EQ(loaded.folder_count(), folders.size());
    for (const folder_case& f : folders) {
        SCOPED_TRACE(f.path.substr(0, 60));
        EXPECT_TRUE(loaded.is_own_folder(f.path, folder_status(f.device, f.inode, f.btime)));
        // For ino_max the sum wraps round to 0, which is still another inode.
        EXPECT_FALSE(loaded.is_own_folder(f.path, folder_status(f.device, f.inode + 1, f.btime)));
        // A folder noted with its birth time is not the same as one shown without it; one noted
        // without a birth time is judged by its inode alone.
        const os::file_status other_birth = folder_status(f.device, f.inode, os::file_time{42, 42});
        EXPECT_EQ(loaded.is_own_folder(f.path, other_birth), !f.btime.has_value());
    }
    for (const file_case& f : files) {
        SCOPED_TRACE(f.name);
        expect_same(loaded.file(f.folder, f.source), saved.file(f.folder, f.source));
    }
    for (const std::string& source : printed_sources) {
        SCOPED_TRACE(source);
        expect_same(loaded.file("/tray/Docs", source), saved.file("/tray/Docs", source));
    }
    // Stops the test when the number is wrong, because the loop below indexes both lists.
    ASSERT_EQ(loaded.backups("/p/in sync").size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        expect_same(&loaded.backups("/p/in sync")[i], &saved.backups("/p/in sync")[i]);
    EXPECT_EQ(loaded.file("/tray/born at the epoch", "/gone/away"), nullptr);
    expect_same(loaded.file("/tray/Docs", "/home/u/docs/gone"), saved.file("/tray/Docs", "/home/u/docs/gone"));
    for (const backup_case& b : backups) {
        SCOPED_TRACE(b.source.substr(0, 60));
        expect_same(loaded.backup(b.source), saved.backup(b.source));
    }
}

// A last line without a newline is kept too: end is then npos, substr cuts the overlong length at
// the end of the text, and start moves to the size, which ends the loop.
std::vector<std::string> sorted_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Whatever order a loaded record holds its entries in, it writes what it read.
TEST(SyncRecordTest, a_record_loaded_and_saved_again_writes_the_same_lines)
{
    testing::temp_dir dir;
    sync_record saved = filled_record(dir / "record");
    // Files that go leave their folder's shared start and bases as they were.
    saved.forget_file("/tray/Docs", "/home/elsewhere/p");
    saved.forget_file("/tray/Docs", "/home/u/docs/report.txt");
    ASSERT_TRUE(saved.save()) << saved.failure_text();
    // This text comes from a record filled by calls, the later one from a record filled by load. A
    // field that load dropped would make the two differ.
    const std::string first = testing::read_file(dir / "record");

    sync_record loaded(dir / "record");
    ASSERT_TRUE(loaded.load());
    const folder_case& f = folders.front();
    loaded.note_folder(f.path, folder_status(f.device, f.inode, f.btime)); // changes nothing
    // Noting the very values the record holds is enough to make it count as changed.
    ASSERT_TRUE(loaded.changed());
    ASSERT_TRUE(loaded.save()) << loaded.failure_text();
    EXPECT_EQ(sorted_lines(testing::read_file(dir / "record")), sorted_lines(first));
}

// ----- Sub-folders known by their mark ----------------------------------------------------

// Where a file system keeps no identity of its folders from one mount to the next, a sub-folder
// is known by the mark it holds: at the name the record gives it, whatever numbers the mount
// gave it; at another name (a rename followed), only with its numbers as well, so that a copy
// the user made of it, mark and all, is never taken for it.
TEST(SyncRecordTest, a_folder_with_a_mark_is_known_by_it_and_a_copy_of_it_is_not)
{
    testing::temp_dir dir;
    const std::string docs = dir / "Docs";
    ASSERT_TRUE(os::make_dir(docs));
    const std::string id = new_folder_mark();
    ASSERT_TRUE(is_folder_mark(id)) << id;
    EXPECT_NE(new_folder_mark(), id);
    ASSERT_TRUE(write_folder_mark(docs, id));
    os::file_status real;
    ASSERT_TRUE(os::lstat(docs, real));
    {
        // Noted under the numbers an earlier mount gave it.
        sync_record record(dir / "record");
        // Device and inode are each one off from the real ones, so a verdict of own below can come
        // only from the mark.
        record.note_folder(docs, folder_status(real.device + 1, real.inode + 1, std::nullopt), id);
        record.note_file(docs, "/src/a", status(1, 2), status(3, 4));
        ASSERT_TRUE(record.save()) << record.failure_text();
    }
    sync_record record(dir / "record");
    ASSERT_TRUE(record.load());
    EXPECT_EQ(record.mark_of(docs), id);
    EXPECT_EQ(record.judge_folder(docs), folder_state::own);

    const std::string copy = dir / "Docs copy";
    ASSERT_TRUE(os::make_dir(copy));
    ASSERT_TRUE(write_folder_mark(copy, id));
    os::file_status copy_status;
    ASSERT_TRUE(os::lstat(copy, copy_status));
    // The mark is right, but the folder stands at another name and its inode is not one the record
    // holds.
    EXPECT_FALSE(record.is_moved_own_folder(docs, copy_status, copy));

    // Its numbers in this mount noted, it is followed when renamed; what it holds stays.
    record.note_folder_numbers(docs, real);
    EXPECT_NE(record.file(docs, "/src/a"), nullptr);
    const std::string renamed = dir / "Docs (work)";
    ASSERT_TRUE(os::rename_noreplace(docs, renamed));
    os::file_status moved;
    // A rename within one file system keeps device and inode, so moved carries the numbers noted
    // just before. With the mark inside as well, both conditions for another name are met.
    ASSERT_TRUE(os::lstat(renamed, moved));
    EXPECT_TRUE(record.is_moved_own_folder(docs, moved, renamed));
    EXPECT_FALSE(record.is_moved_own_folder(docs, copy_status, copy));
    // The same numbers without the mark are not it.
    ASSERT_TRUE(remove_folder_mark(renamed));
    EXPECT_FALSE(record.is_moved_own_folder(docs, moved, renamed));
}

// What stands at the folder's name with it, and what the record makes of it.
TEST(SyncRecordTest, only_the_mark_itself_makes_a_marked_folder_the_programs)
{
    // make sets up what stands in a folder that already exists, given the id the record will hold
    // for it; state is the verdict judge_folder then has to give.
    struct mark_case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& id)> make;
        folder_state state;
    };
    const auto mark_path = [](const std::string& folder) {
        return folder + "/" + std::string(folder_mark_name);
    };
    const std::vector<mark_case> cases = {
        {"its mark", [](const std::string& f, const std::string& id) { write_folder_mark(f, id); },
         folder_state::own},
        {"the mark of another folder",
         [](const std::string& f, const std::string&) { write_folder_mark(f, new_folder_mark()); },
         folder_state::in_the_way},
        {"no mark", [](const std::string&, const std::string&) {}, folder_state::in_the_way},
        {"its mark with more after it",
         [&](const std::string& f, const std::string& id) {
             // The first line is the whole text of a right mark, so only a check that nothing
             // follows it tells the two apart.
             testing::write_file(mark_path(f), "nestwick folder " + id + "\nmore\n");
         },
         folder_state::in_the_way},
        {"a folder of the mark's name",
         [&](const std::string& f, const std::string&) { os::make_dir(mark_path(f)); },
         folder_state::in_the_way},
        {"a link to a mark that holds its id",
         [&](const std::string& f, const std::string& id) {
             // The right mark is written into the parent folder and linked to from inside. Reading
             // through the link would give the right id, so it is the link itself that has to be
             // refused.
             write_folder_mark(f + "/..", id);
             ASSERT_EQ(::symlink(mark_path(f + "/..").c_str(), mark_path(f).c_str()), 0);
         },
         folder_state::in_the_way},
    };
    for (const mark_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for every case, since the link case also leaves a mark beside Docs.
        testing::temp_dir dir;
        const std::string docs = dir / "Docs";
        ASSERT_TRUE(os::make_dir(docs));
        const std::string id = new_folder_mark();
        c.make(docs, id);
        // Taken after the scene is set and noted as it is, so device and inode match in every
        // case. What stands at the mark's name is all that can change the verdict.
        os::file_status real;
        ASSERT_TRUE(os::lstat(docs, real));
        sync_record record;
        record.note_folder(docs, real, id);
        EXPECT_EQ(record.judge_folder(docs), c.state);
    }

    // A mark that cannot be read leaves the folder unreadable, never a folder of the user's
    // that the record would let go of.
    testing::temp_dir dir;
    const std::string docs = dir / "Docs";
    ASSERT_TRUE(os::make_dir(docs));
    const std::string id = new_folder_mark();
    ASSERT_TRUE(write_folder_mark(docs, id));
    os::file_status real;
    ASSERT_TRUE(os::lstat(docs, real));
    sync_record record;
    record.note_folder(docs, real, id);
    // The mark on disk is right, but opening it to read now fails. The fault is set last, so that
    // it meets judge_folder and not the steps that write the mark and read the status.
    os::scoped_fault fault(os::op::open_read, 1, EIO);
    int error = 0;
    EXPECT_EQ(record.judge_folder(docs, &error), folder_state::unreadable);
    EXPECT_EQ(error, EIO);
}

// A record without marks (an earlier version's) loads as it was, and a damaged mark leaves
// its folder known by its numbers alone.
TEST(SyncRecordTest, a_mark_line_that_is_missing_or_damaged_leaves_the_numbers)
{
    testing::temp_dir dir;
    // A fixed id of 32 characters gives the mark line a known length, which the cut below counts
    // on.
    const std::string id(32, 'a');
    sync_record record(dir / "record");
    record.note_folder("/tray/Docs", folder_status(5, 6, std::nullopt), id);
    ASSERT_TRUE(record.save()) << record.failure_text();
    const std::string text = testing::read_file(dir / "record");
    const std::size_t at = text.find("\nM" + id + "\n");
    ASSERT_NE(at, std::string::npos) << text;
    // In turn: no mark line, an id one character short, a field too many, and 32 letters that are
    // no hex digits.
    for (const std::string& line : {std::string(), "M" + id.substr(1) + "\n", "M" + id + "\tx\n",
                                    "M" + std::string(32, 'G') + "\n"}) {
        SCOPED_TRACE(line);
        // at is the newline before the mark line, and at + 1 keeps it. The mark line is the M, 32
        // characters and a newline, 34 in all, so the next line starts at at + 1 + 34 = at + 35.
        testing::write_file(dir / "record", text.substr(0, at + 1) + line + text.substr(at + 35));
        sync_record loaded(dir / "record");
        ASSERT_TRUE(loaded.load());
        EXPECT_TRUE(loaded.knows_folder("/tray/Docs"));
        EXPECT_EQ(loaded.mark_of("/tray/Docs"), "");
        EXPECT_TRUE(loaded.is_own_folder("/tray/Docs", folder_status(5, 6, std::nullopt)));
    }
}

// ----- Backups with a history -------------------------------------------------------------

std::vector<std::string> backup_paths(const sync_record& record, const std::string& source)
{
    // The paths come in the record's own order, newest backup first, so comparing them checks the
    // order as well.
    std::vector<std::string> paths;
    for (const sync_record::backup_entry& e : record.backups(source))
        paths.push_back(e.path);
    return paths;
}

// A state file of the version before backups had a history: one B line for each source.
TEST(SyncRecordTest, a_record_written_before_the_history_reads_as_one_backup)
{
    testing::temp_dir dir;
    // The S line gives the start of the source path, here all of it. In the B line, 9 is the
    // length of /src/plan, which the backup path shares, and .bak is the rest. The numbers are
    // hex: device 801, inode 1f4 = 500, and a time whose seconds are stored doubled, d6381686 =
    // 3,594,000,006 = 2 × 1,797,000,003, with 7 nanoseconds after the dot.
    testing::write_file(dir / "record", "nestwick sync record 2\n"
                                        "S/src/plan\n"
                                        "B\t9\t.bak\t801\t1f4\td6381686.7\n");
    sync_record loaded(dir / "record");
    ASSERT_TRUE(loaded.load());
    ASSERT_EQ(backup_paths(loaded, "/src/plan"), std::vector<std::string>{"/src/plan.bak"});
    const sync_record::backup_entry written{"/src/plan.bak", 0x801, 500, {1'797'000'003, 7}, std::nullopt};
    expect_same(loaded.backup("/src/plan"), &written);

    // A single backup is written as that version wrote it, so that it reads the file too.
    loaded.note_backup("/src/plan", "/src/plan.bak", status(0x801, 500, 0, {}, {1'797'000'003, 7}));
    ASSERT_TRUE(loaded.save());
    EXPECT_EQ(testing::read_file(dir / "record"), "nestwick sync record 2\n"
                                                  "S/src/plan\n"
                                                  "B\t9\t.bak\t801\t1f4\td6381686.7\n");
}

TEST(SyncRecordTest, backups_moved_along_keep_their_order_and_load_back)
{
    testing::temp_dir dir;
    sync_record record(dir / "record");
    const std::string source = "/src/plan";
    // Three write-backs, each moving the older backups along first.
    record.note_backup(source, "/src/plan.bak", status(1, 10, 0, {}, {100, 0}));
    record.move_backup(source, "/src/plan.bak", "/src/plan.bak.2", status(1, 10, 0, {}, {101, 0}));
    record.note_backup(source, "/src/plan.bak", status(1, 11, 0, {}, {102, 0}));
    // The oldest moves first, so that .bak.2 is free when .bak moves there; in the other order two
    // backups would meet at one name. After the third write-back .bak is inode 12, .bak.2 is 11
    // and .bak.3 is 10.
    record.move_backup(source, "/src/plan.bak.2", "/src/plan.bak.3", status(1, 10, 0, {}, {103, 0}));
    record.move_backup(source, "/src/plan.bak", "/src/plan.bak.2", status(1, 11, 0, {}, {104, 0}));
    EXPECT_EQ(record.backup(source), nullptr) << "the newest moved along and none took its place yet";
    record.note_backup(source, "/src/plan.bak", status(1, 12, 0, {}, {105, 0}));
    // The oldest dropped: the one before takes its name.
    record.move_backup(source, "/src/plan.bak.2", "/src/plan.bak.3", status(1, 11, 0, {}, {106, 0}));

    // Inode 11 moved onto .bak.3, where inode 10 stood, so the entry of 10 is gone. The gap at
    // .bak.2 stays: the record closes no gaps by itself.
    const std::vector<std::string> expected = {"/src/plan.bak", "/src/plan.bak.3"};
    EXPECT_EQ(backup_paths(record, source), expected);
    EXPECT_EQ(record.backups(source)[1].inode, 11u);
    ASSERT_TRUE(record.save());
    sync_record loaded(dir / "record");
    ASSERT_TRUE(loaded.load());
    EXPECT_EQ(backup_paths(loaded, source), expected);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expect_same(&loaded.backups(source)[i], &record.backups(source)[i]);

    // A backup at another name (the usual one was the user's) leaves only the history behind it.
    record.note_backup(source, "/src/plan.1.bak", status(1, 13, 0, {}, {107, 0}));
    // The entry for /src/plan.bak is replaced and not moved behind the new one; only the numbered
    // backups stay.
    EXPECT_EQ(backup_paths(record, source), (std::vector<std::string>{"/src/plan.1.bak", "/src/plan.bak.3"}));
}

// A write-back stopped between its renames: the record saved before them holds where each
// backup was going, and a load takes each one on where it stands now, by device and inode.
TEST(SyncRecordTest, a_plan_of_backups_settles_where_the_files_stand)
{
    struct row {
        const char* name;
        int moves_done; // of: .bak.2 over .bak.3, then .bak to .bak.2
        bool new_backup; // the source's second name took .bak
        std::vector<std::pair<std::string, std::string>> backups; // name, content; newest first
    };
    // The letters are the contents of the files: S the source, A the newest backup, B the one
    // before it and C the oldest. The first move puts B over C, so C appears only in the row
    // before any rename.
    const std::vector<row> rows = {
        {"before any rename", 0, false, {{"plan.bak", "A"}, {"plan.bak.2", "B"}, {"plan.bak.3", "C"}}},
        {"after the oldest was dropped", 1, false, {{"plan.bak", "A"}, {"plan.bak.3", "B"}}},
        {"after the history moved along", 2, false, {{"plan.bak.2", "A"}, {"plan.bak.3", "B"}}},
        {"after the new backup took its name", 2, true,
         {{"plan.bak", "S"}, {"plan.bak.2", "A"}, {"plan.bak.3", "B"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        testing::temp_dir dir;
        const std::string source = dir / "plan";
        // EXPECT and not ASSERT, because an ASSERT can be used only where the function returns
        // nothing, and this one returns the status.
        const auto stat_of = [&](const std::string& name) {
            os::file_status st;
            EXPECT_TRUE(os::lstat(dir / name, st)) << name;
            return st;
        };
        testing::write_file(source, "S");
        testing::write_file(dir / "plan.bak", "A");
        testing::write_file(dir / "plan.bak.2", "B");
        testing::write_file(dir / "plan.bak.3", "C");
        sync_record record(dir / "record");
        record.note_backup(source, source + ".bak", stat_of("plan.bak"));
        record.move_backup(source, "", source + ".bak.2", stat_of("plan.bak.2"));
        record.move_backup(source, "", source + ".bak.3", stat_of("plan.bak.3"));
        // All three are read before any rename. The plan names files by device and inode, and the
        // renames below leave those as they are.
        const os::file_status s = stat_of("plan");
        const os::file_status a = stat_of("plan.bak");
        const os::file_status b = stat_of("plan.bak.2");
        // Each step says which file is going to stand at which name: the source's own file at
        // .bak, B at .bak.3 and A at .bak.2. C is in no step, since B replaces it.
        record.plan_backups(source, {{source + ".bak", s.device, s.inode, std::nullopt},
                                     {source + ".bak.3", b.device, b.inode, std::nullopt},
                                     {source + ".bak.2", a.device, a.inode, std::nullopt}});
        ASSERT_TRUE(record.save());

        // The two moves run in the order of a real write-back. The first has to replace C at
        // .bak.3, and it leaves .bak.2 free, which the second one, a rename that replaces nothing,
        // needs.
        if (r.moves_done >= 1) {
            ASSERT_TRUE(os::rename_replace(dir / "plan.bak.2", dir / "plan.bak.3"));
        }
        if (r.moves_done >= 2) {
            ASSERT_TRUE(os::rename_noreplace(dir / "plan.bak", dir / "plan.bak.2"));
        }
        if (r.new_backup) {
            // A hard link makes .bak a second name of the source's own file, with the same device
            // and inode, and those are the numbers the plan's first step gives.
            ASSERT_TRUE(os::hard_link(source, dir / "plan.bak"));
        }

        sync_record loaded(dir / "record");
        ASSERT_TRUE(loaded.load());
        std::vector<std::pair<std::string, std::string>> got;
        for (const sync_record::backup_entry& e : loaded.backups(source)) {
            // Cuts off the temporary folder and its slash to leave the bare name. Pairing it with
            // the content found there shows that the right file is known at each name, not only
            // that the names are right.
            got.emplace_back(e.path.substr(dir.path().size() + 1), testing::read_file(e.path));
            os::file_status now;
            EXPECT_TRUE(os::lstat(e.path, now) && e.is(now)) << e.path << " is not known as it stands";
        }
        EXPECT_EQ(got, r.backups);
        // Settled, the record is saved without the plan.
        EXPECT_TRUE(loaded.changed());
        ASSERT_TRUE(loaded.save());
        // Plan lines begin with N. The newline in the search keeps it to the starts of lines, so
        // an N inside a path does not count.
        EXPECT_EQ(testing::read_file(dir / "record").find("\nN"), std::string::npos);
    }
}

TEST(SyncRecordTest, names_of_the_history)
{
    // The newest backup has no number, and numbers begin with the second one.
    EXPECT_EQ(backup_history_name("/a/b.txt", 1), "/a/b.txt.bak");
    EXPECT_EQ(backup_history_name("/a/b.txt", 12), "/a/b.txt.bak.12");
    struct row {
        const char* path;
        int rank;
    };
    // Reads the number back from a numbered name and gives 0 for all else: plain .bak, the number
    // 1, a leading zero, trailing characters, another file's backup, and a number too large for an
    // int.
    for (const row& r : {row{"/a/b.txt.bak.2", 2}, row{"/a/b.txt.bak.99", 99}, row{"/a/b.txt.bak", 0},
                         row{"/a/b.txt.bak.1", 0}, row{"/a/b.txt.bak.02", 0}, row{"/a/b.txt.bak.2x", 0},
                         row{"/a/b.txt.bak.", 0}, row{"/a/b.txt.1.bak", 0}, row{"/a/c.txt.bak.2", 0},
                         row{"/a/b.txt.bak.99999999999", 0}})
        EXPECT_EQ(backup_history_rank("/a/b.txt", r.path), r.rank) << r.path;
}

// ----- Damaged state files --------------------------------------------------------------

const std::string folder_a = "/tray/A";
const std::string folder_b = "/tray/B";
const std::string keep = "/s/keep";
// The damage to file lines is done to this entry. keep stands before it in the same folder and
// shows that a neighbour is not touched.
const std::string hurt = "/s/hurt";
const std::string other = "/s/other";
const std::string more = "/s/more";
const std::string backed_up = "/s/backed up";

// The record a damage is done to, its lines in a known order:
enum line_index {
    // Each file line is followed at once by its pending line, where it has one, and its content
    // line; ordered_lines counts on that. The lines of hurt come last, so that a case can cut the
    // file off inside them without losing another entry.
    header_line,
    folder_b_line,
    other_line,
    other_content_line,
    more_line,
    more_content_line,
    backup_prefix_line,
    backup_line,
    folder_a_line,
    keep_line,
    keep_pending_line,
    keep_content_line,
    hurt_line,
    hurt_pending_line,
    hurt_content_line,
    line_count
};

struct record_text {
    std::vector<std::string> lines;
    // When false, joined takes the last newline off again, which makes the text end as a write
    // that stopped midway would leave it.
    bool final_newline = true;

    std::string joined() const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + '\n';
        if (!final_newline && !text.empty())
            text.pop_back();
        return text;
    }
};

// The fields of one line: its first one holds the kind of line as well.
std::vector<std::string> fields_of(const std::string& line)
{
    // Starts with one empty field, so a line with n tabs gives n + 1 fields, an empty line gives
    // one, and a tab at the end gives an empty last field.
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Undoes fields_of exactly, so a case that changes one field leaves every other byte of the line
// as it was.
std::string line_of(const std::vector<std::string>& fields)
{
    std::string line = fields.front();
    for (std::size_t i = 1; i < fields.size(); ++i)
        line += '\t' + fields[i];
    return line;
}

// Returns the damage without doing it. The arguments are captured by value because they are gone
// by the time the test runs it. Field 0 includes the letter for the kind of line, so a new name
// has to bring its F along, as in Fhurt%4.
std::function<void(record_text&)> set_field(line_index line, std::size_t field, std::string value)
{
    return [=](record_text& t) {
        std::vector<std::string> fields = fields_of(t.lines[line]);
        ASSERT_LT(field, fields.size());
        fields[field] = value;
        t.lines[line] = line_of(fields);
    };
}

// Which entries are expected after the damage: everything but what it names.
struct expected {
    // Set where the whole file is refused; it overrides all the fields below.
    bool nothing = false;
    bool folder_a = true;
    bool keep = true;
    bool keep_pending = true;
    bool hurt = true;
    bool hurt_pending = true;
    bool hurt_content = true; // its K line: without it the file is known by its marks alone
    bool keep_content = true;
    bool backup = true;
};

// A case names only what it loses, and all that it leaves out of after is expected to come through
// whole.
struct damage_case {
    std::string name;
    std::function<void(record_text&)> damage;
    expected after;
};

std::vector<damage_case> damage_cases()
{
    // When a file line is lost, the pending and content lines after it go too, and do not attach
    // themselves to keep, the file before. hurt_content needs no setting here, because the test
    // does not look at it once the file is gone.
    constexpr expected hurt_lost{.hurt = false, .hurt_pending = false};
    std::vector<damage_case> cases = {
        {"undamaged", [](record_text&) {}, {}},
        {"file line cut short at the end of the file",
         [](record_text& t) {
             // All lines after hurt's file line are dropped too, so the half line is the last
             // thing in the file.
             t.lines.resize(hurt_line + 1);
             t.lines[hurt_line].resize(t.lines[hurt_line].size() / 2);
             t.final_newline = false;
         },
         hurt_lost},
        {"file line cut short in its last number",
         [](record_text& t) {
             t.lines.resize(hurt_line + 1);
             // The line ends in the copy's nanoseconds, 0x55 from SetUp. Without the last digit
             // they still read as a number, 5, so the missing newline is the only sign that the
             // line was cut.
             t.lines[hurt_line].pop_back();
             t.final_newline = false;
         },
         hurt_lost},
        {"last line whole but for its newline", [](record_text& t) { t.final_newline = false; },
         {.hurt_content = false}},
        {"damaged content line", set_field(hurt_content_line, 2, "xyz"), {.hurt_content = false}},
        {"content line with a field missing",
         [](record_text& t) {
             // Cuts at the last tab, which takes the whole field away and not only its value.
             t.lines[hurt_content_line].resize(t.lines[hurt_content_line].rfind('\t'));
         },
         {.hurt_content = false}},
        {"file line with a field missing",
         [](record_text& t) {
             std::vector<std::string> fields = fields_of(t.lines[hurt_line]);
             // The later fields each move one place down and can still read as good numbers, so it
             // takes a count of the fields to notice the loss.
             fields.erase(fields.begin() + 2);
             t.lines[hurt_line] = line_of(fields);
         },
         hurt_lost},
        {"file line with a field too many", [](record_text& t) { t.lines[hurt_line] += "\t1"; },
         hurt_lost},
        {"nanoseconds of a whole second", set_field(hurt_line, 5, "0.3b9aca00"), hurt_lost},
        {"time with a dot and no nanoseconds", set_field(hurt_line, 4, "0."), hurt_lost},
        {"negative number", set_field(hurt_line, 2, "-1"), hurt_lost},
        {"broken escape in the name", set_field(hurt_line, 0, "Fhurt%4"), hurt_lost},
        {"escape of no hex digits", set_field(hurt_line, 0, "Fhurt%zz"), hurt_lost},
        {"damaged pending line", set_field(hurt_pending_line, 1, "x"), {.hurt_pending = false}},
        {"pending line with no file line before it",
         [](record_text& t) { std::swap(t.lines[hurt_line], t.lines[hurt_pending_line]); },
         {.hurt_pending = false}},
        {"damaged backup line", set_field(backup_line, 4, "x"), {.backup = false}},
        {"backup path sharing more than its source holds", set_field(backup_line, 1, "ffff"),
         {.backup = false}},
        {"damaged start of the backups' sources", set_field(backup_prefix_line, 0, "S/s%"),
         {.backup = false}},
        {"backup line with a field missing",
         [](record_text& t) { t.lines[backup_line].resize(t.lines[backup_line].rfind('\t')); },
         {.backup = false}},
        {"file line before its folder",
         [](record_text& t) {
             const std::string line = t.lines[hurt_line];
             const std::string pending = t.lines[hurt_pending_line];
             // Drops everything from hurt's file line to the end of the file. Its file and pending
             // lines then go back in right after the header, where no folder line has been read
             // yet; its content line stays out.
             t.lines.resize(hurt_line);
             t.lines.insert(t.lines.begin() + 1, {line, pending});
         },
         hurt_lost},
        // Its files are lost with it, and are not taken for files of the folder before.
        {"damaged folder line", set_field(folder_a_line, 2, "x"),
         {.folder_a = false, .keep = false, .keep_pending = false, .hurt = false, .hurt_pending = false}},
        {"folder line with a field missing",
         [](record_text& t) {
             t.lines[folder_a_line].resize(t.lines[folder_a_line].rfind('\t'));
         },
         {.folder_a = false, .keep = false, .keep_pending = false, .hurt = false, .hurt_pending = false}},
        {"lines of kinds unknown and empty lines are passed over",
         [](record_text& t) {
             // Put between the lines of keep and those of hurt. Passing over them must not end
             // folder A, since hurt is still expected under it.
             t.lines.insert(t.lines.begin() + keep_content_line + 1, {"", "?something\t1", "\t"});
         },
         {}},
        {"header of the version before", [](record_text& t) { t.lines[0] = "nestwick sync record 1"; },
         {.nothing = true}},
        {"header of a version after", [](record_text& t) { t.lines[0] = "nestwick sync record 3"; },
         {.nothing = true}},
        {"header cut short",
         [](record_text& t) {
             t.lines.resize(1);
             t.lines[0].pop_back();
             t.final_newline = false;
         },
         {.nothing = true}},
        {"header alone without its newline",
         [](record_text& t) {
             // Every character of the header is there, yet without its newline it does not count
             // as whole.
             t.lines.resize(1);
             t.final_newline = false;
         },
         {.nothing = true}},
        {"empty file", [](record_text& t) { t.lines.clear(); }, {.nothing = true}},
    };
    // Each number of a file line, not a number or too large for 64 bits.
    for (std::size_t field = 1; field < 10; ++field) {
        // x is no number, 1z starts as one and does not end as one, and the last, read as hex, is
        // a 1 with sixteen zeros, which is 2 to the power of 64 and so the first value that no
        // longer fits.
        for (const char* bad : {"x", "1z", "10000000000000000"}) {
            cases.push_back({"field " + std::to_string(field) + " of a file line is " + bad,
                             set_field(hurt_line, field, bad), hurt_lost});
        }
    }
    return cases;
}

class SyncRecordDamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record.note_folder(folder_a, folder_status(1, 10, os::file_time{1'700'000'000, 1}));
        record.note_folder(folder_b, folder_status(1, 11, os::file_time{1'700'000'000, 2}));
        const os::file_status source = status(2, 100, 200, {1'700'000'000, 0}, {1'797'000'000, 5});
        record.note_file(folder_a, keep, source, status(1, 200, 200, {1'700'000'000, 0}));
        record.note_pending(folder_a, keep, source, status(2, 101, 300, {1'700'000'100, 0}),
                            status(1, 200, 300, {1'700'000'100, 0}));
        // The copy's time differs from the source's, so that the line ends in a number.
        record.note_file(folder_a, hurt, status(2, 102, 1, {1, 0}, {2, 0}), status(1, 202, 1, {3, 0x55}));
        record.note_pending(folder_a, hurt, status(2, 102, 1, {1, 0}, {2, 0}),
                            status(2, 103, 4, {5, 6}), status(1, 202, 4, {5, 6}));
        // Folder B's sources start as folder A's do: a file line of A read as one of B would
        // have the same path.
        record.note_file(folder_b, other, status(2, 104, 7, {8, 0}, {9, 0}), status(1, 204, 7, {8, 0}));
        record.note_file(folder_b, more, status(2, 106, 7, {8, 0}, {9, 0}), status(1, 206, 7, {8, 0}));
        record.note_backup(backed_up, backed_up + ".bak", status(2, 105, 0, {}, {10, 11}));
        ASSERT_TRUE(record.save()) << record.failure_text();
        // The tests load over record again and again, so what it held at the time of the save is
        // kept here to compare with.
        reference = record;
        text = ordered_lines(testing::read_file(record.path()));
    }

    // The saved lines in the order of line_index, whatever order the record wrote them in.
    static record_text ordered_lines(const std::string& saved)
    {
        record_text t;
        t.lines.resize(line_count);
        std::size_t start = 0;
        // Holds where the line before was put. Pending and content lines name no file, so each
        // goes one place after it: the pending line of keep lands at keep_line + 1 and its content
        // line at keep_line + 2.
        line_index last = header_line;
        while (start < saved.size()) {
            const std::size_t end = saved.find('\n', start);
            const std::string line = saved.substr(start, end - start);
            start = end + 1;
            if (line.rfind("nestwick", 0) == 0)
                last = header_line;
            else if (line.rfind("S", 0) == 0)
                last = backup_prefix_line;
            else if (line.rfind("B", 0) == 0)
                last = backup_line;
            else if (line.rfind("D" + folder_a + "\t", 0) == 0)
                last = folder_a_line;
            else if (line.rfind("D" + folder_b + "\t", 0) == 0)
                last = folder_b_line;
            else if (line.rfind("P", 0) == 0 || line.rfind("K", 0) == 0)
                last = static_cast<line_index>(last + 1); // the pending or content line of the file above
            else if (line.rfind("Fkeep\t", 0) == 0)
                last = keep_line;
            else if (line.rfind("Fhurt\t", 0) == 0)
                last = hurt_line;
            else if (line.rfind("Fother\t", 0) == 0)
                last = other_line;
            else if (line.rfind("Fmore\t", 0) == 0)
                last = more_line;
            // A line that fits no branch leaves last where it was and meets a place already taken.
            // Without this check the damage cases could change a line other than the one they
            // name.
            EXPECT_TRUE(t.lines[last].empty()) << "a line of the record not placed: " << line;
            t.lines[last] = line;
        }
        for (const std::string& line : t.lines)
            EXPECT_FALSE(line.empty()) << "a line of the record missing";
        return t;
    }

    // Has to stand before record, whose path is made from it when the fixture is built.
    testing::temp_dir dir;
    sync_record record{dir / "record"};
    sync_record reference;
    record_text text;
};

TEST_F(SyncRecordDamageTest, a_damaged_line_takes_only_its_own_entries_with_it)
{
    for (const damage_case& c : damage_cases()) {
        SCOPED_TRACE(c.name);
        record_text damaged = text;
        // Works on a copy of the ordered lines, so the damage of one case is not there in the
        // next.
        c.damage(damaged);
        testing::write_file(record.path(), damaged.joined());
        // Loaded into the record that held everything: nothing of before outlives the load.
        record = reference;
        // True in every case, even for an empty file or a refused header: such a file gives a
        // record with nothing in it, not a failure.
        ASSERT_TRUE(record.load());
        // Lines that were dropped do not make the record count as changed either.
        EXPECT_FALSE(record.changed());

        const expected e = c.after;
        const bool folder_a_known = !e.nothing && e.folder_a;
        EXPECT_EQ(record.knows_folder(folder_a), folder_a_known);
        EXPECT_EQ(record.knows_folder(folder_b), !e.nothing);
        // Two folders when both lines are good, one when only the line of folder A is lost, and
        // none when the whole file is refused.
        EXPECT_EQ(record.folder_count(), (folder_a_known ? 1u : 0u) + (e.nothing ? 0u : 1u));

        const auto check_file = [&](const std::string& folder, const std::string& source,
                                    bool present, bool pending, bool content) {
            SCOPED_TRACE(source);
            const sync_record::file_entry* got = record.file(folder, source);
            if (e.nothing || !present) {
                EXPECT_EQ(got, nullptr);
                return;
            }
            // A copy of the reference entry, cut down to what the damage should have left of it.
            // The reference itself has to stay whole for the cases that follow.
            sync_record::file_entry want = *reference.file(folder, source);
            want.has_pending = want.has_pending && pending;
            if (!content) {
                // The copy's change time comes from the content line and is lost with it. SetUp
                // notes no prints, so this is all that the loss changes in these entries.
                want.copy.has_ctime = false;
                want.copy.ctime = {};
            }
            expect_same(got, &want);
        };
        check_file(folder_a, keep, e.keep, e.keep_pending, e.keep_content);
        check_file(folder_a, hurt, e.hurt, e.hurt_pending, e.hurt_content);
        // The files of folder B are expected in every case where the header is accepted, since no
        // case damages their lines.
        check_file(folder_b, other, true, true, true);
        check_file(folder_b, more, true, true, true);
        // Files of a folder whose line was lost do not fall to another folder.
        for (const std::string& source : {keep, hurt})
            EXPECT_EQ(record.file(folder_b, source), nullptr);
        if (e.nothing || !e.backup)
            EXPECT_EQ(record.backup(backed_up), nullptr);
        else
            expect_same(record.backup(backed_up), reference.backup(backed_up));
    }
}

} // namespace
} // namespace nestwick
