#include "paths/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "messages/wait_cursor.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"

namespace nestwick {

namespace {

bool no_xattr_support(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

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

// What a replacing copy may not replace: a file without any write permission bit is
// read-only by the program's rule, whoever runs it.
bool refuses_replacing(const safe_file& out)
{
    if (out.existing() && lacks_write_bits(out.existing()->mode)) {
        errno = EACCES;
        return true;
    }
    return false;
}

} // namespace

bool path_exists(const std::string& path)
{
    os::file_status status;
    return os::lstat(path, status);
}

std::string first_missing_part(const std::string& path)
{
    for (std::size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (!path_exists(part))
            return part;
    }
    return path;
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
        return lacks_write_bits(status.mode) ? FILE_ATTRIBUTE_READONLY : 0;

    std::string mark;
    if (os::get_xattr(path, folder_readonly_xattr, mark))
        return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
    if (errno == ENODATA || no_xattr_support(errno))
        return FILE_ATTRIBUTE_DIRECTORY;
    return INVALID_FILE_ATTRIBUTES;
}

bool is_read_only_file(const std::string& path)
{
    const file_attributes attributes = get_attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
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
    os::unique_fd in(os::open_read(source));
    if (!in)
        return false;
    os::file_status status;
    if (!os::fstat(in.get(), status))
        return false;
    if (status.type != os::file_type::regular) {
        errno = status.type == os::file_type::directory ? EISDIR : EINVAL;
        return false;
    }

    // The new content is made whole beside the target and only then takes its name, so a
    // failure at any step, or a kill, never leaves a partial file under the target's name:
    // with its fresh modification time it would look like an edit to be written back.
    safe_file out(target, fail_if_exists ? safe_file::publish_mode::no_replace
                                         : safe_file::publish_mode::replace);
    if (!out.resolve() || refuses_replacing(out))
        return false;
    // Only a copy that replaces a file is flushed before it takes the name: an exclusive copy
    // makes a new name, and the file it copies stays where it is.
    if (!out.create() || !out.copy_from(in.get()) || !out.set_mode(status.mode & permission_bits) ||
        !out.set_time(status.mtime) || (!fail_if_exists && !out.flush()))
        return false;
    os::file_status kept;
    if (kept_time && !os::fstat(out.fd(), kept))
        return false;
    // Both close; the copy's deferred write error, if any, is the one that counts.
    const bool in_closed = in.close();
    const int in_error = errno;
    if (!out.close())
        return false;
    if (!in_closed) {
        errno = in_error;
        return false;
    }
    if (!out.publish())
        return false;
    if (kept_time)
        *kept_time = kept.mtime;
    return true;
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
    if (status.type != os::file_type::symlink && lacks_write_bits(status.mode)) {
        errno = EACCES;
        return false;
    }
    return os::unlink(path);
}

bool read_whole_file(const std::string& path, std::string& text)
{
    text.clear();
    const os::unique_fd fd(os::open_read(path));
    // A read-only descriptor has nothing deferred to report: it closes on the way out.
    return fd && os::read_all(fd.get(), text);
}

} // namespace nestwick
