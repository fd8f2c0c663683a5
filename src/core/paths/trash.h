#pragma once

#include <ctime>
#include <string>

namespace nestwick {

// Where the desktop's trash of one file system lies: the home trash, or a trash at the top of
// another mount, with the folder the info files' paths are relative to (empty: absolute).
struct trash_place {
    std::string folder;      // holds files/ and info/
    std::string paths_from;  // the mount's top, for a trash there
};

// The trash a file at path (absolute) goes to, made where missing: the home trash
// ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) when it lies on the file's file system,
// else "<top>/.Trash/<uid>" where the mount's top holds a sticky ".Trash" of the
// administrator's, else "<top>/.Trash-<uid>". False with errno where none can be had.
bool trash_for(const std::string& path, trash_place& place, const char* xdg_data_home, const char* home);

// Moves the file or folder at path (absolute) into the desktop's trash, where a file manager
// shows it and can put it back: an info file with its old path and the time first, then the
// file itself under the same name, by a rename (never a copy). where receives its path in the
// trash. known_as: the path the info file names, where path is a name it stands under only for
// a moment (a folder put aside). False with errno when it could not go; it then stands where
// it stood.
bool move_to_trash(const std::string& path, std::string* where = nullptr, const std::string& known_as = {});
bool move_to_trash(const std::string& path, const char* xdg_data_home, const char* home,
                   std::time_t now, std::string* where = nullptr, const std::string& known_as = {});

} // namespace nestwick
