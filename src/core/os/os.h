#pragma once

#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Thin wrappers over the POSIX calls the program relies on. Each one reports success as a bool
// (or an fd, -1 on failure) and leaves errno set by the call that failed. Paths are byte
// strings; one holding a NUL byte is refused with EINVAL, since the system would silently
// act on the shorter path before the NUL.
//
// Every wrapper first passes through a fault seam, so that tests can make any call fail the
// way a full disk, an unreadable file or a busy folder would, also when running as root.
namespace nestwick::os {

// One value per wrapper below: the operations the fault seam can fail and counts.
enum class op {
    stat,
    lstat,
    fstat,
    make_dir,
    remove_dir,
    unlink,
    rename_noreplace,
    rename_replace,
    hard_link,
    open_read,
    create_exclusive,
    create_temp,
    write_all,
    fsync,
    fsync_folder,
    close,
    copy_data,
    chmod,
    fchmod,
    set_mtime,       // futimens on an open file
    set_path_mtime,  // utimensat on a path
    realpath,
    open_dir,        // the opening step of list_directory
    read_dir,        // each entry read by list_directory, the end included
    get_xattr,
    set_xattr,
    remove_xattr,
    renameat2,       // the renameat2 step of rename_noreplace, before any fallback
    rename_link,     // the link step of rename_noreplace's fallback
    rename_unlink,   // the unlink step of that fallback, once the new name stands
    reflink,         // the FICLONE step of copy_data
    seek_data,       // each lseek (SEEK_DATA or SEEK_HOLE) of copy_data's walk over the input
    copy_range,      // each copy_file_range call of copy_data
    fchown,
    list_xattrs,     // the listing step of copy_xattrs
    read_xattr,      // each value read by copy_xattrs
    write_xattr,     // each value set by copy_xattrs
    set_lease,       // the lease step of writers_of
    scan_proc,       // the /proc scan of writers_of, where no lease can be had
    release_lease,
    sync_file_system,
    count_           // not an operation: the number of operations
};

// ----- Fault seam (per thread: a fault armed on a thread is met by that thread's calls) ----

// Makes the n-th call of `which` (counting from 1, from now on) fail with `error` without
// doing anything. Several faults may be armed at once, also on the same operation.
void fail_nth(op which, unsigned n, int error);
// Makes every call of `which` from the n-th on (counting from now) fail with `error`.
void fail_from(op which, unsigned n, int error);
// Makes the n-th call of `which` (counting from 1, from now on) end the process at once, before
// the call does anything and without running any cleanup, as a kill at that moment would. The
// process exits with stopped_exit_status.
void stop_at_nth(op which, unsigned n);
constexpr int stopped_exit_status = 86;
// Disarms every fault.
void clear_faults();
// How many times `which` was called (faulted calls included) since the start or the last reset.
unsigned long call_count(op which);
void reset_call_counts();

// Arms one fault for the life of a scope; disarms it again at the end if it did not fire.
class scoped_fault {
public:
    scoped_fault(op which, unsigned n, int error);
    ~scoped_fault();
    scoped_fault(const scoped_fault&) = delete;
    scoped_fault& operator=(const scoped_fault&) = delete;

private:
    unsigned long id_;
};

// For the life of a scope, every modification time set keeps only whole multiples of
// `nanoseconds`, rounded down, as a file system with coarser times than the kernel's does
// (whole seconds, two seconds); the granularity before it comes back at the end.
class scoped_time_granularity {
public:
    explicit scoped_time_granularity(long nanoseconds);
    ~scoped_time_granularity();
    scoped_time_granularity(const scoped_time_granularity&) = delete;
    scoped_time_granularity& operator=(const scoped_time_granularity&) = delete;

private:
    long before_;
};

// ----- File status -------------------------------------------------------------------------

// A modification time to the nanosecond. Compared as one number: seconds first, then
// nanoseconds (always 0 to 999,999,999).
struct file_time {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;

    friend constexpr auto operator<=>(const file_time&, const file_time&) = default;
    friend constexpr bool operator==(const file_time&, const file_time&) = default;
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
// EOPNOTSUPP or EPERM) a regular file is moved by link and unlink, which refuses an existing
// target just the same; where hard links are refused too, the renameat2 error is reported and
// nothing moved.
bool rename_noreplace(const std::string& from, const std::string& to);
// Plain rename(2): replaces an existing `to` atomically. Only for deliberate replacing.
bool rename_replace(const std::string& from, const std::string& to);
bool hard_link(const std::string& existing, const std::string& new_name);
// The canonical absolute path, symbolic links resolved; the path must exist.
bool realpath(const std::string& path, std::string& out);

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
// Copies the whole content of the regular file `in` onto the empty regular file `out`:
// a reflink where the file system offers one; else the data ranges alone (SEEK_DATA and
// SEEK_HOLE; the whole file where those are not offered) by copy_file_range, else by read and
// write, and the size is set last, so that holes stay holes. The copy is of the size `in` had
// when it began; should `in` shrink meanwhile, the copy ends where its data ended.
bool copy_data(int in, int out);

// ----- Writers of an open file -------------------------------------------------------------

enum class writers { none, some, unknown };

// Whether any process has the file of `fd` (opened by open_read) open for writing.
// First by a read lease (F_SETLEASE), which the kernel grants only while nobody, this process
// included, has the file open for writing or mapped shared and writable: else some. Once
// granted the answer is none and the lease is HELD: another open for writing waits until
// release_lease or the close of `fd`, or until the kernel breaks the lease after
// /proc/sys/fs/lease-break-time seconds (45 by default). A break sends this process no signal.
// Where no lease can be had (EINVAL: network and FUSE file systems, leases turned off; EACCES:
// another user's file without CAP_LEASE; ENOLCK), /proc is looked through instead: the open
// fds (all but `fd` itself) and shared writable mappings of every process this user can see.
// That answer holds no lease: it is only true of the moment. unknown, with errno set: /proc
// could not be read, or not all of what this user can see in it.
writers writers_of(int fd);
// Gives up the lease writers_of took on `fd`: false with EAGAIN where `fd` holds none (the
// answer came from the scan, or the kernel has broken the lease since).
bool release_lease(int fd);

// ----- Metadata ----------------------------------------------------------------------------

bool chmod(const std::string& path, mode_t mode);
bool fchmod(int fd, mode_t mode);
// Gives the open file another owner and group; (uid_t)-1 or (gid_t)-1 leaves that one as it is.
// The kernel takes the set-user-ID and set-group-ID bits and the file capabilities
// (security.capability) away on a change of owner, as on a write: a copy is given its owner
// after its data, its extended attributes after its owner, and its mode last.
bool fchown(int fd, uid_t owner, gid_t group);
// Sets the modification time to the nanosecond and leaves the access time alone.
bool set_mtime(int fd, const file_time& mtime);
bool set_path_mtime(const std::string& path, const file_time& mtime);

// ----- Folders -----------------------------------------------------------------------------

struct dir_entry {
    std::string name;
    file_type type = file_type::unknown; // the entry itself: a symbolic link is a symlink
};

// Every entry of the folder except "." and "..", in the order the system gives them.
bool list_directory(const std::string& path, std::vector<dir_entry>& out);

// ----- Extended attributes (callers handle ENOTSUP / ENODATA) -----------------------------

bool get_xattr(const std::string& path, const std::string& name, std::string& value);
bool set_xattr(const std::string& path, const std::string& name, const std::string& value);
bool remove_xattr(const std::string& path, const std::string& name);
// Copies every extended attribute of the open file `from_fd` onto the open file `to_fd`, byte
// for byte: user.*, security.*, trusted.* as far as the process may read them, and the POSIX
// ACLs stored as system.posix_acl_access (and _default on a folder). Passed over, and no
// error: a file system on either side without extended attributes or without an attribute's
// namespace (ENOTSUP / EOPNOTSUPP); an attribute the process may not set (EPERM, trusted.* or
// security.* without the capability); one removed between the listing and its reading
// (ENODATA). An attribute the target already holds with the same value is not set again, and
// attributes only the target has stay.
bool copy_xattrs(int from_fd, int to_fd);

} // namespace nestwick::os
