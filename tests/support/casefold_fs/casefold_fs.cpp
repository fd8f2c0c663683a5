// casefold_fs BACKING MOUNTPOINT [-f] [FUSE options]
//
// A file system for tests: the files of the folder BACKING, with names that are one when they
// are one under Unicode case folding and normalisation, as FAT, exFAT and casefold ext4 take
// them. A name finds the entry whose folded name is its own; a file created under a name that
// folds onto an existing entry opens that entry (O_EXCL: EEXIST); a rename onto such a name
// replaces the entry, which keeps the name it is stored under; a listing shows names as
// stored. Everything else passes through to BACKING, except hard links (EPERM, as on FAT) and
// extended attributes (not supported).
//
// Two names of one file are two nodes of the kernel's: to keep what one shows the same as what
// the other does, nothing is cached (no page cache, no attribute or name cache), and each
// node reports the backing file's inode number.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tray/tray_names.h"

namespace {

int backing = -1; // the backing folder; every path below is relative to it

// The name under which the backing folder `folder` stores the entry `name` finds: name itself
// where it stands, else the entry whose folded name is name's, else (nothing of that name)
// name, for an entry about to be made.
std::string stored_name(const std::string& folder, const std::string& name)
{
    struct stat st;
    if (::fstatat(backing, (folder + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    const int fd = ::openat(backing, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return name;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return name;
    }
    const std::string key = nestwick::name_fold_key(name);
    std::string found = name;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entry_name = entry->d_name;
        if (entry_name != "." && entry_name != ".." && nestwick::name_fold_key(entry_name) == key) {
            found = entry_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The backing path ("." for the root) that a path of the mount names, folder by folder.
std::string backing_path(const char* path)
{
    std::string out = ".";
    const std::string whole = path;
    std::size_t start = 0;
    while (start < whole.size()) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        if (end > start)
            out += "/" + stored_name(out, whole.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

int result(int rc) { return rc < 0 ? -errno : 0; }

void* fs_init(fuse_conn_info*, fuse_config* config)
{
    config->use_ino = 1;
    config->hard_remove = 1; // an open file unlinked goes at once, leaving no hidden name behind
    config->nullpath_ok = 1;
    config->direct_io = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    if (fi)
        return result(::fstat(static_cast<int>(fi->fh), st));
    return result(::fstatat(backing, backing_path(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int fs_readlink(const char* path, char* buffer, size_t size)
{
    const ssize_t n = ::readlinkat(backing, backing_path(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int fs_mkdir(const char* path, mode_t mode)
{
    return result(::mkdirat(backing, backing_path(path).c_str(), mode));
}

int fs_unlink(const char* path) { return result(::unlinkat(backing, backing_path(path).c_str(), 0)); }

int fs_rmdir(const char* path)
{
    return result(::unlinkat(backing, backing_path(path).c_str(), AT_REMOVEDIR));
}

int fs_symlink(const char* target, const char* path)
{
    return result(::symlinkat(target, backing, backing_path(path).c_str()));
}

int fs_rename(const char* from, const char* to, unsigned int flags)
{
    // RENAME_NOREPLACE refuses a name taken under any spelling; the other flags are refused.
    if (flags & ~static_cast<unsigned int>(RENAME_NOREPLACE))
        return -EINVAL;
    return result(::renameat2(backing, backing_path(from).c_str(), backing, backing_path(to).c_str(),
                              flags));
}

int fs_link(const char*, const char*) { return -EPERM; }

int fs_chmod(const char* path, mode_t mode, fuse_file_info* fi)
{
    if (fi)
        return result(::fchmod(static_cast<int>(fi->fh), mode));
    return result(::fchmodat(backing, backing_path(path).c_str(), mode, 0));
}

int fs_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    if (fi)
        return result(::fchown(static_cast<int>(fi->fh), uid, gid));
    return result(::fchownat(backing, backing_path(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int fs_truncate(const char* path, off_t size, fuse_file_info* fi)
{
    if (fi)
        return result(::ftruncate(static_cast<int>(fi->fh), size));
    const int fd = ::openat(backing, backing_path(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int rc = result(::ftruncate(fd, size));
    ::close(fd);
    return rc;
}

int fs_utimens(const char* path, const timespec times[2], fuse_file_info* fi)
{
    if (fi)
        return result(::futimens(static_cast<int>(fi->fh), times));
    return result(::utimensat(backing, backing_path(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int fs_open(const char* path, fuse_file_info* fi)
{
    const int fd = ::openat(backing, backing_path(path).c_str(), fi->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi)
{
    // A name that folds onto an existing entry is that entry: opened, or EEXIST under O_EXCL.
    const int fd = ::openat(backing, backing_path(path).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fs_statfs(const char*, struct statvfs* st) { return result(::fstatvfs(backing, st)); }

int fs_release(const char*, fuse_file_info* fi) { return result(::close(static_cast<int>(fi->fh))); }

int fs_fsync(const char*, int data_only, fuse_file_info* fi)
{
    const int fd = static_cast<int>(fi->fh);
    return result(data_only ? ::fdatasync(fd) : ::fsync(fd));
}

DIR* dir_of(const fuse_file_info* fi) { return reinterpret_cast<DIR*>(fi->fh); }

int fs_opendir(const char* path, fuse_file_info* fi)
{
    const int fd = ::openat(backing, backing_path(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    fi->fh = reinterpret_cast<uint64_t>(dir);
    return 0;
}

// The whole listing at once, names as stored.
int fs_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
               fuse_readdir_flags)
{
    DIR* dir = dir_of(fi);
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags{}) != 0)
            return 0;
    }
    return -errno;
}

int fs_releasedir(const char*, fuse_file_info* fi) { return result(::closedir(dir_of(fi))); }

int fs_fsyncdir(const char*, int data_only, fuse_file_info* fi)
{
    const int fd = ::dirfd(dir_of(fi));
    return result(data_only ? ::fdatasync(fd) : ::fsync(fd));
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.init = fs_init;
    ops.getattr = fs_getattr;
    ops.readlink = fs_readlink;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.rename = fs_rename;
    ops.link = fs_link;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.utimens = fs_utimens;
    ops.open = fs_open;
    ops.create = fs_create;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.statfs = fs_statfs;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.opendir = fs_opendir;
    ops.readdir = fs_readdir;
    ops.releasedir = fs_releasedir;
    ops.fsyncdir = fs_fsyncdir;
    return ops;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT [-f] [FUSE options]\n", argv[0]);
        return 2;
    }
    backing = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backing < 0) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 1;
    }
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    const fuse_operations ops = operations();
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
