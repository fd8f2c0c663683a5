#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "transfer/write_back.h"

namespace nestwick {

// Write-backs of many files, made durable together: flushing each new content to disk as
// soon as it is written costs a journal commit per file, while flushing a batch of files
// after all of them are written lets the file system share the work. Every guarantee of a
// single write-back holds for each file; the files are put in place in the order they were
// staged, and the first failure stops the batch.
class write_back_batch {
public:
    // Open temporary files are held until commit; this bounds them well below any fd limit.
    static constexpr std::size_t capacity = 64;

    write_back_batch() = default;
    // Whatever was staged and not committed is taken back: the sources stay as they are.
    ~write_back_batch();
    write_back_batch(const write_back_batch&) = delete;
    write_back_batch& operator=(const write_back_batch&) = delete;

    // Compares the copy in sub_folder with its source as write_back_file does and, when the
    // copy is newer, writes its content into a temporary file beside the source. `written`
    // here means staged: the source changes only at commit. A failure leaves nothing behind.
    // tag is the caller's, for failed_tag.
    // seen, when given, receives the times compared, once both files were found.
    struct seen_times {
        os::file_time source;
        os::file_time copy;
    };
    write_back_result stage(const std::string& sub_folder, const std::string& source,
                            std::size_t tag = 0, seen_times* seen = nullptr);

    bool empty() const noexcept { return entries_.empty(); }
    bool full() const noexcept { return entries_.size() >= capacity; }

    // Flushes every staged content to disk, then puts each in place of its source (the old
    // source becoming the backup) in staging order, then flushes the folders. On failure
    // (false, errno of the failing step) the staged files before the failing one are written
    // and the rest are taken back; failed_tag() is the failing file's tag. The batch is empty
    // afterwards either way.
    bool commit();
    std::size_t failed_tag() const noexcept { return failed_tag_; }
    // The source path of the file whose step failed in the last failed commit.
    const std::string& failed_source() const noexcept { return failed_source_; }
    // For each file the last commit put in place, in staging order (also when a later one
    // failed): the time its copy has afterwards.
    const std::vector<os::file_time>& placed_copy_times() const noexcept { return placed_copy_times_; }

private:
    struct entry {
        std::string source;        // as staged
        std::string copy;          // the copy in its sub-folder
        std::string target;        // the file replaced: the source, or what its link names
        std::string backup;        // the source path with ".bak" appended
        std::string temp;          // the new content, beside target
        std::string staged_backup; // the old source's second name, beside backup
        int fd = -1;               // the new content, open until flushed
        os::file_status target_status;
        os::file_time copy_mtime;   // the copy's time, given to the new content
        os::file_time stored_mtime; // the time the target's file system kept of it
        bool backup_is_source = false;
        std::size_t tag = 0;
    };

    bool put_in_place(entry& e);
    static void discard(entry& e);
    static os::file_time align_copy_time(const entry& e);

    std::vector<entry> entries_;
    std::size_t failed_tag_ = 0;
    std::string failed_source_;
    std::vector<os::file_time> placed_copy_times_;
};

} // namespace nestwick
