#include "transfer/write_back.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "paths/path_string.h"
#include "platform/os/os.h"

namespace nestwick {

namespace {

constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

// The folder a path names an entry of, for fsync_folder.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool refuse(int error)
{
    errno = error;
    return false;
}

bool is_regular(const os::file_status& status)
{
    if (status.type == os::file_type::regular)
        return true;
    return refuse(status.type == os::file_type::directory ? EISDIR : EINVAL);
}

// The names and descriptors a write-back makes on its way. Whatever was not handed over by
// commit() goes again when the write-back ends, and the errno of the failing step survives.
class staging {
public:
    staging() = default;
    staging(const staging&) = delete;
    staging& operator=(const staging&) = delete;
    ~staging()
    {
        const int error = errno;
        for (int& fd : fds_)
            if (fd >= 0)
                os::close(fd);
        for (const std::string& path : paths_)
            if (!path.empty())
                os::unlink(path);
        errno = error;
    }

    int& fd(std::size_t i) { return fds_[i]; }
    std::string& path(std::size_t i) { return paths_[i]; }
    // The name now stands where it belongs (or was renamed away): nothing to take back.
    void commit(std::size_t i) { paths_[i].clear(); }

    // Closes both descriptors; false when either close reports a deferred write error.
    bool close_pair()
    {
        const bool in_closed = os::close(fds_[0]);
        const int in_error = errno;
        fds_[0] = -1;
        const bool out_closed = os::close(fds_[1]);
        fds_[1] = -1;
        if (!in_closed && out_closed)
            errno = in_error;
        return in_closed && out_closed;
    }

private:
    int fds_[2] = {-1, -1};         // reading end, writing end
    std::string paths_[2];          // the new content, the backup on its way
};

// Fills the freshly created staging.fd(1) from staging.fd(0) with the reading end's content,
// permission bits and modification time, and makes it durable before it takes any name that
// matters: a rename that reaches the disk before the data would leave an empty file behind.
bool fill_staged(staging& stage, const os::file_status& from)
{
    return os::copy_data(stage.fd(0), stage.fd(1)) &&
           os::fchmod(stage.fd(1), from.mode & permission_bits) &&
           os::set_mtime(stage.fd(1), from.mtime) && os::fsync(stage.fd(1)) &&
           stage.close_pair();
}

// A name beside `backup` that nothing uses yet, for the backup on its way; a hard link cannot
// be made onto a name that a temporary file already holds.
std::string backup_staging_name(const std::string& backup, unsigned attempt)
{
    static unsigned long counter = 0;
    const std::size_t slash = backup.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : backup.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? backup : backup.substr(slash + 1);
    const std::string tail = "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
                             "-" + std::to_string(attempt);
    // The staged name must stay a valid file name however long the backup's name is.
    if (name.size() + tail.size() + 1 > NAME_MAX)
        name.resize(NAME_MAX - tail.size() - 1);
    return folder + "." + name + tail;
}

// File systems that cannot give a file a second name answer these.
bool no_hard_links(int error)
{
    return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EMLINK;
}

// Gives the current source (target) a second name beside the backup, by a hard link or, where
// the file system has none, by a flushed copy; stage.path(1) receives the name.
bool stage_backup(staging& stage, const std::string& target, const os::file_status& target_status,
                  const std::string& backup)
{
    // A name left by a killed run of the same process id is skipped, not overwritten.
    constexpr unsigned attempts = 16;
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        const std::string name = backup_staging_name(backup, attempt);
        if (os::hard_link(target, name)) {
            stage.path(1) = name;
            return true;
        }
        if (errno == EEXIST)
            continue;
        if (!no_hard_links(errno))
            return false;

        stage.fd(0) = os::open_read(target);
        if (stage.fd(0) < 0)
            return false;
        stage.fd(1) = os::create_exclusive(name, 0600);
        if (stage.fd(1) < 0)
            return false;
        stage.path(1) = name;
        return fill_staged(stage, target_status);
    }
    return refuse(EEXIST);
}

bool replace_source(const std::string& source, const os::file_status& source_status,
                    const std::string& copy)
{
    if (!is_regular(source_status))
        return false;

    // Through a symbolic link the file it names is replaced; renaming onto the link's own
    // path would turn the link into a plain file.
    std::string target = source;
    os::file_status link_status;
    if (!os::lstat(source, link_status))
        return false;
    if (link_status.type == os::file_type::symlink && !os::realpath(source, target))
        return false;

    // The old backup is checked before anything is made: a read-only backup is the user's
    // to keep, and then nothing else may change.
    const std::string backup = source + ".bak";
    os::file_status backup_status;
    bool backup_is_source = false;
    if (os::lstat(backup, backup_status)) {
        if (backup_status.type == os::file_type::directory)
            return refuse(EISDIR);
        if (backup_status.type != os::file_type::symlink && (backup_status.mode & write_bits) == 0)
            return refuse(EACCES);
        // A run killed between its two renames leaves the backup as a second name of the
        // source: it already holds the source's content.
        backup_is_source = backup_status.type != os::file_type::symlink &&
                           backup_status.device == source_status.device &&
                           backup_status.inode == source_status.inode;
    } else if (errno != ENOENT) {
        return false;
    }

    staging stage;
    stage.fd(0) = os::open_read(copy);
    if (stage.fd(0) < 0)
        return false;
    // The copy's own status, read from the open file: the time and content then belong to
    // the same file even when an editor replaced the copy since the comparison. An edit made
    // while the content is read leaves the copy newer than this time, so a later pass takes it.
    os::file_status copy_status;
    if (!os::fstat(stage.fd(0), copy_status) || !is_regular(copy_status))
        return false;
    stage.fd(1) = os::create_temp(target, stage.path(0));
    if (stage.fd(1) < 0 || !fill_staged(stage, copy_status))
        return false;

    if (!backup_is_source) {
        if (!stage_backup(stage, target, source_status, backup))
            return false;
        // Replaces the old backup in one step, so a backup always stands once one was made.
        if (!os::rename_replace(stage.path(1), backup))
            return false;
        stage.commit(1);
    }

    if (!os::rename_replace(stage.path(0), target))
        return false;
    stage.commit(0);

    const std::string target_folder = folder_of(target);
    const std::string backup_folder = folder_of(backup);
    if (!os::fsync_folder(target_folder))
        return false;
    return backup_folder == target_folder || os::fsync_folder(backup_folder);
}

// A path that names nothing (or runs through a plain file) is missing; anything else that
// stops stat is a failure.
write_back_result not_found_or_failed()
{
    return errno == ENOENT || errno == ENOTDIR ? write_back_result::missing
                                               : write_back_result::failed;
}

} // namespace

write_back_result write_back_file(const std::string& sub_folder, const std::string& source)
{
    const path_string copy(sub_folder, file_name_part(source));

    // One stat of each: this comparison is all that a pass with nothing changed costs.
    os::file_status source_status;
    if (!os::stat(source, source_status))
        return not_found_or_failed();
    os::file_status copy_status;
    if (!os::stat(copy, copy_status))
        return not_found_or_failed();
    if (source_status.mtime >= copy_status.mtime)
        return write_back_result::unchanged;

    return replace_source(source, source_status, copy) ? write_back_result::written
                                                       : write_back_result::failed;
}

} // namespace nestwick
