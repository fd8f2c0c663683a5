#pragma once

#include <string>

#include "settings/profile_file.h"

namespace nestwick {

// The user's configuration folder: xdg_config_home when it is an absolute path, else home +
// "/.config" when home is absolute; empty when neither names one. The arguments may be null.
std::string config_folder(const char* xdg_config_home, const char* home);

// Where the settings file lies: "nestwick.ini" in the configuration folder, which is
// xdg_config_home when it is an absolute path, else home + "/.config" when home is absolute.
// When neither names a folder, the executable's path with the extension "ini". Throws
// path_error naming the folder when a configuration folder is named but cannot be used (a file
// stands there or on the way to it, or it cannot be looked at); a folder that does not exist
// yet is made by the first write. The arguments may be null.
std::string settings_file_path(const char* xdg_config_home, const char* home,
                               const std::string& executable);

// The absolute path of the running program, from /proc/self/exe. Throws path_error when it
// cannot be read.
std::string executable_path();

// The same for this process: $XDG_CONFIG_HOME, $HOME and /proc/self/exe. Throws path_error
// also when the executable's path cannot be read and it is needed.
std::string settings_file_path();

// Makes the folder the settings file at settings_path goes in, with any folder missing on
// the way, each for the user alone (0700), as the file's first write would; folders that
// exist stay as they are. False, with errno set, when one cannot be made.
bool make_settings_folder(const std::string& settings_path);

// The settings file of the run, made at the first call and the same object afterwards; it
// lives until the program ends. Nothing is read or created on disk by this call. Throws as
// settings_file_path() does, keeping no object, so that the next call tries again.
profile_file& GetIniFile();

// Drops the object, so that the next GetIniFile works the path out again (for tests that
// change the environment).
void ForgetIniFile();

} // namespace nestwick
