#include "transfer/transfer_engine.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "os/writers.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "transfer/editor_files.h"

namespace nestwick {

bool transfer_engine::remake_one(const std::string& sub_folder, const std::string& source,
                                 const std::string& copy)
{
    // An editor that holds the copy open, or has it open by a swap or lock file beside it,
    // would go on writing into the file taken away, or save its old text over the new copy:
    // the user hears of it and closes it first. Looked at before anything is written beside it.
    {
        const os::unique_fd in(os::open_read(copy));
        if ((in && os::writers_of(in.get()) == os::writers::some) ||
            editor_has_open(directory_part(copy), file_name_part(copy))) {
            problem_at(problem::kind::copy_held_open, copy);
            return false;
        }
    }
    // The new copy is whole under a temporary name before the old one leaves: should the
    // source be unreadable, the old copy stays where it was.
    made_copy made;
    if (!stage_copy(source, copy, made, false)) {
        problem_at(problem::kind::copy_failed, source, errno);
        return false;
    }
    // Taken away only as the program made it; a copy saved meanwhile stays, and the next look
    // finds it edited. The record keeps its base until the new copy is noted below, so a kill
    // in between leaves a copy missing, which the next start makes again.
    if (const copy_removal removal = delete_own_copy(sub_folder, source, copy, true); !removal) {
        if (removal.what == copy_removal::outcome::failed)
            problem_at(problem::kind::copy_failed, source, removal.why.error);
        return false;
    }
    std::vector<made_copy> copies;
    copies.push_back(std::move(made));
    copies_result result;
    if (publish_copies(sub_folder, copies, result) == 0) {
        problem_at(problem::kind::copy_failed, source, result.error);
        return false;
    }
    return true;
}

bool transfer_engine::remake_copy(tray_node& file)
{
    problems_.clear();
    ensure_recovered();
    const sync_record::verdict v = judge(file);
    if (v.state != copy_state::source_changed) {
        errno = EINVAL;
        return false;
    }
    const bool made = remake_one(tray_.GetFolderPath(*file.parent()), file.text(), tray_.GetCopyPath(file));
    trust_noted();
    save_record();
    if (made)
        return true;
    errno = EBUSY; // the copy changed since it was judged
    for (const problem& p : problems_) {
        if (p.error != 0) {
            errno = p.error;
            break;
        }
    }
    return false;
}

} // namespace nestwick
