/*
 * Carries out the popup's commands on the selected node: each checks the selection, has the engine
 * or the opener do the work, and turns the outcome into a message box or a comparison view.
 * Nothing about a file's state is kept between calls; where the state decides, engine_.judge() is
 * asked again at that moment. After a failed engine call the reason lies in engine_.problems() and
 * errno, so errno is taken before anything else can overwrite it. Where both could explain a
 * failure, the engine's own problems are preferred to the system's text.
 */
#include "commands/copy_commands.h"

#include <cerrno>
#include <string>
#include <vector>

#include "commands/diff_program.h"
#include "commands/opener.h"
#include "commands/prompts.h"
#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "os/os.h"
#include "paths/path_string.h"
#include "transfer/file_comparison.h"
#include "transfer/transfer_engine.h"
#include "tray/tray_model.h"
#include "tray/tray_node.h"

namespace nestwick {
namespace {

// The tray sub-folder a node stands for: a folder itself, a file's folder; null for the root.
const tray_node* folder_of(const tray_node* node)
{
    // A null selection gives null just as the root does, so callers have one result to test for
    // both.
    if (!node || !node->parent())
        return nullptr;
    return node->is_file() ? node->parent() : node;
}

void inform(const std::string& text)
{
    message_box(text, MB_OK | MB_ICONINFORMATION);
}

void warn(const std::string& text)
{
    message_box(text, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

copy_commands::copy_commands(tray_model& tray, transfer_engine& engine, opener& open)
    : tray_(tray), engine_(engine), open_(open)
{
}

bool copy_commands::actOpenCopyFolderUpdate(const tray_node* selected) const noexcept
{
    return folder_of(selected) && !tray_.TrayFolder().empty();
}

bool copy_commands::actOpenCopyUpdate(const tray_node* selected) const noexcept
{
    // The order matters: the first test is true only for a non-null selection, which makes the
    // dereference after it valid.
    return actOpenCopyFolderUpdate(selected) && selected->is_file();
}

void copy_commands::open_path(const std::string& path, int missing_message)
{
    // The opener reports no more than success or failure, so the path is tested first; a missing
    // one then gets the caller's message with the system's reason.
    os::file_status status;
    if (!os::stat(path, status)) {
        warn(error_text(missing_message, path, errno));
        return;
    }
    if (!open_.open(path))
        warn(message_text_with_path(msg_cannot_open, path));
}

void copy_commands::actOpenCopyExecute(const tray_node* selected)
{
    if (!selected || !selected->is_file())
        return;
    if (tray_.TrayFolder().empty()) {
        inform(message_text(msg_no_copies_yet));
        return;
    }
    // Judged once, so that the state and the error told for an unreadable copy come from the same
    // verdict.
    const sync_record::verdict v = engine_.judge(*selected);
    const std::string copy = tray_.GetCopyPath(*selected);
    switch (v.state) {
    case copy_state::in_the_way:
        inform(message_text_with_path(msg_folder_in_the_way, tray_.GetFolderPath(*selected->parent())));
        return;
    case copy_state::name_taken:
        inform(message_text_with_path(msg_name_taken_in_folder, selected->text()));
        return;
    case copy_state::unreadable:
        warn(error_text(msg_copy_not_found, copy, v.error));
        return;
    // Other states open the copy, a conflict or an edit included. If no copy stands at that path,
    // the test in open_path() tells it.
    default:
        open_path(copy, msg_copy_not_found);
    }
}

void copy_commands::actOpenCopyFolderExecute(const tray_node* selected)
{
    const tray_node* folder = folder_of(selected);
    if (!folder || tray_.TrayFolder().empty())
        return;
    open_path(tray_.GetFolderPath(*folder), msg_folder_not_found);
}

void copy_commands::actOpenSourceFolderExecute(const tray_node* selected)
{
    // The source's folder does not depend on the tray folder, so this works while none is set.
    if (selected && selected->is_file())
        open_path(directory_part(selected->text()), msg_folder_not_found);
}

// error is errno as the failed engine call left it, and is used only when the engine lists no
// problem. saved_as is empty when no edit was moved aside.
void copy_commands::tell_not_resolved(const tray_node& file, int error, const std::string& saved_as)
{
    // The engine names what stopped it, else the system does; an edit already moved aside is
    // named, for its copy's place may be empty now.
    std::string text = message_text_with_path(msg_conflict_not_resolved, file.text()) + "\n\n" +
                       (engine_.problems().empty() ? posix_error(error).text() : engine_.failure_message());
    if (!saved_as.empty())
        text += "\n\n" + message_text_with_path(msg_copy_edit_stands_aside, saved_as);
    warn(text);
}

tray_node* copy_commands::conflict_selected(tray_node* selected)
{
    if (!selected || !selected->is_file())
        return nullptr;
    // The tree may still show a conflict that has ended since, so only a verdict of both_changed
    // taken now lets the caller go on. A missing source gets its own message, because there is
    // then no second version to choose.
    const copy_state now = engine_.judge(*selected).state;
    if (now != copy_state::both_changed) {
        inform(message_text_with_path(now == copy_state::source_missing ? msg_source_missing
                                                                        : msg_no_longer_in_conflict,
                                      selected->text()));
        return nullptr;
    }
    return selected;
}

void copy_commands::actKeepCopyExecute(tray_node* selected)
{
    tray_node* file = conflict_selected(selected);
    if (!file)
        return;
    std::string backup;
    {
        WaitCursor busy;
        if (!engine_.keep_copy(*file, &backup)) {
            tell_not_resolved(*file, errno, {});
            return;
        }
    }
    // Where the source's version went; a notice of the pass (its other hard links) after it.
    std::vector<transfer_engine::problem> notices;
    // The message below already names the backup's path, so a backup_elsewhere entry would tell it
    // twice. With that entry and one other in the list, only the other is added to the text.
    for (const transfer_engine::problem& p : engine_.problems())
        if (p.what != transfer_engine::problem::kind::backup_elsewhere)
            notices.push_back(p);
    std::string text = message_text_with_path(msg_copy_kept_backup, backup);
    if (!notices.empty())
        text += "\n\n" + transfer_engine::problems_message(notices);
    inform(text);
}

void copy_commands::actKeepSourceExecute(tray_node* selected)
{
    tray_node* file = conflict_selected(selected);
    if (!file)
        return;
    WaitCursor busy;
    // Filled in by the engine. It is passed on after a failure too, since the edit may have been
    // moved aside before the step that failed.
    std::string saved_as;
    if (engine_.keep_source(*file, &saved_as))
        inform(message_text_with_path(msg_copy_edit_kept_aside, saved_as));
    else
        tell_not_resolved(*file, errno, saved_as);
}

void copy_commands::actRemakeCopyExecute(tray_node* selected)
{
    if (!selected || !selected->is_file() || tray_.TrayFolder().empty())
        return;
    const std::string copy = tray_.GetCopyPath(*selected);
    bool made = false;
    int error = 0;
    {
        WaitCursor busy;
        made = engine_.remake_copy(*selected);
        // Saved inside the block, because the wait cursor's destructor runs at its end and may
        // change errno. After a success the value means nothing and is not read.
        error = errno;
    }
    if (made)
        inform(message_text_with_path(msg_copy_remade, copy));
    else if (error == EINVAL)
        inform(message_text_with_path(msg_remake_not_needed, selected->text()));
    else if (!engine_.problems().empty())
        warn(engine_.failure_message());
    else
        warn(error_text(msg_copy_not_remade, copy, error));
}

bool copy_commands::actShowDiffUpdate(const tray_node* selected) const
{
    if (!actOpenCopyUpdate(selected))
        return false;
    // Reached only for a file with a tray folder set, so judge() is not called for the root, a
    // folder or an empty selection.
    const copy_state now = engine_.judge(*selected).state;
    return now == copy_state::both_changed || now == copy_state::copy_edited;
}

void copy_commands::actShowDiffExecute(const tray_node* selected, prompts& ask, const std::string& diff_program)
{
    // The state is not judged here as actShowDiffUpdate() does, so a file that has come into sync
    // since is still compared.
    if (!actOpenCopyUpdate(selected))
        return;
    if (!diff_program.empty()) {
        // A text of "meld -n" gives the words meld and -n, then the source, then the copy. A text
        // of blanks only is not empty() but gives no words, so it ends in the notice and the
        // built-in view, as a program that fails to start does.
        const std::vector<std::string> argv =
            diff_program_argv(diff_program, selected->text(), tray_.GetCopyPath(*selected));
        if (!argv.empty() && open_.run(argv))
            return;
        inform(message_text_with_path(msg_diff_program_not_started, diff_program));
    }
    file_comparison comparison;
    {
        WaitCursor busy;
        comparison = compare_files(selected->text(), tray_.GetCopyPath(*selected));
    }
    // Shown after the block, so the wait cursor is gone before this modal view waits for the user.
    ask.show_comparison(comparison);
}

void copy_commands::RestoreBackup(tray_node* selected, const std::string& backup)
{
    if (!selected || !selected->is_file())
        return;
    tray_node& file = *selected;
    std::string failure;
    transfer_engine::restore_result result;
    int error = 0;
    {
        WaitCursor busy;
        result = engine_.restore_backup(file, backup, &failure);
        // Taken before the wait cursor's destructor can change it; it is read only for a failed
        // result with neither a failure text nor a problem to tell.
        error = errno;
    }
    switch (result) {
    case transfer_engine::restore_result::restored:
        inform(message_text_with_path(msg_backup_restored, backup));
        break;
    case transfer_engine::restore_result::backup_gone:
        inform(message_text_with_path(msg_backup_gone, backup));
        break;
    case transfer_engine::restore_result::conflict:
        inform(message_text_with_path(msg_restore_in_conflict, file.text()));
        break;
    case transfer_engine::restore_result::no_copy:
        inform(message_text_with_path(msg_restore_without_copy, file.text()));
        break;
    case transfer_engine::restore_result::source_missing:
        inform(message_text_with_path(msg_restore_without_source, file.text()));
        break;
    // This message names the copy, the file being saved, where the neighbouring cases name the
    // source.
    case transfer_engine::restore_result::busy:
        inform(message_text_with_path(msg_restore_while_saved, tray_.GetCopyPath(file)));
        break;
    case transfer_engine::restore_result::failed: {
        // The step of the write into the copy, else what stopped the write-back of an edit
        // that went first, else the system's text.
        const std::string why = !failure.empty() ? failure
                                : !engine_.problems().empty() ? engine_.failure_message()
                                                              : posix_error(error).text();
        warn(message_text_with_path(msg_backup_not_restored, file.text()) + "\n\n" + why);
        break;
    }
    }
}

} // namespace nestwick
