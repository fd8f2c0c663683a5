/*
 * Turns what a transfer left undone into text for the user: the files and folders that were kept,
 * and the problems met on the way. Each problem becomes a paragraph of its own, with a message
 * chosen by its kind, then a detail or the system's error text where there is one. A box for
 * several problems leads with a count for each kind and carries the full paragraphs as a second
 * text, while a single problem is told in full at once. The texts are built by appending, and a
 * separator goes in only once something stands before it.
 */
#include "transfer/transfer_engine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "transfer/write_back_batch.h"

namespace nestwick {

// ----- Messages -------------------------------------------------------------------------

std::string transfer_engine::kept_message(const std::vector<kept_folder>& kept)
{
    std::string list;
    std::string open;
    for (const kept_folder& folder : kept) {
        // Gathered before the check below, so that a folder with open files but no other kept ones
        // is still told of.
        for (const std::string& file : folder.open)
            open += (open.empty() ? "" : "\n") + quoted(file);
        if (folder.files.empty())
            continue;
        if (!list.empty())
            list += "\n";
        // The folder is given by its whole path once, and its files below it by name alone,
        // indented.
        list += quoted(folder.path);
        for (const std::string& file : folder.files)
            list += "\n    " + file_name_part(file);
    }
    std::string text;
    if (!open.empty())
        text = message_text_with(msg_open_in_editor_kept, open);
    if (!list.empty())
        text += (text.empty() ? "" : "\n\n") + message_text_with(msg_copies_kept, list);
    // Empty when no folder kept anything.
    return text;
}

std::string transfer_engine::problems_message(const std::vector<problem>& problems, bool listed)
{
    std::string text;
    for (const problem& p : problems) {
        if (!text.empty())
            text += "\n\n";
        // The switch has no default: a kind added without a case of its own would be told as a
        // failed write-back.
        int id = msg_write_back_failed;
        switch (p.what) {
        case problem::kind::write_back_failed: id = msg_write_back_failed; break;
        case problem::kind::conflict: id = listed ? msg_both_changed_listed : msg_both_changed; break;
        case problem::kind::source_missing: id = msg_source_missing; break;
        case problem::kind::in_the_way: id = msg_folder_in_the_way; break;
        case problem::kind::still_written: id = msg_copy_still_written; break;
        case problem::kind::copy_failed: id = msg_copy_failed; break;
        case problem::kind::folder_failed: id = msg_folder_failed; break;
        case problem::kind::record_failed: id = msg_record_failed; break;
        case problem::kind::name_taken: id = msg_name_taken_in_folder; break;
        case problem::kind::copy_not_removed: id = msg_copy_not_removed; break;
        case problem::kind::backup_elsewhere: id = msg_backup_elsewhere; break;
        case problem::kind::links_left: id = msg_links_left; break;
        case problem::kind::edit_not_set_aside: id = msg_edit_not_set_aside; break;
        case problem::kind::tray_unreachable: id = msg_tray_unreachable; break;
        case problem::kind::not_in_tray: id = msg_folder_not_in_tray; break;
        case problem::kind::name_refused: id = msg_name_refused_by_drive; break;
        case problem::kind::side_files_trashed: id = msg_side_files_trashed; break;
        case problem::kind::copy_held_open: id = msg_copy_held_open; break;
        }
        std::string line = message_text_with_path(id, p.path);
        // A failed write names its step, the path and the system's text in its detail.
        const bool step_told = (p.what == problem::kind::record_failed ||
                                p.what == problem::kind::write_back_failed ||
                                p.what == problem::kind::edit_not_set_aside) && !p.detail.empty();
        // Such a detail stands as it is and takes the place of the system's text; other details
        // are put in quotes. A record_failed with an empty detail still gets the text of its error
        // below.
        if (step_told)
            line += "\n" + p.detail;
        else if (!p.detail.empty())
            line += "\n「" + p.detail + "」";
        if (p.error != 0 && p.what != problem::kind::source_missing &&
            p.what != problem::kind::name_refused && !step_told)
            line += "\n" + posix_error(p.error).text();
        text += line;
    }
    return text;
}

int transfer_engine::kind_name_id(problem::kind what) noexcept
{
    // The names up to a name the drive refuses stand in one run of ids in the kinds' order; a
    // kind added later has an id of its own.
    switch (what) {
    case problem::kind::side_files_trashed: return msg_side_files_trashed_kind;
    case problem::kind::copy_held_open: return msg_copy_held_open_kind;
    // Rests on the order of the enum: the kind of value 3 takes msg_problem_kinds + 3, so a kind
    // put in between would shift the names of those after it.
    default: return msg_problem_kinds + static_cast<int>(what);
    }
}

std::string transfer_engine::problems_summary(const std::vector<problem>& problems)
{
    // A vector searched in turn keeps the kinds in the order they were first met: conflict,
    // copy_failed, conflict gives conflict 2, then copy_failed 1.
    std::vector<std::pair<problem::kind, std::size_t>> counts;
    for (const problem& p : problems) {
        const auto at = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == p.what; });
        if (at == counts.end())
            counts.emplace_back(p.what, 1);
        else
            ++at->second;
    }
    std::string text;
    for (const auto& [what, count] : counts) {
        if (!text.empty())
            text += "\n";
        text += message_text(kind_name_id(what)) + " " + std::to_string(count) + "件";
        if (what == problem::kind::conflict)
            text += ": " + message_text(msg_conflicts_where_to_choose);
    }
    return text;
}

transfer_engine::box_texts transfer_engine::problems_box(const std::string& heading,
                                                         const std::vector<problem>& problems)
{
    const std::string lead = heading.empty() ? std::string() : heading + "\n\n";
    // With one problem a count would say less than its message, so the second text stays empty.
    if (problems.size() < 2)
        return {lead + problems_message(problems), {}};
    // Passing true picks the conflict wording meant for the list.
    return {lead + problems_summary(problems), problems_message(problems, true)};
}

} // namespace nestwick
