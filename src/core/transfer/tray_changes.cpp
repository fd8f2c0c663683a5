/*
 * Sorts file system events into the tray files they concern, in two separate lists, one for looks
 * and one for passes. watch() indexes the tray by folder path, entry name and full path; changed()
 * looks an event up there and marks its files in both lists. Taking a list first adds what the
 * timers make due, then empties it. Pending files are held by folder name and source, not by
 * index, so they outlive the next watch(), which rebuilds the indexes.
 */
#include "transfer/tray_changes.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "paths/path_string.h"
#include "tray/tray_model.h"

namespace nestwick {

bool tray_changes::due::names(const std::string& folder, const std::string& source) const
{
    if (all)
        return true;
    const auto found = folders.find(folder);
    return found != folders.end() && (found->second.whole || found->second.sources.count(source) != 0);
}

// The pointers lead to the tray's own nodes, so they must not be kept past a change to the tray.
std::vector<const tray_node*> tray_changes::due::files_in(const tray_model& tray) const
{
    std::vector<const tray_node*> files;
    for (const tray_node& folder : tray.folders())
        for (const tray_node& file : folder.children())
            if (names(folder.text(), file.text()))
                files.push_back(&file);
    return files;
}

tray_changes::time_ns tray_changes::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void tray_changes::due::add(const due& other)
{
    all = all || other.all;
    tray_folder = tray_folder || other.tray_folder;
    // With everything due, names() no longer reads the folders, so they are dropped; tray_folder
    // keeps its value.
    if (all) {
        folders.clear();
        return;
    }
    for (const auto& [name, folder] : other.folders) {
        due::folder& mine = folders[name];
        mine.whole = mine.whole || folder.whole;
        mine.sources.insert(folder.sources.begin(), folder.sources.end());
    }
}

std::vector<std::string> tray_changes::watch(const tray_model& tray)
{
    files_.clear();
    folders_.clear();
    paths_.clear();
    // not_watched() compares this older list with the new one, so it has to be called after each
    // watch(), even with an empty list. A second watch() in between would replace the older list
    // with the emptied unwatched_.
    was_unwatched_ = std::exchange(unwatched_, {});
    tray_folder_ = tray.TrayFolder();
    if (!tray_folder_.empty())
        folders_[tray_folder_].is_tray_folder = true;
    for (const tray_node& folder : tray.folders()) {
        // A folder without a place on disk gets no sub-folder or copy paths here, but its sources
        // are still indexed and watched below.
        const bool on_disk = !tray_folder_.empty() && is_single_component(folder.text());
        std::string sub_folder;
        if (on_disk) {
            sub_folder = tray.GetFolderPath(folder);
            folders_[sub_folder].sub_folder_of.push_back(folder.text());
            watched& in_tray = folders_[tray_folder_];
            in_tray.sub_folders.insert(folder.text());
            // The name on disk may differ from the tray's text, and an event may carry either, so
            // both count.
            in_tray.sub_folders.insert(file_name_part(sub_folder));
        }
        for (const tray_node& file : folder.children()) {
            const std::size_t index = files_.size();
            files_.push_back({folder.text(), file.text()});
            // One source may be registered in several tray folders; each registration has its own
            // index, so one event reaches them all.
            paths_[file.text()].push_back(index);
            folders_[directory_part(file.text())].names[file_name_part(file.text())].push_back(index);
            if (on_disk) {
                const std::string copy = tray.GetCopyPath(file);
                paths_[copy].push_back(index);
                folders_[sub_folder].names[file_name_part(copy)].push_back(index);
            }
        }
    }
    std::vector<std::string> folders;
    folders.reserve(folders_.size());
    for (const auto& [path, folder] : folders_)
        folders.push_back(path);
    // The map has no fixed order; sorting gives the same list for the same set of folders.
    std::sort(folders.begin(), folders.end());
    return folders;
}

void tray_changes::not_watched(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        // Paths that watch() did not index are ignored, and a path given twice is held once.
        if (folders_.count(folder) == 0 ||
            std::find(unwatched_.begin(), unwatched_.end(), folder) != unwatched_.end())
            continue;
        unwatched_.push_back(folder);
        // A folder that cannot be watched from now on: what changed in it may have gone unseen.
        if (std::find(was_unwatched_.begin(), was_unwatched_.end(), folder) == was_unwatched_.end())
            changed_all();
    }
    // One watched again (a drive plugged back in) may have changed unseen until now.
    for (const std::string& folder : std::exchange(was_unwatched_, {})) {
        const auto found = folders_.find(folder);
        if (found != folders_.end() && std::find(unwatched_.begin(), unwatched_.end(), folder) == unwatched_.end())
            add_watched(found->second, true);
    }
}

void tray_changes::add_file(consumer& c, std::size_t file)
{
    c.pending.folders[files_[file].folder].sources.insert(files_[file].source);
}

void tray_changes::add_watched(consumer& c, const watched& folder, bool gone)
{
    // A folder that went takes every file in it along; the sub-folder's own files are due
    // whole all the same.
    if (gone)
        for (const auto& [name, files] : folder.names)
            for (const std::size_t file : files)
                add_file(c, file);
    for (const std::string& tray_folder : folder.sub_folder_of) {
        due::folder& due = c.pending.folders[tray_folder];
        // A folder already due whole stays so when a weaker event follows. With gone false, the
        // entry made here may name no file, which means its listing alone.
        due.whole = due.whole || gone;
    }
}

void tray_changes::add_file(std::size_t file)
{
    for (consumer* c : {&look_, &pass_})
        add_file(*c, file);
}

void tray_changes::add_watched(const watched& folder, bool gone)
{
    for (consumer* c : {&look_, &pass_})
        add_watched(*c, folder, gone);
}

// Folder and name are matched exactly, so the folder must be given in the form watch() returned.
bool tray_changes::changed(const std::string& folder, const std::string& name, bool folder_gone)
{
    const auto found = folders_.find(folder);
    if (found == folders_.end())
        return false;
    const watched& w = found->second;
    if (w.is_tray_folder) {
        if (folder_gone) {
            changed_all(); // the tray folder itself went: a drive pulled out, a folder moved
            return true;
        }
        if (const auto named = w.names.find(name); named != w.names.end())
            for (const std::size_t file : named->second)
                add_file(file); // a source that lies in the tray folder itself
        // Only the names of sub-folders count besides: the program's working names come and
        // go with every pass, and a file or folder of the user's there changes no file's
        // state. A sub-folder renamed leaves its name, which counts.
        if (w.sub_folders.count(name) == 0)
            return false;
        for (consumer* c : {&look_, &pass_})
            c->pending.tray_folder = true;
        // A sub-folder made, renamed or taken away: its files stand elsewhere now.
        for (const auto& [path, watched_folder] : folders_)
            if (!watched_folder.sub_folder_of.empty() && file_name_part(path) == name)
                add_watched(watched_folder, true);
        return true;
    }
    if (folder_gone || name.empty()) {
        // The folder itself changed, so no single file can be picked out. Only its going alters
        // the set of folders to watch, hence the result.
        add_watched(w, true);
        return folder_gone;
    }
    if (const auto named = w.names.find(name); named != w.names.end())
        for (const std::size_t file : named->second)
            add_file(file);
    add_watched(w, false); // its listing: a side file or a file of the user's
    return false;
}

void tray_changes::changed_all()
{
    for (consumer* c : {&look_, &pass_})
        c->pending.all = true;
}

tray_changes::due tray_changes::take(consumer& c, time_ns now)
{
    // last_all starts at half the lowest value, so the first take is of everything and the
    // subtraction does not overflow for a clock counting up from zero. With a last full take at
    // 100 s, one at 699 s takes only what is pending, and one at 700 s takes all.
    if (now - c.last_all >= full_every_ns)
        c.pending.all = true;
    // Skipped when everything is due, since that covers the unwatched folders too; last_slow is
    // then set below, so the next slow turn is a full 30 s away.
    if (!c.pending.all && !unwatched_.empty() && now - c.last_slow >= slow_every_ns) {
        c.last_slow = now;
        for (const std::string& path : unwatched_) {
            if (const auto found = folders_.find(path); found != folders_.end())
                add_watched(c, found->second, true);
        }
    }
    if (c.pending.all) {
        c.last_all = now;
        c.last_slow = now;
        c.pending.folders.clear();
        c.pending.tray_folder = false;
    }
    // Only the pending part is emptied; the consumer's times stay for the next take.
    return std::exchange(c.pending, {});
}

tray_changes::due tray_changes::take_for_look(time_ns now)
{
    return take(look_, now);
}

tray_changes::due tray_changes::take_for_pass(time_ns now)
{
    return take(pass_, now);
}

// To be called before the pass reads its files: an event that comes while it runs then lands in
// the emptied list and stays due for the next pass. What is due for looks is untouched.
void tray_changes::pass_all_begins(time_ns now)
{
    pass_.last_all = now;
    pass_.last_slow = now;
    pass_.pending = {};
}

void tray_changes::pass_again(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        const auto found = paths_.find(path);
        if (found == paths_.end()) {
            // Everything is due now, so the remaining paths need no lookup.
            pass_.pending.all = true;
            return;
        }
        for (const std::size_t file : found->second)
            add_file(pass_, file);
    }
}

// Gives the earlier of the two timers: with the last full look at 0 s and the last slow one at 580
// s, the times are 600 s and 610 s, so 600 s. A time already past becomes now, as before the first
// look. look_delay_ns and look_spacing_ns are not applied here.
tray_changes::time_ns tray_changes::next_look(time_ns now) const
{
    if (look_waiting())
        return now;
    time_ns next = look_.last_all + full_every_ns;
    if (!unwatched_.empty())
        next = std::min(next, look_.last_slow + slow_every_ns);
    return std::max(next, now);
}

} // namespace nestwick
