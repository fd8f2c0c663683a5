#include "commands/tray_commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "commands/diff_program.h"
#include "commands/folder_name_check.h"
#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "os/os.h"
#include "transfer/transfer_engine.h"
#include "transfer/write_back.h"
#include "settings/profile_write_error.h"
#include "tray/tray_model.h"
#include "tray/tray_names.h"
#include "tray/tray_node.h"
#include "settings/tray_settings.h"

namespace nestwick {
namespace {

// The folder-name dialog's caption says what the name is for.
const std::string folder_name_caption = "フォルダの作成";
const std::string folder_rename_caption = "フォルダ名の変更";

// A folder of the tray that could not be made or renamed on disk: the catalogue's line, what
// it was about, then the system's text.
void show_folder_failure(int id, const std::string& about, int code)
{
    message_box(message_text(id) + "\n" + about + "\n" + posix_error(code).text(),
                MB_OK | MB_ICONINFORMATION);
}

// A question about a file or a folder: the catalogue's text, then what it is about.
bool confirmed(int id, const std::string& about)
{
    return message_box(message_text(id) + "\n" + about, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Why a copy could not go: its own edit, a save still going on, or a failed step.
void show_unsaved(write_back_result result, const tray_node& file, const std::string& copy,
                  const transfer_engine& engine)
{
    std::string text;
    if (result == write_back_result::kept)
        text = message_text_with_path(msg_copy_has_own_edit, file.text());
    else if (result == write_back_result::busy)
        text = message_text_with_path(msg_copy_still_written, copy);
    else if (engine.problems().empty())
        text = error_text(msg_write_back_failed, file.text(), errno);
    if (!engine.problems().empty())
        text += (text.empty() ? "" : "\n\n") + transfer_engine::problems_message(engine.problems());
    message_box(text, MB_OK | MB_ICONEXCLAMATION);
}

// Tells the user what an operation of the engine could not do, if anything.
void show_problems(const std::vector<transfer_engine::problem>& problems)
{
    if (problems.empty())
        return;
    const transfer_engine::box_texts box = transfer_engine::problems_box({}, problems);
    message_box(box.text, box.details, MB_OK | MB_ICONEXCLAMATION);
}

void show_write_error(const profile_write_error& error)
{
    message_box(error.report(), MB_OK | MB_ICONEXCLAMATION);
}

std::optional<std::string> canonical(const std::string& path)
{
    std::string out;
    if (!os::realpath(path, out))
        return std::nullopt;
    return out;
}

// Whether the canonical path inner is the canonical folder outer or (nested) lies anywhere
// below it.
bool within(const std::string& inner, const std::string& outer, bool nested)
{
    if (inner == outer)
        return true;
    if (!nested || inner.size() <= outer.size() || inner.compare(0, outer.size(), outer) != 0)
        return false;
    return outer.back() == '/' || inner[outer.size()] == '/';
}

// The longest ending the program puts after a file's name to make a name beside it: a
// numbered backup "<name>.<n>.bak" with n up to 999. The plain backup "<name>.bak" needs
// less, and temporary and staged names are cut to fit a file name by whoever makes them.
constexpr std::string_view longest_added_ending = ".999.bak";

// Whether every name the program derives from this file name is a valid file name.
bool derived_names_fit(const std::string& name) noexcept
{
    return name.size() + longest_added_ending.size() <= NAME_MAX;
}

// Room beyond a file's own path for the longest path the program makes beside it. Names are
// cut to NAME_MAX, never to PATH_MAX, and some are longer than the numbered backup: a
// temporary file's name puts a dot before the name and a mark with random characters after
// it, and a backup on its way is staged as ".<name>.bak.<process>-<count>-<attempt>".
constexpr std::size_t derived_path_room = 64;
static_assert(derived_path_room >= longest_added_ending.size());

// Whether every path the program derives from this one stays below PATH_MAX, which counts
// the terminating NUL.
bool derived_paths_fit(const std::string& path) noexcept
{
    return path.size() + derived_path_room < PATH_MAX;
}

bool same_file(const std::string& a, const std::string& b)
{
    os::file_status sa;
    os::file_status sb;
    return os::stat(a, sa) && os::stat(b, sb) && sa.device == sb.device && sa.inode == sb.inode;
}

} // namespace

const std::string tray_commands::file_select_title = "コピーするファイルの選択";
const std::string tray_commands::file_select_filter = "すべてのファイル (*)";

std::int32_t parse_interval(const std::string& text) noexcept
{
    constexpr long low = std::numeric_limits<std::int32_t>::min();
    constexpr long high = std::numeric_limits<std::int32_t>::max();
    const int saved = errno;
    long value = std::strtol(text.c_str(), nullptr, 10);
    errno = saved;
    if (value <= low)
        return static_cast<std::int32_t>(high);
    if (value > high)
        value = high;
    return static_cast<std::int32_t>(value < 0 ? -value : value);
}

tray_commands::tray_commands(tray_model& tray, tray_settings& settings, transfer_engine& engine,
                             prompts& ask)
    : tray_(tray), settings_(settings), engine_(engine), prompts_(ask)
{
}

bool tray_commands::actAddFileUpdate(const tray_node* selected) noexcept
{
    return selected && !selected->is_root();
}

bool tray_commands::actDeleteFileUpdate(const tray_node* selected) noexcept
{
    return selected && selected->is_file();
}

bool tray_commands::actRenameFolderUpdate(const tray_node* selected) noexcept
{
    return selected && selected->is_folder();
}

bool tray_commands::actDeleteFolderUpdate(const tray_node* selected) noexcept
{
    return selected && selected->is_folder();
}

bool tray_commands::save_settings(const std::string& erased_section)
{
    try {
        // One write: a failure in the middle never leaves a file that lists a folder whose
        // section is already gone.
        settings_.file().batch([&] {
            if (!erased_section.empty())
                settings_.EraseFolderSection(erased_section);
            settings_.SaveSettings();
        });
        tell_hand_edits();
        return true;
    } catch (const profile_write_error& error) {
        show_write_error(error);
        tell_hand_edits();
        return false;
    }
}

// ----- Files ---------------------------------------------------------------------------------

bool tray_commands::in_tray_sub_folder(const std::string& path, bool nested) const
{
    if (tray_.TrayFolder().empty())
        return false;
    const std::optional<std::string> inner = canonical(path);
    if (!inner)
        return false; // nothing there that a removal could take
    for (const tray_node& folder : tray_.folders()) {
        const std::optional<std::string> outer = canonical(tray_.GetFolderPath(folder));
        if (outer && within(*inner, *outer, nested))
            return true;
    }
    return false;
}

// The catalogue message that refuses path for folder, or 0 when it may be added.
int tray_commands::addition_refusal(const tray_node& folder, const std::string& path) const
{
    if (check_source_path(path) != tray_refusal::none)
        return refusal_message(check_source_path(path), true);
    if (tray_.ContainsFilePath(path))
        return msg_file_already_listed;
    if (tray_.ContainsFileName(folder, path))
        return msg_file_name_taken;
    // A file system that folds case and normalises names (FAT, exFAT, casefold ext4) would give
    // both copies one name: "Übersicht.txt" and "übersicht.txt" are one there.
    const std::string key = name_fold_key(file_name_part(path));
    for (const tray_node& other : folder.children())
        if (name_fold_key(file_name_part(other.text())) == key)
            return msg_file_name_taken;
    // A write-back keeps the previous source as "<source>.bak". Where that name is another
    // registered source, either file's write-back would replace the other with a backup.
    if (tray_.ContainsFilePath(path + ".bak"))
        return msg_backup_is_listed;
    constexpr std::string_view backup_ending = ".bak";
    if (path.size() > backup_ending.size() &&
        stricmp_equal(std::string_view(path).substr(path.size() - backup_ending.size()), backup_ending) &&
        tray_.ContainsFilePath(std::string_view(path).substr(0, path.size() - backup_ending.size())))
        return msg_file_is_listed_backup;
    // Names the first copy, write-back or backup could not create: refused now, while
    // nothing has been copied yet.
    if (!derived_names_fit(file_name_part(path)))
        return msg_file_name_too_long;
    if (!derived_paths_fit(path) ||
        (!tray_.TrayFolder().empty() &&
         !derived_paths_fit(copy_path_in(tray_.GetFolderPath(folder), path))))
        return msg_file_path_too_long;
    // A read-only copy could not be deleted again: neither by removing the file nor when the
    // tray is cleared.
    if (is_read_only_file(path))
        return msg_file_read_only;
    // A drop from a file manager may hold a folder or a device, which have no copy to edit.
    os::file_status status;
    if (os::stat(path, status) && status.type != os::file_type::regular)
        return msg_not_a_file;
    // A tray sub-folder goes with its files when it is removed: a source in one would go too.
    // A link counts where the file it names lies, for that file is what a write-back
    // replaces and what the removal would take.
    if (in_tray_sub_folder(directory_part(path), false))
        return msg_source_inside_tray;
    const std::optional<std::string> named = canonical(path);
    if (named && in_tray_sub_folder(directory_part(*named), false))
        return msg_source_inside_tray;
    return 0;
}

bool tray_commands::dlgFileSelectCanClose(const tray_node& folder,
                                          const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        if (const int refusal = addition_refusal(folder, path)) {
            message_box(message_text_with_path(refusal, path), MB_OK | MB_ICONINFORMATION);
            return false;
        }
    }
    return true;
}

void tray_commands::actAddFileExecute(tray_node* selected)
{
    if (!actAddFileUpdate(selected))
        return;
    tray_node& folder = selected->is_file() ? *selected->parent() : *selected;
    if (&folder != selected)
        prompts_.select_node(folder);
    ask_for_tray_folder_first();

    const std::vector<std::string> paths = prompts_.choose_files(
        file_select_title, file_select_filter,
        [&](const std::vector<std::string>& chosen) { return dlgFileSelectCanClose(folder, chosen); });
    if (!paths.empty())
        AddFiles(folder, paths);
}

void tray_commands::ask_for_tray_folder_first()
{
    if (tray_.TrayFolder().empty() && message_box(msg_choose_tray_folder_first, MB_YESNO | MB_ICONQUESTION) == IDYES)
        actSetBaseFolderExecute();
}

void tray_commands::AddFiles(tray_node& folder, const std::vector<std::string>& paths)
{
    WaitCursor busy;
    const std::string sub_folder =
        tray_.TrayFolder().empty() ? std::string() : std::string(tray_.GetFolderPath(folder));
    // A folder of that name that the program did not make is never filled.
    if (!sub_folder.empty() && engine_.judge_folder(folder) == folder_state::in_the_way) {
        message_box(message_text_with_path(msg_folder_in_the_way, sub_folder), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Each file is checked again, against the tray as this run has left it, and goes into the
    // tray; then their copies are made together, each noted before it takes its name.
    std::vector<std::string> accepted;
    for (const std::string& path : paths) {
        if (const int refusal = addition_refusal(folder, path)) {
            message_box(message_text_with_path(refusal, path), MB_OK | MB_ICONINFORMATION);
            continue;
        }
        const tray_refusal refusal = tray_.AddFileNode(folder, path);
        if (refusal != tray_refusal::none) {
            message_box(message_text_with_path(refusal_message(refusal, true), path), MB_OK | MB_ICONINFORMATION);
            continue;
        }
        accepted.push_back(path);
    }
    if (!sub_folder.empty() && !accepted.empty()) {
        // Never over an existing copy: it may hold edits of a file registered before.
        const transfer_engine::copies_result copies = engine_.make_copies(sub_folder, accepted);
        if (copies.error != 0) {
            // Both ends are named: the system's text may be about either ("file exists" is the
            // copy's). The files from the failing one on stay out of the tray.
            message_box(message_text_with_path(msg_copy_failed, copies.failed_source) + "\n" +
                            error_text(msg_copy_destination, copies.failed_path, copies.error),
                        MB_OK | MB_ICONEXCLAMATION);
        }
        // Only the files whose copies stand stay in the tray; one whose name the drive refuses
        // is told among the problems, and the others go on.
        if (copies.made.size() != accepted.size()) {
            const std::unordered_set<std::string> made(copies.made.begin(), copies.made.end());
            for (const std::string& path : accepted)
                if (made.count(path) == 0)
                    if (tray_node* node = tray_.FindFileNode(folder, path))
                        tray_.RemoveFileNode(*node);
            accepted = copies.made;
        }
        show_problems(engine_.problems()); // a refused name, a record not written: told
    }
    // Files whose copies were made must be listed by the settings file too, or they would be
    // gone from the tray at the next start.
    if (!accepted.empty())
        save_settings();
}

bool tray_commands::has_sub_folder(const tray_node& folder) const
{
    // A damaged settings file can hold a name such as "" or "..": it was never filled, and
    // joined to the tray folder it names something that is not the tray's.
    return !tray_.TrayFolder().empty() && is_single_component(folder.text());
}

bool tray_commands::tray_folder_away() const
{
    os::failure away;
    if (tray_.TrayFolder().empty() || engine_.tray_folder_stands(&away))
        return false;
    message_box(error_text(msg_tray_folder_away, tray_.TrayFolder(), away.error), MB_OK | MB_ICONEXCLAMATION);
    return true;
}

void tray_commands::actDeleteFileExecute(tray_node* selected)
{
    if (!actDeleteFileUpdate(selected) || tray_folder_away())
        return;
    if (!confirmed(msg_confirm_remove_file, selected->text()))
        return;

    if (has_sub_folder(*selected->parent())) {
        // The copy goes only once its edits are in the source; a copy whose source is missing
        // is all that is left of the file and stays.
        const write_back_result result = engine_.RemoveCopy(*selected);
        if (!copy_is_saved(result)) {
            show_unsaved(result, *selected, tray_.GetCopyPath(*selected), engine_);
            return;
        }
        show_problems(engine_.problems()); // where the backup went, and the like
    }
    tray_.RemoveFileNode(*selected);
    save_settings();
}

// ----- Tray sub-folders ------------------------------------------------------------------------

void tray_commands::actAddFolderExecute()
{
    const folder_name_check check(tray_, tray_.TrayFolder());
    const std::optional<std::string> name = prompts_.ask_folder_name(folder_name_caption, {}, check);
    if (!name)
        return;
    if (!folder_name_usable(*name)) {
        message_box(msg_folder_name_unusable, MB_OK | MB_ICONINFORMATION);
        return;
    }

    if (!tray_.TrayFolder().empty()) {
        // Made under a hidden name and on record before it takes its own: only then is it the
        // program's.
        const path_string path(tray_.TrayFolder(), *name);
        if (!engine_.make_sub_folder(path)) {
            show_folder_failure(msg_create_folder_failed, quoted(path), errno);
            return;
        }
    }
    if (!tray_.AddFolderNode(*name)) {
        if (!tray_.TrayFolder().empty()) {
            engine_.unmake_sub_folder(path_string(tray_.TrayFolder(), *name));
        }
        message_box(msg_folder_name_unusable, MB_OK | MB_ICONINFORMATION);
        return;
    }
    save_settings();
}

void tray_commands::actRenameFolderExecute(tray_node* selected)
{
    if (!actRenameFolderUpdate(selected) || tray_folder_away())
        return;
    const std::string old_name = selected->text();
    const folder_name_check check(tray_, tray_.TrayFolder(), old_name, selected);
    const std::optional<std::string> name =
        prompts_.ask_folder_name(folder_rename_caption, old_name, check);
    if (!name)
        return;
    if (!check.ok_enabled(*name))
        return; // the unchanged name: nothing to do
    if (!folder_name_usable(*name)) {
        message_box(msg_folder_name_unusable, MB_OK | MB_ICONINFORMATION);
        return;
    }

    const path_string old_path = tray_.GetFolderPath(*selected);
    const path_string new_path(tray_.TrayFolder(), *name);
    // Never onto an existing name: whatever stands there stays. A folder the program did not
    // make stays where it is; only the tray's name changes.
    const bool on_disk = has_sub_folder(*selected) && engine_.judge_folder(*selected) == folder_state::own;
    // Noted before it moves, and taken on by the record only once the settings hold the new
    // name: a start after a kill in between finds the folder under the name they hold.
    if (on_disk && !engine_.rename_sub_folder(old_path, new_path)) {
        const int error = errno;
        show_folder_failure(msg_rename_folder_failed, quoted(old_path) + " → " + quoted(new_path), error);
        return;
    }
    if (tray_.RenameFolderNode(*selected, *name) != tray_refusal::none) {
        if (on_disk)
            engine_.undo_rename(old_path, new_path);
        message_box(msg_folder_name_unusable, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The full save does not drop the sections of names that are gone.
    save_settings(old_name);
    if (on_disk) {
        engine_.finish_rename(old_path, new_path);
    } else if (has_sub_folder(*selected)) {
        // Its files get their copies under the new name now, not at the next start.
        const transfer_engine::fill_result filled = engine_.FillTrayFolder(tray_.TrayFolder());
        show_problems(filled.problems);
    }
}

void tray_commands::actDeleteFolderExecute(tray_node* selected)
{
    if (!actDeleteFolderUpdate(selected) || tray_folder_away())
        return;
    if (!confirmed(msg_confirm_remove_folder, selected->text()))
        return;

    if (has_sub_folder(*selected) && engine_.judge_folder(*selected) == folder_state::own) {
        const path_string sub_folder = tray_.GetFolderPath(*selected);
        std::vector<transfer_engine::problem> notices;
        for (tray_node& file : selected->children()) {
            const write_back_result result = engine_.RemoveCopy(file);
            if (copy_is_saved(result)) {
                notices.insert(notices.end(), engine_.problems().begin(), engine_.problems().end());
                continue;
            }
            show_unsaved(result, file, tray_.GetCopyPath(file), engine_);
            // The folder stays in the tray: the copies already taken away come back.
            engine_.FillTrayFolder(tray_.TrayFolder());
            show_problems(notices);
            return;
        }
        show_problems(notices);
        // Whatever else the user put there stays, with the folder; it is no longer the tray's.
        const transfer_engine::kept_folder kept = engine_.clear_folder(sub_folder, *selected);
        engine_.forget_sub_folder(kept.path.empty() ? sub_folder : kept.path);
        if (!kept.path.empty())
            message_box(transfer_engine::kept_message({kept}), MB_OK | MB_ICONINFORMATION);
    }
    const std::string name = selected->text();
    tray_.RemoveFolderNode(*selected);
    save_settings(name);
}

// ----- The tray folder ---------------------------------------------------------------------------

void tray_commands::actSetBaseFolderExecute()
{
    const std::optional<std::string> chosen = prompts_.choose_folder(message_text(msg_tray_folder_title));
    if (!chosen || chosen->empty())
        return;
    const std::string& current = tray_.TrayFolder();
    // The same folder by another spelling (a link, a trailing '/', another letter case on a
    // file system that ignores case) is the same tray.
    if (!current.empty() && (*chosen == current || same_file(*chosen, current)))
        return;
    // A line break is the only thing a path can hold that the settings file cannot.
    if (check_source_path(*chosen) != tray_refusal::none) {
        message_box(message_text_with_path(msg_tray_folder_has_line_break, *chosen), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Clearing the old tray would remove the folder the new tray lies in.
    if (in_tray_sub_folder(*chosen, true)) {
        message_box(msg_tray_inside_sub_folder, MB_OK | MB_ICONINFORMATION);
        return;
    }

    // A folder of a sub-folder's name in the chosen folder is the user's: the tray does not
    // move into it, and nothing changes.
    for (const tray_node& folder : tray_.folders()) {
        const path_string sub_folder(*chosen, folder.text());
        if (is_single_component(folder.text()) && path_exists(sub_folder)) {
            message_box(message_text_with_path(msg_tray_folder_taken, sub_folder), MB_OK | MB_ICONINFORMATION);
            return;
        }
    }

    WaitCursor busy;
    // The sources first take the edits, so that the new copies are made from them.
    std::vector<transfer_engine::problem> problems;
    if (!current.empty()) {
        engine_.UpdateAll(false);
        problems = engine_.problems();
        // New copies made from sources that lack an edit would be stale at once: the tray
        // stays where it is until every edit is in its source.
        const bool edits_left = std::any_of(problems.begin(), problems.end(), [](const auto& p) {
            return p.what == transfer_engine::problem::kind::write_back_failed ||
                   p.what == transfer_engine::problem::kind::still_written;
        });
        if (edits_left) {
            message_box(transfer_engine::problems_message(problems) + "\n\n" +
                            message_text(msg_tray_folder_not_moved),
                        MB_OK | MB_ICONEXCLAMATION);
            return;
        }
    }

    const transfer_engine::fill_result filled = engine_.FillTrayFolder(*chosen);
    if (!filled.tray_usable) {
        message_box(error_text(msg_tray_folder_unusable, *chosen, filled.error), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    problems.insert(problems.end(), filled.problems.begin(), filled.problems.end());

    const transfer_engine::clear_result cleared = engine_.ClearTrayFolder();
    tray_.SetTrayFolder(*chosen);
    if (!cleared.kept.empty())
        message_box(transfer_engine::kept_message(cleared.kept), MB_OK | MB_ICONEXCLAMATION);
    // A problem the pass before the move met is met again by the clear's pass: told once.
    for (const transfer_engine::problem& p : cleared.problems) {
        const bool told = std::any_of(problems.begin(), problems.end(), [&](const auto& q) {
            return q.what == p.what && q.path == p.path;
        });
        if (!told)
            problems.push_back(p);
    }
    show_problems(problems);
    try {
        settings_.WriteTrayFolder();
    } catch (const profile_write_error& error) {
        show_write_error(error);
    }
    tell_hand_edits();
}

// ----- Options -----------------------------------------------------------------------------------

bool tray_commands::dlgSettingCanClose(const update_options& options)
{
    // A periodic update without an interval would never run: dropping the tick unasked is what
    // the user would not expect.
    if (options.use_timer && parse_interval(options.interval_text) == 0) {
        message_box(msg_interval_needed, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // A program for 差分を表示 that could never be started is told now, not at the first use.
    switch (check_diff_program(options.diff_program)) {
    case diff_program_fault::none:
        break;
    case diff_program_fault::unreadable:
        message_box(message_text_with_path(msg_diff_program_unreadable, options.diff_program), MB_OK | MB_ICONINFORMATION);
        return false;
    case diff_program_fault::not_found:
        message_box(message_text_with_path(msg_diff_program_not_found, options.diff_program), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    return true;
}

void tray_commands::actOptionSettingExecute()
{
    if (!autostart_) {
        try {
            autostart_ = autostart_entry::of_this_program();
        } catch (const path_error& error) {
            message_box(error.what(), MB_OK | MB_ICONEXCLAMATION);
        }
    }
    const bool starts_at_login = autostart_ && autostart_->enabled();
    update_options options;
    options.use_timer = settings_.use_timer();
    options.interval_text = std::to_string(settings_.interval());
    options.backup_count = settings_.backup_count();
    options.write_back_on_save = settings_.write_back_on_save();
    options.close_to_tray = settings_.close_to_tray();
    options.start_at_login = starts_at_login;
    options.diff_program = settings_.diff_program();
    if (!prompts_.edit_options(options, [](const update_options& o) { return dlgSettingCanClose(o); }))
        return;

    WaitCursor busy;
    const std::int32_t interval = parse_interval(options.interval_text);
    const std::pair<option, std::int32_t> chosen[] = {
        {option::use_timer, options.use_timer && interval != 0 ? 1 : 0},
        {option::interval, interval},
        {option::backup_count, options.backup_count},
        {option::write_back_on_save, options.write_back_on_save ? 1 : 0},
        {option::close_to_tray, options.close_to_tray ? 1 : 0},
    };
    // Only what the user changed is written: a value left as it was may stand in the file as
    // an earlier version or the user's hand left it.
    std::vector<option> changed;
    for (const auto& [id, value] : chosen) {
        if (within_range(id, value) != settings_.value(id))
            changed.push_back(id);
        // The new values hold for this run even when the file cannot take them.
        settings_.set_value(id, value);
    }
    const bool diff_program_changed = options.diff_program != settings_.diff_program();
    settings_.set_diff_program(options.diff_program);
    try {
        if (!changed.empty())
            settings_.WriteOptions(changed);
        if (diff_program_changed)
            settings_.WriteDiffProgram();
    } catch (const profile_write_error& error) {
        show_write_error(error);
    }
    tell_hand_edits();
    engine_.set_backup_count(settings_.backup_count());
    std::string failure;
    if (autostart_ && options.start_at_login != starts_at_login &&
        !autostart_->set(options.start_at_login, failure))
        message_box(failure, MB_OK | MB_ICONEXCLAMATION);
}

void tray_commands::tell_hand_edits()
{
    const std::string report = settings_.TakeHandEditReport();
    if (!report.empty())
        message_box(report, MB_OK | MB_ICONINFORMATION);
}

} // namespace nestwick
