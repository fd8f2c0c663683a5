#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// The fault seam every wrapper of this folder passes through first, so that tests can make any
// call fail the way a full disk, an unreadable file or a busy folder would, also when running as
// root, or end the process at a chosen call as a kill would.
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
    reserve_name,    // the exclusive create by which that fallback holds the name, without links
    rename_over,     // the rename over the name so held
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
    get_lease,       // the F_GETLEASE of writers_since
    sync_file_system,
    read,            // each read of read_at, and of copy_data where it reads through the program
    write,           // each write of copy_data where it writes through the program
    probe_time,      // the temporary file fs_time_now makes to read the file system's clock
    statfs,          // file_system_type
    read_link,       // readlink of read_link
    signal_process,  // the kill(pid, 0) of process_runs
    random,          // getrandom of random_bytes
    rename_look,     // each look of rename_noreplace's fallback: at what moves, at the name it
                     // holds (still the empty file made there?), at a folder's new name (free?)
                     // and at the file system the folder is on
    copy_size,       // each look at a size by copy_data: the input's where the caller gave
                     // none, the copy's at the end
    truncate,        // the ftruncate by which copy_data gives the copy its size
    scan_look,       // each call by which the /proc scan of writers_of reads a folder, looks at
                     // an open file or reads a text there
    read_mounts,     // the read of the mount table by mount_type_of
    access,          // access(2) of can_execute
    host_name,       // gethostname of host_name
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
// Makes the n-th call of any operation (all of them counted together, from now on) end the
// process at once, as stop_at_nth does: a kill at every system call is a loop over n.
void stop_at_call(unsigned long n);
// How many calls of all operations together were made since the start or the last reset.
unsigned long total_call_count();
// Disarms every fault.
void clear_faults();
// How many times `which` was called (faulted calls included) since the start or the last reset.
unsigned long call_count(op which);
void reset_call_counts();

namespace detail {
struct armed_fault {
    unsigned long id;
    op which;
    unsigned long first; // call number (since the thread's start) of the first failing call
    bool sticky;         // every call from `first` on fails
    int error;
    bool stop = false;   // the call ends the process instead
};
} // namespace detail

// What a thread has armed and how far its counts have gone. A thread that does another's work
// for a while (the program's worker) takes it on first and hands it back after, so that the
// faults a test arms meet the calls made on its behalf, and count on from there.
struct thread_faults {
    std::array<unsigned long, static_cast<std::size_t>(op::count_)> counts{};
    std::array<unsigned long, static_cast<std::size_t>(op::count_)> totals{};
    std::vector<detail::armed_fault> faults;
    unsigned long next_fault_id = 1;
};
thread_faults faults_of_this_thread();
void take_on_faults(const thread_faults& state);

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

namespace detail {

// For the wrappers: counts the call of `which`; true (errno set) when an armed fault says this
// call fails. A fault that stops the process ends it here.
bool faulted(op which);
// True (errno EINVAL) for a path holding a NUL byte: the system would act on the path up to it,
// which is not the path asked for.
bool bad_path(const std::string& path);
// The granularity scoped_time_granularity sets for modification times, in nanoseconds.
long time_granularity();

} // namespace detail

} // namespace nestwick::os
