#include "transfer/transfer_engine.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "platform/os/os.h"
#include "transfer/write_back.h"
#include "transfer/write_back_batch.h"

namespace nestwick {

bool transfer_engine::write_back(const std::vector<const tray_node*>& folders,
                                 std::vector<bool>& saved)
{
    saved.assign(folders.size(), false);
    failed_source_.clear();
    failed_error_ = 0;
    // A failure in a batch leaves the failing file's folder and all after it unsaved; the
    // folders before it were written whole.
    auto stop_at = [&](std::size_t index, const std::string& source) {
        failed_source_ = source;
        failed_error_ = errno;
        std::fill(saved.begin() + static_cast<std::ptrdiff_t>(std::min(index, saved.size())),
                  saved.end(), false);
        return false;
    };
    auto batch_failed = [&](const write_back_batch& batch) {
        return stop_at(batch.failed_tag(), batch.failed_source());
    };

    write_back_batch batch;
    // The copies staged for writing back, in staging order: their times are noted as each
    // is put in place.
    std::vector<tray_node*> written;
    auto commit = [&] {
        const bool ok = batch.commit();
        note_placed(batch, written);
        written.clear();
        return ok;
    };
    for (std::size_t index = 0; index < folders.size(); ++index) {
        // A name from a damaged settings file that is no single folder name would join to
        // the tray folder itself or beyond it: nothing there is the tray's to write back.
        if (!is_single_component(folders[index]->text()))
            continue;
        const path_string sub_folder = tray_.GetFolderPath(*folders[index]);
        bool folder_saved = true;
        for (tray_node& file : folders[index]->children()) {
            write_back_batch::seen_times seen;
            const write_back_result result = batch.stage(sub_folder, file.text(), index, &seen);
            if (result == write_back_result::failed) {
                // The files staged before this one are still written back, as a pass that
                // took them one by one would have done before reaching it.
                const int error = errno;
                if (!commit())
                    return batch_failed(batch);
                errno = error;
                return stop_at(index, file.text());
            }
            if (result == write_back_result::missing)
                folder_saved = false;
            else if (result == write_back_result::written)
                written.push_back(&file);
            else if (!note_unchanged(file, seen))
                folder_saved = false;
            if (batch.full() && !commit())
                return batch_failed(batch);
        }
        saved[index] = folder_saved;
    }
    return commit() || batch_failed(batch);
}

void transfer_engine::note_placed(const write_back_batch& batch, const std::vector<tray_node*>& staged)
{
    const std::vector<os::file_time>& times = batch.placed_copy_times();
    for (std::size_t i = 0; i < times.size() && i < staged.size(); ++i)
        tray_.SetCopyTime(*staged[i], times[i]);
}

bool transfer_engine::edited_behind(const tray_node& file, const os::file_time& source,
                                    const os::file_time& copy)
{
    if (copy >= source)
        return false;
    if (const std::optional<os::file_time>& made = file.copy_time())
        return copy != *made;
    // Without a noted time (a sub-folder left on disk by an earlier run) only a copy with its
    // source's time holds nothing of its own: the same time, or that time as a tray folder on
    // a file system with whole or two-second times rounded it down.
    const bool rounded = copy.nsec == 0 && source.sec - copy.sec < 2;
    return !rounded;
}

bool transfer_engine::note_unchanged(tray_node& file, const write_back_batch::seen_times& seen)
{
    // A copy equal to its source is as good as made now, whatever made it.
    if (!file.copy_time() && seen.copy == seen.source)
        tray_.SetCopyTime(file, seen.copy);
    return !edited_behind(file, seen.source, seen.copy);
}

write_back_result transfer_engine::SaveCopy(tray_node& file)
{
    const tray_node& folder = *file.parent();
    const path_string sub_folder = tray_.GetFolderPath(folder);
    write_back_batch batch;
    write_back_batch::seen_times seen;
    write_back_result result = batch.stage(sub_folder, file.text(), 0, &seen);
    if (result == write_back_result::written) {
        const bool ok = batch.commit();
        note_placed(batch, {&file});
        if (!ok)
            return write_back_result::failed;
    } else if (result == write_back_result::unchanged && !note_unchanged(file, seen)) {
        result = write_back_result::behind;
    }
    return result;
}

std::string transfer_engine::failure_message() const
{
    return message_text_with(msg_write_back_failed, failed_source_) + "\n" +
           posix_error(failed_error_).text();
}

bool transfer_engine::UpdateFolder(const tray_node& folder)
{
    std::vector<bool> ignored;
    return write_back({&folder}, ignored);
}

bool transfer_engine::pass(bool quiet, std::vector<bool>& saved)
{
    std::optional<WaitCursor> busy;
    if (!quiet)
        busy.emplace();
    std::vector<const tray_node*> folders;
    folders.reserve(tray_.folder_count());
    for (const tray_node& folder : tray_.folders())
        folders.push_back(&folder);
    return write_back(folders, saved);
}

bool transfer_engine::UpdateAll(bool quiet)
{
    std::vector<bool> ignored;
    return pass(quiet, ignored);
}

void transfer_engine::NoteCopyTimes(const copy_times& times)
{
    for (const auto& [file, time] : times)
        tray_.SetCopyTime(*file, time);
}

bool transfer_engine::FillTrayFolder(const std::string& tray_folder, copy_times* times)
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
        if (!is_single_component(folder.text())) {
            errno = EINVAL;
            ok = false;
        } else if (path_exists(sub_folder)) {
            errno = EEXIST;
            ok = false;
        } else {
            ok = make_folder(sub_folder);
            for (auto it = folder.children().begin(); ok && it != folder.children().end(); ++it) {
                const std::string& source = (*it).text();
                os::file_time time;
                ok = copy_file(source, path_string(sub_folder, file_name_part(source)), true, &time);
                if (ok && times)
                    times->emplace_back(&*it, time);
                else if (ok)
                    tray_.SetCopyTime(*it, time);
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
        if (copy.mtime > source.mtime || edited_behind(file, source.mtime, copy.mtime))
            return false;
    }
    return true;
}

transfer_engine::clear_result transfer_engine::ClearTrayFolder()
{
    clear_result result;
    if (tray_.TrayFolder().empty())
        return result;

    std::vector<bool> saved;
    pass(false, saved);

    std::size_t index = 0;
    for (const tray_node& folder : tray_.folders()) {
        if (!is_single_component(folder.text())) {
            ++index; // never filled: there is no sub-folder of the tray's to remove
            continue;
        }
        const path_string sub_folder = tray_.GetFolderPath(folder);
        // A sub-folder the pass did not see through is looked at again file by file: after a
        // failing file the pass examined nothing more, and a missing copy loses nothing.
        if (!saved[index++] && !copies_are_saved(folder)) {
            result.kept.push_back(sub_folder);
            continue;
        }
        remove_folder(sub_folder);
        if (path_exists(sub_folder))
            result.not_removed.push_back(sub_folder);
    }
    return result;
}

std::string transfer_engine::kept_message(const std::vector<std::string>& kept)
{
    std::string list;
    for (const std::string& folder : kept)
        list += (list.empty() ? "" : "\n") + folder;
    return message_text_with(msg_copies_kept, list);
}

transfer_engine::session_end transfer_engine::EndSession()
{
    session_end answer;
    answer.cleared = ClearTrayFolder();
    answer.allow = true;
    return answer;
}

} // namespace nestwick
