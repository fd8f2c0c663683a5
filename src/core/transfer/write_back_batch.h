#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "paths/content_print.h"
#include "paths/safe_file.h"
#include "os/os.h"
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

    // One step of moving a source's older backups along before a new backup takes the name of
    // the newest: `from` (as it was seen) takes the name `to`, which is free, or holds the
    // oldest backup (to_seen), which goes.
    struct backup_move {
        std::string from;
        std::string to;
        os::file_status from_seen;
        bool replaces = false;
        os::file_status to_seen;
    };

    // One file to write back, as the caller judged it.
    struct plan {
        std::string source; // as registered
        std::string copy;   // the copy in its sub-folder
        std::string backup; // where the current source goes
        // The copy as it was judged: when set, a copy that is no longer that file (an editor
        // saved again since) is left for a later pass.
        const os::file_status* copy_seen = nullptr;
        std::size_t tag = 0; // the caller's, for failed_tag and placed()
        // Moves of the older backups, in the order they are made (the oldest first); the
        // last frees `backup`, which the new backup then takes without replacing anything.
        std::vector<backup_move> rotation;
    };

    // What a commit did for one file it put in place.
    struct placed_file {
        std::size_t tag = 0;
        os::file_status source; // the new source, as it stands afterwards
        os::file_status copy;   // the copy whose content it took, with the time it has now
        std::string backup;
        os::file_status backup_status;
        // The replaced source had other names (hard links): they keep its previous content.
        bool links_left = false;
        content_print print; // of the new content, taken while it was written
    };

    write_back_batch() = default;
    // Whatever was staged and not committed is taken back: the sources stay as they are.
    ~write_back_batch();
    write_back_batch(const write_back_batch&) = delete;
    write_back_batch& operator=(const write_back_batch&) = delete;

    // Writes the copy's content into a temporary file beside the source, to take the source's
    // place at commit (`written` here means staged). The new content keeps what is the source's
    // own: its permission bits, owner and group where the process may set them, and its
    // extended attributes (ACLs among them); it takes the copy's modification time. `busy`: the
    // copy is open for writing in another process, or changed since it was judged; nothing was
    // made. A failure leaves nothing behind.
    write_back_result stage(const plan& p);

    // The same for a copy judged by times alone: staged when the copy is newer than its
    // source, with "<source>.bak" as the backup.
    write_back_result stage(const std::string& sub_folder, const std::string& source,
                            std::size_t tag = 0);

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
    // Whether the last failed commit stopped because the source, or what stood at the backup's
    // name, changed since the file was staged (a save of the user's during the pass).
    bool failed_changed() const noexcept { return failed_changed_; }
    // The failing step of the last stage or commit that failed, with its path and the
    // system's text, where the step is one of writing the new content; else empty.
    const std::string& failure_text() const noexcept { return failure_text_; }
    // Each file the last commit put in place, in staging order (also when a later one failed).
    const std::vector<placed_file>& placed() const noexcept { return placed_; }
    // Each backup the last commit moved, in the order it moved them, also for a file that
    // failed afterwards: status is the backup as it stands at `to`.
    struct moved_backup {
        std::size_t tag = 0;
        std::string from;
        std::string to;
        os::file_status status;
    };
    const std::vector<moved_backup>& moved() const noexcept { return moved_; }

    // What a staged file will be once in place, before the commit: the new content (as it
    // will stand at the source, but for its change time) and the copy it was read from.
    struct staged_file {
        std::size_t tag = 0;
        os::file_status content;
        os::file_status copy;
        // The file that becomes the newest backup: the one the new content replaces, or, where
        // the file system has no hard links, the copy of it already made beside the backup.
        os::file_status replaced;
        content_print print;      // of the new content
    };
    std::vector<staged_file> staged() const;

private:
    struct entry {
        std::string source;        // as staged
        std::string copy;          // the copy in its sub-folder
        std::string target;        // the file replaced: the source, or what its link names
        std::string backup;        // where the current source goes
        std::string staged_backup; // the old source's second name, beside backup
        // The file at staged_backup as made at staging: the source itself (a hard link), or a
        // copy of it where the file system has no links.
        os::file_status backup_file;
        // The new content, beside target: written, flushed and put in place as every file
        // the program writes is.
        std::optional<safe_file> content;
        os::file_status target_status;
        os::file_status copy_status; // the copy whose content was taken
        os::file_status stored;      // the new content as the target's file system keeps it
        bool backup_is_source = false;
        bool backup_existed = false;  // something stood at the backup's name when staged
        os::file_status backup_seen;  // what stood there
        std::vector<backup_move> rotation;
        std::size_t tag = 0;
        content_print print; // of the new content, taken while it was written
    };

    bool put_in_place(entry& e);
    bool rotate(const entry& e);
    static void discard(entry& e);
    static os::file_time align_copy_time(const entry& e);

    std::vector<entry> entries_;
    std::size_t failed_tag_ = 0;
    std::string failed_source_;
    std::vector<placed_file> placed_;
    std::vector<moved_backup> moved_;
    std::string failure_text_;
    bool failed_changed_ = false;
};

} // namespace nestwick
