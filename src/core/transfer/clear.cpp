#include "transfer/transfer_engine.h"

#include <climits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"

namespace nestwick {

std::string transfer_engine::aside_path(const std::string& sub_folder)
{
    // An editor that saves into the sub-folder while it stands aside meets no folder and says
    // so, instead of saving into a folder that is about to go.
    std::string name = file_name_part(sub_folder);
    const std::string tail = ".nestwick-clearing";
    if (name.size() + tail.size() + 1 > NAME_MAX)
        name.resize(NAME_MAX - tail.size() - 1);
    return path_string(directory_part(sub_folder), "." + name + tail);
}

transfer_engine::kept_folder transfer_engine::clear_folder(const std::string& sub_folder,
                                                           const tray_node& folder)
{
    std::unordered_map<std::string, std::string> owners;
    for (const tray_node& file : folder.children())
        owners.emplace(file_name_part(file.text()), file.text());
    return clear_one(sub_folder, owners);
}

transfer_engine::kept_folder transfer_engine::clear_one(const std::string& sub_folder,
                                                        const std::unordered_map<std::string, std::string>& owners)
{
    kept_folder kept;
    std::string work = sub_folder;
    const std::string aside = aside_path(sub_folder);
    // Noted before it moves: a start after a kill puts it back, or knows it where it stands.
    // Where that cannot be noted, it is cleared where it stands.
    record_.note_folder_step(sub_folder, sync_record::folder_step::aside, aside);
    if (!save_record())
        record_.note_folder_step(sub_folder, sync_record::folder_step::none);
    else if (os::rename_noreplace(sub_folder, aside))
        work = aside;
    if (hook_)
        hook_(step::clear_judged, work);

    std::unordered_set<std::string> names;
    for (const auto& [name, source] : owners)
        names.insert(name);

    std::vector<os::dir_entry> entries;
    if (os::list_directory(work, entries)) {
        remove_leftovers(work, names, &entries);
        entries.clear();
    }
    if (!os::list_directory(work, entries)) {
        kept.files.push_back(posix_error(errno).text());
    } else {
        for (const os::dir_entry& entry : entries) {
            const std::string path = path_string(work, entry.name);
            const auto owner = owners.find(entry.name);
            if (entry.type == os::file_type::regular && owner != owners.end()) {
                const std::string& source = owner->second;
                const sync_record::verdict v = record_.judge(sub_folder, source, path);
                note_judged(sub_folder, source, v);
                const bool holds_nothing_of_its_own =
                    v.state == copy_state::in_sync || v.state == copy_state::source_changed;
                // Its base stays on record while the sub-folder does: a file saved at its name
                // again (an editor that still has it open) is judged against it.
                if (holds_nothing_of_its_own && delete_own_copy(sub_folder, source, path, true))
                    continue;
            }
            kept.files.push_back(path_string(sub_folder, entry.name));
        }
    }
    if (kept.files.empty() && os::remove_dir(work)) {
        record_.forget_folder(sub_folder);
        return kept;
    }
    if (kept.files.empty()) {
        // Something was saved into it after it was read.
        std::vector<os::dir_entry> late;
        if (os::list_directory(work, late))
            for (const os::dir_entry& entry : late)
                kept.files.push_back(path_string(sub_folder, entry.name));
    }
    kept.path = sub_folder;
    if (work != sub_folder && !os::rename_noreplace(work, sub_folder)) {
        // Its name was taken meanwhile: it stays where it is, known there, and is named.
        kept.path = work;
        record_.move_folder(sub_folder, work);
    }
    record_.note_folder_step(kept.path, sync_record::folder_step::none);
    return kept;
}

transfer_engine::clear_result transfer_engine::ClearTrayFolder()
{
    clear_result result;
    problems_.clear();
    if (tray_.TrayFolder().empty())
        return result;
    WaitCursor busy;
    ensure_recovered();
    std::vector<const tray_node*> folders;
    for (const tray_node& folder : tray_.folders())
        folders.push_back(&folder);
    pass(folders, false);

    for (const tray_node* folder : folders) {
        if (!is_single_component(folder->text()))
            continue;
        const std::string sub_folder = tray_.GetFolderPath(*folder);
        const folder_state state = record_.judge_folder(sub_folder);
        // A tray folder out of reach (a drive pulled out) still holds its sub-folders: they
        // stay on record, and the copies in them are taken when the drive is back.
        if (state == folder_state::missing && tray_folder_stands())
            record_.forget_folder(sub_folder);
        if (state != folder_state::own)
            continue;
        kept_folder kept = clear_folder(sub_folder, *folder);
        if (!kept.path.empty())
            result.kept.push_back(std::move(kept));
    }
    // One of the program's that stands in the tray folder under a name no tray folder has (put
    // aside by a killed clear whose name the user took since): its edits go back as well, and
    // what stays of it is named on the way out, not only at the next start.
    for (kept_folder& kept : clear_strays(tray_.TrayFolder()))
        result.kept.push_back(std::move(kept));
    trust_noted();
    save_record();
    // What the start already told and the clear leaves as it is (a folder of the user's, a
    // name twice in a damaged settings file) puts nothing at risk: not told again on the way out.
    for (const problem& p : problems_)
        if (p.what != problem::kind::in_the_way && p.what != problem::kind::name_taken)
            result.problems.push_back(p);
    return result;
}

} // namespace nestwick
