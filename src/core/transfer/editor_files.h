#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/files.h"

namespace nestwick {

// The files editors keep beside a file they edit: swap and lock files, which say that the file
// is open, and backups and autosaves, which an editor leaves behind. Known by their names
// alone; the table of names is editor_files.cpp's.
struct side_file {
    // How the file tells whether its editor still runs.
    enum class kind {
        swap,         // a swap or lock file with the editor's process id at a fixed place
        link_lock,    // a symbolic link whose target ends in "@<host>.<process id>"
        office_lock,  // a lock file naming user and host, but no process
        held_open,    // open for writing while its editor runs
        left_behind,  // a backup or an autosave: tells nothing of its own
    };
    kind how = kind::left_behind;
    // The name of the file it is beside; empty where its name tells none.
    std::string of;
};

// The side file a name is, where it matches a pattern of the table.
std::optional<side_file> side_file_of(std::string_view name);

// Whether the editor that keeps the side file at path may still run: its process runs, or is
// on another machine, or holds the file open, or nothing tells that it ended.
bool editor_runs(const std::string& path, const side_file& side);

// The side files of one folder's entries, and the files whose editor still runs.
struct side_files {
    std::vector<std::string> names;          // every side file of the folder
    std::unordered_set<std::string> open;    // names of files (of names_of_files) an editor has open
    std::vector<std::string> of_ended;       // side files no running editor keeps
};
// files: the names of the folder's own files (never side files, whatever their names). A name
// that follows a pattern but stands beside none of them is not a side file: it is the user's.
side_files look_at_side_files(const std::string& folder, const std::vector<os::dir_entry>& entries,
                              const std::unordered_set<std::string>& files);

// Whether a running editor has the file at folder/name open, by the side files beside it.
// A folder that cannot be listed tells nothing: false.
bool editor_has_open(const std::string& folder, const std::string& name);

} // namespace nestwick
