#include "transfer/transfer_engine.h"

#include <cerrno>
#include <string>
#include <vector>

#include "paths/file_system.h"
#include "paths/path_string.h"
#include "transfer/folder_mark.h"

namespace nestwick {

// ----- Sub-folders ----------------------------------------------------------------------

std::string transfer_engine::start_own_folder(const std::string& sub_folder, bool mark_required)
{
    // Made under a hidden name and noted before it takes its own: a run killed in between
    // leaves either nothing under the sub-folder's name or a folder the record knows, never
    // one of that name that the next start must take for the user's.
    const std::string fresh = path_string(directory_part(sub_folder),
                                          os::temp_name_prefix(file_name_part(sub_folder)) + "new");
    // Left by a run killed before it was noted: empty, or holding its mark alone (a folder
    // that holds anything is refused with ENOTEMPTY, or EPERM by fusefat).
    if (!os::remove_dir(fresh) && errno != ENOENT && remove_folder_mark(fresh))
        os::remove_dir(fresh);
    if (!os::make_dir(fresh))
        return {};
    const auto undo = [&] {
        const int error = errno;
        os::remove_dir(fresh); // a mark that failed took itself away
        errno = error;
        return std::string();
    };
    // The read-only mark is a courtesy to the user; a folder without it works the same, and a
    // fill goes on without it. A folder the user asks for is made with it or not at all.
    const bool marked = change_attributes(fresh, FILE_ATTRIBUTE_READONLY, true);
    os::file_status status;
    if ((!marked && mark_required) || !os::lstat(fresh, status))
        return undo();
    // Where the folder's numbers do not outlast the mount, it is known by a mark of its own,
    // written before the record names it: a kill in between leaves a folder under the hidden
    // name that the next start removes, as one that was never noted.
    std::string mark;
    if (os::numbers_files_per_mount_at(fresh) &&
        ((mark = new_folder_mark()).empty() || !write_folder_mark(fresh, mark)))
        return undo();
    record_.note_folder(sub_folder, status, mark);
    record_.note_folder_step(sub_folder, sync_record::folder_step::unpublished, fresh);
    return fresh;
}

bool transfer_engine::place_own_folder(const std::string& fresh, const std::string& sub_folder)
{
    const bool placed = os::rename_noreplace(fresh, sub_folder);
    const int error = errno;
    if (placed) {
        record_.note_folder_step(sub_folder, sync_record::folder_step::none);
        return true;
    }
    // What was made in it goes with it.
    remove_unpublished(fresh);
    record_.forget_folder(sub_folder);
    errno = error;
    return false;
}

void transfer_engine::remove_unpublished(const std::string& fresh)
{
    std::vector<os::dir_entry> entries;
    if (os::list_directory(fresh, entries))
        for (const os::dir_entry& entry : entries)
            if (entry.type == os::file_type::regular)
                os::unlink(path_string(fresh, entry.name));
    os::remove_dir(fresh);
}

bool transfer_engine::make_sub_folder(const std::string& sub_folder)
{
    ensure_recovered();
    const std::string fresh = start_own_folder(sub_folder, true);
    if (fresh.empty())
        return false;
    if (!save_record()) {
        const int error = errno;
        remove_unpublished(fresh);
        record_.forget_folder(sub_folder);
        errno = error;
        return false;
    }
    const bool placed = place_own_folder(fresh, sub_folder);
    const int error = errno;
    if (placed)
        os::fsync_folder(directory_part(sub_folder));
    save_record();
    errno = error;
    return placed;
}

bool transfer_engine::rename_sub_folder(const std::string& from, const std::string& to)
{
    ensure_recovered();
    // Noted before it moves: a start after a kill knows the folder under either name.
    record_.note_folder_step(from, sync_record::folder_step::renaming, to);
    if (!save_record()) {
        const int error = errno;
        record_.note_folder_step(from, sync_record::folder_step::none);
        errno = error;
        return false;
    }
    if (!move_file(from, to)) {
        const int error = errno;
        record_.note_folder_step(from, sync_record::folder_step::none);
        save_record();
        errno = error;
        return false;
    }
    return true;
}

void transfer_engine::finish_rename(const std::string& from, const std::string& to)
{
    record_.move_folder(from, to);
    record_.note_folder_step(to, sync_record::folder_step::none);
    save_record();
}

void transfer_engine::undo_rename(const std::string& from, const std::string& to)
{
    if (move_file(to, from))
        record_.note_folder_step(from, sync_record::folder_step::none);
    else
        finish_rename(from, to); // it stands under the new name: known there
    save_record();
}

void transfer_engine::unmake_sub_folder(const std::string& sub_folder)
{
    os::file_status status;
    if (os::lstat(sub_folder, status) && record_.is_own_folder(sub_folder, status)) {
        // Only while empty (its mark aside): nothing of anyone's goes with it.
        if (!record_.mark_of(sub_folder).empty())
            remove_folder_mark(sub_folder);
        os::remove_dir(sub_folder);
    }
    forget_sub_folder(sub_folder);
}

void transfer_engine::forget_sub_folder(const std::string& sub_folder)
{
    // What stays of it is the user's from now on: the program's mark does not stay with it.
    if (!record_.mark_of(sub_folder).empty() && record_.judge_folder(sub_folder) == folder_state::own)
        remove_folder_mark(sub_folder);
    record_.forget_folder(sub_folder);
    save_record();
}

} // namespace nestwick
