#include "os/writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nestwick::os {

using detail::faulted;

namespace {

bool take_read_lease(int fd)
{
    if (faulted(op::set_lease))
        return false;
    // The kernel tells the file's owner process of a lease break by a signal, SIGIO unless
    // F_SETSIG says otherwise, and SIGIO ends a process that does not handle it: a writer
    // knocking would kill this one. F_SETLEASE makes this process the owner, so the owner is
    // cleared once the lease stands, and until then the signal is SIGURG, ignored by default.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return false;
    if (::fcntl(fd, F_SETOWN, 0) != 0) {
        const int error = errno;
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        errno = error;
        return false;
    }
    return true;
}

// A process, or one of its fds, that is gone since it was listed or is not this user's to look
// into: the scan passes over it.
bool out_of_sight(int error)
{
    return error == ENOENT || error == ESRCH || error == EACCES || error == EPERM;
}

enum class seen { nothing, writer, failed }; // failed: errno set

bool read_whole(const std::string& path, std::string& text)
{
    const int fd = faulted(op::scan_look) ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<char, 4096> chunk;
    for (;;) {
        const ssize_t got = faulted(op::scan_look) ? -1 : ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (got == 0)
            break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// The value of a "name:" line of a /proc text, or nullptr.
const char* proc_field(const std::string& text, const char* name)
{
    const std::string key = std::string(name) + ":";
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, key.size(), key) == 0)
            return text.c_str() + at + key.size();
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return nullptr;
}

// Looks through the open fds of one process for the file. `strict`: for this process itself,
// which must be readable, and whose fd `skip` is the one asked about.
seen fds_of(const std::string& process, const struct ::stat& file, bool strict, int skip)
{
    const std::string folder = process + "/fd";
    DIR* dir = faulted(op::scan_look) ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return !strict && out_of_sight(errno) ? seen::nothing : seen::failed;
    seen result = seen::nothing;
    for (;;) {
        errno = 0;
        const dirent* entry = faulted(op::scan_look) ? nullptr : ::readdir(dir);
        if (!entry) {
            if (errno != 0 && (strict || !out_of_sight(errno)))
                result = seen::failed;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (strict && name == std::to_string(skip)))
            continue;
        // stat follows the link to the open file itself, even one deleted since it was opened.
        struct ::stat st;
        if (faulted(op::scan_look) || ::stat((folder + "/" + name).c_str(), &st) != 0) {
            if (out_of_sight(errno)) // closed since the listing
                continue;
            result = seen::failed;
            break;
        }
        if (st.st_dev != file.st_dev || st.st_ino != file.st_ino)
            continue;
        std::string info;
        if (!read_whole(process + "/fdinfo/" + name, info)) {
            if (out_of_sight(errno))
                continue;
            result = seen::failed;
            break;
        }
        const char* flags = proc_field(info, "flags");
        if (!flags) {
            errno = EPROTO;
            result = seen::failed;
            break;
        }
        const unsigned long access = std::strtoul(flags, nullptr, 8) & O_ACCMODE;
        if (access == O_WRONLY || access == O_RDWR) {
            result = seen::writer;
            break;
        }
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return result;
}

// Looks through the mappings of one process for a shared writable one of the file: it writes
// the file with no fd left open. The device in maps is the superblock's; on a btrfs subvolume
// it is not st_dev and such a mapping goes unseen, but a lease, which sees it, is offered there.
seen mappings_of(const std::string& process, const struct ::stat& file, bool strict)
{
    std::string maps;
    if (!read_whole(process + "/maps", maps))
        return !strict && out_of_sight(errno) ? seen::nothing : seen::failed;
    // Each line: start-end perms offset major:minor inode [path]
    for (std::size_t at = 0; at < maps.size();) {
        std::size_t end = maps.find('\n', at);
        if (end == std::string::npos)
            end = maps.size();
        const std::string line = maps.substr(at, end - at);
        at = end + 1;
        char perms[5] = {};
        unsigned int major_number = 0;
        unsigned int minor_number = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line.c_str(), "%*s %4s %*s %x:%x %llu", perms, &major_number,
                        &minor_number, &inode) != 4)
            continue;
        if (perms[1] == 'w' && perms[3] == 's' && inode == file.st_ino &&
            makedev(major_number, minor_number) == file.st_dev)
            return seen::writer;
    }
    return seen::nothing;
}

writers scan_for_writers(int fd)
{
    if (faulted(op::scan_proc))
        return writers::unknown;
    struct ::stat file;
    if (faulted(op::scan_look) || ::fstat(fd, &file) != 0)
        return writers::unknown;
    // This process as /proc numbers it: a /proc of another pid namespace does not know it.
    std::array<char, 32> self_link{};
    const ssize_t self_size =
        faulted(op::scan_look) ? -1 : ::readlink("/proc/self", self_link.data(), self_link.size() - 1);
    if (self_size <= 0)
        return writers::unknown;
    const std::string self(self_link.data(), static_cast<std::size_t>(self_size));

    DIR* proc = faulted(op::scan_look) ? nullptr : ::opendir("/proc");
    if (!proc)
        return writers::unknown;
    bool self_seen = false;
    int failure = 0; // a writer found later still counts; else the first failure makes unknown
    for (;;) {
        errno = 0;
        const dirent* entry = faulted(op::scan_look) ? nullptr : ::readdir(proc);
        if (!entry) {
            if (errno != 0 && failure == 0)
                failure = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const std::string process = "/proc/" + name;
        const bool is_self = name == self;
        seen found = fds_of(process, file, is_self, fd);
        if (found == seen::nothing)
            found = mappings_of(process, file, is_self);
        if (found == seen::writer) {
            ::closedir(proc);
            return writers::some;
        }
        if (found == seen::failed) {
            if (failure == 0)
                failure = errno;
            continue;
        }
        self_seen = self_seen || is_self;
    }
    ::closedir(proc);
    if (failure == 0 && !self_seen)
        failure = ENOENT;
    if (failure != 0) {
        errno = failure;
        return writers::unknown;
    }
    return writers::none;
}

} // namespace

writers writers_of(int fd, bool* leased)
{
    if (leased)
        *leased = false;
    if (take_read_lease(fd)) {
        if (leased)
            *leased = true;
        return writers::none;
    }
    // EAGAIN: an fd somewhere has the file open for writing. Anything else says only that no
    // lease can be had here.
    if (errno == EAGAIN)
        return writers::some;
    return scan_for_writers(fd);
}

writers writers_since(int fd, bool leased)
{
    if (!leased)
        return writers_of(fd);
    if (faulted(op::get_lease))
        return writers::unknown;
    // A lease whose break a writer has started reads as F_UNLCK, as does one the kernel broke.
    // (Taking it again would not tell: the kernel changes this fd's own lease and keeps the
    // break pending.)
    const int held = ::fcntl(fd, F_GETLEASE);
    if (held < 0)
        return writers::unknown;
    return held == F_RDLCK ? writers::none : writers::some;
}

bool release_lease(int fd)
{
    if (faulted(op::release_lease))
        return false;
    return ::fcntl(fd, F_SETLEASE, F_UNLCK) == 0;
}

} // namespace nestwick::os
