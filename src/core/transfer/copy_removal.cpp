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

transfer_engine::copy_removal transfer_engine::delete_own_copy(const std::string& sub_folder,
                                                               const std::string& source,
                                                               const std::string& copy_path,
                                                               bool keep_base)
{
    using outcome = copy_removal::outcome;
    const auto failed = [](os::op step, const std::string& path, int error) {
        return copy_removal{outcome::failed, {step, path, error}};
    };
    const copy_removal kept{outcome::kept, {}};
    const sync_record::file_entry* entry = record_.file(sub_folder, source);
    if (!entry)
        return kept;
    // Judged on the open file, so that what is compared is what goes.
    const os::unique_fd fd(os::open_read(copy_path));
    if (!fd) {
        if (errno == ENOENT)
            return {outcome::removed, {}};
        return failed(os::op::open_read, copy_path, errno);
    }
    os::file_status copy;
    if (!os::fstat(fd.get(), copy))
        return failed(os::op::fstat, copy_path, errno);
    if (copy.type != os::file_type::regular || entry->copy_unseen || entry->copy_gone ||
        !sync_record::copy_matches(entry->copy, copy))
        return kept; // not the file the program made any more
    // A copy the user made read-only is kept as the user marked it, whoever runs the program.
    if (lacks_write_bits(copy.mode))
        return failed(os::op::count_, copy_path, EACCES);
    // A copy some program holds open for writing is being saved: it stays.
    bool leased = false;
    if (os::writers_of(fd.get(), &leased) == os::writers::some)
        return kept;
    // Only the name the program made goes: another file renamed there since stays.
    os::file_status now;
    if (!os::lstat(copy_path, now))
        return failed(os::op::lstat, copy_path, errno);
    if (now.device != copy.device || now.inode != copy.inode)
        return kept;
    // The copy first leaves its name, so that nobody can open it by that name any more; then
    // the lease is asked again: a program that found the copy just before and waits on the
    // lease to open it for writing has started its break, and the copy goes back to its name
    // for it. Where no lease could be had, the writers are looked for again.
    // Not a name of the program's temporary files (their tail is letters and digits), which a
    // later pass would remove: should the copy have to stay under it, it is kept and named
    // like any file of the user's.
    const std::string aside = path_string(directory_part(copy_path),
                                          os::temp_name_prefix(file_name_part(copy_path)) + "-gone-");
    std::string removed_name = aside;
    if (os::rename_noreplace(copy_path, aside)) {
        // A lease that cannot be asked is taken for one a writer broke.
        const os::writers since = os::writers_since(fd.get(), leased);
        if (since == os::writers::some || (leased && since == os::writers::unknown)) {
            os::rename_noreplace(aside, copy_path);
            return kept;
        }
    } else if (errno == ENAMETOOLONG) {
        // No room for a second name: removed under its own, the lease holding writers off.
        removed_name = copy_path;
    } else {
        return failed(os::op::rename_noreplace, copy_path, errno);
    }
    if (!os::unlink(removed_name)) {
        const int error = errno;
        // Not removed: back under its own name, where the user sees it.
        if (removed_name != copy_path)
            os::rename_noreplace(aside, copy_path);
        return failed(os::op::unlink, removed_name, error);
    }
    keep_base ? record_.note_copy_gone(sub_folder, source) : record_.forget_file(sub_folder, source);
    return {outcome::removed, {}};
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
        if (const copy_removal removal = delete_own_copy(sub_folder, file.text(), tray_.GetCopyPath(file), false);
            !removal) {
            const bool failed = removal.what == copy_removal::outcome::failed;
            if (failed)
                problem_at(problem::kind::copy_not_removed, tray_.GetCopyPath(file), removal.why.error);
            save_record();
            errno = removal.why.error;
            // Not the file the program made any more (saved again meanwhile): taken later.
            return failed ? write_back_result::failed : write_back_result::busy;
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
