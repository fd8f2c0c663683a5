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
#include "paths/trash.h"
#include "transfer/editor_files.h"
#include "transfer/folder_mark.h"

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

void transfer_engine::trash_side_files(const std::string& sub_folder, const std::string& work,
                                       const std::vector<std::string>& names,
                                       std::unordered_set<std::string>& left_alone)
{
    // What an editor that has ended left (a backup, an autosave, a lock it did not take away)
    // is no file of the user's to be told of at every exit: it goes where the desktop's trash
    // keeps it, told once. One that cannot go stays and is named like any other file.
    std::string trashed;
    for (const std::string& name : names) {
        if (!move_to_trash(path_string(work, name), nullptr, path_string(sub_folder, name))) {
            left_alone.erase(name);
            continue;
        }
        left_alone.insert(name);
        trashed += (trashed.empty() ? "" : "、") + name;
    }
    if (!trashed.empty())
        problem_at(problem::kind::side_files_trashed, sub_folder, 0, trashed);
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

    // The folder's mark is the program's, never a file that keeps the folder: it goes last.
    const std::string mark = record_.mark_of(sub_folder);
    const auto not_the_mark = [&](std::vector<os::dir_entry>& listed) {
        if (!mark.empty())
            std::erase_if(listed, [](const os::dir_entry& e) { return e.name == folder_mark_name; });
    };
    std::vector<os::dir_entry> entries;
    if (os::list_directory(work, entries)) {
        remove_leftovers(work, names, &entries);
        entries.clear();
    }
    if (!os::list_directory(work, entries)) {
        kept.files.push_back(posix_error(errno).text());
    } else {
        not_the_mark(entries);
        const side_files sides = look_at_side_files(work, entries, names);
        std::unordered_set<std::string> left_alone(sides.names.begin(), sides.names.end());
        trash_side_files(sub_folder, work, sides.of_ended, left_alone);
        for (const os::dir_entry& entry : entries) {
            const std::string path = path_string(work, entry.name);
            const auto owner = owners.find(entry.name);
            // Those of a running editor stay with the file it has open, unnamed.
            if (left_alone.count(entry.name) != 0)
                continue;
            if (entry.type == os::file_type::regular && owner != owners.end()) {
                const std::string& source = owner->second;
                const sync_record::verdict v = record_.judge(sub_folder, source, path);
                note_judged(sub_folder, source, v);
                // An editor has it open: it stays, with its sub-folder, and the next start takes it on.
                if (sides.open.count(entry.name) != 0) {
                    kept.open.push_back(path_string(sub_folder, entry.name));
                    continue;
                }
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
    const bool emptied = kept.files.empty() && kept.open.empty();
    if (emptied && (mark.empty() || remove_folder_mark(work)) && os::remove_dir(work)) {
        record_.forget_folder(sub_folder);
        return kept;
    }
    if (emptied) {
        // Something was saved into it after it was read: it stays the program's, with its mark.
        if (!mark.empty() && look_at_folder_mark(work, mark) == mark_look::other)
            write_folder_mark(work, mark);
        std::vector<os::dir_entry> late;
        if (os::list_directory(work, late)) {
            not_the_mark(late);
            for (const os::dir_entry& entry : late)
                kept.files.push_back(path_string(sub_folder, entry.name));
        }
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
    // A sub-folder of the program's that no tray folder names (left by a tray move, kept at an
    // exit, renamed in a file manager, put aside by a killed clear whose name the user took
    // since): its edits go back as well, and what stays of it is named on the way out, not
    // only at the next start. The tray folder a move fills names its sub-folders already.
    for (kept_folder& kept : clear_strays())
        result.kept.push_back(std::move(kept));
    trust_noted();
    save_record();
    // What the start already told and the clear leaves as it is (a folder of the user's, a
    // name twice in a damaged settings file) puts nothing at risk: not told again on the way out.
    for (const problem& p : problems_)
        if (p.what != problem::kind::in_the_way && p.what != problem::kind::name_taken &&
            p.what != problem::kind::not_in_tray)
            result.problems.push_back(p);
    return result;
}

} // namespace nestwick
