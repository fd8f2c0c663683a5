#include "transfer/write_back_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "messages/message_catalogue.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "tray/tray_model.h"

namespace nestwick {

namespace {

// The folder a path names an entry of, for fsync_folder: a bare name's is the working folder,
// where directory_part has none.
std::string folder_of(const std::string& path)
{
    std::string folder = directory_part(path);
    if (folder.empty())
        folder = ".";
    return folder;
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

// Removes the file made on the way, keeping the errno of the step that failed.
void take_back(std::string& path)
{
    const int error = errno;
    if (!path.empty())
        os::unlink(path);
    path.clear();
    errno = error;
}

// A file system without permission bits (FAT and exFAT through FUSE, some network shares)
// refuses to change them; the file keeps what the mount gives every file.
bool set_mode(int fd, mode_t mode)
{
    return os::fchmod(fd, mode) || errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP ||
           errno == ENOSYS;
}

// Gives `out` the content, permission bits and modification time of the file open as `in`.
bool fill_from(int in, int out, const os::file_status& from)
{
    return os::copy_data(in, out) && set_mode(out, from.mode & permission_bits) &&
           os::set_mtime(out, from.mtime);
}

// Gives `out` what belongs to the source being replaced: its permission bits, its owner and
// group where this process may give them (only root may give a file away), and its extended attributes (ACLs among them). The owner goes first: giving a file away
// clears its set-user-id bits, which the mode then sets again.
bool keep_source_attributes(int out, const std::string& target, const os::file_status& source)
{
    if ((source.owner != ::geteuid() || source.group != ::getegid()) &&
        !os::fchown(out, source.owner, source.group) && errno != EPERM)
        return false;
    const os::unique_fd in(os::open_read(target));
    if (!in)
        return false;
    return os::copy_xattrs(in.get(), out) && set_mode(out, source.mode & (permission_bits | S_ISUID | S_ISGID | S_ISVTX));
}

bool same_file(const os::file_status& a, const os::file_status& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime == b.mtime;
}

// A name beside `backup` that nothing uses yet, for the backup on its way; a hard link cannot
// be made onto a name that a temporary file already holds. It carries the program's mark, so
// that what a killed run left is known as the program's own and removed by a later pass.
std::string backup_staging_name(const std::string& backup, unsigned attempt)
{
    static unsigned long counter = 0;
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned long long mix = (static_cast<unsigned long long>(::getpid()) << 20) ^ (++counter << 4) ^ attempt;
    std::string tail;
    for (std::size_t i = 0; i < os::temp_name_random; ++i) {
        tail += digits[mix % 62];
        mix /= 62;
    }
    return path_string(directory_part(backup), os::temp_name_prefix(file_name_part(backup)) + tail);
}

// File systems that cannot give a file a second name answer these.
bool no_hard_links(int error)
{
    return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EMLINK || error == ENOSYS;
}

// Gives the current source (target) a second name beside the backup, by a hard link or, where
// the file system has none, by a flushed copy; `staged` receives the name.
bool stage_backup(const std::string& target, const os::file_status& target_status,
                  const std::string& backup, std::string& staged)
{
    // A name left by a killed run of the same process id is skipped, not overwritten.
    constexpr unsigned attempts = 16;
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        const std::string name = backup_staging_name(backup, attempt);
        if (os::hard_link(target, name)) {
            staged = name;
            return true;
        }
        if (errno == EEXIST)
            continue;
        if (!no_hard_links(errno))
            return false;

        os::unique_fd in(os::open_read(target));
        if (!in)
            return false;
        os::unique_fd out(os::create_exclusive(name, 0600));
        if (!out)
            return false;
        staged = name;
        // The backup must be on disk before the source it keeps is replaced.
        const bool ok = fill_from(in.get(), out.get(), target_status) && os::fsync(out.get());
        const bool in_closed = in.close();
        const int in_error = errno;
        if (!ok || !in_closed) {
            if (ok)
                errno = in_error;
            out.reset();
            take_back(staged);
            return false;
        }
        // The close reports what the file system had deferred of the backup's writes.
        if (!out.close()) {
            take_back(staged);
            return false;
        }
        return true;
    }
    return refuse(EEXIST);
}

// A path that names nothing (or runs through a plain file) is missing; anything else that
// stops stat is a failure.
write_back_result not_found_or_failed()
{
    return errno == ENOENT || errno == ENOTDIR ? write_back_result::missing
                                               : write_back_result::failed;
}

} // namespace

write_back_batch::~write_back_batch()
{
    const int error = errno;
    for (entry& e : entries_)
        discard(e);
    errno = error;
}

void write_back_batch::discard(entry& e)
{
    const int error = errno;
    e.content.reset(); // an unpublished temporary file goes with it
    errno = error;
    take_back(e.staged_backup);
}

write_back_result write_back_batch::stage(const std::string& sub_folder, const std::string& source,
                                          std::size_t tag)
{
    const path_string copy = copy_path_in(sub_folder, source);
    // One stat of each: this comparison is all that a pass with nothing changed costs.
    os::file_status source_status;
    if (!os::stat(source, source_status))
        return not_found_or_failed();
    os::file_status copy_status;
    if (!os::stat(copy, copy_status))
        return not_found_or_failed();
    if (source_status.mtime >= copy_status.mtime)
        return write_back_result::unchanged;
    return stage(plan{source, copy, source + ".bak", nullptr, tag, {}});
}

write_back_result write_back_batch::stage(const plan& p)
{
    failure_text_.clear();
    entry e;
    e.tag = p.tag;
    e.source = p.source;
    e.copy = p.copy;
    e.target = p.source;
    e.backup = p.backup;
    e.rotation = p.rotation;
    if (!os::stat(p.source, e.target_status))
        return not_found_or_failed();
    if (!is_regular(e.target_status))
        return write_back_result::failed;

    // Through a symbolic link the file it names is replaced; renaming onto the link's own
    // path would turn the link into a plain file.
    os::file_status link_status;
    if (!os::lstat(p.source, link_status))
        return write_back_result::failed;
    if (link_status.type == os::file_type::symlink && !os::realpath(p.source, e.target))
        return write_back_result::failed;

    // The old backup is checked before anything is made: a read-only backup is the user's
    // to keep, and then nothing else may change.
    os::file_status backup_status;
    if (os::lstat(e.backup, backup_status)) {
        if (backup_status.type == os::file_type::directory) {
            errno = EISDIR;
            return write_back_result::failed;
        }
        if (backup_status.type != os::file_type::symlink && lacks_write_bits(backup_status.mode)) {
            errno = EACCES;
            return write_back_result::failed;
        }
        // A run killed between its two renames leaves the backup as a second name of the
        // source: it already holds the source's content.
        e.backup_is_source = backup_status.type != os::file_type::symlink &&
                             backup_status.device == e.target_status.device &&
                             backup_status.inode == e.target_status.inode;
        e.backup_existed = true;
        e.backup_seen = backup_status;
    } else if (errno != ENOENT) {
        return write_back_result::failed;
    }

    // A link the user put in the copy's place is not an edit of the copy: nothing is read
    // through it and written over the source, and it is told as what it is.
    if (p.copy_seen && p.copy_seen->type == os::file_type::symlink) {
        failure_text_ = message_text_with_path(msg_copy_is_a_link, p.copy);
        errno = ELOOP;
        return write_back_result::failed;
    }
    os::unique_fd in(os::open_read(p.copy));
    if (!in)
        return not_found_or_failed();
    // The copy's own status, read from the open file: the time and content then belong to
    // the same file even when an editor replaced the copy since the comparison. An edit made
    // while the content is read leaves the copy newer than this time, so a later pass takes it.
    if (!os::fstat(in.get(), e.copy_status) || !is_regular(e.copy_status))
        return write_back_result::failed;
    // A save still going on is never published; an editor that saved again since the copy was
    // judged is judged again by the next pass. While the content is read, the lease holds off
    // any program that would open the copy for writing.
    const os::writers writers = (p.copy_seen && !same_file(*p.copy_seen, e.copy_status))
                                    ? os::writers::some
                                    : os::writers_of(in.get());
    if (writers == os::writers::some)
        return write_back_result::busy;
    // The target is a plain file by now: a link was followed above.
    e.content.emplace(e.target);
    print_builder print;
    const bool filled = e.content->create() && e.content->copy_from(in.get(), &print);
    e.print = print.print();
    if (writers == os::writers::none)
        os::release_lease(in.get());
    os::file_status after;
    if (filled && (!os::fstat(in.get(), after) || !same_file(after, e.copy_status))) {
        // Changed while it was read, where no lease could hold writers off: taken later.
        in.reset();
        discard(e);
        return write_back_result::busy;
    }
    os::file_status stored;
    if (!filled || !keep_source_attributes(e.content->fd(), e.target, e.target_status) ||
        !e.content->set_time(e.copy_status.mtime) || !os::fstat(e.content->fd(), stored)) {
        failure_text_ = e.content->failure().error != 0 ? e.content->describe() : std::string();
        in.reset();
        discard(e);
        return write_back_result::failed;
    }
    e.stored = stored;
    if (!in.close()) {
        discard(e);
        return write_back_result::failed;
    }
    // The backup's file is made now, before the caller notes the write-back: where the file
    // system has no hard links it is a copy, a file of its own, and the record must know that
    // file (its inode) as the backup to come, or a kill after it took the backup's name leaves
    // a backup no later start knows for the program's.
    if (!e.backup_is_source) {
        if (!stage_backup(e.target, e.target_status, e.backup, e.staged_backup) ||
            !os::lstat(e.staged_backup, e.backup_file)) {
            discard(e);
            return write_back_result::failed;
        }
    }
    entries_.push_back(std::move(e));
    return write_back_result::written;
}

bool write_back_batch::put_in_place(entry& e)
{
    // A save of the user's since the file was staged, to the source or at the backup's name,
    // is never replaced: the file waits for the next pass, which judges it again.
    const auto changed = [&] {
        errno = EAGAIN;
        failed_changed_ = true;
        return false;
    };
    os::file_status now;
    if (!os::stat(e.target, now) || now.device != e.target_status.device ||
        now.inode != e.target_status.inode || now.size != e.target_status.size ||
        now.mtime != e.target_status.mtime)
        return changed();
    os::file_status backup_now;
    const bool backup_stands = os::lstat(e.backup, backup_now);
    if (backup_stands != e.backup_existed ||
        (backup_stands && (backup_now.device != e.backup_seen.device ||
                           backup_now.inode != e.backup_seen.inode ||
                           backup_now.size != e.backup_seen.size ||
                           backup_now.mtime != e.backup_seen.mtime)))
        return changed();
    if (!e.backup_is_source) {
        // The second name must be the file judged, not one saved over it meanwhile (a hard
        // link shares the source's content).
        os::file_status staged;
        if (!os::lstat(e.staged_backup, staged))
            return false;
        if (staged.device != e.backup_file.device || staged.inode != e.backup_file.inode ||
            staged.size != e.target_status.size || staged.mtime != e.target_status.mtime)
            return changed();
        // The older backups move along only once the new one is ready to take its name.
        if (!rotate(e))
            return false;
        // Replaces the old backup in one step, so a backup always stands once one was made;
        // where none stood (or the old one moved along), a file saved there meanwhile is
        // refused rather than replaced.
        const bool moved = e.backup_existed && e.rotation.empty()
                               ? os::rename_replace(e.staged_backup, e.backup)
                               : os::rename_noreplace(e.staged_backup, e.backup);
        if (!moved)
            return errno == EEXIST ? changed() : false;
        e.staged_backup.clear();
    }
    if (!e.content->publish()) {
        failure_text_ = e.content->describe();
        return false;
    }
    return true;
}

// Each move is one rename, the oldest backup first, so that every backup stands under one name
// or the other at any moment; only the oldest is dropped, replaced in the same step by the one
// after it. A backup that is not the one seen when the move was planned (the user's, put there
// since) is never moved or replaced: the file waits for the next pass.
bool write_back_batch::rotate(const entry& e)
{
    const auto is_seen = [](const std::string& path, const os::file_status& seen) {
        os::file_status now;
        return os::lstat(path, now) && now.device == seen.device && now.inode == seen.inode &&
               now.ctime == seen.ctime;
    };
    for (const backup_move& m : e.rotation) {
        if (!is_seen(m.from, m.from_seen) || (m.replaces && !is_seen(m.to, m.to_seen)))
            return refuse(EBUSY);
        if (!(m.replaces ? os::rename_replace(m.from, m.to) : os::rename_noreplace(m.from, m.to)))
            return errno == EEXIST ? refuse(EBUSY) : false;
        moved_backup done{e.tag, m.from, m.to, {}};
        // A renamed file's change time moves: the record needs it as it is now.
        if (!os::lstat(m.to, done.status))
            done.status = {};
        moved_.push_back(std::move(done));
    }
    return true;
}

// A file system that keeps coarser times than the tray's (whole seconds, two seconds) rounds
// the new source's time down, and the copy would stay newer than its source: every later pass
// would write it back again and replace the backup of the version before the edit with the
// edit itself. The copy takes the time its source kept, unless it changed since it was read.
os::file_time write_back_batch::align_copy_time(const entry& e)
{
    if (e.stored.mtime == e.copy_status.mtime)
        return e.copy_status.mtime;
    // The time is checked and set on one open file: an editor that saves by renaming a new
    // file over the copy meanwhile keeps its own time. If not aligned, the next pass writes
    // the copy again.
    const os::unique_fd fd(os::open_read(e.copy));
    if (!fd)
        return e.copy_status.mtime;
    os::file_status now;
    const bool aligned = os::fstat(fd.get(), now) && now.mtime == e.copy_status.mtime &&
                         os::set_mtime(fd.get(), e.stored.mtime);
    return aligned ? e.stored.mtime : e.copy_status.mtime;
}

std::vector<write_back_batch::staged_file> write_back_batch::staged() const
{
    std::vector<staged_file> files;
    files.reserve(entries_.size());
    for (const entry& e : entries_)
        files.push_back({e.tag, e.stored, e.copy_status, e.backup_is_source ? e.target_status : e.backup_file,
                         e.print});
    return files;
}

bool write_back_batch::commit()
{
    placed_.clear();
    moved_.clear();
    failure_text_.clear();
    failed_changed_ = false;
    bool ok = true;
    int error = 0;
    auto fail = [&](const entry& e) {
        if (ok) {
            ok = false;
            error = errno;
            failed_tag_ = e.tag;
            failed_source_ = e.source;
        }
    };

    // Every new content reaches the disk before any of them takes its source's name: a name
    // whose data is not yet written could come back empty after a power loss.
    std::size_t ready = 0;
    for (; ready < entries_.size(); ++ready) {
        entry& e = entries_[ready];
        const bool flushed = e.content->flush();
        const int flush_error = errno;
        const bool closed = e.content->close();
        if (!flushed || !closed) {
            if (!flushed)
                errno = flush_error;
            failure_text_ = e.content->describe();
            fail(e);
            break;
        }
    }

    std::vector<std::string> folders;
    std::size_t placed = 0;
    for (; placed < ready; ++placed) {
        entry& e = entries_[placed];
        if (!put_in_place(e)) {
            fail(e);
            break;
        }
        placed_file done;
        done.tag = e.tag;
        done.copy = e.copy_status;
        const os::file_time aligned = align_copy_time(e);
        if (aligned != e.copy_status.mtime) {
            // Setting the time moved the copy's change time too: the record keeps it as it is.
            os::file_status now;
            if (os::lstat(e.copy, now) && now.device == e.copy_status.device &&
                now.inode == e.copy_status.inode && now.mtime == aligned)
                done.copy = now;
            else
                done.copy.mtime = aligned;
        }
        done.backup = e.backup;
        done.links_left = e.target_status.links > (e.backup_is_source ? 2u : 1u);
        done.print = e.print;
        // What stands now is what the record keeps; a file that cannot be looked at any more
        // is recorded as unknown and judged changed next time, which loses nothing.
        if (!os::stat(e.source, done.source))
            done.source = {};
        if (!os::lstat(e.backup, done.backup_status))
            done.backup_status = {};
        placed_.push_back(std::move(done));
        for (const std::string* path : {&e.target, &e.backup}) {
            std::string folder = folder_of(*path);
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(std::move(folder));
        }
    }
    for (entry& e : entries_)
        discard(e);

    // The renames that happened are made durable even when a later file failed.
    for (const std::string& folder : folders) {
        if (!os::fsync_folder(folder))
            fail(entries_.front());
    }
    entries_.clear();
    if (!ok)
        errno = error;
    return ok;
}

} // namespace nestwick
