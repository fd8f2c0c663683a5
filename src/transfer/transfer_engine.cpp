#include "transfer/transfer_engine.h"

#include <cerrno>
#include <optional>

#include "messages/wait_cursor.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "platform/os/os.h"
#include "transfer/write_back.h"

namespace nestwick {

bool transfer_engine::update_folder(const tray_node& folder, folder_state& state)
{
    const path_string sub_folder = tray_.GetFolderPath(folder);
    state = folder_state::saved;
    for (const tray_node& file : folder.children()) {
        const write_back_result result = write_back_file(sub_folder, file.text());
        if (result == write_back_result::failed) {
            state = folder_state::unsaved;
            return false;
        }
        if (!copy_is_saved(result))
            state = folder_state::unsaved;
    }
    return true;
}

bool transfer_engine::UpdateFolder(const tray_node& folder)
{
    folder_state ignored;
    return update_folder(folder, ignored);
}

bool transfer_engine::pass(bool quiet, std::vector<folder_state>* states)
{
    std::optional<WaitCursor> busy;
    if (!quiet)
        busy.emplace();
    if (states)
        states->assign(tray_.folder_count(), folder_state::unexamined);
    std::size_t index = 0;
    for (const tray_node& folder : tray_.folders()) {
        folder_state state;
        const bool ok = update_folder(folder, state);
        if (states)
            (*states)[index] = state;
        if (!ok)
            return false;
        ++index;
    }
    return true;
}

bool transfer_engine::UpdateAll(bool quiet)
{
    return pass(quiet, nullptr);
}

bool transfer_engine::FillTrayFolder(const std::string& tray_folder)
{
    WaitCursor busy;
    if (!path_exists(tray_folder)) {
        errno = ENOENT;
        return false;
    }

    std::size_t made = 0; // sub-folders of this fill that are complete
    bool ok = true;
    for (const tray_node& folder : tray_.folders()) {
        const path_string sub_folder(tray_folder, folder.text());
        if (path_exists(sub_folder)) {
            errno = EEXIST;
            ok = false;
        } else {
            ok = make_folder(sub_folder);
            for (auto it = folder.children().begin(); ok && it != folder.children().end(); ++it) {
                const std::string& source = (*it).text();
                ok = copy_file(source, path_string(sub_folder, file_name_part(source)), true);
            }
        }
        if (!ok)
            break;
        ++made;
    }
    if (ok)
        return true;

    // The failing sub-folder stays: it may be one that was there before, or hold the copies
    // made before the failure. The error to report is the failing step's, not a removal's.
    const int error = errno;
    for (const tray_node& folder : tray_.folders()) {
        if (made-- == 0)
            break;
        remove_folder(path_string(tray_folder, folder.text()));
    }
    errno = error;
    return false;
}

bool transfer_engine::copies_are_saved(const tray_node& folder) const
{
    const path_string sub_folder = tray_.GetFolderPath(folder);
    for (const tray_node& file : folder.children()) {
        os::file_status source;
        if (!os::stat(file.text(), source))
            return false; // the copy may be all that is left of the file
        os::file_status copy;
        if (!os::stat(path_string(sub_folder, file_name_part(file.text())), copy)) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue; // no copy, nothing to lose
            return false;
        }
        if (copy.mtime > source.mtime)
            return false;
    }
    return true;
}

transfer_engine::clear_result transfer_engine::ClearTrayFolder()
{
    clear_result result;
    if (tray_.TrayFolder().empty())
        return result;

    std::vector<folder_state> states;
    pass(false, &states);

    std::size_t index = 0;
    for (const tray_node& folder : tray_.folders()) {
        const path_string sub_folder = tray_.GetFolderPath(folder);
        // A sub-folder the pass did not see through is looked at again file by file: after a
        // failing file the pass examined nothing more, and a missing copy loses nothing.
        if (states[index++] != folder_state::saved && !copies_are_saved(folder)) {
            result.kept.push_back(sub_folder);
            continue;
        }
        remove_folder(sub_folder);
        if (path_exists(sub_folder))
            result.not_removed.push_back(sub_folder);
    }
    return result;
}

transfer_engine::session_end transfer_engine::EndSession()
{
    session_end answer;
    answer.cleared = ClearTrayFolder();
    answer.allow = true;
    return answer;
}

} // namespace nestwick
