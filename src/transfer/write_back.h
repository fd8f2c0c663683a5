#pragma once

#include <string>

namespace nestwick {

// What one write-back did.
enum class write_back_result {
    unchanged, // the copy was not newer than its source: nothing was touched
    written,   // the copy now stands at the source path, the previous source at <source>.bak
    missing,   // the source or the copy does not exist: nothing was touched (errno ENOENT or
               // ENOTDIR)
    failed,    // a step failed: errno is the failing call's; the source is as it was
    behind,    // (transfer_engine::SaveCopy only) the copy is not newer than its source but
               // holds an edit of its own: nothing was touched
};

// Whether the copy's edits are safe in the source: only then may the copy go.
constexpr bool copy_is_saved(write_back_result result) noexcept
{
    return result == write_back_result::unchanged || result == write_back_result::written;
}

// Carries the copy of a registered file back over its source when the copy is newer.
// The copy lies in sub_folder under the source's file name; the source's previous content is
// kept as the source path with ".bak" appended, replacing any older backup.
//
// The source path never stands empty, also when the process is killed at any moment: the
// copy's content, permission bits and modification time go into a temporary file beside the
// source, which is flushed and then renamed over the source once the old source is the
// backup. A source that is a symbolic link is written through: the file it names is replaced
// and the link stays. A read-only backup is refused (EACCES) before anything changes.
// Afterwards source and copy carry the same time: where the source's file system keeps
// coarser times than the copy's, the copy takes the time the source kept.
write_back_result write_back_file(const std::string& sub_folder, const std::string& source);

} // namespace nestwick
