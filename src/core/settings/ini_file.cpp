/*
 * Works out where the settings file lies and holds the one profile_file object of the process. An
 * absolute configuration folder from the environment comes first, and the executable's path is the
 * fallback. GetIniFile builds the object from that path on demand, and ForgetIniFile drops it.
 */
#include "settings/ini_file.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "paths/path_string.h"
#include "os/os.h"

namespace nestwick {
namespace {

// Returns the holder by reference, so that GetIniFile can fill it and ForgetIniFile can empty it.
std::unique_ptr<profile_file>& ini_file_object()
{
    static std::unique_ptr<profile_file> object;
    return object;
}

bool is_absolute(const char* path)
{
    return path && path[0] == '/';
}

} // namespace

std::string executable_path()
{
    std::string path;
    if (!os::read_link("/proc/self/exe", path))
        throw path_error(msg_executable_unreadable, "/proc/self/exe", errno);
    return path;
}

std::string config_folder(const char* xdg_config_home, const char* home)
{
    // Relative values are to be ignored, as if unset.
    if (is_absolute(xdg_config_home))
        return xdg_config_home;
    if (is_absolute(home))
        return path_string(home, ".config");
    return {};
}

std::string settings_file_path(const char* xdg_config_home, const char* home,
                               const std::string& executable)
{
    const std::string folder = config_folder(xdg_config_home, home);
    if (folder.empty()) {
        std::string path = executable;
        set_extension(path, "ini");
        return path;
    }
    os::file_status status;
    if (os::stat(folder, status)) {
        if (status.type != os::file_type::directory)
            throw path_error(msg_settings_folder_unusable, folder, ENOTDIR);
    } else if (errno != ENOENT) {
        // ENOENT passes, because a missing folder can still be made later.
        throw path_error(msg_settings_folder_unusable, folder, errno);
    }
    return path_string(folder, "nestwick.ini");
}

std::string settings_file_path()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The executable's path is read only when needed, as reading it may throw.
    if (is_absolute(xdg) || is_absolute(home))
        return settings_file_path(xdg, home, std::string());
    return settings_file_path(nullptr, nullptr, executable_path());
}

bool make_settings_folder(const std::string& settings_path)
{
    const std::string folder = directory_part(settings_path);
    // Starting at 1 skips the leading slash: "/home/u/.config" makes "/home", "/home/u", then the
    // whole path once find returns npos.
    for (std::size_t at = 1; at != std::string::npos && !folder.empty();) {
        at = folder.find('/', at + 1);
        if (!os::make_dir(folder.substr(0, at), 0700) && errno != EEXIST)
            return false;
    }
    return true;
}

profile_file& GetIniFile()
{
    std::unique_ptr<profile_file>& object = ini_file_object();
    // If the path cannot be worked out, the exception leaves the holder empty.
    if (!object)
        object = std::make_unique<profile_file>(settings_file_path());
    return *object;
}

void ForgetIniFile()
{
    // References handed out by GetIniFile dangle after this.
    ini_file_object().reset();
}

} // namespace nestwick
