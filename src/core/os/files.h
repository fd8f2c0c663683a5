#pragma once

#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/fault_seam.h"

// Thin wrappers over the POSIX calls on files and folders the program relies on. Each one
// reports success as a bool (or an fd, -1 on failure) and leaves errno set by the call that
// failed. Paths are byte strings; one holding a NUL byte is refused with EINVAL, since the
// system would silently act on the shorter path before the NUL.
namespace nestwick::os {

// ----- File status -------------------------------------------------------------------------

// A modification time to the nanosecond. Compared as one number: seconds first, then
// nanoseconds (always 0 to 999,999,999).
struct file_time {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;

    friend constexpr auto operator<=>(const file_time&, const file_time&) = default;
    friend constexpr bool operator==(const file_time&, const file_time&) = default;
    // The whole time in nanoseconds.
    constexpr std::int64_t ns() const { return sec * 1'000'000'000 + nsec; }
};

enum class file_type { regular, directory, symlink, other, unknown };

struct file_status {
    std::uint64_t size = 0;
    mode_t mode = 0;          // the whole st_mode: type and permission bits
    file_type type = file_type::unknown;
    file_time mtime;
    file_time atime;
    // The last change of content or metadata, set by the kernel alone: unlike mtime, no
    // program can set it back.
    file_time ctime;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    // When the file was made, where the file system keeps it (lstat only): unlike an inode
    // number, it is not given again to a file made after this one is gone.
    file_time btime;
    bool has_btime = false;
};

// stat follows symbolic links, lstat describes the link itself (and tells the birth time).
bool stat(const std::string& path, file_status& out);
bool lstat(const std::string& path, file_status& out);
bool fstat(int fd, file_status& out);

// ----- Names -------------------------------------------------------------------------------

// mkdir(path, mode): the umask applies.
bool make_dir(const std::string& path, mode_t mode = 0777);
bool remove_dir(const std::string& path);
bool unlink(const std::string& path);
// Moves `from` to `to` only when `to` does not exist (EEXIST otherwise), atomically where the
// file system supports RENAME_NOREPLACE. Where renameat2 refuses the flag (EINVAL, ENOSYS,
// EOPNOTSUPP or EPERM) a file is moved by link and unlink, which refuses an existing target just
// the same; where hard links are refused too (FAT, exFAT), the target's name is first held by an
// empty file made exclusively, which the file then replaces by a plain rename; a kill in between
// leaves that empty file under the target's name. A folder moves where a look finds the name
// free: a rename never puts a folder in the place of a file or of a folder that holds anything.
// Where the driver drops a moved folder's entries (fusefat), the folder moves while empty and
// its entries follow it one by one.
bool rename_noreplace(const std::string& from, const std::string& to);
// Plain rename(2): replaces an existing `to` atomically. Only for deliberate replacing.
bool rename_replace(const std::string& from, const std::string& to);
bool hard_link(const std::string& existing, const std::string& new_name);
// The canonical absolute path, symbolic links resolved; the path must exist.
bool realpath(const std::string& path, std::string& out);
// Whether this process may run the file at path (access(2), X_OK).
bool can_execute(const std::string& path);

// ----- Open files --------------------------------------------------------------------------

// Opens for reading (close-on-exec). Does not block on a FIFO: check the type with fstat.
int open_read(const std::string& path);
// Creates a new file for writing, refusing an existing name (EEXIST) and not following a
// symbolic link there; `mode` is filtered by the umask.
int create_exclusive(const std::string& path, mode_t mode = 0666);
// Creates a uniquely named empty file (mode 0600) in the folder of `beside`, so that it can
// later be renamed onto `beside` within one file system. `temp_path` receives its name:
// temp_name_prefix of the name of `beside`, then temp_name_random letters and digits.
int create_temp(const std::string& beside, std::string& temp_path);
// ".<name>.nestwick-", the name cut short where needed so that the whole temporary name
// never exceeds NAME_MAX. The program's mark in it lets a later run tell what a killed one
// left from the user's own hidden files.
std::string temp_name_prefix(std::string_view name);
inline constexpr std::size_t temp_name_random = 6; // mkostemp's "XXXXXX"
// The time the file system that holds `folder` stamps on a change made now: the change time of
// a file made there for the purpose, an unnamed one (O_TMPFILE) where the file system offers it,
// else a hidden temporary file removed at once. The program's own clock may be off the file
// system's (a file server with a drifting clock); this one never is. `device` receives the
// file system's device number.
bool fs_time_now(const std::string& folder, file_time& now, dev_t* device = nullptr);
// The type of the file system that holds path, as statfs(2) tells it (f_type: a magic number
// such as 0x4d44 for FAT, 0x65735546 for any FUSE file system).
bool file_system_type(const std::string& path, long& type);
// Fills out with size bytes from the system's random source (getrandom), waiting for it to be
// seeded where it is not yet.
bool random_bytes(void* out, std::size_t size);
// Writes every byte, resuming after short writes and interruptions.
bool write_all(int fd, const void* data, std::size_t size);
bool fsync(int fd);
// Makes the folder's entries (a rename or a new name in it) durable.
bool fsync_folder(const std::string& path);
// Makes everything written to the file system that holds path durable, in one step: cheaper
// than a flush of each of many new files.
bool sync_file_system(const std::string& path);
// Closes the fd in any case; a false result reports an error the file system had deferred.
bool close(int fd);

// An open file descriptor that is closed when its owner goes; -1 holds none.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) noexcept : fd_(fd) {}
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the one held (keeping errno as it was) and holds fd instead.
    void reset(int fd = -1) noexcept;
    // Closes the one held now: false reports an error the file system had deferred (errno).
    bool close() noexcept;

private:
    int fd_ = -1;
};

// ----- Metadata ----------------------------------------------------------------------------

bool chmod(const std::string& path, mode_t mode);
bool fchmod(int fd, mode_t mode);
// Gives the open file another owner and group; (uid_t)-1 or (gid_t)-1 leaves that one as it is.
// The kernel takes the set-user-ID and set-group-ID bits and the file capabilities
// (security.capability) away on a change of owner, as on a write: a copy is given its owner
// after its data, its extended attributes after its owner, and its mode last.
bool fchown(int fd, uid_t owner, gid_t group);
// Sets the modification time to the nanosecond and leaves the access time alone; with atime,
// sets the access time to it instead (a new copy takes its source's, as cp -p gives it).
bool set_mtime(int fd, const file_time& mtime, const file_time* atime = nullptr);
bool set_path_mtime(const std::string& path, const file_time& mtime);

// ----- Folders -----------------------------------------------------------------------------

struct dir_entry {
    std::string name;
    file_type type = file_type::unknown; // the entry itself: a symbolic link is a symlink
};

// Every entry of the folder except "." and "..", in the order the system gives them.
bool list_directory(const std::string& path, std::vector<dir_entry>& out);

} // namespace nestwick::os
