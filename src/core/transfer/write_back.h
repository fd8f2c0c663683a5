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
    busy,      // the copy is being written by another program, or changed since it was
               // judged: nothing was touched; a later pass takes it
    kept,      // (transfer_engine::SaveCopy only) the copy holds an edit that cannot go back
               // (its source changed as well, or is gone): nothing was touched
};

// Whether the copy's edits are safe in the source: only then may the copy go.
constexpr bool copy_is_saved(write_back_result result) noexcept
{
    return result == write_back_result::unchanged || result == write_back_result::written;
}

// Carries the copy of a registered file back over its source when the copy is newer, by
// times alone: the building block of the engine's write-back, which judges against its record
// and picks the backup itself. The copy lies in sub_folder under the source's file name; the
// source's previous content is kept as the source path with ".bak" appended, replacing any
// older backup.
//
// The source path never stands empty, also when the process is killed at any moment: the
// copy's content and modification time, with the source's own permission bits, owner and
// extended attributes, go into a temporary file beside the source, which is flushed and then renamed over the source once the old source is the
// backup. A source that is a symbolic link is written through: the file it names is replaced
// and the link stays. A read-only backup is refused (EACCES) before anything changes.
// Afterwards source and copy carry the same time: where the source's file system keeps
// coarser times than the copy's, the copy takes the time the source kept.
write_back_result write_back_file(const std::string& sub_folder, const std::string& source);

} // namespace nestwick
