#include "os/files.h"

#include "os/folder_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace nestwick::os {

using detail::bad_path;
using detail::faulted;

namespace {

file_type type_of(mode_t mode)
{
    if (S_ISREG(mode))
        return file_type::regular;
    if (S_ISDIR(mode))
        return file_type::directory;
    if (S_ISLNK(mode))
        return file_type::symlink;
    return file_type::other;
}

void fill(const struct ::stat& st, file_status& out)
{
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.mode = st.st_mode;
    out.type = type_of(st.st_mode);
    out.mtime = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    out.atime = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
    out.ctime = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.links = st.st_nlink;
    out.owner = st.st_uid;
    out.group = st.st_gid;
}

file_type type_of_dirent(unsigned char d_type)
{
    switch (d_type) {
    case DT_REG: return file_type::regular;
    case DT_DIR: return file_type::directory;
    case DT_LNK: return file_type::symlink;
    case DT_UNKNOWN: return file_type::unknown;
    default: return file_type::other;
    }
}

// Where renameat2 cannot refuse by itself, a hard link refuses an existing name just as well;
// the old name goes only once the new one stands.
bool move_by_link(const char* from, const char* to)
{
    if (faulted(op::rename_link) || ::link(from, to) != 0)
        return false;
    if (faulted(op::rename_unlink) || ::unlink(from) != 0) {
        const int error = errno;
        // Back to one name; the original error is the one to report. Should this unlink fail
        // as well (a sticky folder refuses both), two names of the same file stay: nothing is
        // lost either way.
        unlink(to);
        errno = error;
        return false;
    }
    return true;
}

// How a file system without hard links (FAT and exFAT through FUSE), and a folder, refuse
// link(2).
bool links_refused(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// Runs step (given how many bytes are done, it does some of the rest and says how many)
// until size bytes are done, resuming after short counts and interruptions.
template <typename Step>
bool in_full(std::size_t size, Step step)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = step(done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool same_inode(const struct ::stat& a, const struct ::stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the empty file held open as `held` still stands at `to`, as made: nobody wrote into
// it or put another file in its place. False with EEXIST where it does not, or with the error
// of a look that failed.
bool still_reserved(int held, const char* to)
{
    struct ::stat mine;
    struct ::stat named;
    if (faulted(op::rename_look) || ::fstat(held, &mine) != 0)
        return false;
    if (faulted(op::rename_look) || ::lstat(to, &named) != 0) {
        if (errno == ENOENT)
            errno = EEXIST; // gone from the name meanwhile: someone else's doing
        return false;
    }
    if (mine.st_size != 0 || !same_inode(mine, named)) {
        errno = EEXIST;
        return false;
    }
    return true;
}

// Without the flag and without hard links, the name is held first by an empty file made with
// O_EXCL, which refuses a taken name in one step as the flag would (the kernel holds the folder
// locked from the look to the create); then the file takes the name by a plain rename over that
// empty file. Why that is sound:
//  - A program that makes the name meanwhile meets the empty file: O_EXCL refuses it, and a
//    plain create opens it, so its bytes would show in the file held open here; the last look
//    before the rename finds the name still the empty file made here, or nothing is renamed.
//  - What remains is the moment between that look and the rename: another program would have to
//    rename a file of its own onto a name that stood free a moment before. Nothing narrower can
//    be had where the file system offers no refusal of its own.
//  - A kill between the create and the rename leaves an empty file under the name. It holds
//    nothing; the callers note what they are about to do before they do it, so that a later
//    start knows such an empty file for what it is and removes it.
//  - A rename that fails takes the empty file back while it is still the one made here.
bool move_by_reservation(const char* from, const char* to)
{
    const unique_fd held(faulted(op::reserve_name)
                             ? -1
                             : ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (!held)
        return false;
    if (!still_reserved(held.get(), to))
        return false; // another program's now, or not to be told: left as it stands
    if (faulted(op::rename_over) || ::rename(from, to) != 0) {
        const int error = errno;
        if (still_reserved(held.get(), to))
            unlink(to);
        errno = error;
        return false;
    }
    return true;
}

} // namespace

void unique_fd::reset(int fd) noexcept
{
    if (fd_ >= 0) {
        const int error = errno;
        os::close(fd_);
        errno = error;
    }
    fd_ = fd;
}

bool unique_fd::close() noexcept
{
    if (fd_ < 0)
        return true;
    return os::close(std::exchange(fd_, -1));
}

// ----- File status -------------------------------------------------------------------------

bool stat(const std::string& path, file_status& out)
{
    if (faulted(op::stat) || bad_path(path))
        return false;
    struct ::stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    fill(st, out);
    return true;
}

bool lstat(const std::string& path, file_status& out)
{
    if (faulted(op::lstat) || bad_path(path))
        return false;
    struct ::statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        if (errno != ENOSYS)
            return false;
        struct ::stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return false;
        fill(st, out);
        out.has_btime = false;
        return true;
    }
    out.size = sx.stx_size;
    out.mode = sx.stx_mode;
    out.type = type_of(sx.stx_mode);
    out.mtime = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    out.atime = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    out.ctime = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.links = sx.stx_nlink;
    out.owner = sx.stx_uid;
    out.group = sx.stx_gid;
    out.has_btime = (sx.stx_mask & STATX_BTIME) != 0;
    out.btime = out.has_btime ? file_time{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec} : file_time{};
    return true;
}

bool fstat(int fd, file_status& out)
{
    if (faulted(op::fstat))
        return false;
    struct ::stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    fill(st, out);
    return true;
}

// ----- Names -------------------------------------------------------------------------------

bool make_dir(const std::string& path, mode_t mode)
{
    if (faulted(op::make_dir) || bad_path(path))
        return false;
    return ::mkdir(path.c_str(), mode) == 0;
}

bool remove_dir(const std::string& path)
{
    if (faulted(op::remove_dir) || bad_path(path))
        return false;
    return ::rmdir(path.c_str()) == 0;
}

bool unlink(const std::string& path)
{
    if (faulted(op::unlink) || bad_path(path))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool rename_noreplace(const std::string& from, const std::string& to)
{
    if (faulted(op::rename_noreplace) || bad_path(from) || bad_path(to))
        return false;
    // Called through syscall: the C library's wrapper is not there on every system we build on.
    if (!faulted(op::renameat2) &&
        ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0)
        return true;
    const int error = errno;
    // EINVAL, ENOSYS and EOPNOTSUPP are how kernels and file systems without the flag refuse
    // it. Some FUSE file systems answer an unknown flag with EPERM instead, so EPERM takes the
    // fallback as well: where it is a real refusal (an immutable file, a sticky folder, a file
    // system without renames) the steps of the fallback are refused by the same rule, and the
    // file keeps its name.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP && error != EPERM)
        return false;
    if (move_by_link(from.c_str(), to.c_str()))
        return true;
    if (!links_refused(errno))
        return false; // ENOENT, EACCES, EXDEV, ENOSPC, EEXIST: the answer about these names
    struct ::stat moving;
    if (faulted(op::rename_look) || ::lstat(from.c_str(), &moving) != 0)
        return false;
    return S_ISDIR(moving.st_mode) ? detail::move_folder_to_free_name(from.c_str(), to.c_str())
                                   : move_by_reservation(from.c_str(), to.c_str());
}

bool rename_replace(const std::string& from, const std::string& to)
{
    if (faulted(op::rename_replace) || bad_path(from) || bad_path(to))
        return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool hard_link(const std::string& existing, const std::string& new_name)
{
    if (faulted(op::hard_link) || bad_path(existing) || bad_path(new_name))
        return false;
    return ::link(existing.c_str(), new_name.c_str()) == 0;
}

bool realpath(const std::string& path, std::string& out)
{
    if (faulted(op::realpath) || bad_path(path))
        return false;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    out = resolved;
    std::free(resolved);
    return true;
}

bool can_execute(const std::string& path)
{
    if (faulted(op::access) || bad_path(path))
        return false;
    return ::access(path.c_str(), X_OK) == 0;
}

// ----- Open files --------------------------------------------------------------------------

int open_read(const std::string& path)
{
    if (faulted(op::open_read) || bad_path(path))
        return -1;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

int create_exclusive(const std::string& path, mode_t mode)
{
    if (faulted(op::create_exclusive) || bad_path(path))
        return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
}

std::string temp_name_prefix(std::string_view name)
{
    constexpr std::string_view mark = ".nestwick-";
    constexpr std::size_t room = NAME_MAX - 1 - mark.size() - temp_name_random;
    std::string prefix = ".";
    prefix.append(name.substr(0, room)).append(mark);
    return prefix;
}

int create_temp(const std::string& beside, std::string& temp_path)
{
    if (faulted(op::create_temp) || bad_path(beside))
        return -1;
    const std::size_t slash = beside.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::string pattern = beside.substr(0, name_start);
    pattern.append(temp_name_prefix(std::string_view(beside).substr(name_start)))
        .append(temp_name_random, 'X');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        temp_path = pattern;
    return fd;
}

bool fs_time_now(const std::string& folder, file_time& now, dev_t* device)
{
    if (faulted(op::probe_time) || bad_path(folder))
        return false;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    std::string pattern;
    if (fd < 0) {
        // No unnamed files here (FUSE, some network file systems): a named one, gone at once,
        // once closed (a FUSE file system may not answer for a removed file still open).
        pattern = folder;
        if (pattern.empty() || pattern.back() != '/')
            pattern += '/';
        pattern.append(temp_name_prefix("probe")).append(temp_name_random, 'X');
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
    }
    struct ::stat st;
    const bool ok = ::fstat(fd, &st) == 0;
    const int error = errno;
    ::close(fd);
    if (!pattern.empty())
        ::unlink(pattern.c_str());
    if (!ok) {
        errno = error;
        return false;
    }
    now = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    if (device)
        *device = st.st_dev;
    return true;
}

bool file_system_type(const std::string& path, long& type)
{
    if (faulted(op::statfs) || bad_path(path))
        return false;
    struct ::statfs fs;
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    type = static_cast<long>(fs.f_type);
    return true;
}

bool random_bytes(void* out, std::size_t size)
{
    if (faulted(op::random))
        return false;
    char* bytes = static_cast<char*>(out);
    return in_full(size, [&](std::size_t done) { return ::getrandom(bytes + done, size - done, 0); });
}

bool write_all(int fd, const void* data, std::size_t size)
{
    if (faulted(op::write_all))
        return false;
    const char* bytes = static_cast<const char*>(data);
    return in_full(size, [&](std::size_t done) { return ::write(fd, bytes + done, size - done); });
}

bool fsync(int fd)
{
    if (faulted(op::fsync))
        return false;
    return ::fsync(fd) == 0;
}

bool sync_file_system(const std::string& path)
{
    if (faulted(op::sync_file_system) || bad_path(path))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::syncfs(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool fsync_folder(const std::string& path)
{
    if (faulted(op::fsync_folder) || bad_path(path))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 && synced)
        return false;
    errno = error;
    return synced;
}

bool close(int fd)
{
    if (faulted(op::close)) {
        // The fd goes all the same, as it does after a real failing close(2).
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    // After EINTR Linux has closed the fd already; closing again could hit a reused number.
    return ::close(fd) == 0 || errno == EINTR;
}

// ----- Metadata ----------------------------------------------------------------------------

bool chmod(const std::string& path, mode_t mode)
{
    if (faulted(op::chmod) || bad_path(path))
        return false;
    return ::chmod(path.c_str(), mode) == 0;
}

bool fchmod(int fd, mode_t mode)
{
    if (faulted(op::fchmod))
        return false;
    return ::fchmod(fd, mode) == 0;
}

bool fchown(int fd, uid_t owner, gid_t group)
{
    if (faulted(op::fchown))
        return false;
    return ::fchown(fd, owner, group) == 0;
}

namespace {

// The access time is given as it stands rather than left out (UTIME_OMIT): FUSE drivers such as
// exfat-fuse and fusefat take a change that leaves one of the times out for no change at all.
std::array<timespec, 2> times_for(const file_time& mtime, const struct ::stat& now)
{
    std::array<timespec, 2> times{};
    times[0] = now.st_atim;
    times[1].tv_sec = static_cast<time_t>(mtime.sec);
    times[1].tv_nsec = static_cast<long>(mtime.nsec);
    if (detail::time_granularity() >= 1'000'000'000L) {
        times[1].tv_sec -= times[1].tv_sec % (detail::time_granularity() / 1'000'000'000L);
        times[1].tv_nsec = 0;
    } else {
        times[1].tv_nsec -= times[1].tv_nsec % detail::time_granularity();
    }
    return times;
}

} // namespace

bool set_mtime(int fd, const file_time& mtime, const file_time* atime)
{
    if (faulted(op::set_mtime))
        return false;
    struct ::stat now;
    if (atime) {
        now.st_atim.tv_sec = static_cast<time_t>(atime->sec);
        now.st_atim.tv_nsec = static_cast<long>(atime->nsec);
    } else if (::fstat(fd, &now) != 0) {
        return false;
    }
    const auto times = times_for(mtime, now);
    return ::futimens(fd, times.data()) == 0;
}

bool set_path_mtime(const std::string& path, const file_time& mtime)
{
    if (faulted(op::set_path_mtime) || bad_path(path))
        return false;
    struct ::stat now;
    if (::stat(path.c_str(), &now) != 0)
        return false;
    const auto times = times_for(mtime, now);
    return ::utimensat(AT_FDCWD, path.c_str(), times.data(), 0) == 0;
}

// ----- Folders -----------------------------------------------------------------------------

bool list_directory(const std::string& path, std::vector<dir_entry>& out)
{
    if (faulted(op::open_dir) || bad_path(path))
        return false;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    std::vector<dir_entry> entries;
    for (;;) {
        if (faulted(op::read_dir)) {
            const int error = errno;
            ::closedir(dir);
            errno = error;
            return false;
        }
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const int error = errno;
            ::closedir(dir);
            if (error != 0) {
                errno = error;
                return false;
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        file_type type = type_of_dirent(entry->d_type);
        if (type == file_type::unknown) {
            // Some file systems leave the type to a stat of the entry.
            struct ::stat st;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = type_of(st.st_mode);
        }
        entries.push_back({name, type});
    }
    out = std::move(entries);
    return true;
}

} // namespace nestwick::os
