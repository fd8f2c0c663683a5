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

// ----- Backups --------------------------------------------------------------------------

std::vector<transfer_engine::backup_info> transfer_engine::backups_of(const tray_node& file) const
{
    std::vector<backup_info> standing;
    for (const sync_record::backup_entry& e : record_.backups(file.text())) {
        os::file_status status;
        if (os::lstat(e.path, status) && status.type == os::file_type::regular && e.is(status))
            standing.push_back({e.path, status.mtime});
    }
    return standing;
}

transfer_engine::restore_result transfer_engine::restore_backup(tray_node& file, const std::string& backup,
                                                                std::string* failure_text)
{
    problems_.clear();
    ensure_recovered();
    const std::vector<sync_record::backup_entry>& known = record_.backups(file.text());
    const auto entry = std::find_if(known.begin(), known.end(),
                                    [&](const sync_record::backup_entry& e) { return e.path == backup; });
    if (entry == known.end()) {
        errno = ENOENT;
        return restore_result::backup_gone;
    }
    const sync_record::backup_entry chosen = *entry;
    // Opened before anything else: what is put back is the file the user chose, also when the
    // write-back of an edit below moves it along or drops it.
    const os::unique_fd in(os::open_read(backup));
    if (!in)
        return errno == ENOENT ? restore_result::backup_gone : restore_result::failed;
    os::file_status backup_status;
    if (!os::fstat(in.get(), backup_status))
        return restore_result::failed;
    if (backup_status.type != os::file_type::regular || !chosen.is(backup_status)) {
        errno = ENOENT;
        return restore_result::backup_gone;
    }

    sync_record::verdict v = judge(file);
    if (v.state == copy_state::copy_edited && settled(tray_.GetFolderPath(*file.parent()), v.copy)) {
        // An edit that has not reached the source yet goes there first, never lost under the
        // restored content.
        switch (write_back_one(file, v)) {
        case write_back_result::written:
            break;
        case write_back_result::busy:
            return restore_result::busy;
        default:
            return restore_result::failed;
        }
        v = judge(file);
    }
    switch (v.state) {
    case copy_state::in_sync:
    case copy_state::source_changed: // the copy goes back once the user chooses it
        break;
    case copy_state::copy_edited:
        return restore_result::busy; // not settled: still being saved
    case copy_state::both_changed:
        return restore_result::conflict;
    case copy_state::source_missing:
        return restore_result::source_missing;
    case copy_state::unreadable:
        errno = v.error;
        return restore_result::failed;
    default:
        return restore_result::no_copy;
    }
    if (!settled(tray_.GetFolderPath(*file.parent()), v.copy))
        return restore_result::busy;

    const std::string copy = tray_.GetCopyPath(file);
    safe_file out(copy);
    if (!out.create() || !out.copy_from(in.get()) ||
        !out.set_mode(v.copy.mode & permission_bits) || !out.flush() || !out.close()) {
        if (failure_text)
            *failure_text = out.describe();
        return restore_result::failed;
    }
    // A save that began meanwhile is never replaced: an editor holding the copy open for
    // writing would go on writing into the file the restore takes away.
    os::unique_fd held(os::open_read(copy));
    if (!held)
        return restore_result::busy;
    os::file_status now;
    const bool same = os::fstat(held.get(), now) && now.device == v.copy.device &&
                      now.inode == v.copy.inode && now.size == v.copy.size && now.mtime == v.copy.mtime;
    const os::writers writers = same ? os::writers_of(held.get()) : os::writers::some;
    const bool published = writers != os::writers::some && out.publish();
    const int error = errno;
    if (writers == os::writers::none)
        os::release_lease(held.get());
    held.reset();
    if (writers == os::writers::some)
        return restore_result::busy;
    errno = error;
    if (!published || !out.flush_folder()) {
        if (failure_text)
            *failure_text = out.describe();
        return restore_result::failed;
    }
    return restore_result::restored;
}

} // namespace nestwick
