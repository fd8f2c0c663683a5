/*
 * Puts a file or folder into a desktop trash by renaming it there. trash_for picks the trash and
 * makes its folders, comparing device numbers because a rename cannot cross file systems.
 * move_to_trash then creates an info file, which claims a free name, and renames the file to the
 * same name under "files"; if that fails, the info file is unlinked again. Failures are told
 * through errno, so it is saved around clean-up calls.
 */
#include "paths/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "os/os.h"
#include "paths/path_string.h"

namespace nestwick {
namespace {

bool is_absolute(const char* path)
{
    return path && path[0] == '/';
}

bool make_folder(const std::string& folder)
{
    // EEXIST counts as success whatever stands there, so trash_for checks type and owner itself
    // for the per-user folders at a mount's top.
    return os::make_dir(folder, 0700) || errno == EEXIST;
}

// Makes folder and the folders above it that are missing, up to and without stop.
bool make_folders(const std::string& folder)
{
    if (make_folder(folder))
        return true;
    const std::string parent = directory_part(folder);
    // Only ENOENT means a folder above is missing; making the parent would not cure another error.
    // The comparison with folder ends the recursion at the root.
    if (errno != ENOENT || parent.empty() || parent == folder)
        return false;
    return make_folders(parent) && make_folder(folder);
}

bool make_trash(const std::string& folder)
{
    // The first call also makes the trash folder itself, so "info" needs just one step.
    return make_folders(path_string(folder, "files")) && make_folder(path_string(folder, "info"));
}

// The top of the mount that holds path: the last folder upwards on the same device.
std::string mount_top(const std::string& path, dev_t device)
{
    std::string top = directory_part(path);
    for (;;) {
        const std::string parent = directory_part(top);
        os::file_status status;
        // With a mount at "/mnt/usb", the path "/mnt/usb/a/b.txt" starts at "/mnt/usb/a", climbs
        // to "/mnt/usb" and stops, as "/mnt" is on another device.
        if (parent.empty() || parent == top || !os::stat(parent, status) || status.device != device)
            return top;
        top = parent;
    }
}

// The path as a URL's path writes it: bytes other than letters, digits, "/" and "-_.~" escaped.
std::string escaped(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xC3 becomes "%C3",
        // where a negative char would index outside hex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

std::string info_text(const std::string& path, const trash_place& place, std::time_t now)
{
    std::string shown = path;
    // The slash is part of the comparison: with "/mnt/usb", "/mnt/usb/a" becomes "a", while
    // "/mnt/usb2/a" stays whole.
    if (!place.paths_from.empty() && path.compare(0, place.paths_from.size() + 1, place.paths_from + "/") == 0)
        shown = path.substr(place.paths_from.size() + 1);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + escaped(shown) + "\nDeletionDate=" + date + "\n";
}

} // namespace

bool trash_for(const std::string& path, trash_place& place, const char* xdg_data_home, const char* home)
{
    os::file_status file;
    if (!os::lstat(path, file))
        return false;
    std::string data_home;
    if (is_absolute(xdg_data_home))
        data_home = xdg_data_home;
    else if (is_absolute(home))
        data_home = path_string(home, ".local/share");
    os::file_status status;
    if (!data_home.empty()) {
        const std::string home_trash = path_string(data_home, "Trash");
        // The first folder of it that stands tells its file system.
        std::string probe = home_trash;
        while (!os::stat(probe, status) && errno == ENOENT && directory_part(probe) != probe)
            probe = directory_part(probe);
        // If the home trash is on another device or cannot be made, the search goes on at the
        // mount's top. The empty paths_from keeps info paths absolute.
        if (status.device == file.device && make_trash(home_trash)) {
            place = {home_trash, {}};
            return true;
        }
    }
    const std::string top = mount_top(path, file.device);
    const std::string uid = std::to_string(::getuid());
    const std::string shared = path_string(top, ".Trash");
    // A shared trash is only used as the administrator made it: a real folder, sticky.
    if (os::lstat(shared, status) && status.type == os::file_type::directory && (status.mode & S_ISVTX)) {
        const std::string mine = path_string(shared, uid);
        // make_folder also accepts what was there before, so lstat confirms a real folder of this
        // user's, not a link or another user's.
        if (make_folder(mine) && os::lstat(mine, status) && status.type == os::file_type::directory &&
            status.owner == ::getuid() && make_trash(mine)) {
            place = {mine, top};
            return true;
        }
    }
    const std::string own = path_string(top, ".Trash-" + uid);
    if (!make_folder(own))
        return false;
    if (!os::lstat(own, status))
        return false;
    if (status.type != os::file_type::directory || status.owner != ::getuid()) {
        // The lstat succeeded, so errno has to be set here for the caller.
        errno = EACCES;
        return false;
    }
    if (!make_trash(own))
        return false;
    place = {own, top};
    return true;
}

bool move_to_trash(const std::string& path, const char* xdg_data_home, const char* home, std::time_t now,
                   std::string* where, const std::string& known_as)
{
    trash_place place;
    if (!trash_for(path, place, xdg_data_home, home))
        return false;
    const std::string name = file_name_part(known_as.empty() ? path : known_as);
    const std::string text = info_text(known_as.empty() ? path : known_as, place, now);
    for (int n = 1; n < 10000; ++n) {
        // Tries "a.txt", then "a.txt.2", up to "a.txt.9999".
        const std::string in_trash = n == 1 ? name : name + "." + std::to_string(n);
        const std::string info = path_string(path_string(place.folder, "info"), in_trash + ".trashinfo");
        // The info file's name is the trash's claim on the name.
        os::unique_fd fd(os::create_exclusive(info, 0600));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = os::write_all(fd.get(), text.data(), text.size()) && os::fsync(fd.get());
        // Kept now, because the close below may change errno.
        const int write_error = errno;
        // The close reports what the file system had deferred of the writes.
        if (!fd.close() || !written) {
            const int error = written ? errno : write_error;
            os::unlink(info);
            errno = error;
            return false;
        }
        const std::string target = path_string(path_string(place.folder, "files"), in_trash);
        if (os::rename_noreplace(path, target)) {
            if (where)
                *where = target;
            return true;
        }
        const int error = errno;
        os::unlink(info);
        errno = error;
        // EEXIST here means "files" holds the name without an info file, so the next number is
        // tried.
        if (error != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

bool move_to_trash(const std::string& path, std::string* where, const std::string& known_as)
{
    return move_to_trash(path, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), std::time(nullptr), where,
                         known_as);
}

} // namespace nestwick
