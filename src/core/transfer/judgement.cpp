#include "transfer/transfer_engine.h"

#include "transfer/tray_survey.h"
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

// ----- Judgement ------------------------------------------------------------------------

folder_state transfer_engine::judge_folder(const tray_node& folder) const
{
    if (tray_.TrayFolder().empty() || !is_single_component(folder.text()))
        return folder_state::missing;
    return record_.judge_folder(tray_.GetFolderPath(folder));
}

sync_record::verdict transfer_engine::judge(const tray_node& file) const
{
    const tray_node& folder = *file.parent();
    const folder_state state = judge_folder(folder);
    // The first file of a name owns the copy of that name, or the one the record knows it of.
    bool taken = false;
    if (state == folder_state::own) {
        std::vector<std::string> copies;
        std::vector<std::string> sources;
        std::size_t at = 0;
        for (const tray_node& other : folder.children()) {
            if (&other == &file)
                at = copies.size();
            copies.push_back(tray_.GetCopyPath(other));
            sources.push_back(other.text());
        }
        const std::string sub_folder = tray_.GetFolderPath(folder);
        const copy_owners owners{record_, sub_folder, sources};
        taken = copies_taken(copies, &owners)[at];
    }
    const bool own = state == folder_state::own;
    return judge_in_folder(record_, state, own ? tray_.GetFolderPath(folder) : std::string(),
                           file.text(), own ? tray_.GetCopyPath(file) : std::string(), taken);
}

bool transfer_engine::settled(const std::string& sub_folder, const os::file_status& copy)
{
    // Both times come from the same file system: the program's clock may be off it by any
    // amount without changing what counts as settled.
    os::file_time now;
    if (!clock_->fs_now(sub_folder, now))
        return true; // no look at the clock: the writers the staging checks for decide
    return now.ns() - copy.ctime.ns() >= settle_ns_;
}

void transfer_engine::each_copy(const tray_node& folder, const std::string& sub_folder,
                                const std::function<void(const tray_node&, const std::string&)>& each)
{
    std::vector<const tray_node*> files;
    std::vector<std::string> copies;
    std::vector<std::string> sources;
    for (const tray_node& file : folder.children()) {
        files.push_back(&file);
        copies.push_back(copy_path_in(sub_folder, file.text()));
        sources.push_back(file.text());
    }
    const copy_owners owners{record_, sub_folder, sources};
    const std::vector<bool> taken = copies_taken(copies, &owners);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A damaged settings file may list a name twice, and a file system that folds case
        // takes two names for one: one owns the copy (the first, or the one the record knows
        // it of), and the others are never copied over it nor written back from it.
        if (taken[i]) {
            problem_at(problem::kind::name_taken, files[i]->text());
            continue;
        }
        each(*files[i], copies[i]);
    }
}

} // namespace nestwick
