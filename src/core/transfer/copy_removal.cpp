#include "transfer/transfer_engine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "transfer/write_back_batch.h"

namespace nestwick {

// ----- Single files ---------------------------------------------------------------------

bool transfer_engine::delete_own_copy(const std::string& sub_folder, const std::string& source,
                                      const std::string& copy_path, bool keep_base)
{
    const sync_record::file_entry* entry = record_.file(sub_folder, source);
    if (!entry)
        return false;
    // Judged on the open file, so that what is compared is what goes.
    const int fd = os::open_read(copy_path);
    if (fd < 0)
        return errno == ENOENT;
    os::file_status copy;
    const bool own = os::fstat(fd, copy) && copy.type == os::file_type::regular &&
                     !entry->copy_unseen && !entry->copy_gone &&
                     sync_record::copy_matches(entry->copy, copy);
    // A copy the user made read-only is kept as the user marked it, whoever runs the program.
    if (own && lacks_write_bits(copy.mode)) {
        os::close(fd);
        errno = EACCES;
        return false;
    }
    // A copy some program holds open for writing is being saved: it stays.
    bool leased = false;
    const os::writers writers = own ? os::writers_of(fd, &leased) : os::writers::unknown;
    if (own && writers == os::writers::some) {
        os::close(fd);
        errno = 0;
        return false;
    }
    // Only the name the program made goes: another file renamed there since stays.
    os::file_status now;
    const bool same_name = own && os::lstat(copy_path, now) && now.device == copy.device &&
                           now.inode == copy.inode;
    // The copy first leaves its name, so that nobody can open it by that name any more; then
    // the lease is asked again: a program that found the copy just before and waits on the
    // lease to open it for writing has started its break, and the copy goes back to its name
    // for it. Where no lease could be had, the writers are looked for again.
    // Not a name of the program's temporary files (their tail is letters and digits), which a
    // later pass would remove: should the copy have to stay under it, it is kept and named
    // like any file of the user's.
    const std::string aside = path_string(directory_part(copy_path),
                                          os::temp_name_prefix(file_name_part(copy_path)) + "-gone-");
    bool deleted = false;
    if (same_name && os::rename_noreplace(copy_path, aside)) {
        // A lease that cannot be asked is taken for one a writer broke.
        const os::writers since = os::writers_since(fd, leased);
        if (since == os::writers::some || (leased && since == os::writers::unknown)) {
            os::rename_noreplace(aside, copy_path);
            errno = 0;
        } else {
            deleted = os::unlink(aside);
        }
    } else if (same_name && errno == ENAMETOOLONG) {
        // No room for a second name: removed under its own, the lease holding writers off.
        deleted = os::unlink(copy_path);
    }
    os::close(fd);
    if (deleted)
        keep_base ? record_.note_copy_gone(sub_folder, source) : record_.forget_file(sub_folder, source);
    return deleted;
}

write_back_result transfer_engine::write_back_one(const tray_node& file, const sync_record::verdict& v)
{
    std::vector<pending> work{{&file, file.text(), tray_.GetFolderPath(*file.parent()), tray_.GetCopyPath(file), v}};
    write_back(work, true);
    save_record();
    for (const problem& p : problems_) {
        if (p.what == problem::kind::still_written)
            return write_back_result::busy;
        if (p.is_failure()) {
            errno = p.error;
            return write_back_result::failed;
        }
    }
    return write_back_result::written;
}

void transfer_engine::note_judged(const std::string& sub_folder, const std::string& source,
                                  const sync_record::verdict& v)
{
    if (v.recorded)
        return;
    if (v.state == copy_state::in_sync)
        record_.note_file(sub_folder, source, v.source, v.copy, v.source_print, v.copy_print);
    else if (v.state == copy_state::source_changed && record_.file(sub_folder, source))
        record_.note_copy_seen(sub_folder, source, v.copy); // the source stays known as it was
}

write_back_result transfer_engine::RemoveCopy(tray_node& file)
{
    problems_.clear();
    ensure_recovered();
    const tray_node& folder = *file.parent();
    switch (judge_folder(folder)) {
    case folder_state::missing:
    case folder_state::in_the_way:
        return write_back_result::unchanged; // nothing of the program's to take away
    case folder_state::unreadable:
        return write_back_result::failed;
    case folder_state::own:
        break;
    }
    const std::string sub_folder = tray_.GetFolderPath(folder);
    sync_record::verdict v = judge(file);
    if (v.state == copy_state::copy_edited) {
        const write_back_result written = write_back_one(file, v);
        if (written != write_back_result::written)
            return written;
        v = judge(file);
    }
    switch (v.state) {
    case copy_state::in_sync:
    case copy_state::source_changed:
        note_judged(sub_folder, file.text(), v);
        errno = 0;
        if (!delete_own_copy(sub_folder, file.text(), tray_.GetCopyPath(file), false)) {
            const int error = errno;
            if (error != 0)
                problem_at(problem::kind::copy_not_removed, tray_.GetCopyPath(file), error);
            save_record();
            errno = error;
            // Not the file the program made any more (saved again meanwhile): taken later.
            return error == 0 ? write_back_result::busy : write_back_result::failed;
        }
        save_record();
        return write_back_result::unchanged;
    case copy_state::copy_missing:
        record_.forget_file(sub_folder, file.text());
        save_record();
        return write_back_result::unchanged;
    case copy_state::name_taken:
        return write_back_result::unchanged; // the copy of that name is another file's
    case copy_state::both_changed:
        problem_at(problem::kind::conflict, file.text());
        return write_back_result::kept;
    case copy_state::source_missing:
        problem_at(problem::kind::source_missing, file.text(), ENOENT);
        return write_back_result::kept;
    case copy_state::copy_edited:
        return write_back_result::busy;
    default:
        errno = v.error;
        return write_back_result::failed;
    }
}

} // namespace nestwick
