#include "os/folder_move.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os/fault_seam.h"
#include "os/mounts.h"

namespace nestwick::os::detail {

namespace {

constexpr long fuse_super_magic = 0x65735546;

// Whether the driver of the file system that holds `folder` drops a moved folder's entries
// (`loses`); false with errno when that cannot be looked at.
bool moves_lose_entries(const char* folder, bool& loses)
{
    loses = false;
    struct ::statfs fs;
    if (faulted(op::rename_look) || ::statfs(folder, &fs) != 0)
        return false;
    if (fs.f_type != fuse_super_magic)
        return true;
    struct ::stat st;
    if (faulted(op::rename_look) || ::stat(folder, &st) != 0)
        return false;
    loses = mount_type_of(st.st_dev) == "fuse.fusefat";
    return true;
}

bool free_name(const char* to)
{
    struct ::stat there;
    if (!faulted(op::rename_look) && ::lstat(to, &there) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT;
}

bool rename_folder(const char* from, const char* to)
{
    if (faulted(op::rename_over) || ::rename(from, to) != 0) {
        if (errno == ENOTEMPTY || errno == ENOTDIR)
            errno = EEXIST; // taken since the look
        return false;
    }
    return true;
}

// The steps below, from the holding folder's making to its removal, go to the system directly:
// a kill between them leaves the holding folder, with entries in it, and no start takes it
// back yet, so they are not offered to the fault seam's kills.
std::vector<std::string> entries_of(const char* folder, bool& ok)
{
    std::vector<std::string> names;
    ok = false;
    DIR* dir = ::opendir(folder);
    if (!dir)
        return names;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        errno = 0;
    }
    ok = errno == 0;
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return names;
}

bool move_entry(const std::string& from, const std::string& to);

// Moves every entry named from folder `from` into folder `to`; on a failure, those moved go back.
bool move_entries(const std::string& from, const std::string& to, const std::vector<std::string>& names)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (move_entry(from + "/" + names[i], to + "/" + names[i]))
            continue;
        const int error = errno;
        for (std::size_t j = i; j-- > 0;)
            move_entry(to + "/" + names[j], from + "/" + names[j]);
        errno = error;
        return false;
    }
    return true;
}

// One entry to a name known free: a file by a rename (it keeps its content and identity), a
// folder by the steps above.
bool move_entry(const std::string& from, const std::string& to)
{
    struct ::stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::rename(from.c_str(), to.c_str()) == 0;
    bool listed = false;
    const std::vector<std::string> names = entries_of(from.c_str(), listed);
    if (!listed)
        return false;
    if (names.empty())
        return ::rename(from.c_str(), to.c_str()) == 0;
    // Beside the new name, with the program's mark: what a kill leaves there is known as its own.
    const std::size_t slash = to.rfind('/');
    const std::string holding = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) +
                                ".nestwick-holding-" + std::to_string(::getpid()) + "-" +
                                std::to_string(st.st_ino);
    if (::mkdir(holding.c_str(), 0700) != 0)
        return false;
    if (!move_entries(from, holding, names)) {
        const int error = errno;
        ::rmdir(holding.c_str());
        errno = error;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        move_entries(holding, from, names);
        ::rmdir(holding.c_str());
        errno = error;
        return false;
    }
    if (!move_entries(holding, to, names)) {
        // The folder stands under its new name, its entries beside it: both go back.
        const int error = errno;
        if (::rename(to.c_str(), from.c_str()) == 0)
            move_entries(holding, from, names);
        ::rmdir(holding.c_str());
        errno = error;
        return false;
    }
    ::rmdir(holding.c_str());
    return true;
}

} // namespace

bool move_folder_to_free_name(const char* from, const char* to)
{
    if (!free_name(to))
        return false;
    bool loses = false;
    if (!moves_lose_entries(from, loses))
        return false;
    if (!loses)
        return rename_folder(from, to);
    if (faulted(op::rename_over))
        return false;
    return move_entry(from, to);
}

} // namespace nestwick::os::detail
