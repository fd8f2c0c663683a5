#pragma once

#include <string>
#include <utility>
#include <vector>

#include "transfer/write_back.h"
#include "transfer/write_back_batch.h"
#include "tray/tray_model.h"
#include "tray/tray_node.h"

namespace nestwick {

// Moves edits between the tray's working copies and their sources: the update pass, and the
// fill and clear of the tray folder. Beyond the tray it serves it only remembers where the last
// pass stopped; the tray folder is the model's.
class transfer_engine {
public:
    // What a clear left on disk, as sub-folder paths in tray order.
    struct clear_result {
        // Kept because a copy in it is newer than its source or a source is gone: the copies
        // there are the only place some edit lives. The caller tells the user about them.
        std::vector<std::string> kept;
        // Could not be emptied or removed (a read-only copy, a nested folder, ...).
        std::vector<std::string> not_removed;
    };

    // The answer to the session manager's question whether the session may end.
    struct session_end {
        bool allow = true;
        clear_result cleared;
    };

    // The message that names the sub-folders a clear kept, one per line.
    static std::string kept_message(const std::vector<std::string>& kept);

    explicit transfer_engine(tray_model& tray) : tray_(tray) {}

    // Writes back every file of one tray sub-folder, in tree order. Stops at the first
    // write-back that fails (false, errno of the failing step); a file whose source or copy
    // is missing is passed over and the folder goes on.
    bool UpdateFolder(const tray_node& folder);

    // Writes back the copy of one file as write_back_file does, and says `behind` for a copy
    // that is not newer than its source yet was changed since the program made it or last
    // wrote it back: the source changed as well, or its time lies in the future, and the
    // copy's edit is in the copy alone. Only a result that copy_is_saved accepts lets the
    // copy go.
    write_back_result SaveCopy(tray_node& file);

    // The update pass: every sub-folder in tree order, stopping at the first failing file.
    // The busy indicator shows for the pass unless quiet.
    bool UpdateAll(bool quiet);

    // The source whose write-back stopped the last pass (of UpdateAll, UpdateFolder or a
    // clear), or empty when that pass went through.
    const std::string& failed_source() const noexcept { return failed_source_; }
    // What to tell the user about that stop: the file, then the system's text on a line of
    // its own.
    std::string failure_message() const;

    // Makes one sub-folder per tray sub-folder in tray_folder and copies every source into it,
    // under the busy indicator. On failure errno says why (ENOENT: tray_folder is missing;
    // EEXIST: a sub-folder's name is already taken there; else the failing call's code), the
    // sub-folders this fill made before the failing one are removed again, and the failing one
    // stays as it is.
    //
    // The time of each copy made is noted in the tray; with `times` given, it goes there instead,
    // for NoteCopyTimes once the copies are the tray's (the copies of the tray folder in use
    // still have theirs until it is cleared).
    using copy_times = std::vector<std::pair<tray_node*, os::file_time>>;
    bool FillTrayFolder(const std::string& tray_folder, copy_times* times = nullptr);
    void NoteCopyTimes(const copy_times& times);

    // Runs an update pass on the current tray folder, then removes the sub-folders whose every
    // copy is saved in its source. Nothing happens while no tray folder is set.
    clear_result ClearTrayFolder();

    // The end of the session: clear the tray folder, then let the session end.
    session_end EndSession();

private:
    // Writes back the files of the folders in order; saved[i] tells whether every copy of
    // folders[i] is known to be in its source afterwards.
    bool write_back(const std::vector<const tray_node*>& folders, std::vector<bool>& saved);
    bool pass(bool quiet, std::vector<bool>& saved);
    bool copies_are_saved(const tray_node& folder) const;
    // Notes the copy times of the files the last commit of batch put in place; staged lists
    // the files it held, in staging order.
    void note_placed(const write_back_batch& batch, const std::vector<tray_node*>& staged);
    // Whether a copy not newer than its source was changed since the program made it or
    // last wrote it back: its edit is in the copy alone.
    static bool edited_behind(const tray_node& file, const os::file_time& source,
                              const os::file_time& copy);
    // After a write-back found the copy not newer: notes the copy's time when it equals the
    // source's and none was known, and tells whether the copy may go.
    bool note_unchanged(tray_node& file, const write_back_batch::seen_times& seen);

    tray_model& tray_;
    std::string failed_source_;
    int failed_error_ = 0;
};

} // namespace nestwick
