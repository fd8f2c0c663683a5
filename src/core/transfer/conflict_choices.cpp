#include "transfer/transfer_engine.h"

#include <ctime>
#include <time.h>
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

bool transfer_engine::keep_copy(tray_node& file, std::string* backup)
{
    problems_.clear();
    ensure_recovered();
    sync_record::verdict v = judge(file);
    if (v.state != copy_state::both_changed && v.state != copy_state::copy_edited) {
        errno = EINVAL;
        return false;
    }
    const std::string sub_folder = tray_.GetFolderPath(*file.parent());
    std::vector<pending> work{{&file, file.text(), sub_folder, tray_.GetCopyPath(file), std::move(v), true}};
    write_back(work, true);
    save_record();
    for (const problem& p : problems_) {
        if (p.is_failure()) {
            errno = p.error != 0 ? p.error : EBUSY;
            return false;
        }
    }
    if (backup) {
        const sync_record::backup_entry* kept = record_.backup(file.text());
        *backup = kept ? kept->path : std::string();
    }
    return true;
}

bool transfer_engine::keep_source(tray_node& file, std::string* saved_as)
{
    problems_.clear();
    ensure_recovered();
    const sync_record::verdict v = judge(file);
    if (v.state != copy_state::both_changed && v.state != copy_state::copy_edited &&
        v.state != copy_state::source_changed) {
        errno = EINVAL;
        return false;
    }
    const std::string sub_folder = tray_.GetFolderPath(*file.parent());
    const std::string copy = tray_.GetCopyPath(file);
    // The copy's edit stays in the sub-folder under a name that says whose it is and when.
    std::string name = file_name_part(file.text());
    std::string extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        extension = name.substr(dot);
        name.resize(dot);
    }
    const std::time_t now = static_cast<std::time_t>(clock_->now().sec);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
    // Never the copy name of another file of the sub-folder, whose copy may be missing just
    // now: the edit would stand in that file's place and be written over its source.
    std::unordered_set<std::string> copy_names;
    for (const tray_node& other : file.parent()->children())
        copy_names.insert(file_name_part(other.text()));
    std::string aside;
    std::string first_candidate;
    for (int n = 1; n < 100 && aside.empty(); ++n) {
        std::string candidate = name + " (コピーの変更 " + stamp;
        if (n > 1)
            candidate += " " + std::to_string(n);
        candidate += ")" + extension;
        if (first_candidate.empty())
            first_candidate = path_string(sub_folder, candidate);
        if (copy_names.count(candidate) != 0)
            continue;
        const std::string path = path_string(sub_folder, candidate);
        if (os::rename_noreplace(copy, path))
            aside = path;
        else if (errno != EEXIST) {
            problem_at(problem::kind::edit_not_set_aside, copy, errno);
            return false;
        }
    }
    if (aside.empty()) {
        problem_at(problem::kind::edit_not_set_aside, copy, 0,
                   message_text_with_path(msg_no_aside_name_left, first_candidate));
        errno = EEXIST;
        return false;
    }
    // The copy is made again from the source, noted with its content before it takes its name.
    const copies_result made = make_copies(sub_folder, {file.text()});
    if (made.made.empty()) {
        const int error = made.error;
        problem_at(problem::kind::copy_failed, file.text(), error);
        // The edit goes back to its copy's name, where the record still knows it; where it
        // cannot, it stands under the name it was given, which the caller tells.
        if (os::rename_noreplace(aside, copy))
            aside.clear();
        if (saved_as)
            *saved_as = aside;
        errno = error;
        return false;
    }
    if (saved_as)
        *saved_as = aside;
    return !record_.changed();
}

} // namespace nestwick
