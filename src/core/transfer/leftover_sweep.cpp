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

// ----- Leftovers of a killed run ---------------------------------------------------------

void transfer_engine::remove_leftovers(const std::string& folder,
                                       const std::unordered_set<std::string>& names,
                                       const std::vector<os::dir_entry>* listed,
                                       std::vector<std::string>* links)
{
    std::vector<os::dir_entry> own_list;
    if (!listed) {
        if (!os::list_directory(folder, own_list))
            return; // nothing is lost by leaving them for a later run
        listed = &own_list;
    }
    for (const os::dir_entry& entry : *listed) {
        // A registered file may bear a temporary name of another's: it is never a leftover.
        if (entry.type == os::file_type::regular && names.count(entry.name) == 0 &&
            is_own_temp_of_any(entry.name, names))
            os::unlink(path_string(folder, entry.name));
        else if (links && entry.type == os::file_type::symlink && names.count(entry.name) != 0)
            links->push_back(path_string(folder, entry.name));
    }
}

void transfer_engine::sweep_source_folders()
{
    if (swept_)
        return;
    swept_ = true;
    // A folder's names are gathered only where its listing shows something to sweep (a name of
    // the program's temporary files) or to follow (a link): most folders hold neither.
    struct folder_files {
        std::vector<const std::string*> sources;
        std::vector<std::string> backups; // the names of the backups on record in the folder
    };
    std::unordered_map<std::string, folder_files> by_folder;
    for (const tray_node& folder : tray_.folders())
        for (const tray_node& file : folder.children()) {
            by_folder[directory_part(file.text())].sources.push_back(&file.text());
            if (const sync_record::backup_entry* backup = record_.backup(file.text()))
                by_folder[directory_part(backup->path)].backups.push_back(file_name_part(backup->path));
        }
    const auto add_names = [](const folder_files& files, std::unordered_set<std::string>& names) {
        for (const std::string* source : files.sources) {
            const std::string name = file_name_part(*source);
            names.insert(name);
            names.insert(name + ".bak");
        }
        names.insert(files.backups.begin(), files.backups.end());
    };
    const auto worth_a_look = [](const os::dir_entry& entry) {
        return entry.type == os::file_type::symlink ||
               (entry.type == os::file_type::regular && looks_like_own_temp(entry.name));
    };
    std::vector<std::string> links;
    for (const auto& [folder, files] : by_folder) {
        std::vector<os::dir_entry> entries;
        if (!os::list_directory(folder, entries) ||
            std::none_of(entries.begin(), entries.end(), worth_a_look))
            continue; // nothing is lost by leaving what could not be looked at for a later run
        std::unordered_set<std::string> names;
        add_names(files, names);
        remove_leftovers(folder, names, &entries, &links);
    }
    // A write-back through a link makes its new content beside the file the link names.
    std::unordered_map<std::string, std::unordered_set<std::string>> targets;
    for (const std::string& link : links) {
        std::string target;
        if (os::realpath(link, target))
            targets[directory_part(target)].insert(file_name_part(target));
    }
    for (auto& [folder, names] : targets) {
        if (const auto registered = by_folder.find(folder); registered != by_folder.end())
            add_names(registered->second, names);
        remove_leftovers(folder, names);
    }
}

} // namespace nestwick
