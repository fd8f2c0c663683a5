/*
 * Keeps the time of the last change to each watched copy and hands the copy over once settle_ns
 * passes without another. Change events stamp a copy, take_due removes the settled ones, files_of
 * maps them back to tray files, and the engine updates those. written_back then makes the copies
 * the engine left wait again, so it has to follow UpdateFiles. watch has to come first, since
 * changes to paths outside its set are ignored.
 */
#include "transfer/save_watch.h"

#include <algorithm>

#include "paths/path_string.h"
#include "transfer/transfer_engine.h"
#include "tray/tray_model.h"

namespace nestwick {

std::vector<std::string> save_watch::watch(const tray_model& tray)
{
    copies_.clear();
    std::vector<std::string> folders;
    if (tray.TrayFolder().empty())
        return folders;
    for (const tray_node& folder : tray.folders()) {
        if (!is_single_component(folder.text()))
            continue; // never made on disk
        folders.push_back(tray.GetFolderPath(folder));
        for (const tray_node& file : folder.children())
            copies_.insert(tray.GetCopyPath(file));
    }
    // Waiting times survive a new call for copies still in the tray; the others go, or take_due
    // would hand out copies no longer watched.
    std::erase_if(last_change_, [this](const auto& entry) { return copies_.count(entry.first) == 0; });
    return folders;
}

bool save_watch::changed(const std::string& folder, const std::string& name, time_ns now)
{
    std::string copy = path_string(folder, name);
    if (copies_.count(copy) == 0)
        return false;
    // Overwriting the time restarts the wait: changes at 5 s and 6 s make the copy due at 8 s, not
    // 7 s.
    last_change_[std::move(copy)] = now;
    return true;
}

void save_watch::changed_all(time_ns now)
{
    for (const std::string& copy : copies_)
        last_change_[copy] = now;
}

void save_watch::again(const std::string& copy, time_ns now)
{
    // A copy that left the watched set during the write-back does not start waiting again.
    if (copies_.count(copy) != 0)
        last_change_[copy] = now;
}

std::vector<std::string> save_watch::take_due(time_ns now)
{
    std::vector<std::string> due;
    for (auto entry = last_change_.begin(); entry != last_change_.end();) {
        if (now - entry->second >= settle_ns) {
            due.push_back(entry->first);
            entry = last_change_.erase(entry);
        } else {
            ++entry;
        }
    }
    return due;
}

std::optional<save_watch::time_ns> save_watch::next_due() const
{
    if (last_change_.empty())
        return std::nullopt;
    const auto first = std::min_element(last_change_.begin(), last_change_.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
    return first->second + settle_ns;
}

bool write_back_on_save::due(save_watch::time_ns now) const
{
    const std::optional<save_watch::time_ns> next = watch_.next_due();
    // Inclusive, as in take_due, so both agree at the exact due time.
    return next && *next <= now;
}

std::vector<const tray_node*> write_back_on_save::files_of(const std::vector<std::string>& copies)
{
    const std::unordered_set<std::string> wanted(copies.begin(), copies.end());
    std::vector<const tray_node*> files;
    covered_.clear();
    for (const tray_node& folder : tray_.folders())
        for (const tray_node& file : folder.children())
            if (wanted.count(tray_.GetCopyPath(file)) != 0) {
                // These pointers lead to the tray's nodes, which must outlive the engine's pass.
                files.push_back(&file);
                covered_.push_back(file.text());
            }
    return files;
}

void write_back_on_save::written_back(save_watch::time_ns now)
{
    for (const std::string& copy : engine_.left_for_later())
        watch_.again(copy, now);
}

write_back_on_save::result write_back_on_save::run(save_watch::time_ns now, bool blocked)
{
    if (!due(now))
        return result::nothing_due;
    // Tested before take_due, which removes what it returns: held copies stay due for the next
    // call.
    if (blocked)
        return result::held;
    const std::vector<const tray_node*> files = files_of(take_due(now));
    if (files.empty())
        return result::nothing_due; // left the tray meanwhile
    engine_.UpdateFiles(files);
    written_back(now);
    return result::ran;
}

} // namespace nestwick
