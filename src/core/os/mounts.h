#pragma once

#include <sys/types.h>

#include <string>

// What the system's table of mounts tells of the file system that holds a path.
namespace nestwick::os {

// The type /proc/self/mountinfo gives the mount of device `device` ("ext4", "fuse.fusefat",
// "fuseblk"), or empty where none is listed or the table cannot be read.
std::string mount_type_of(dev_t device);

// Whether the file system of that type keeps no identity of its files from one mount to the
// next: FAT and exFAT store no inode numbers, so their drivers number the files as they meet
// them (exfat-fuse even anew within one mount), a FUSE mount comes back under another device
// number, and no birth time is told through FUSE. exfat-fuse mounts as "fuseblk" without
// naming its file system, so every "fuseblk" counts (a needless mark costs nothing there).
bool numbers_files_per_mount(const std::string& type);

// The same for the file system that holds `path`; false where it cannot be looked at.
bool numbers_files_per_mount_at(const std::string& path);

} // namespace nestwick::os
