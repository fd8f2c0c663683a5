#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <functional>
#include <optional>

#include "os/os.h"
#include "paths/content_print.h"
#include "paths/safe_file.h"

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

// What the program remembers of the files it made: for each file, its source as last seen and
// its copy as the program made it (the base), each by where it stood (device, inode, size and
// times) and by a fingerprint of its content; the backups write-backs left; for each tray
// sub-folder, the folder the program created; and what the program is about to do, noted before
// it does it. Content decides: a file is "the same" when its bytes are, and the metadata only
// spares the read where it proves that nothing changed. What the record does not know is never
// taken for the program's own.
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
        // Noted by a version that kept no change time of the copy: compared without it.
        bool has_ctime = false;
        os::file_time ctime;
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
        std::optional<content_print> print; // of the new content
    };
    struct file_entry {
        source_mark source;
        copy_mark copy;
        bool has_pending = false;
        pending_mark pending;
        // The source's content as last seen, and the copy's as the program made it (the base).
        // None where a version without prints noted the file: it is judged by its marks alone
        // until it is made or written back again.
        std::optional<content_print> source_print;
        std::optional<content_print> base;
        // A mark is trusted once the file system's clock was seen past its change time: an equal
        // mark then proves equal content, since any later change stamps a later change time.
        // Until then a change in the same tick could keep every field, and the content is read.
        bool source_trusted = false;
        bool copy_trusted = false;
        // The copy was made with this base and then took its name, but was not looked at since:
        // its mark is not known, and its content is read to judge it.
        bool copy_unseen = false;
        // The copy was removed while its sub-folder stayed (an editor's files kept it): should a
        // file stand at its name again (the editor saves once more), it is judged against the
        // base, never taken for a new copy.
        bool copy_gone = false;
    };
    // A backup a write-back of a source left: the program's own to replace, move or drop, as
    // long as the same file stands there.
    struct backup_entry {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        os::file_time ctime; // an inode number can be used again; its change time cannot
        std::optional<content_print> print; // none where a version without prints noted it

        // Whether status is this backup, as it stands at path.
        bool is(const os::file_status& status) const
        {
            return status.device == device && status.inode == inode && status.ctime == ctime;
        }
    };

    static source_mark source_mark_of(const os::file_status& status);
    static copy_mark copy_mark_of(const os::file_status& status);
    // Whether status is the copy mark describes: every field, the change time where the mark
    // kept one.
    static bool copy_matches(const copy_mark& mark, const os::file_status& status);

    // The result of judging one file.
    struct verdict {
        copy_state state = copy_state::unreadable;
        // Judged against an entry of the record whose marks still describe both files; false
        // where the caller should note the pair anew (the content proved the same, or the
        // entry settled a write-back a crash left unnoted).
        bool recorded = false;
        os::file_status source;
        os::file_status copy;
        // The prints the judgement read or knew, where it needed them.
        std::optional<content_print> source_print;
        std::optional<content_print> copy_print;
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
    // Which load brought the record's content in, unique in the process (also across records
    // that replace one another): what a load brings in is settled once after it.
    std::uint64_t load_stamp() const noexcept { return load_stamp_; }
    // load() and save() over text in memory, for the fuzz target: the record the content
    // text of a state file gives, and the content save() would write for the record.
    void load_text(const std::string& text)
    {
        std::string path = std::move(path_);
        *this = sync_record(std::move(path));
        load_stamp_ = next_load_stamp();
        parse(text);
    }
    std::string save_text() const { return serialize(); }
    const std::string& failed_path() const noexcept { return failure_.path; }
    // The failing step of the last save that failed, with its path and the system's text.
    std::string failure_text() const { return failure_.describe(); }

    // A record in memory that knows only the given sub-folders and, of each, the given sources:
    // enough to judge those files, for a look at a few of them on another thread.
    sync_record part(const std::unordered_map<std::string, std::vector<std::string>>& sources_by_folder) const;

    // ----- Sub-folders ------------------------------------------------------------------

    // Notes the folder the program has just made at sub_folder (device and inode of status), and
    // the id of its mark where it holds one (folder_mark.h): known by that, not by its numbers.
    void note_folder(const std::string& sub_folder, const os::file_status& status,
                     const std::string& mark = {});
    // The id the mark of the folder recorded for sub_folder holds; empty where it has none.
    std::string mark_of(const std::string& sub_folder) const;
    // The folder recorded for sub_folder, known by its mark, now stands with the numbers of
    // status (a new mount gave it new ones): what is recorded in it stays.
    void note_folder_numbers(const std::string& sub_folder, const os::file_status& status);
    // Forgets the folder and every file recorded in it.
    void forget_folder(const std::string& sub_folder);
    // The folder moved to a new path with its files.
    void move_folder(const std::string& from, const std::string& to);
    bool knows_folder(const std::string& sub_folder) const;
    // The sub-folders on record that lie directly in folder.
    std::vector<std::string> folders_in(const std::string& folder) const;
    // Whether the folder at `at` (sub_folder itself when empty, else a name a step noted for it
    // gives it), status being its lstat, is the folder recorded for sub_folder: by its mark
    // where it has one (a copy of the folder made by the user holds the same mark, but never
    // at a name the record gives the folder), else by device, inode and birth time.
    bool is_own_folder(const std::string& sub_folder, const os::file_status& status,
                       const std::string& at = {}) const;
    // The same as a folder state: unreadable (error set) where its mark could not be read.
    folder_state judge_standing(const std::string& sub_folder, const os::file_status& status,
                                const std::string& at = {}, int* error = nullptr) const;
    // Whether the folder at `at`, a name the record does not give it, is the folder recorded
    // for sub_folder moved there: the same device and inode (and birth time where kept) and,
    // where it has a mark, the mark too. A copy holds the mark, never the numbers.
    bool is_moved_own_folder(const std::string& sub_folder, const os::file_status& status,
                             const std::string& at) const;

    // What stands at sub_folder, for the program's purposes.
    folder_state judge_folder(const std::string& sub_folder, int* error = nullptr) const;

    // ----- Files ------------------------------------------------------------------------

    const file_entry* file(const std::string& sub_folder, const std::string& source) const;
    // Notes the pair as the program has just made it: the source's and the copy's status as
    // they stand now, and their content where it is known (source_print: the source's; base:
    // the copy's, as made; none: judged by the marks alone, as a record without prints was).
    // The marks are trusted once trust_marks says so.
    void note_file(const std::string& sub_folder, const std::string& source,
                   const os::file_status& source_status, const os::file_status& copy_status,
                   std::optional<content_print> source_print = std::nullopt,
                   std::optional<content_print> base = std::nullopt);
    // Notes a copy about to take its name, before it does: the source as it was read, and the
    // content the copy was made with. A run killed before or after the copy took its name
    // leaves a copy the next judgement knows by this content.
    void note_made(const std::string& sub_folder, const std::string& source,
                   const os::file_status& source_status, const content_print& print);
    // The copy noted by note_made took its name: status is what stands there now.
    void note_copy_seen(const std::string& sub_folder, const std::string& source,
                        const os::file_status& copy_status);
    // The copy of an own sub-folder that stays was removed: its base is kept while the
    // sub-folder stands.
    void note_copy_gone(const std::string& sub_folder, const std::string& source);
    // Marks noted since the last call are trusted where the file system's clock has passed
    // their change time. now_on gives the clock of the file system (device) that holds the file
    // at path (true) or cannot (false): it is asked once per device.
    using fs_clock = std::function<bool(const std::string& path, dev_t device, os::file_time& now)>;
    void trust_marks(const fs_clock& now_on);
    void forget_file(const std::string& sub_folder, const std::string& source);
    // Notes the new content of a write-back before it takes the source's place (content: the
    // temporary file; copy: the copy it was read from). source_now is the source as it was
    // judged the program's own: a source an earlier pending write-back left is noted as made.
    void note_pending(const std::string& sub_folder, const std::string& source,
                      const os::file_status& source_now, const os::file_status& content,
                      const os::file_status& copy,
                      std::optional<content_print> print = std::nullopt);

    // A write-back noted as under way, settled by what the source holds now: its new content
    // (it took place: status is the source now, and the copy's base is the new content), or what
    // the record knew before (it never did). False when neither, or nothing was under way.
    // The write-back noted as under way did not take place after all.
    void drop_pending(const std::string& sub_folder, const std::string& source);
    bool settle_pending(const std::string& sub_folder, const std::string& source,
                        const os::file_status& status, const content_print& now);

    // Backups outlive the copies: a clear takes the copy away, the backup stays the program's.
    // The newest backup of source (never one at a name of the history), or null.
    const backup_entry* backup(const std::string& source) const;
    // Every backup of source the record knows, the newest first; empty when none.
    const std::vector<backup_entry>& backups(const std::string& source) const;
    // A write-back has just left `backup` as the newest backup of source. Of the older ones,
    // only those at the names of the history ("<source>.bak.2" and on) are kept.
    void note_backup(const std::string& source, const std::string& backup,
                     const os::file_status& backup_status,
                     std::optional<content_print> print = std::nullopt);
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
        // What it holds, where known: a file the user wrote into in place since is not it.
        std::optional<content_print> print;
    };
    // Notes, before a write-back renames anything, where each backup of source that it makes or
    // moves will stand. A load after a crash in the middle finds each of them under one name or
    // the other and takes the record on from there.
    void plan_backups(const std::string& source, std::vector<planned_backup> plan);
    // The write-back noted what it did: its plan is let go.
    void drop_backup_plan(const std::string& source);

    // Judges one file of an own sub-folder: two stats, and where the marks do not prove the
    // files unchanged, their content against the prints. A copy the record does not know (nor
    // its base) is in sync when it holds its source's bytes and both changed otherwise, so that
    // it is never written over the source, nor taken for a copy that may go. A pair that changed
    // on both sides into the same content (a write-back whose record a crash lost) is in sync,
    // with `recorded` false so that the caller notes it anew. A source that is the copy itself
    // (a link to it) is missing: the copy is all there is.
    verdict judge(const std::string& sub_folder, const std::string& source,
                  const std::string& copy_path) const;

    // ----- What the program is about to do to a sub-folder -----------------------------

    enum class folder_step {
        none,
        unpublished, // being filled under a hidden name (path), not yet under its own
        aside,       // a clear moved it to a hidden name (path) to judge and remove its copies
        renaming,    // a rename gives it the name path
    };
    struct folder_intent {
        folder_step step = folder_step::none;
        std::string path;
    };
    // Notes the step before it is taken; none once it is done.
    void note_folder_step(const std::string& sub_folder, folder_step step, const std::string& path = {});
    folder_intent folder_step_of(const std::string& sub_folder) const;
    // Every sub-folder on record.
    std::vector<std::string> folders() const;
    // The sources of every file on record in sub_folder.
    std::vector<std::string> sources_in(const std::string& sub_folder) const;

    std::size_t folder_count() const noexcept { return folders_.size(); }

private:
    static std::uint64_t next_load_stamp();
    // file() for a change: null where the record knows no such pair.
    file_entry* entry_of(const std::string& sub_folder, const std::string& source)
    {
        return const_cast<file_entry*>(std::as_const(*this).file(sub_folder, source));
    }
    struct folder_entry {
        dev_t device = 0;
        ino_t inode = 0;
        // An inode number is given again to the next folder made; a birth time is not.
        bool has_btime = false;
        os::file_time btime;
        std::string mark; // the id its mark holds; empty: none, known by its numbers
        folder_intent intent;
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

    // Whether status has the numbers (and birth time) recorded for the folder.
    static bool same_numbers(const folder_entry& entry, const os::file_status& status);

    std::string serialize() const;
    void parse(const std::string& text);
    friend class record_format;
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
    // Marks noted since trust_marks last ran: by sub-folder and source, which side.
    struct untrusted_mark {
        std::string sub_folder;
        std::string source;
        bool copy; // the copy's mark, else the source's
    };
    std::vector<untrusted_mark> untrusted_;
    mutable std::size_t last_text_size_ = 0; // of the state file last written
    bool changed_ = false;
    std::uint64_t load_stamp_ = 0;
    write_failure failure_;
};

// The name of the k-th backup of source, the newest being the first: "<source>.bak", then
// "<source>.bak.2" and on.
std::string backup_history_name(const std::string& source, int k);
// Which k backup_history_name gives path for source with k of 2 or more; 0 for any other path.
int backup_history_rank(const std::string& source, const std::string& path);

// Whether two regular files hold the same bytes.
bool same_content(const std::string& a, const std::string& b);

// Where the record of the settings file settings_path is kept: a folder "nestwick" in
// xdg_state_home when that is an absolute path, else in home + "/.local/state" when home is
// absolute, else beside the settings file. One file per settings file, named after it.
std::string state_file_path(const char* xdg_state_home, const char* home,
                            const std::string& settings_path);
// The same with $XDG_STATE_HOME and $HOME.
std::string state_file_path(const std::string& settings_path);

} // namespace nestwick
