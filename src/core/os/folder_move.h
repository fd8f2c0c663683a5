#pragma once

// How rename_noreplace moves a folder where the file system cannot refuse a taken name by
// itself: for the wrappers of this folder only.
namespace nestwick::os::detail {

// Moves the folder `from` to `to` where a look finds `to` free (EEXIST otherwise). A folder
// never replaces a file, nor a folder that holds anything (rename(2) refuses both), so the look
// risks nothing of anyone's: at worst an empty folder made in between is replaced.
//
// Where the file system's driver is known to move a folder's name without its entries (fusefat
// writes the moved folder's entry without its clusters, and what it held is gone), the folder
// moves while empty: its entries first go to a hidden holding folder beside `to`, then the
// empty folder takes the new name, keeping its identity, then the entries go into it. A step
// that fails moves back what had moved.
bool move_folder_to_free_name(const char* from, const char* to);

} // namespace nestwick::os::detail
