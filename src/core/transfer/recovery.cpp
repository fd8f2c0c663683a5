#include "transfer/transfer_engine.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "paths/content_print.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "transfer/folder_mark.h"

namespace nestwick {
namespace {

bool stands_free(const std::string& path)
{
    os::file_status status;
    return !os::lstat(path, status) && errno == ENOENT;
}

// Removes a folder under a hidden name of the program's that holds nothing, or nothing but
// a mark (the mark of a folder the record no longer knows there): nothing of anyone's is in it.
void remove_empty_marked(const std::string& folder)
{
    // A folder that holds anything is refused with ENOTEMPTY, or EPERM by fusefat.
    if (os::remove_dir(folder) || errno == ENOENT)
        return;
    std::vector<os::dir_entry> entries;
    if (os::list_directory(folder, entries) && entries.size() == 1 &&
        entries.front().name == folder_mark_name && remove_folder_mark(folder))
        os::remove_dir(folder);
}

bool is_empty_file(const std::string& path)
{
    os::file_status status;
    return os::lstat(path, status) && status.type == os::file_type::regular && status.size == 0;
}

// Whether the folder may hold a copy a removal put under its second name: true where it
// cannot be listed.
bool removals_under_way(const std::string& folder)
{
    std::vector<os::dir_entry> entries;
    if (!os::list_directory(folder, entries))
        return true;
    const std::string tail = "-gone-";
    return std::any_of(entries.begin(), entries.end(), [&](const os::dir_entry& entry) {
        return entry.name.size() >= tail.size() &&
               std::equal(tail.rbegin(), tail.rend(), entry.name.rbegin(), [](char a, char b) {
                   return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
               });
    });
}

} // namespace

void transfer_engine::recover()
{
    recovering_ = true;
    settle_folder_steps();
    settle_write_backs();
    if (!tray_.TrayFolder().empty()) {
        follow_renamed_folders();
        settle_unnamed_files();
        for (const kept_folder& kept : clear_strays())
            problem_at(problem::kind::not_in_tray, kept.path);
    }
    trust_noted();
    save_record();
    recovering_ = false;
    recovered_load_ = record_.load_stamp();
}

void transfer_engine::settle_folder_steps()
{
    std::unordered_set<std::string> named;
    if (!tray_.TrayFolder().empty())
        for (const tray_node& folder : tray_.folders())
            named.insert(tray_.GetFolderPath(folder));
    for (const std::string& sub_folder : record_.folders()) {
        sync_record::folder_intent intent = record_.folder_step_of(sub_folder);
        // A record of a version that noted no steps: a sub-folder that stands aside is a clear's.
        os::file_status aside;
        if (intent.step == sync_record::folder_step::none &&
            os::lstat(aside_path(sub_folder), aside) &&
            record_.is_own_folder(sub_folder, aside, aside_path(sub_folder)))
            intent = {sync_record::folder_step::aside, aside_path(sub_folder)};
        if (intent.step == sync_record::folder_step::none)
            continue;
        // A tray folder out of reach (a drive pulled out) is settled once it is back.
        os::file_status parent;
        if (!os::stat(directory_part(sub_folder), parent))
            continue;
        os::file_status there;
        const bool stands =
            os::lstat(intent.path, there) && record_.is_own_folder(sub_folder, there, intent.path);
        os::file_status here;
        const bool at_home = os::lstat(sub_folder, here) && record_.is_own_folder(sub_folder, here);
        std::string known_at = sub_folder;
        switch (intent.step) {
        case sync_record::folder_step::unpublished:
            // Filled under its hidden name and killed before it took its own: undone, and the
            // next fill makes it again.
            if (stands && !at_home) {
                remove_unpublished(intent.path);
                record_.forget_folder(sub_folder);
                continue;
            }
            if (!at_home) {
                // A folder under the hidden name that is not this one: a later fill's, killed
                // before it was noted, holding its mark at most.
                if (!stands && there.type == os::file_type::directory)
                    remove_empty_marked(intent.path);
                record_.forget_folder(sub_folder);
                continue;
            }
            break;
        case sync_record::folder_step::aside:
            // A clear killed while the sub-folder stood aside: back under its name, or, where a
            // folder of the user's took the name meanwhile, known where it stands.
            if (stands && !at_home) {
                if (stands_free(sub_folder) && os::rename_noreplace(intent.path, sub_folder))
                    break;
                known_at = intent.path;
            }
            // Killed once the clear had taken its mark away, before the folder went: the hidden
            // name holds nothing else.
            if (!stands && there.type == os::file_type::directory)
                remove_empty_marked(intent.path);
            break;
        case sync_record::folder_step::renaming:
            // A rename killed before the tray and the record took the new name: the name the
            // settings hold wins.
            if (stands && !at_home) {
                if (named.count(intent.path) != 0)
                    known_at = intent.path;
                else if (!(named.count(sub_folder) != 0 && stands_free(sub_folder) &&
                           os::rename_noreplace(intent.path, sub_folder)))
                    known_at = intent.path;
            }
            break;
        case sync_record::folder_step::none:
            break;
        }
        if (known_at != sub_folder)
            record_.move_folder(sub_folder, known_at);
        record_.note_folder_step(known_at, sync_record::folder_step::none);
    }
}

void transfer_engine::settle_write_backs()
{
    // A write-back noted before it took place and not since: the source tells by its content
    // whether it did.
    for (const std::string& sub_folder : record_.folders())
        for (const std::string& source : record_.sources_in(sub_folder)) {
            const sync_record::file_entry* entry = record_.file(sub_folder, source);
            if (!entry->has_pending || !entry->pending.print)
                continue;
            os::file_status status;
            content_print now;
            if (os::stat(source, status) && status.type == os::file_type::regular &&
                print_of(source, now))
                record_.settle_pending(sub_folder, source, status, now);
        }
}

void transfer_engine::settle_unnamed_files()
{
    for (const tray_node& folder : tray_.folders()) {
        if (!is_single_component(folder.text()))
            continue;
        const std::string sub_folder = tray_.GetFolderPath(folder);
        if (record_.judge_folder(sub_folder) != folder_state::own)
            continue;
        std::unordered_set<std::string> sources;
        for (const tray_node& file : folder.children())
            sources.insert(file.text());
        // One look at the folder rather than two at each file: where no name of a removal under
        // way stands in it (in any letter case), only copies made and not seen since, and files
        // the tray does not name, are left to settle.
        const bool removals_left = removals_under_way(sub_folder);
        for (const std::string& source : record_.sources_in(sub_folder)) {
            const sync_record::file_entry* entry = record_.file(sub_folder, source);
            if (!removals_left && !entry->copy_unseen && sources.count(source) != 0)
                continue;
            const std::string copy = copy_path_in(sub_folder, source);
            // A removal killed after the copy left its name: it goes, or comes back where it holds
            // more than the program made.
            const std::string gone = path_string(
                sub_folder, os::temp_name_prefix(file_name_part(copy)) + "-gone-");
            content_print print;
            os::file_status status;
            // Where the file system has neither a rename that refuses a taken name nor hard
            // links, a rename first holds its new name with an empty file: a kill before the
            // rename leaves that file. At the name of a copy made with content and not seen
            // since, or beside the copy of a removal under way, an empty file is that one: it
            // holds nothing, and it must never be taken for an edit that empties the source.
            // (A copy that did take its name and that the user emptied before the next start
            // would go as well: nothing of its content is lost with it.)
            const bool gone_stands = os::lstat(gone, status) && status.type == os::file_type::regular;
            const bool gone_empty = gone_stands && status.size == 0;
            if (gone_empty)
                os::unlink(gone);
            const bool made_with_content = entry->copy_unseen && entry->base &&
                                           *entry->base != print_of_nothing();
            if ((made_with_content || (gone_stands && !gone_empty)) && is_empty_file(copy))
                os::unlink(copy);
            if (entry->base && !os::lstat(copy, status) && errno == ENOENT && os::lstat(gone, status) &&
                status.type == os::file_type::regular && print_of(gone, print)) {
                if (print == *entry->base)
                    os::unlink(gone);
                else
                    os::rename_noreplace(gone, copy);
            }
            if (sources.count(source) != 0)
                continue;
            // On record, not in the tray: an addition killed before the settings named it. Its copy
            // goes where it holds only what the program made; an edit stays, as the user's file.
            if (entry->base && os::lstat(copy, status) && status.type == os::file_type::regular &&
                print_of(copy, print) && print == *entry->base)
                os::unlink(copy);
            record_.forget_file(sub_folder, source);
        }
    }
}

std::vector<std::string> transfer_engine::stray_folders(const std::string& only_in)
{
    std::vector<std::string> strays;
    if (tray_.TrayFolder().empty())
        return strays;
    move_renamed_on_record();
    std::unordered_set<std::string> named;
    for (const tray_node& folder : tray_.folders()) {
        named.insert(tray_.GetFolderPath(folder));
        if (!last_filled_.empty())
            named.insert(path_string(last_filled_, folder.text()));
    }
    for (const std::string& sub_folder : record_.folders()) {
        if (named.count(sub_folder) != 0 || (!only_in.empty() && directory_part(sub_folder) != only_in))
            continue;
        switch (record_.judge_folder(sub_folder)) {
        case folder_state::missing: {
            // Gone with the folder it lay in only where that folder stands: a drive pulled out
            // still holds it.
            os::file_status parent;
            if (os::stat(directory_part(sub_folder), parent))
                record_.forget_folder(sub_folder);
            continue;
        }
        case folder_state::in_the_way:
            record_.forget_folder(sub_folder); // another folder holds the name now
            continue;
        case folder_state::unreadable:
            continue;
        case folder_state::own:
            strays.push_back(sub_folder);
            break;
        }
    }
    return strays;
}

bool transfer_engine::follow_renamed_folders()
{
    move_renamed_on_record();
    const std::string& tray_folder = tray_.TrayFolder();
    if (tray_folder.empty())
        return false;
    bool changed = false;
    std::unordered_set<std::string> named;
    for (const tray_node& folder : tray_.folders())
        named.insert(path_string(tray_folder, folder.text()));
    // The renamed ones: on record, beside the others, own where they stand, named by no folder
    // of the tray and not hidden (a clear's or a fill's own work).
    std::vector<std::string> renamed;
    bool looked = false;
    for (const tray_node& folder : tray_.folders()) {
        const path_string own(tray_folder, folder.text());
        std::string home;
        if (record_.judge_folder(own) != folder_state::own) {
            if (!looked) {
                for (const std::string& sub_folder : record_.folders_in(tray_folder))
                    if (named.count(sub_folder) == 0 && file_name_part(sub_folder).rfind('.', 0) != 0 &&
                        record_.judge_folder(sub_folder) == folder_state::own)
                        renamed.push_back(sub_folder);
                looked = true;
            }
            const auto found = std::find_if(renamed.begin(), renamed.end(), [&](const std::string& sub_folder) {
                return !record_.sources_in(sub_folder).empty() && holds_files_of(sub_folder, folder);
            });
            if (found != renamed.end()) {
                home = *found;
                renamed.erase(found);
            }
        }
        changed = tray_.SetFolderHome(folder, home) || changed;
    }
    return changed;
}

void transfer_engine::move_renamed_on_record()
{
    // A sub-folder of the program's the user renamed in the tray folder (in a file manager) is
    // known by its identity under its new name: its copies are judged and their edits go back
    // there, and it is never taken for gone while it holds them. Only a folder the record does
    // not know costs a look at the sub-folders on record.
    const std::string& tray_folder = tray_.TrayFolder();
    std::vector<os::dir_entry> entries;
    if (!os::list_directory(tray_folder, entries))
        return;
    std::vector<std::string> missing;
    bool looked = false;
    for (const os::dir_entry& entry : entries) {
        const std::string path = path_string(tray_folder, entry.name);
        if (entry.type != os::file_type::directory || record_.knows_folder(path))
            continue;
        if (!looked) {
            // Gone from its name, or a folder of the user's made under that name since.
            for (const std::string& sub_folder : record_.folders_in(tray_folder)) {
                const folder_state state = record_.judge_folder(sub_folder);
                if (state == folder_state::missing || state == folder_state::in_the_way)
                    missing.push_back(sub_folder);
            }
            looked = true;
        }
        if (missing.empty())
            return;
        os::file_status status;
        if (!os::lstat(path, status))
            continue;
        for (auto it = missing.begin(); it != missing.end(); ++it) {
            if (!record_.is_moved_own_folder(*it, status, path)) {
                // Its mark without its numbers: a copy the user made of it, or the sub-folder
                // renamed while its stick was out. Not taken on, but named: it may hold edits.
                if (!record_.mark_of(*it).empty() && record_.is_own_folder(*it, status, path))
                    problem_at(problem::kind::in_the_way, path);
                continue;
            }
            // Never onto the name of another folder of the tray (two sub-folders that swapped
            // names): that folder would take the other's copies for its own and write them over
            // its sources. It stands in that folder's way, and is named.
            if (const tray_node* owner = folder_named(path); owner && !holds_files_of(*it, *owner)) {
                problem_at(problem::kind::in_the_way, path);
                continue;
            }
            record_.move_folder(*it, path);
            missing.erase(it);
            break;
        }
    }
}

const tray_node* transfer_engine::folder_named(const std::string& path) const
{
    if (directory_part(path) != tray_.TrayFolder())
        return nullptr;
    const std::string name = file_name_part(path);
    for (const tray_node& folder : tray_.folders())
        if (folder.text() == name)
            return &folder;
    return nullptr;
}

bool transfer_engine::holds_files_of(const std::string& sub_folder, const tray_node& folder) const
{
    const std::vector<std::string> on_record = record_.sources_in(sub_folder);
    if (on_record.empty())
        return true;
    std::unordered_set<std::string> sources;
    for (const tray_node& file : folder.children())
        sources.insert(file.text());
    return std::any_of(on_record.begin(), on_record.end(),
                       [&](const std::string& source) { return sources.count(source) != 0; });
}

void transfer_engine::judge_stray(const std::string& sub_folder, std::vector<pending>& work,
                                  std::unordered_map<std::string, std::string>* owners)
{
    for (const std::string& source : record_.sources_in(sub_folder)) {
        const std::string copy = copy_path_in(sub_folder, source);
        if (owners)
            owners->emplace(file_name_part(copy), source);
        sync_record::verdict v = record_.judge(sub_folder, source, copy);
        if (v.state == copy_state::copy_edited)
            work.push_back({nullptr, source, sub_folder, copy, std::move(v)});
        else if (v.state == copy_state::both_changed)
            problem_at(problem::kind::conflict, source);
        else if (v.state == copy_state::in_sync || v.state == copy_state::source_changed)
            note_judged(sub_folder, source, v);
    }
}

std::vector<transfer_engine::kept_folder> transfer_engine::clear_strays(const std::string& only_in)
{
    // A sub-folder of the program's that no tray folder names here (left by a tray move, kept
    // at an exit, renamed by the user, or put aside by a clear whose name the user took): its
    // edits go back, then it goes like any sub-folder at a clear; what stays is named.
    std::vector<kept_folder> left;
    for (const std::string& sub_folder : stray_folders(only_in)) {
        std::unordered_map<std::string, std::string> owners;
        std::vector<pending> work;
        judge_stray(sub_folder, work, &owners);
        write_back(work, true);
        kept_folder kept = clear_one(sub_folder, owners);
        if (!kept.path.empty())
            left.push_back(std::move(kept));
    }
    return left;
}

} // namespace nestwick
