#include "os/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace nestwick::os {

namespace {

// ----- Fault seam --------------------------------------------------------------------------

struct fault {
    unsigned long id;
    op which;
    unsigned long first; // call number (since process start) of the first failing call
    bool sticky;         // every call from `first` on fails
    int error;
    bool stop = false;   // the call ends the process instead
};

constexpr std::size_t op_count = static_cast<std::size_t>(op::count_);

// Per thread: a test arms faults for the work of its own thread, and a look at the disk that
// runs beside it on another thread neither meets them nor moves their counts.
thread_local std::array<unsigned long, op_count> counts{};   // since the last reset, for call_count
thread_local std::array<unsigned long, op_count> totals{};   // never reset: where armed faults count from
thread_local std::vector<fault> faults;
thread_local unsigned long next_fault_id = 1;
long time_granularity = 1; // nanoseconds

std::size_t index_of(op which) { return static_cast<std::size_t>(which); }

unsigned long arm(op which, unsigned n, int error, bool sticky, bool stop = false)
{
    const unsigned long id = next_fault_id++;
    // n = 0 would mean "the call before arming", which can never come: treat it as the next.
    faults.push_back({id, which, totals[index_of(which)] + std::max(n, 1u), sticky, error, stop});
    return id;
}

// Counts the call; true (errno set) when an armed fault says this call fails.
bool faulted(op which)
{
    const std::size_t i = index_of(which);
    ++counts[i];
    const unsigned long call = ++totals[i];
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->which != which)
            continue;
        if (it->sticky ? call >= it->first : call == it->first) {
            if (it->stop)
                ::_exit(stopped_exit_status);
            const int error = it->error;
            if (!it->sticky)
                faults.erase(it);
            errno = error;
            return true;
        }
    }
    return false;
}

// The system would act on the path up to the first NUL, which is not the path asked for.
bool bad_path(const std::string& path)
{
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return true;
    }
    return false;
}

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
bool move_by_link(const char* from, const char* to, int rename_error)
{
    if (faulted(op::rename_link) || ::link(from, to) != 0) {
        // EPERM is how folders and file systems without hard links refuse; that says nothing
        // about the move, so the renameat2 answer stands. Any other error (ENOENT, EACCES,
        // EXDEV, ENOSPC) is the real answer about these names, as a rename would have given.
        if (errno == EPERM)
            errno = rename_error;
        return false;
    }
    if (faulted(op::rename_unlink) || ::unlink(from) != 0) {
        const int error = errno;
        // Back to one name; the original error is the one to report. Should this unlink fail
        // as well (a sticky folder refuses both), two names of the same file stay: nothing is
        // lost either way.
        ::unlink(to);
        errno = error;
        return false;
    }
    return true;
}

// Copies [offset, end) of `in` to the same place in `out` by pread and pwrite. `reached` tells
// how far it got: short of `end` only when the input ended first.
bool copy_by_read_write(int in, int out, off_t offset, off_t end, off_t& reached)
{
    std::vector<char> buffer(1 << 17);
    while (offset < end) {
        const std::size_t want =
            std::min(buffer.size(), static_cast<std::size_t>(end - offset));
        const ssize_t got = ::pread(in, buffer.data(), want, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(got)) {
            const ssize_t put = ::pwrite(out, buffer.data() + done,
                                         static_cast<std::size_t>(got) - done,
                                         offset + static_cast<off_t>(done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
        offset += got;
    }
    reached = offset;
    return true;
}

// Copies [offset, end) by copy_file_range while the kernel offers it between these two files;
// `offered` turns false, for the ranges after this one too, once it is refused. What is left
// goes by read and write.
bool copy_range(int in, int out, off_t offset, off_t end, bool& offered, off_t& reached)
{
    while (offered && offset < end) {
        loff_t in_offset = offset;
        loff_t out_offset = offset;
        const std::size_t want = std::min<std::size_t>(1 << 30, static_cast<std::size_t>(end - offset));
        const ssize_t copied = faulted(op::copy_range)
                                   ? -1
                                   : ::copy_file_range(in, &in_offset, out, &out_offset, want, 0);
        if (copied > 0) {
            offset += copied;
            continue;
        }
        // 0 is the end of the input, but some file systems also answer 0 for what they cannot
        // copy; a read settles which, rather than leaving zeros in the copy.
        if (copied == 0)
            break;
        if (errno == EINTR)
            continue;
        // Not offered between these files or file systems: go on with plain reads and writes.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            offered = false;
            break;
        }
        return false;
    }
    return copy_by_read_write(in, out, offset, end, reached);
}

off_t walk_seek(int fd, off_t offset, int whence)
{
    if (faulted(op::seek_data))
        return -1;
    return ::lseek(fd, offset, whence);
}

// Reads a list or value of unknown size: its size first, then the bytes, asking again while it
// grows between the two calls (ERANGE, or a size beyond the buffer from a call that had only
// room for an empty value).
template <typename Read>
bool read_sized(Read read, std::string& out)
{
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t got = read(buffer.data(), buffer.size());
        if (got >= 0 && static_cast<std::size_t>(got) <= buffer.size()) {
            buffer.resize(static_cast<std::size_t>(got));
            out = std::move(buffer);
            return true;
        }
        if (got < 0 && errno != ERANGE)
            return false;
    }
}

bool not_supported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

} // namespace

void fail_nth(op which, unsigned n, int error) { arm(which, n, error, false); }

void fail_from(op which, unsigned n, int error) { arm(which, n, error, true); }

void stop_at_nth(op which, unsigned n) { arm(which, n, 0, false, true); }

void clear_faults() { faults.clear(); }

unsigned long call_count(op which) { return counts[index_of(which)]; }

void reset_call_counts() { counts.fill(0); }

scoped_time_granularity::scoped_time_granularity(long nanoseconds) : before_(time_granularity)
{
    time_granularity = std::max(nanoseconds, 1L);
}

scoped_time_granularity::~scoped_time_granularity() { time_granularity = before_; }

scoped_fault::scoped_fault(op which, unsigned n, int error) : id_(arm(which, n, error, false)) {}

scoped_fault::~scoped_fault()
{
    std::erase_if(faults, [this](const fault& f) { return f.id == id_; });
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
    // it. Some FUSE file systems (FAT among them) answer an unknown flag with EPERM instead, so
    // EPERM takes the fallback as well: where it is a real refusal (an immutable file, a sticky
    // folder, a file system without renames) the link or the unlink is refused by the same
    // rule, and the file keeps its name.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM)
        return move_by_link(from.c_str(), to.c_str(), error);
    return false;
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

bool write_all(int fd, const void* data, std::size_t size)
{
    if (faulted(op::write_all))
        return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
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

bool copy_data(int in, int out)
{
    if (faulted(op::copy_data))
        return false;
    if (!faulted(op::reflink) && ::ioctl(out, FICLONE, in) == 0)
        return true;
    struct ::stat st;
    if (::fstat(in, &st) != 0)
        return false;
    off_t size = st.st_size;
    bool offered = true;
    off_t offset = 0;
    while (offset < size) {
        off_t data = walk_seek(in, offset, SEEK_DATA);
        off_t hole = size;
        if (data < 0) {
            if (errno == ENXIO)
                break; // nothing but a hole from here to the end
            // EINVAL: a kernel or file system without SEEK_DATA; all that is left counts as data.
            if (errno != EINVAL)
                return false;
            data = offset;
        } else {
            if (data >= size)
                break;
            hole = walk_seek(in, data, SEEK_HOLE);
            if (hole < 0) {
                if (errno != EINVAL)
                    return false;
                hole = size;
            }
            hole = std::min(hole, size);
        }
        off_t reached = data;
        if (!copy_range(in, out, data, hole, offered, reached))
            return false;
        if (reached < hole) {
            size = reached; // the input shrank meanwhile: the copy must not grow zeros
            break;
        }
        offset = hole;
    }
    // A hole at the end has no data to write: only the size makes it.
    return ::ftruncate(out, size) == 0;
}

// ----- Writers of an open file -------------------------------------------------------------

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<char, 4096> chunk;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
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
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return !strict && out_of_sight(errno) ? seen::nothing : seen::failed;
    seen result = seen::nothing;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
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
        if (::stat((folder + "/" + name).c_str(), &st) != 0) {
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
    if (::fstat(fd, &file) != 0)
        return writers::unknown;
    // This process as /proc numbers it: a /proc of another pid namespace does not know it.
    std::array<char, 32> self_link{};
    const ssize_t self_size = ::readlink("/proc/self", self_link.data(), self_link.size() - 1);
    if (self_size <= 0)
        return writers::unknown;
    const std::string self(self_link.data(), static_cast<std::size_t>(self_size));

    DIR* proc = ::opendir("/proc");
    if (!proc)
        return writers::unknown;
    bool self_seen = false;
    int failure = 0; // a writer found later still counts; else the first failure makes unknown
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(proc);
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

writers writers_of(int fd)
{
    if (take_read_lease(fd))
        return writers::none;
    // EAGAIN: an fd somewhere has the file open for writing. Anything else says only that no
    // lease can be had here.
    if (errno == EAGAIN)
        return writers::some;
    return scan_for_writers(fd);
}

bool release_lease(int fd)
{
    if (faulted(op::release_lease))
        return false;
    return ::fcntl(fd, F_SETLEASE, F_UNLCK) == 0;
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

std::array<timespec, 2> times_for(const file_time& mtime)
{
    std::array<timespec, 2> times{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime.sec);
    times[1].tv_nsec = static_cast<long>(mtime.nsec);
    if (time_granularity >= 1'000'000'000L) {
        times[1].tv_sec -= times[1].tv_sec % (time_granularity / 1'000'000'000L);
        times[1].tv_nsec = 0;
    } else {
        times[1].tv_nsec -= times[1].tv_nsec % time_granularity;
    }
    return times;
}

} // namespace

bool set_mtime(int fd, const file_time& mtime)
{
    if (faulted(op::set_mtime))
        return false;
    const auto times = times_for(mtime);
    return ::futimens(fd, times.data()) == 0;
}

bool set_path_mtime(const std::string& path, const file_time& mtime)
{
    if (faulted(op::set_path_mtime) || bad_path(path))
        return false;
    const auto times = times_for(mtime);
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

// ----- Extended attributes -----------------------------------------------------------------

bool get_xattr(const std::string& path, const std::string& name, std::string& value)
{
    if (faulted(op::get_xattr) || bad_path(path) || bad_path(name))
        return false;
    return read_sized(
        [&](char* buffer, std::size_t size) {
            return ::getxattr(path.c_str(), name.c_str(), buffer, size);
        },
        value);
}

bool set_xattr(const std::string& path, const std::string& name, const std::string& value)
{
    if (faulted(op::set_xattr) || bad_path(path) || bad_path(name))
        return false;
    return ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

bool remove_xattr(const std::string& path, const std::string& name)
{
    if (faulted(op::remove_xattr) || bad_path(path) || bad_path(name))
        return false;
    return ::removexattr(path.c_str(), name.c_str()) == 0;
}

bool copy_xattrs(int from_fd, int to_fd)
{
    std::string names;
    if (faulted(op::list_xattrs) ||
        !read_sized([&](char* buffer, std::size_t size) { return ::flistxattr(from_fd, buffer, size); },
                    names))
        return not_supported(errno);
    for (std::size_t at = 0; at < names.size();) {
        std::size_t end = names.find('\0', at);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        std::string value;
        if (faulted(op::read_xattr) ||
            !read_sized([&](char* buffer, std::size_t size) {
                return ::fgetxattr(from_fd, name.c_str(), buffer, size);
            }, value)) {
            if (errno == ENODATA || not_supported(errno))
                continue;
            return false;
        }
        // Setting a value the new file already has is not always allowed: SELinux checks the
        // right to relabel even when the label would not change.
        std::string held;
        if (read_sized([&](char* buffer, std::size_t size) {
                return ::fgetxattr(to_fd, name.c_str(), buffer, size);
            }, held) && held == value)
            continue;
        if (faulted(op::write_xattr) ||
            ::fsetxattr(to_fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            if (errno == EPERM || not_supported(errno))
                continue;
            return false;
        }
    }
    return true;
}

} // namespace nestwick::os
