/*
 * Finds out how the sub-folders and copies of a tray stand, in two steps: a request is filled from
 * the tray and the record, then the survey is taken from that request alone. For each folder the
 * survey first judges the folder itself, then settles which files own their copy names, then
 * judges the files, and lists an own sub-folder once for foreign entries and open editors. The
 * lists of a folder run in step, so one index means the same file in sources, copies, judge and
 * the resulting files. An unreadable folder's error travels to the file verdicts through errno.
 */
#include "transfer/tray_survey.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "os/os.h"
#include "transfer/editor_files.h"
#include "transfer/folder_mark.h"
#include "tray/tray_model.h"
#include "tray/tray_names.h"

namespace nestwick {

namespace {

// The folders of the tray, those that due names where it is given.
std::vector<survey_request::folder> folders_to_look_at(const tray_model& tray, const tray_changes::due* due)
{
    std::vector<survey_request::folder> folders;
    folders.reserve(due ? due->folders.size() : tray.folder_count());
    for (const tray_node& folder : tray.folders()) {
        // Stays null for a folder due as a whole, which leaves judge empty, and empty means that
        // every file is judged.
        const tray_changes::due::folder* part = nullptr;
        if (due) {
            const auto found = due->folders.find(folder.text());
            if (found == due->folders.end())
                continue;
            if (!found->second.whole)
                part = &found->second;
        }
        survey_request::folder& f = folders.emplace_back();
        f.name = folder.text();
        // The entry is kept with its name but no sub-folder and no files, so the survey reports it
        // as missing, with an empty file list.
        if (tray.TrayFolder().empty() || !is_single_component(folder.text()))
            continue;
        f.sub_folder = tray.GetFolderPath(folder);
        f.sources.reserve(folder.child_count());
        f.copies.reserve(folder.child_count());
        if (part)
            f.judge.reserve(folder.child_count());
        for (const tray_node& file : folder.children()) {
            f.sources.push_back(file.text());
            f.copies.push_back(tray.GetCopyPath(file));
            if (part)
                f.judge.push_back(part->sources.count(file.text()) != 0);
        }
    }
    return folders;
}

} // namespace

survey_request survey_request_of(const tray_model& tray, const sync_record& record)
{
    return survey_request{folders_to_look_at(tray, nullptr), record, tray.TrayFolder()};
}

survey_request survey_request_of(const tray_model& tray, const sync_record& record,
                                 const tray_changes::due& due)
{
    // The full request leaves partial false, so the result is not taken for a look at some folders
    // only.
    if (due.all)
        return survey_request_of(tray, record);
    survey_request request{folders_to_look_at(tray, &due), sync_record(), tray.TrayFolder(), true};
    // Every file of a folder looked at: which of two names that fold alike owns the name is
    // told by the record.
    std::unordered_map<std::string, std::vector<std::string>> wanted;
    for (const survey_request::folder& f : request.folders)
        if (!f.sub_folder.empty())
            wanted[f.sub_folder] = f.sources;
    request.record = record.part(wanted);
    return request;
}

// The folder's state outranks the file's: a duplicate name in a missing folder is told as
// copy_missing, not name_taken. For an unreadable folder the error is read from errno, so the
// caller must set it right before the call.
sync_record::verdict judge_in_folder(const sync_record& record, folder_state state,
                                     const std::string& sub_folder, const std::string& source,
                                     const std::string& copy, bool name_taken)
{
    sync_record::verdict v;
    switch (state) {
    case folder_state::own:
        break;
    case folder_state::in_the_way:
        v.state = copy_state::in_the_way;
        return v;
    case folder_state::missing:
        v = record.judge({}, source, {});
        // Without a folder there can be no copy, so every verdict but a missing source becomes
        // copy_missing.
        if (v.state != copy_state::source_missing)
            v.state = copy_state::copy_missing;
        return v;
    case folder_state::unreadable:
        v.error = errno;
        return v;
    }
    if (name_taken) {
        v.state = copy_state::name_taken;
        return v;
    }
    return record.judge(sub_folder, source, copy);
}

// Compares exact names first, then folded ones, and asks the file system only where two fold
// alike. Take x/notes.txt, x/Notes.txt, x/notes.txt: the third is taken as an exact repeat. If the
// first two are separate files, the result is false, false, true; if they are one file, it is
// false, true, true; if the record knows that file for the second source alone, it is true, false,
// true.
std::vector<bool> copies_taken(const std::vector<std::string>& copies, const copy_owners* owners)
{
    std::vector<bool> taken(copies.size(), false);
    std::unordered_set<std::string> names;
    auto on_record = [&](std::size_t i) {
        if (!owners)
            return false;
        const sync_record::file_entry* entry = owners->record.file(owners->sub_folder, owners->sources[i]);
        // An entry whose copy is gone gives no claim to the file that stands there now.
        return entry && !entry->copy_gone;
    };
    // By folded name, the owner of it so far: a later one is looked at only where two fold alike.
    std::unordered_map<std::string, std::size_t> folded;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::string name = file_name_part(copies[i]);
        // An exact repeat needs no stat, so it is found even before any copy exists.
        if (!names.insert(name).second) {
            taken[i] = true;
            continue;
        }
        const auto [owner, fresh] = folded.emplace(name_fold_key(name), i);
        if (fresh)
            continue;
        os::file_status a;
        os::file_status b;
        // If either path cannot be looked at, the two count as separate names and neither is
        // taken.
        if (!(os::lstat(copies[owner->second], a) && os::lstat(copies[i], b) && a.device == b.device &&
              a.inode == b.inode))
            continue;
        // The index is moved to the new owner so that a further name folding alike is compared
        // with it. With both or neither on record, the earlier file keeps the name.
        if (on_record(i) && !on_record(owner->second)) {
            taken[owner->second] = true;
            owner->second = i;
        } else {
            taken[i] = true;
        }
    }
    return taken;
}

bool name_taken_by(std::vector<std::string> earlier, const std::string& copy)
{
    // The copy goes last, so the last flag is its own, and without owners it can lose the name
    // only to an earlier one.
    earlier.push_back(copy);
    return copies_taken(earlier).back();
}

namespace {

// What the own sub-folder holds besides the copies named in names and the temporary files of
// their saves: whether anything of the user's (editors' side files are not), and which copies
// an editor has open.
struct folder_look {
    bool others = false;
    // File names without their folder, as the survey looks them up.
    std::unordered_set<std::string> open;
};

folder_look look_into(const std::string& sub_folder, const std::unordered_set<std::string>& names,
                      bool marked)
{
    folder_look look;
    std::vector<os::dir_entry> entries;
    // A folder that cannot be listed is told by the pass that needs its files; the look
    // shows what it could see.
    if (!os::list_directory(sub_folder, entries))
        return look;
    // Its mark is the program's.
    if (marked)
        std::erase_if(entries, [](const os::dir_entry& e) { return e.name == folder_mark_name; });
    side_files sides = look_at_side_files(sub_folder, entries, names);
    const std::unordered_set<std::string> side_names(sides.names.begin(), sides.names.end());
    look.others = std::any_of(entries.begin(), entries.end(), [&](const os::dir_entry& entry) {
        return names.count(entry.name) == 0 && side_names.count(entry.name) == 0 &&
               !is_own_temp_of_any(entry.name, names);
    });
    look.open = std::move(sides.open);
    return look;
}

} // namespace

tray_survey take_survey(const survey_request& request)
{
    tray_survey survey;
    survey.partial = request.partial;
    if (!request.tray_folder.empty()) {
        os::file_status status;
        // Only ENOENT counts as away; a tray folder that fails for another reason, such as denied
        // access, is not reported so.
        survey.tray_away = !os::stat(request.tray_folder, status) && errno == ENOENT;
    }
    survey.folders.reserve(request.folders.size());
    for (const survey_request::folder& f : request.folders) {
        tray_survey::folder& out = survey.folders.emplace_back();
        out.name = f.name;
        if (!f.sub_folder.empty()) {
            errno = 0;
            out.state = request.record.judge_folder(f.sub_folder, &out.error);
        }
        out.files.reserve(f.sources.size());
        std::unordered_set<std::string> names;
        const copy_owners owners{request.record, f.sub_folder, f.sources};
        // In a folder that is not the program's own no copy is looked at, but the flags still need
        // one entry per file for the loop below.
        const std::vector<bool> taken_names =
            out.state == folder_state::own ? copies_taken(f.copies, &owners)
                                           : std::vector<bool>(f.copies.size());
        for (std::size_t i = 0; i < f.sources.size(); ++i) {
            // Noted before the skip below: a copy left unjudged would otherwise pass for a user's
            // file in look_into.
            names.insert(file_name_part(f.copies[i]));
            if (!f.judge.empty() && !f.judge[i]) {
                tray_survey::file& left = out.files.emplace_back();
                left.source = f.sources[i];
                left.judged = false;
                continue;
            }
            const bool taken = taken_names[i];
            // Set anew for each file, since judging the one before may have changed errno.
            errno = out.error;
            const sync_record::verdict v = judge_in_folder(request.record, out.state, f.sub_folder,
                                                           f.sources[i], f.copies[i], taken);
            out.files.push_back({f.sources[i], v.state, v.error});
        }
        if (out.state == folder_state::own) {
            const folder_look look =
                look_into(f.sub_folder, names, !request.record.mark_of(f.sub_folder).empty());
            out.holds_users_files = look.others;
            // Files left unjudged are covered too, which works because they also got their entry
            // in out.files.
            for (std::size_t i = 0; i < f.copies.size(); ++i)
                out.files[i].open_in_editor = look.open.count(file_name_part(f.copies[i])) != 0;
        }
    }
    return survey;
}

} // namespace nestwick
