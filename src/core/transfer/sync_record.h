#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "paths/safe_file.h"
#include "os/os.h"

namespace nestwick {

// Where a file's pair stands, judged against what the program last made of it.
enum class copy_state {
    in_sync,        // source and copy as the program left them
    copy_edited,    // the copy changed, the source did not: the copy goes back
    source_changed, // the source changed, the copy did not: the copy holds nothing of its own
    both_changed,   // both changed, or a copy the record does not know differs and is not newer
    source_missing, // the source is gone: the copy may be all that is left
    copy_missing,   // no copy stands in the sub-folder
    name_taken,     // an earlier file of the same sub-folder has the same file name
    in_the_way,     // the sub-folder is not one the program made
    unreadable,     // the source or the copy could not be looked at (error holds why)
};

// Where a tray sub-folder stands.
enum class folder_state {
    missing,    // nothing of that name in the tray folder
    own,        // the folder the program made there
    in_the_way, // a file, a link or a folder the program did not make
    unreadable, // it could not be looked at (error holds why)
};

// What the program remembers of the files it made: for each file, its source and its copy as
// they were when the copy was last made or written back, the backups write-backs left; for
// each tray sub-folder, the folder the program created. A file is judged by comparing what
// stands on disk with this, never by which of its two times is later; what the record does not
// know is never taken for the program's own.
//
// The record lives in a state file of its own, written whole and atomically; a state file that
// cannot be read, or a line of it that is damaged, leaves those files unknown, never judged
// in sync.
class sync_record {
public:
    struct source_mark {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t size = 0;
        os::file_time mtime;
        os::file_time ctime;
        friend bool operator==(const source_mark&, const source_mark&) = default;
    };
    struct copy_mark {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t size = 0;
        os::file_time mtime;
        friend bool operator==(const copy_mark&, const copy_mark&) = default;
    };
    // A write-back about to be put in place: if a crash comes before the record is written
    // again, the source that stands then is known as the program's own by these.
    struct pending_mark {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t size = 0;
        os::file_time mtime;
        copy_mark copy; // the copy whose content it holds
    };
    struct file_entry {
        source_mark source;
        copy_mark copy;
        bool has_pending = false;
        pending_mark pending;
    };
    // A backup a write-back of a source left: the program's own to replace, move or drop, as
    // long as the same file stands there.
    struct backup_entry {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        os::file_time ctime; // an inode number can be used again; its change time cannot

        // Whether status is this backup, as it stands at path.
        bool is(const os::file_status& status) const
        {
            return status.device == device && status.inode == inode && status.ctime == ctime;
        }
    };

    static source_mark source_mark_of(const os::file_status& status);
    static copy_mark copy_mark_of(const os::file_status& status);

    // The result of judging one file.
    struct verdict {
        copy_state state = copy_state::unreadable;
        bool recorded = false; // judged against an entry of the record
        os::file_status source;
        os::file_status copy;
        int error = 0; // for unreadable
    };

    // path: the state file; empty keeps the record in memory only.
    explicit sync_record(std::string path = {});

    const std::string& path() const noexcept { return path_; }

    // Reads the state file; a missing one is an empty record. False (errno set) when it exists
    // but cannot be read: the record is empty then, which judges nothing in sync.
    bool load();
    // Writes the whole record when it changed since the last load or save. False with errno,
    // and the failing step's path in failed_path(), when it could not be written; the record
    // stays changed and goes out with the next save.
    bool save();
    bool changed() const noexcept { return changed_; }
    // load() and save() over text in memory, for the fuzz target: the record the content
    // text of a state file gives, and the content save() would write for the record.
    void load_text(const std::string& text)
    {
        std::string path = std::move(path_);
        *this = sync_record(std::move(path));
        parse(text);
    }
    std::string save_text() const { return serialize(); }
    const std::string& failed_path() const noexcept { return failure_.path; }
    // The failing step of the last save that failed, with its path and the system's text.
    std::string failure_text() const { return failure_.describe(); }

    // ----- Sub-folders ------------------------------------------------------------------

    // Notes the folder the program has just made at sub_folder (device and inode of status).
    void note_folder(const std::string& sub_folder, const os::file_status& status);
    // Forgets the folder and every file recorded in it.
    void forget_folder(const std::string& sub_folder);
    // The folder moved to a new path with its files.
    void move_folder(const std::string& from, const std::string& to);
    bool knows_folder(const std::string& sub_folder) const;
    // The sub-folders on record that lie directly in folder.
    std::vector<std::string> folders_in(const std::string& folder) const;
    // Whether status describes the folder recorded for sub_folder.
    bool is_own_folder(const std::string& sub_folder, const os::file_status& status) const;

    // What stands at sub_folder, for the program's purposes.
    folder_state judge_folder(const std::string& sub_folder, int* error = nullptr) const;

    // ----- Files ------------------------------------------------------------------------

    const file_entry* file(const std::string& sub_folder, const std::string& source) const;
    // Notes the pair as the program has just made it: the source's and the copy's status as
    // they stand now.
    void note_file(const std::string& sub_folder, const std::string& source,
                   const os::file_status& source_status, const os::file_status& copy_status);
    void forget_file(const std::string& sub_folder, const std::string& source);
    // Notes the new content of a write-back before it takes the source's place (content: the
    // temporary file; copy: the copy it was read from). source_now is the source as it was
    // judged the program's own: a source an earlier pending write-back left is noted as made.
    void note_pending(const std::string& sub_folder, const std::string& source,
                      const os::file_status& source_now, const os::file_status& content,
                      const os::file_status& copy);

    // Backups outlive the copies: a clear takes the copy away, the backup stays the program's.
    // The newest backup of source (never one at a name of the history), or null.
    const backup_entry* backup(const std::string& source) const;
    // Every backup of source the record knows, the newest first; empty when none.
    const std::vector<backup_entry>& backups(const std::string& source) const;
    // A write-back has just left `backup` as the newest backup of source. Of the older ones,
    // only those at the names of the history ("<source>.bak.2" and on) are kept.
    void note_backup(const std::string& source, const std::string& backup,
                     const os::file_status& backup_status);
    // A backup of source was moved from `from` to `to` (status: as it stands there now); one
    // that stood at `to` is gone.
    void move_backup(const std::string& source, const std::string& from, const std::string& to,
                     const os::file_status& status);
    // Where a backup will stand once a write-back that is about to move backups along is done,
    // known by device and inode alone: a rename moves the change time.
    struct planned_backup {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Notes, before a write-back renames anything, where each backup of source that it makes or
    // moves will stand. A load after a crash in the middle finds each of them under one name or
    // the other and takes the record on from there.
    void plan_backups(const std::string& source, std::vector<planned_backup> plan);
    // The write-back noted what it did: its plan is let go.
    void drop_backup_plan(const std::string& source);

    // Judges one file of an own sub-folder: two stats, and for a copy that the record does not
    // know, a comparison of content (equal: in sync) or else of times (a newer copy is edited,
    // any other is a conflict, so that it is never taken for a copy that may go). A pair that
    // changed on both sides into the same content (a write-back whose record a crash lost) is
    // in sync, with `recorded` false so that the caller notes it anew.
    verdict judge(const std::string& sub_folder, const std::string& source,
                  const std::string& copy_path) const;

    std::size_t folder_count() const noexcept { return folders_.size(); }

private:
    struct folder_entry {
        dev_t device = 0;
        ino_t inode = 0;
        // An inode number is given again to the next folder made; a birth time is not.
        bool has_btime = false;
        os::file_time btime;
        std::unordered_map<std::string, file_entry> files; // by source path
        // What the state file writes the files against, kept from save to save so that a
        // record loaded and saved again writes the same lines: a start that every source in
        // files shares, and bases that any value serves for (set by the first file noted).
        std::string source_prefix;
        dev_t source_device = 0;
        std::int64_t mtime_base = 0;
        std::int64_t ctime_base = 0;
    };

    // The entry of source in folder, made when missing; keeps source_prefix shared by all.
    // mark: the source as it is noted.
    static file_entry& file_slot(folder_entry& folder, const std::string& source,
                                 const source_mark& mark);
    // The backups of source, made when missing; keeps backup_prefix_ shared by all.
    std::vector<backup_entry>& backup_slot(const std::string& source);

    std::string serialize() const;
    void parse(const std::string& text);
    // Takes on what the write-backs a crash stopped left: each planned backup that stands where
    // it was going replaces what the record knew there and its own entry at its former name.
    void settle_backup_plans();

    std::string path_;
    std::unordered_map<std::string, folder_entry> folders_; // by sub-folder path
    // By source path, the newest first.
    std::unordered_map<std::string, std::vector<backup_entry>> backups_;
    std::string backup_prefix_; // a start that every source in backups_ shares
    // By source path: the backups of a write-back that is under way, the newest first.
    std::unordered_map<std::string, std::vector<planned_backup>> planned_;
    mutable std::size_t last_text_size_ = 0; // of the state file last written
    bool changed_ = false;
    write_failure failure_;
};

// The name of the k-th backup of source, the newest being the first: "<source>.bak", then
// "<source>.bak.2" and on.
std::string backup_history_name(const std::string& source, int k);
// Which k backup_history_name gives path for source with k of 2 or more; 0 for any other path.
int backup_history_rank(const std::string& source, const std::string& path);

// Whether two open regular files hold the same bytes.
bool same_content(const std::string& a, const std::string& b);

// Where the record of the settings file settings_path is kept: a folder "nestwick" in
// xdg_state_home when that is an absolute path, else in home + "/.local/state" when home is
// absolute, else beside the settings file. One file per settings file, named after it.
std::string state_file_path(const char* xdg_state_home, const char* home,
                            const std::string& settings_path);
// The same with $XDG_STATE_HOME and $HOME.
std::string state_file_path(const std::string& settings_path);

} // namespace nestwick
