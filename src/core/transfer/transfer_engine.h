#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/os.h"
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
            not_in_tray,        // a sub-folder the program made is no longer named by the tray
        };
        kind what;
        std::string path;
        int error = 0;
        std::string detail;

        // Whether the user must act or know that something did not happen.
        bool is_failure() const noexcept
        {
            return what != kind::backup_elsewhere && what != kind::links_left;
        }
    };

    // What a clear left on disk: a sub-folder kept, and the files in it that kept it.
    struct kept_folder {
        std::string path;
        std::vector<std::string> files;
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
        virtual os::file_time now() = 0;
        virtual void sleep_ms(int milliseconds) = 0;
    };

    // A copy changed this recently (as the kernel's change time tells) may still be saved.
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

    // ----- Judgement --------------------------------------------------------------------

    // Where one file stands now.
    sync_record::verdict judge(const tray_node& file) const;
    folder_state judge_folder(const tray_node& folder) const;

    // ----- The pass ---------------------------------------------------------------------

    // The update pass: every edited copy of every own sub-folder is written back, whatever
    // fails on the way. quiet (the timer's pass) leaves copies still being saved for a later
    // pass and shows no busy indicator; otherwise the pass waits a few seconds for them.
    // False when anything is left that the user must know of (problems()).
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
    static std::string problems_message(const std::vector<problem>& problems);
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
    bool keep_copy(tray_node& file);
    bool keep_source(tray_node& file, std::string* saved_as = nullptr);

    // Whether the tray folder stands as a folder; false with errno when it is out of reach
    // (a drive pulled out, a removed folder). Its sub-folders are then away, not gone.
    bool tray_folder_stands() const;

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

    // The backup path a write-back of file would use now: the backup the program made before,
    // else "<source>.bak" when that name is free, else a free numbered name beside it.
    // Empty (errno EEXIST) when none is free.
    std::string backup_for(const std::string& source, const os::file_status& source_status) const;

private:
    struct pending;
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
    // write-back left. False with errno when a name of the history cannot be looked at.
    bool rotation_for(const std::string& source, const os::file_status& source_status,
                      const std::string& backup,
                      std::vector<write_back_batch::backup_move>& moves) const;
    bool save_record();
    // A new sub-folder is made under a hidden name and noted (start_own_folder, which gives
    // that name, empty on failure); once the record is saved, it takes its own name.
    std::string start_own_folder(const std::string& sub_folder);
    bool place_own_folder(const std::string& fresh, const std::string& sub_folder);
    void problem_at(problem::kind what, const std::string& path, int error = 0,
                    std::string detail = {});
    bool settled(const os::file_status& copy);
    bool delete_own_copy(const std::string& sub_folder, const std::string& source,
                         const std::string& copy_path);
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
    int backup_count_ = 1;
    // Backups taken by write-backs of this pass, with the source each is for.
    std::unordered_map<std::string, std::string> reserved_backups_;
};

} // namespace nestwick
