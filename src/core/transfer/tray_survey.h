#pragma once

#include <string>
#include <vector>

#include "transfer/sync_record.h"
#include "transfer/tray_changes.h"

namespace nestwick {

class tray_model;

// What a look at the whole tray needs, copied out of the tray and the record so that the look
// can run on another thread while the tray goes on changing.
struct survey_request {
    struct folder {
        std::string name;
        std::string sub_folder; // empty when the name cannot be a folder of the tray folder
        std::vector<std::string> sources;
        std::vector<std::string> copies; // the copy path of each source
        // Which files to judge, in the order of sources; empty: all of them. The others are
        // looked at only for an editor that has them open.
        std::vector<bool> judge;
    };
    std::vector<folder> folders;
    sync_record record;
    std::string tray_folder; // empty while none is set
    bool partial = false;    // only some folders, and perhaps only some of their files
};

// Where each sub-folder and each file of the tray stood when it was looked at.
struct tray_survey {
    struct file {
        std::string source;
        copy_state state = copy_state::unreadable;
        int error = 0; // for unreadable
        bool open_in_editor = false; // an editor that runs keeps a swap or lock file beside it
        bool judged = true;          // false: state and error tell nothing (a partial look)
    };
    struct folder {
        std::string name;
        folder_state state = folder_state::missing;
        int error = 0;               // for unreadable
        bool holds_users_files = false; // an own sub-folder with entries the program did not make
        std::vector<file> files;
    };
    std::vector<folder> folders;
    // The tray folder is set but not there (a drive pulled out, its folder gone): its
    // sub-folders are away, not missing.
    bool tray_away = false;
    // Of the folders and files of the tray only those looked at: the rest stand as they were.
    bool partial = false;
};

survey_request survey_request_of(const tray_model& tray, const sync_record& record);
// The same for what changes named: only the folders it names, each whole in its names but
// judged only where it is due; a copy of only their part of the record.
survey_request survey_request_of(const tray_model& tray, const sync_record& record,
                                 const tray_changes::due& due);

// Two stats per file and one listing per own sub-folder; a pair the record does not know, or
// changed on both sides, is also read whole to compare (as the pass would judge it). Nothing
// is changed.
tray_survey take_survey(const survey_request& request);

// For each copy of one sub-folder (in the order of its files), whether an earlier file of the
// sub-folder owns its name: the same name, or a name the file system takes for the same one (a
// case-insensitive or normalising file system, where both paths resolve to one file).
// Where two resolve to one file that the record knows as the copy of a later file only (a
// copy kept from a run that had the later file alone), the later file owns it: the first
// file is never judged nor written back by a copy made for another source. The record, the
// sub-folder and the sources (in the order of the copies) tell that; without them, the first
// owns.
struct copy_owners {
    const sync_record& record;
    const std::string& sub_folder;
    const std::vector<std::string>& sources;
};
std::vector<bool> copies_taken(const std::vector<std::string>& copies,
                               const copy_owners* owners = nullptr);
// Whether one of the earlier copies owns copy's name so.
bool name_taken_by(std::vector<std::string> earlier, const std::string& copy);

// Judges one file of a sub-folder in the given state, as the pass would; name_taken: an
// earlier file of the sub-folder has the same file name.
sync_record::verdict judge_in_folder(const sync_record& record, folder_state state,
                                     const std::string& sub_folder, const std::string& source,
                                     const std::string& copy, bool name_taken);

} // namespace nestwick
