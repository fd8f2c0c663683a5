#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/os.h"
#include "paths/content_print.h"
#include "paths/safe_file.h"
#include "transfer/sync_record.h"
#include "transfer/write_back.h"
#include "transfer/write_back_batch.h"
#include "tray/tray_model.h"
#include "tray/tray_node.h"

namespace nestwick {

// Moves edits between the tray's working copies and their sources: the update pass, the fill
// and clear of the tray folder, and the removal of single copies. Every file is judged against
// the sync record: only a copy edited since the program made it is written back, only a copy
// the program made and that holds nothing of its own is ever deleted, and only a backup the
// program made is ever replaced.
class transfer_engine {
public:
    // Something the user is told about, with the path it is about.
    struct problem {
        enum class kind {
            write_back_failed, // the copy could not be written back (error)
            conflict,          // source and copy both changed: nothing was written
            source_missing,    // the source is gone; its copy stays
            in_the_way,        // a folder the program did not make has a sub-folder's name
            still_written,     // the copy was still being saved: not written back
            copy_failed,       // a copy could not be made (error)
            folder_failed,     // a sub-folder could not be made or looked at (error)
            record_failed,     // the sync record could not be written (error)
            name_taken,        // another file of the sub-folder has the same name
            copy_not_removed,  // a copy could not be deleted (error): it stays
            backup_elsewhere,  // (a notice) the backup went to another name: detail
            links_left,        // (a notice) the source's other hard links keep the old content
            edit_not_set_aside, // the copy's edit could not be moved to a name of its own (error)
            tray_unreachable,   // the tray folder holding the program's copies is out of reach (error)
            not_in_tray,        // (a notice) a sub-folder the program made is no longer named by the tray
            name_refused,       // the tray folder's file system takes no file of this name (FAT)
            side_files_trashed, // (a notice) editors' side files went to the trash: detail names them
            copy_held_open,     // a copy whose source changed is open for writing: not made again
        };
        static constexpr kind last_kind = kind::copy_held_open;
        kind what;
        std::string path;
        int error = 0;
        std::string detail;

        // Whether the user must act or know that something did not happen.
        bool is_failure() const noexcept
        {
            // A sub-folder no tray names is told so the user knows where it stands; its edits
            // went back, and what did not is told by its own kind.
            return what != kind::backup_elsewhere && what != kind::links_left &&
                   what != kind::side_files_trashed && what != kind::not_in_tray;
        }
    };

    // What a clear left on disk: a sub-folder kept, and the files in it that kept it.
    struct kept_folder {
        std::string path;
        std::vector<std::string> files;
        std::vector<std::string> open; // copies an editor still has open: kept for the next start
    };
    struct clear_result {
        std::vector<kept_folder> kept;
        std::vector<problem> problems; // of the pass and the clear that put something at risk
    };

    // What a fill did: whether the tray folder could be used at all, and what it could not do.
    struct fill_result {
        bool tray_usable = true;
        int error = 0; // why the tray folder cannot be used
        std::vector<problem> problems;
    };

    // The steps at which a test can act in the middle of the engine's work.
    enum class step {
        pass_staged,   // a pass has staged its write-backs and is about to put them in place
        clear_judged,  // a clear moved a sub-folder aside and is about to remove its copies
    };
    using step_hook = std::function<void(step, const std::string& path)>;

    // The time and the waiting, so that tests need not wait for real.
    class clock {
    public:
        virtual ~clock() = default;
        // The program's clock: names and days shown to the user, never compared with a file's
        // times.
        virtual os::file_time now() = 0;
        virtual void sleep_ms(int milliseconds) = 0;
        // The clock of the file system that holds folder, which stamps its files' change times
        // (os::fs_time_now): the one a file's times are compared with.
        virtual bool fs_now(const std::string& folder, os::file_time& now);
    };

    // A copy whose change time is this close to its file system's clock may still be saved.
    static constexpr std::int64_t settle_ns = 2'000'000'000;
    // How long a pass that must finish waits for copies still being saved.
    static constexpr int settle_wait_ms = 4000;

    transfer_engine(tray_model& tray, sync_record& record);
    ~transfer_engine();

    sync_record& record() noexcept { return record_; }
    void set_clock(clock* c);
    // How many backups a write-back keeps of each source: the newest as "<source>.bak" and
    // the older ones as "<source>.bak.2" up to "<source>.bak.<count>". Below 1 counts as 1.
    void set_backup_count(int count) { backup_count_ = count < 1 ? 1 : count; }
    int backup_count() const noexcept { return backup_count_; }
    void set_step_hook(step_hook hook) { hook_ = std::move(hook); }

    // Told as a pass, a fill or a clear goes on: `done` of `total` files written back (a pass,
    // and the pass of a clear) or looked at for a copy (a fill). A pass tells its total once it
    // has judged every file, with done 0, then once per file written back. Called on the
    // thread that does the work.
    using progress_callback = std::function<void(std::size_t done, std::size_t total)>;
    void set_progress(progress_callback progress) { progress_ = std::move(progress); }

    // Settles what a run killed in the middle left (a sub-folder being filled or put aside, a
    // rename, a copy being added or removed, a sub-folder the tray no longer names where it
    // stands): the program's own partial work is finished or undone, by content, and nothing
    // else is touched. Runs once after each load of the record, before the first thing the
    // engine does; what it could not settle is in problems().
    void recover();

    // ----- Judgement --------------------------------------------------------------------

    // Where one file stands now.
    sync_record::verdict judge(const tray_node& file) const;
    folder_state judge_folder(const tray_node& folder) const;

    // ----- The pass ---------------------------------------------------------------------

    // The update pass: every edited copy of every own sub-folder is written back, whatever
    // fails on the way. quiet (the timer's pass) leaves copies still being saved for a later
    // pass and shows no busy indicator; otherwise the pass waits a few seconds for them.
    // False when anything is left that the user must know of (problems()).
    // Follows the sub-folders of the program's that the user renamed in the tray folder (in a
    // file manager): the record knows each under its new name, and a tray folder whose own
    // name holds none of the program's lives in its renamed one (tray_model::SetFolderHome):
    // its copies are shown, judged, written back and filled there, and no fresh sub-folder is
    // made while it stands. Cheap where nothing was renamed: one listing of the tray folder
    // and one look per folder of the tray. Whether a folder's home changed.
    bool follow_renamed_folders();
    bool UpdateAll(bool quiet);
    // The same for one sub-folder.
    bool UpdateFolder(const tray_node& folder);
    // The timer's pass over the given files only (a copy just saved).
    bool UpdateFiles(const std::vector<const tray_node*>& files);
    // The copies the last quiet pass left because they were still being saved.
    const std::vector<std::string>& left_for_later() const noexcept { return left_for_later_; }

    // What the last pass, fill, clear or single operation found.
    const std::vector<problem>& problems() const noexcept { return problems_; }
    // The text that tells the user of problems: each with its path and the system's text.
    // listed: the lines of a list told beside a summary, whose advice the summary gives once.
    static std::string problems_message(const std::vector<problem>& problems, bool listed = false);
    // One line per kind of problem, in the order each first occurs: its name, how many, and
    // for conflicts where to choose.
    static std::string problems_summary(const std::vector<problem>& problems);
    // The message that holds the short name of a kind of problem.
    static int kind_name_id(problem::kind what) noexcept;
    // The text and the details of one box telling problems under a heading: one problem in the
    // text; several summed up in the text and listed in the details.
    struct box_texts {
        std::string text;
        std::string details;
    };
    static box_texts problems_box(const std::string& heading, const std::vector<problem>& problems);
    std::string failure_message() const { return problems_message(problems_); }

    // ----- Single files -----------------------------------------------------------------

    // Takes the copy of one file away before the file leaves the tray: an edited copy is
    // written back first, then the copy is deleted when the program made it and it holds
    // nothing of its own. `unchanged` or `written`: the copy is gone (or there was none of
    // the program's); `kept`: it holds an edit that cannot go back (problems() says why);
    // `busy`: it is still being saved; `failed`: errno says why.
    write_back_result RemoveCopy(tray_node& file);

    // A conflict resolved by the user. keep_copy writes the copy back over the source (whose
    // version goes to the backup); keep_source moves the copy's edit aside in the sub-folder,
    // under a name that says so (saved_as), then makes the copy again from the source.
    // Neither loses either side. False with errno (and problems()) when it could not be done.
    // backup: where the source's version went.
    bool keep_copy(tray_node& file, std::string* backup = nullptr);
    bool keep_source(tray_node& file, std::string* saved_as = nullptr);

    // A copy whose source changed while the copy stayed as made is made again from the source,
    // judged afresh first. False with errno when the file is not in that state now (EINVAL) or
    // the copy could not be made; problems() tells which, copy_held_open among them.
    bool remake_copy(tray_node& file);

    // Whether the tray folder stands as a folder; false when it is out of reach (a drive pulled
    // out, a removed folder), `why` then telling the step, the path and the error. Its
    // sub-folders are then away, not gone.
    bool tray_folder_stands(os::failure* why = nullptr) const;

    // ----- Backups ----------------------------------------------------------------------

    // A backup of a file that stands as the program made it.
    struct backup_info {
        std::string path;
        os::file_time mtime;
    };
    // The backups of file the record knows and that still stand, the newest first.
    std::vector<backup_info> backups_of(const tray_node& file) const;

    enum class restore_result {
        restored,       // the copy holds the backup's content: the next pass writes it back
        backup_gone,    // the backup is not the program's any more, or gone
        conflict,       // source and copy both changed: the user resolves that first
        no_copy,        // no copy of the file's own stands in the tray
        source_missing, // the copy may hold the last of the file: it is not overwritten
        busy,           // the copy is being saved
        failed,         // errno (and problems()) say why
    };
    // Puts the content of one of file's backups (as backups_of lists them) into its copy, by a
    // safe write, as an edit of the copy; the next pass writes it back, keeping the source in
    // a backup as any write-back does. A copy edit not yet written back goes back first, so
    // that nothing is lost and the restore itself can be undone. On failure, failure_text
    // receives the failing step of the write into the copy, when it was that.
    restore_result restore_backup(tray_node& file, const std::string& backup,
                                  std::string* failure_text = nullptr);

    // ----- Fill and clear ---------------------------------------------------------------

    // Makes what is missing in tray_folder: each sub-folder the program has not made there yet
    // (recorded before any copy goes in), each copy missing in an own sub-folder. A sub-folder
    // left by an earlier run that the record knows is taken on as it is; a folder of that name
    // that the program did not make is in the way and left alone. Nothing is created when the
    // tray folder itself cannot be used. Under the busy indicator.
    fill_result FillTrayFolder(const std::string& tray_folder);

    // Runs an update pass, then takes away every sub-folder of the current tray folder whose
    // files the program made and which hold nothing of their own; a sub-folder that holds
    // anything else stays, with the names of what kept it.
    clear_result ClearTrayFolder();
    // The end of the session: the same, without anything that waits for the user.
    clear_result EndSession() { return ClearTrayFolder(); }

    // Takes one sub-folder away as the clear does (its copies must have been saved first):
    // what stays names the files that kept it.
    kept_folder clear_folder(const std::string& sub_folder, const tray_node& folder);

    // The message that names the sub-folders a clear kept and what kept each.
    static std::string kept_message(const std::vector<kept_folder>& kept);

    // ----- The commands' steps on disk ---------------------------------------------------

    // Makes the sub-folder sub_folder for a new tray folder: under a hidden name first, on
    // record, then under its own. False with errno.
    bool make_sub_folder(const std::string& sub_folder);
    // Renames an own sub-folder, noted before it moves; finish_rename once the tray holds the
    // new name, or undo_rename when it could not take it. A start after a kill in between
    // takes the folder on under the name the settings hold. False with errno.
    bool rename_sub_folder(const std::string& from, const std::string& to);
    void finish_rename(const std::string& from, const std::string& to);
    void undo_rename(const std::string& from, const std::string& to);
    // The sub-folder is no longer the tray's: the record lets go of it.
    void forget_sub_folder(const std::string& sub_folder);
    // Takes back a sub-folder make_sub_folder has just made (empty, the program's): the tray
    // could not take its name.
    void unmake_sub_folder(const std::string& sub_folder);
    // A copy of each source for an own sub-folder, made with its fingerprint and noted before
    // it takes its name (never over an existing name). The first failure stops: failed holds
    // its source and the path it failed at, error its errno; false then.
    struct copies_result {
        std::vector<std::string> made; // the sources whose copies now stand
        std::string failed_source;
        std::string failed_path;
        int error = 0;
        // Sources left out, without stopping the rest: the tray folder's file system takes no
        // file of their copies' names.
        std::vector<std::string> refused;
    };
    copies_result make_copies(const std::string& sub_folder, const std::vector<std::string>& sources);

    // The backup path a write-back of file would use now: the backup the program made before,
    // else "<source>.bak" when that name is free, else a free numbered name beside it.
    // Empty when none is free (EEXIST) or the program's own backup could not be looked at;
    // failure then tells why.
    std::string backup_for(const std::string& source, const os::file_status& source_status,
                           os::failure& failure) const;

    // For tests: how long a copy must have been left alone to count as saved.
    void set_settle_ns(std::int64_t ns) { settle_ns_ = ns; }

private:
    // One file to write back: a file of the tray (file), or of a sub-folder the tray no longer
    // names at its place (file null), known by its source.
    struct pending {
        const tray_node* file = nullptr;
        std::string source;
        std::string sub_folder;
        std::string copy;
        sync_record::verdict verdict;
        bool copy_chosen = false; // the user chose the copy over a changed source
    };
    // only: the files to look at, where not all of the folders'.
    bool pass(const std::vector<const tray_node*>& folders, bool quiet,
              const std::unordered_set<const tray_node*>* only = nullptr);
    void write_back(std::vector<pending>& work, bool wait);
    // Writes back the edit of one file now, waiting for a save in progress: `written`, or
    // `busy`, or `failed` with errno (problems() says why).
    write_back_result write_back_one(const tray_node& file, const sync_record::verdict& v);
    // The moves that make room for a new backup of source at `backup`, keeping the older
    // backups the program made; none when only one is kept or nothing of the program's
    // stands at `backup`, or it is a second name of the source (source_status) that a stopped
    // write-back left. False when a name of the history cannot be looked at; failure then
    // tells which and why.
    bool rotation_for(const std::string& source, const os::file_status& source_status,
                      const std::string& backup, std::vector<write_back_batch::backup_move>& moves,
                      os::failure& failure) const;
    bool save_record();
    // A new sub-folder is made under a hidden name and noted (start_own_folder, which gives
    // that name, empty on failure); once the record is saved, it takes its own name.
    // mark_required: the folder's read-only mark must be set, or nothing is made.
    std::string start_own_folder(const std::string& sub_folder, bool mark_required = false);
    bool place_own_folder(const std::string& fresh, const std::string& sub_folder);
    // Removes the regular files of a folder the program was filling under a hidden name, then
    // the folder: nobody saw it under the sub-folder's name.
    static void remove_unpublished(const std::string& fresh);
    void problem_at(problem::kind what, const std::string& path, int error = 0,
                    std::string detail = {});
    // Whether the copy has been left alone for settle_ns, by its file system's clock.
    bool settled(const std::string& sub_folder, const os::file_status& copy);
    // Marks noted since the last call are trusted where the file system's clock is past them.
    void trust_noted();
    // Notes anew a pair judged in sync or with only its source changed whose marks no longer
    // described it (its content proved the same): only what was proved is noted.
    void note_judged(const std::string& sub_folder, const std::string& source,
                     const sync_record::verdict& v);
    // Runs recover() once after each load of the record.
    void ensure_recovered();
    // The steps of recover(): sub-folders whose step a kill interrupted; files on record that the
    // tray does not name; copies a removal left under their second name; sub-folders that
    // stand where the tray does not name them, which a clear takes away.
    void settle_folder_steps();
    void settle_write_backs();
    void settle_unnamed_files();
    // Sub-folders of the program's that no tray folder names (all of them, or only those in
    // one folder): their edits go back, then they are cleared; returns what stays of them.
    std::vector<kept_folder> clear_strays(const std::string& only_in = {});
    // The own sub-folders on record that the tray does not name where they stand (a renamed
    // one followed to its new name first; all of them, or only those in one folder); the
    // record lets go of those that are gone.
    std::vector<std::string> stray_folders(const std::string& only_in = {});
    // The record's sub-folders that the user renamed in the tray folder, known by their
    // identity under the new name.
    void move_renamed_on_record();
    // The folder of the tray whose own sub-folder path is path, if any.
    const tray_node* folder_named(const std::string& path) const;
    // Whether the sub-folder on record holds copies of the folder's files (or none at all).
    bool holds_files_of(const std::string& sub_folder, const tray_node& folder) const;
    // Judges the copies of a stray sub-folder: the edited ones into work, a conflict told;
    // owners, when given, gains each copy's name with its source.
    void judge_stray(const std::string& sub_folder, std::vector<pending>& work,
                     std::unordered_map<std::string, std::string>* owners = nullptr);
    // Takes one own sub-folder away as the clear does; named: the tray names it (its files are
    // the folder node's), else the record's entries tell its files.
    kept_folder clear_one(const std::string& sub_folder, const std::unordered_map<std::string, std::string>& owners);
    // A copy on its way: made whole with its fingerprint, then noted, then under its name.
    struct made_copy {
        std::string source;
        std::string copy;
        os::file_status source_status; // the source as it was read
        os::file_status copy_status;   // a direct copy as it was left, once it is whole
        content_print print;
        std::optional<safe_file> staged; // the temporary file that takes the copy's name
    };
    bool stage_copy(const std::string& source, const std::string& copy, made_copy& made, bool direct);
    // Whether the copy's name breaks the naming rules of the file system that holds `folder`
    // (FAT, exFAT: no colon, no dot at the end), looked at once per file system.
    bool copy_name_refused(const std::string& folder, const std::string& copy);
    // Tells why the copy of source could not be made at copy with error: the source is gone,
    // the file system refused the copy's name, or the error itself.
    void tell_copy_failed(const std::string& source, const std::string& copy, int error);
    // Flushes the staged copies, notes them, then gives each its name; the number that took it.
    // The first failure stops, except with taken: a copy whose name the file system takes for
    // one placed before it (a file system that folds case) stays out, its source goes into
    // taken, and the others go on.
    std::size_t publish_copies(const std::string& sub_folder, std::vector<made_copy>& made,
                               copies_result& result, std::vector<std::string>* taken = nullptr);
    // Moves the side files names (of ended editors) of work, the sub-folder standing aside
    // or not, into the trash; left_alone holds those that went, and loses those that could not.
    void trash_side_files(const std::string& sub_folder, const std::string& work,
                          const std::vector<std::string>& names,
                          std::unordered_set<std::string>& left_alone);
    // Where a clear puts a sub-folder while it judges and removes its copies.
    static std::string aside_path(const std::string& sub_folder);
    // What became of a copy the program was to take away: removed (or gone already); kept,
    // as not the file the program made or as one still being saved, for a later look; or not
    // removed for the failure told.
    struct copy_removal {
        enum class outcome { removed, kept, failed };
        outcome what = outcome::kept;
        os::failure why; // for failed
        explicit operator bool() const { return what == outcome::removed; }
    };
    // keep_base: the sub-folder stays, and the record keeps the copy's base for a file that
    // stands at its name again; else the file leaves the record.
    copy_removal delete_own_copy(const std::string& sub_folder, const std::string& source,
                                 const std::string& copy_path, bool keep_base);
    // Makes the copy of a changed source again in its place; false where a problem was told or
    // the copy changed since it was judged (left to the next look).
    bool remake_one(const std::string& sub_folder, const std::string& source, const std::string& copy);
    // Removes from folder the temporary files a killed run left for files named in names; a
    // temporary file of the program's holds nothing that is not also elsewhere.
    // links, when given, gains the path of each symbolic link in folder that names holds.
    static void remove_leftovers(const std::string& folder,
                                 const std::unordered_set<std::string>& names,
                                 const std::vector<os::dir_entry>* listed = nullptr,
                                 std::vector<std::string>* links = nullptr);
    // Calls each with every file of an own sub-folder that owns its copy's name, and the copy's
    // path; a later file of the same name is told as name_taken instead.
    void each_copy(const tray_node& folder, const std::string& sub_folder,
                   const std::function<void(const tray_node&, const std::string&)>& each);
    // Once a run: the leftovers beside the sources and their backups.
    void sweep_source_folders();

    tray_model& tray_;
    sync_record& record_;
    clock* clock_ = nullptr;
    step_hook hook_;
    progress_callback progress_;
    void tell_progress(std::size_t done, std::size_t total) const
    {
        if (progress_)
            progress_(done, total);
    }
    std::vector<problem> problems_;
    std::vector<std::string> left_for_later_;
    bool swept_ = false;
    // The tray folder the last fill was for: a tray move fills the new one before it clears the
    // old one, and the new one's sub-folders are no strays meanwhile.
    std::string last_filled_;
    bool recovering_ = false;
    // The load of the record recover() last settled; none before the first.
    std::optional<std::uint64_t> recovered_load_;
    int backup_count_ = 1;
    std::int64_t settle_ns_ = settle_ns;
    // By file system (device): whether it follows the naming rules of Windows.
    std::unordered_map<dev_t, bool> windows_names_;
    // Backups taken by write-backs of this pass, with the source each is for.
    std::unordered_map<std::string, std::string> reserved_backups_;
};

} // namespace nestwick
