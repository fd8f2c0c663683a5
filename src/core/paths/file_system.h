#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "os/os.h"

// The small file-system operations the transfer engine and the folder commands are built on.
// Each reports success as a bool and leaves errno set by the call that failed; none shows
// anything. All of them reach the system through nestwick::os, so its fault seam reaches them.
namespace nestwick {

using file_attributes = std::uint32_t;

inline constexpr file_attributes FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr file_attributes FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr file_attributes INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// The permission bits of a mode, and the write bits among them. A file with none of the write
// bits is read-only by the program's rule, whoever runs it: it is never replaced or deleted.
inline constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;
inline constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr bool lacks_write_bits(mode_t mode) noexcept { return (mode & write_bits) == 0; }

// The extended attribute that records a read-only folder.
inline constexpr const char* folder_readonly_xattr = "user.nestwick.readonly";

// Whether a name is taken: a file, a folder or a symbolic link (even a dangling one).
bool path_exists(const std::string& path);

// The shortest leading part of an absolute path that does not exist (where a drive pulled
// out was mounted, say); the path itself when all of it is there.
std::string first_missing_part(const std::string& path);

// Makes the folder and marks it read-only. When the mark cannot be set the folder stays made
// and the result is false.
bool make_folder(const std::string& path);

// Deletes the folder's files, then the folder, under the busy cursor. Reports nothing: a folder
// that still holds anything simply stays. Anything but a real folder (a link to one included)
// is left alone.
void remove_folder(const std::string& folder);

// Deletes every file directly in the folder, by delete_file's rule, skipping folders. Stops at the first file that cannot be deleted (false); those deleted
// before it stay deleted. A folder that does not exist holds nothing: true.
bool delete_folder_files(const std::string& folder);

// The modification time of the file (symbolic links followed).
bool get_last_write_time(const std::string& path, os::file_time& time);

// -1 when a's modification time is earlier than b's, 0 when equal, +1 when later.
// When either time cannot be read the result is 0 ("nothing to do") with errno set by the
// failed read; callers that must tell this apart use the overload below.
int compare_write_times(const std::string& a, const std::string& b);
// As above, but false (order untouched) when either time cannot be read.
bool compare_write_times(const std::string& a, const std::string& b, int& order);

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_READONLY for a file without any write
// permission bit or a folder carrying the read-only mark; INVALID_FILE_ATTRIBUTES when the
// path cannot be examined.
file_attributes get_attributes(const std::string& path);

// Whether path names a read-only file (not a folder) by get_attributes' rule: a file whose copy
// the program could not delete again, so it is never added to the tray. False when the path
// cannot be examined.
bool is_read_only_file(const std::string& path);

// Sets (set = true) or clears the given bits. Only FILE_ATTRIBUTE_READONLY can change:
//  file:   set removes every write permission bit; clear gives back the owner's write bit only.
//  folder: set records the mark in an extended attribute, clear removes it. Where the file
//          system has no user extended attributes nothing is recorded and the result is true.
//          The mark never stops anyone writing into the folder.
bool change_attributes(const std::string& path, file_attributes bits, bool set);

// Copies content, permission bits and modification time (to the nanosecond) of the regular
// file `source` to `target`.
//  fail_if_exists: the target is created exclusively (EEXIST when the name is taken).
//  otherwise:      the content goes to a temporary file beside the target, which is flushed to
//                  disk and renamed over the target, so the target is never seen half written.
//                  A target without any write permission bit is refused with EACCES; a
//                  symbolic link as target is followed: the file it names is replaced and the
//                  link stays.
// On failure no partial target is left behind. kept_time, when given, receives the time the
// target's file system kept (a coarser one than the source's rounds it).
bool copy_file(const std::string& source, const std::string& target, bool fail_if_exists,
               os::file_time* kept_time = nullptr);

// Renames, never onto an existing name (EEXIST).
bool move_file(const std::string& from, const std::string& to);

// Deletes a file (or a symbolic link). A file without any write permission bit is read-only
// and refused with EACCES, whoever runs the program; a folder is refused with EISDIR.
bool delete_file(const std::string& path);

// The whole content of a small file into text.
bool read_whole_file(const std::string& path, std::string& text);

} // namespace nestwick
