#pragma once

#include <string>
#include <string_view>

namespace nestwick {

// Where a file system keeps no identity of its folders from one mount to the next (FAT, exFAT:
// see os::numbers_files_per_mount), each sub-folder the program makes holds a small hidden file
// of the program's, the folder's mark, with an id drawn at random that the record keeps for
// the folder: the folder is known by it after the stick was pulled out and put back. It is
// the program's own, never a file of the user's; it goes with its folder.
inline constexpr std::string_view folder_mark_name = ".nestwick-folder";

// A new id: 32 lower-case hex digits from the system's random source; empty (errno) when none
// could be had.
std::string new_folder_mark();
// Whether text is an id new_folder_mark could give.
bool is_folder_mark(std::string_view text);

// Writes the mark holding id into folder, where none stands yet: made exclusively, written
// whole, flushed. False with errno; what was made of it is removed again.
bool write_folder_mark(const std::string& folder, const std::string& id);

enum class mark_look {
    holds,      // the mark of folder holds id
    other,      // no mark, or one that holds anything else
    unreadable, // it could not be looked at (errno)
};
mark_look look_at_folder_mark(const std::string& folder, const std::string& id);

// Removes the mark of folder where one stands; false with errno for any failure but its absence.
bool remove_folder_mark(const std::string& folder);

} // namespace nestwick
