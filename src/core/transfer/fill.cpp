#include "transfer/transfer_engine.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "messages/wait_cursor.h"
#include "paths/content_print.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "transfer/tray_survey.h"

namespace nestwick {


transfer_engine::fill_result transfer_engine::FillTrayFolder(const std::string& tray_folder)
{
    WaitCursor busy;
    problems_.clear();
    fill_result result;
    os::file_status tray_status;
    if (!os::stat(tray_folder, tray_status) || tray_status.type != os::file_type::directory) {
        // An unplugged drive or a removed folder: nothing is made in its place.
        result.tray_usable = false;
        result.error = tray_status.type == os::file_type::unknown ? errno : ENOTDIR;
        return result;
    }
    last_filled_ = tray_folder;
    ensure_recovered();
    // A folder the user renamed in this tray folder is filled where it stands now.
    const bool homes = tray_folder == tray_.TrayFolder();
    if (homes)
        follow_renamed_folders();
    const auto sub_folder_of = [&](const tray_node& folder) {
        return homes ? tray_.GetFolderPath(folder) : path_string(tray_folder, folder.text());
    };

    struct folder_work {
        const tray_node* node;
        std::string sub_folder;
        std::string fresh; // the hidden name a new sub-folder is filled under; empty: an own one
    };
    std::vector<folder_work> folders;
    for (const tray_node& folder : tray_.folders()) {
        const path_string sub_folder = sub_folder_of(folder);
        if (!is_single_component(folder.text())) {
            problem_at(problem::kind::folder_failed, sub_folder, EINVAL);
            continue;
        }
        os::file_status status;
        if (os::lstat(sub_folder, status)) {
            int error = 0;
            switch (record_.judge_standing(sub_folder, status, {}, &error)) {
            case folder_state::own:
                // Known by its mark after a new mount: its numbers in this one, by which a
                // rename while it is mounted is followed.
                record_.note_folder_numbers(sub_folder, status);
                folders.push_back({&folder, sub_folder, {}});
                break;
            case folder_state::unreadable:
                problem_at(problem::kind::folder_failed, sub_folder, error);
                break;
            case folder_state::in_the_way:
            case folder_state::missing:
                problem_at(problem::kind::in_the_way, sub_folder);
                break;
            }
            continue;
        }
        std::string fresh;
        if (errno != ENOENT || (fresh = start_own_folder(sub_folder)).empty()) {
            problem_at(problem::kind::folder_failed, sub_folder, errno);
            continue;
        }
        folders.push_back({&folder, sub_folder, std::move(fresh)});
    }
    // A sub-folder the program made that the settings no longer name (a settings file
    // damaged or edited by hand) may hold edits that nothing writes back any more: said.
    std::unordered_set<std::string> named;
    for (const tray_node& folder : tray_.folders())
        named.insert(sub_folder_of(folder));
    for (const std::string& sub_folder : record_.folders_in(tray_folder)) {
        if (named.count(sub_folder) == 0 && record_.judge_folder(sub_folder) == folder_state::own)
            problem_at(problem::kind::not_in_tray, sub_folder);
    }
    // Every new folder is on record, under its hidden name, before any copy goes in.
    save_record();

    std::size_t files = 0;
    std::size_t looked_at = 0;
    for (const folder_work& f : folders)
        files += f.node->child_count();
    tell_progress(looked_at, files);

    // New sub-folders: every copy made straight into the hidden folder, which takes the
    // sub-folder's name once all of them are on disk and on record.
    struct direct_copy {
        std::string sub_folder;
        made_copy made;
    };
    std::vector<direct_copy> direct;
    std::vector<folder_work*> placing;
    for (folder_work& f : folders) {
        if (f.fresh.empty())
            continue;
        placing.push_back(&f);
        std::vector<std::string> made_here;
        each_copy(*f.node, f.sub_folder, [&](const tray_node& file, const std::string&) {
            tell_progress(++looked_at, files);
            direct_copy d{f.sub_folder, {}};
            const std::string copy = copy_path_in(f.fresh, file.text());
            if (copy_name_refused(f.fresh, copy)) {
                problem_at(problem::kind::name_refused, file.text());
                return;
            }
            if (!stage_copy(file.text(), copy, d.made, true)) {
                // The folder is new: a name it holds already is one of this fill's copies, under
                // a name a file system that folds case takes for this one's.
                if (errno == EEXIST && name_taken_by(made_here, copy))
                    problem_at(problem::kind::name_taken, file.text());
                else
                    tell_copy_failed(file.text(), copy, errno);
                return;
            }
            made_here.push_back(copy);
            direct.push_back(std::move(d));
        });
    }
    if (!direct.empty() && !os::sync_file_system(tray_folder)) {
        // Not known to be on disk: not noted, so that one that came back empty after a power
        // loss is judged by its content against its source, never taken for an edit.
        problem_at(problem::kind::folder_failed, tray_folder, errno);
        direct.clear();
    }
    // Nobody else sees into a folder under its hidden name: each copy stands as it was left.
    for (const direct_copy& d : direct)
        record_.note_file(d.sub_folder, d.made.source, d.made.source_status, d.made.copy_status,
                          d.made.print, d.made.print);
    if (!placing.empty()) {
        save_record();
        for (folder_work* f : placing) {
            if (!place_own_folder(f->fresh, f->sub_folder)) {
                problem_at(problem::kind::folder_failed, f->sub_folder, errno);
                f->node = nullptr;
            }
        }
        os::fsync_folder(tray_folder); // the names before the record stops noting them as hidden
    }

    // Own sub-folders left by an earlier run: each copy missing is made again beside the ones
    // that stand, which the pass judges.
    for (const folder_work& f : folders) {
        if (!f.fresh.empty() || !f.node)
            continue;
        std::unordered_set<std::string> names;
        for (const tray_node& file : f.node->children())
            names.insert(file_name_part(file.text()));
        remove_leftovers(f.sub_folder, names);
        std::vector<made_copy> made;
        each_copy(*f.node, f.sub_folder, [&](const tray_node& file, const std::string& copy) {
            tell_progress(++looked_at, files);
            os::file_status status;
            if (os::lstat(copy, status))
                return; // left by an earlier run: the pass judges it
            made_copy m;
            if (copy_name_refused(f.sub_folder, copy)) {
                problem_at(problem::kind::name_refused, file.text());
                return;
            }
            if (!stage_copy(file.text(), copy, m, false)) {
                tell_copy_failed(file.text(), copy, errno);
                return;
            }
            made.push_back(std::move(m));
        });
        copies_result copies;
        std::vector<std::string> taken;
        publish_copies(f.sub_folder, made, copies, &taken);
        for (const std::string& source : taken)
            problem_at(problem::kind::name_taken, source);
        if (copies.error != 0)
            problem_at(problem::kind::copy_failed, copies.failed_source, copies.error);
    }
    trust_noted();
    save_record();
    result.problems = problems_;
    return result;
}

} // namespace nestwick
