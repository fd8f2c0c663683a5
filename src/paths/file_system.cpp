#include "paths/file_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "messages/wait_cursor.h"
#include "paths/path_string.h"

namespace nestwick {

namespace {

constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

bool no_xattr_support(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Closes what a failed step left open and takes back the half-made target, keeping the errno
// of the step that failed.
void abandon(int& in, int& out, const std::string& made)
{
    const int error = errno;
    if (in >= 0)
        os::close(in);
    if (out >= 0)
        os::close(out);
    in = out = -1;
    if (!made.empty())
        os::unlink(made);
    errno = error;
}

// A folder, or a symbolic link to one: never deleted along with a folder's files.
bool is_folder_entry(const std::string& path, os::file_type type)
{
    if (type == os::file_type::directory)
        return true;
    if (type != os::file_type::symlink)
        return false;
    os::file_status status;
    return os::stat(path, status) && status.type == os::file_type::directory;
}

// Where the replacing copy must land: through a symbolic link onto the file it names, as a
// write into the link would. Refuses what a copy may not replace.
bool replace_destination(const std::string& target, std::string& destination)
{
    os::file_status status;
    if (!os::lstat(target, status)) {
        if (errno != ENOENT)
            return false;
        destination = target;
        return true;
    }
    destination = target;
    if (status.type == os::file_type::symlink &&
        (!os::realpath(target, destination) || !os::stat(destination, status)))
        return false;
    if (status.type == os::file_type::directory) {
        errno = EISDIR;
        return false;
    }
    if ((status.mode & write_bits) == 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

} // namespace

bool path_exists(const std::string& path)
{
    os::file_status status;
    return os::lstat(path, status);
}

bool make_folder(const std::string& path)
{
    if (!os::make_dir(path, 0777))
        return false;
    return change_attributes(path, FILE_ATTRIBUTE_READONLY, true);
}

void remove_folder(const std::string& folder)
{
    WaitCursor busy;
    // Only a real folder is emptied: through a link, the files of another folder would go.
    os::file_status status;
    if (!os::lstat(folder, status) || status.type != os::file_type::directory)
        return;
    // Both results are left alone on purpose: a folder that cannot be emptied stays.
    delete_folder_files(folder);
    os::remove_dir(folder);
}

bool delete_folder_files(const std::string& folder)
{
    std::vector<os::dir_entry> entries;
    if (!os::list_directory(folder, entries))
        return errno == ENOENT; // a missing folder holds nothing to delete

    // Names that begin with '.' go like any other: the copy of a registered ".vimrc" must not
    // keep its sub-folder on disk, where it would stop every later fill.
    for (const auto& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        if (is_folder_entry(path, entry.type))
            continue;
        if (!delete_file(path)) {
            if (errno == ENOENT) // gone since it was listed: nothing left to delete
                continue;
            return false;
        }
    }
    return true;
}

bool get_last_write_time(const std::string& path, os::file_time& time)
{
    os::file_status status;
    if (!os::stat(path, status))
        return false;
    time = status.mtime;
    return true;
}

bool compare_write_times(const std::string& a, const std::string& b, int& order)
{
    os::file_time time_a;
    os::file_time time_b;
    if (!get_last_write_time(a, time_a) || !get_last_write_time(b, time_b))
        return false;
    order = time_a < time_b ? -1 : time_a == time_b ? 0 : 1;
    return true;
}

int compare_write_times(const std::string& a, const std::string& b)
{
    int order = 0;
    compare_write_times(a, b, order);
    return order;
}

file_attributes get_attributes(const std::string& path)
{
    os::file_status status;
    if (!os::stat(path, status))
        return INVALID_FILE_ATTRIBUTES;
    if (status.type != os::file_type::directory)
        return (status.mode & write_bits) == 0 ? FILE_ATTRIBUTE_READONLY : 0;

    std::string mark;
    if (os::get_xattr(path, folder_readonly_xattr, mark))
        return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
    if (errno == ENODATA || no_xattr_support(errno))
        return FILE_ATTRIBUTE_DIRECTORY;
    return INVALID_FILE_ATTRIBUTES;
}

bool change_attributes(const std::string& path, file_attributes bits, bool set)
{
    os::file_status status;
    if (!os::stat(path, status))
        return false;
    // The folder bit is the file system's to say; only the read-only bit can change.
    if ((bits & FILE_ATTRIBUTE_READONLY) == 0)
        return true;

    if (status.type == os::file_type::directory) {
        // A mark beside the permissions: the folder stays writable for the fill and the clear.
        if (set) {
            if (os::set_xattr(path, folder_readonly_xattr, "1"))
                return true;
            return no_xattr_support(errno);
        }
        if (os::remove_xattr(path, folder_readonly_xattr))
            return true;
        return errno == ENODATA || no_xattr_support(errno);
    }

    const mode_t permissions = status.mode & (permission_bits | S_ISUID | S_ISGID | S_ISVTX);
    // Clearing gives back the owner's write bit only: it never opens the file to others.
    return os::chmod(path, set ? permissions & ~write_bits : permissions | S_IWUSR);
}

bool copy_file(const std::string& source, const std::string& target, bool fail_if_exists,
               os::file_time* kept_time)
{
    int in = os::open_read(source);
    if (in < 0)
        return false;
    int out = -1;
    std::string made;

    os::file_status status;
    if (!os::fstat(in, status)) {
        abandon(in, out, made);
        return false;
    }
    if (status.type != os::file_type::regular) {
        errno = status.type == os::file_type::directory ? EISDIR : EINVAL;
        abandon(in, out, made);
        return false;
    }

    // The new content is made whole beside the target and only then takes its name, so a
    // failure at any step, or a kill, never leaves a partial file under the target's name:
    // with its fresh modification time it would look like an edit to be written back.
    std::string destination = target;
    if (!fail_if_exists && !replace_destination(target, destination)) {
        abandon(in, out, made);
        return false;
    }
    out = os::create_temp(destination, made);
    if (out < 0) {
        abandon(in, out, made);
        return false;
    }

    if (!os::copy_data(in, out) || !os::fchmod(out, status.mode & permission_bits) ||
        !os::set_mtime(out, status.mtime) || (!fail_if_exists && !os::fsync(out))) {
        abandon(in, out, made);
        return false;
    }
    os::file_status kept;
    if (kept_time && !os::fstat(out, kept)) {
        abandon(in, out, made);
        return false;
    }
    const bool in_closed = os::close(in);
    const int in_error = errno;
    in = -1;
    const bool out_closed = os::close(out);
    out = -1;
    if (!in_closed || !out_closed) {
        if (out_closed)
            errno = in_error;
        abandon(in, out, made);
        return false;
    }
    if (fail_if_exists ? !os::rename_noreplace(made, destination)
                       : !os::rename_replace(made, destination)) {
        abandon(in, out, made);
        return false;
    }
    if (kept_time)
        *kept_time = kept.mtime;
    return true;
}

bool write_file_atomically(const std::string& path, const std::string& content, mode_t mode)
{
    std::string temp;
    const int fd = os::create_temp(path, temp);
    if (fd < 0)
        return false;
    int none = -1;
    int out = fd;
    if (!os::fchmod(out, mode) || !os::write_all(out, content.data(), content.size()) ||
        !os::fsync(out)) {
        abandon(none, out, temp);
        return false;
    }
    const bool closed = os::close(out);
    out = -1;
    if (!closed || !os::rename_replace(temp, path)) {
        abandon(none, out, temp);
        return false;
    }
    return os::fsync_folder(directory_part(path));
}

bool move_file(const std::string& from, const std::string& to)
{
    return os::rename_noreplace(from, to);
}

bool delete_file(const std::string& path)
{
    os::file_status status;
    if (!os::lstat(path, status))
        return false;
    if (status.type == os::file_type::directory) {
        errno = EISDIR;
        return false;
    }
    // The kernel lets root delete anything; the read-only rule is the program's own.
    if (status.type != os::file_type::symlink && (status.mode & write_bits) == 0) {
        errno = EACCES;
        return false;
    }
    return os::unlink(path);
}

} // namespace nestwick
