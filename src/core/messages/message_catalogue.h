#pragma once

#include <cstdint>
#include <string>

namespace nestwick {

// Message box flags and answers, with the values the program's callers use.
using mb_flags = std::uint16_t;
inline constexpr mb_flags MB_OK = 0x00;
inline constexpr mb_flags MB_YESNO = 0x04;
inline constexpr mb_flags MB_ICONQUESTION = 0x20;
inline constexpr mb_flags MB_ICONEXCLAMATION = 0x30;
inline constexpr mb_flags MB_ICONINFORMATION = 0x40;
inline constexpr mb_flags MB_ICONMASK = 0xF0;
inline constexpr mb_flags MB_TYPEMASK = 0x0F;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Catalogue ids with a name of their own in the code.
enum message_id : int {
    msg_app_name = 0,
    msg_confirm_remove_file = 1,
    msg_confirm_remove_folder = 2,
    msg_folder_name_exists = 3,
    msg_folder_already_created = 4,
    msg_create_folder_failed = 5,
    msg_rename_folder_failed = 6,
    msg_startup_aborted = 7,
    msg_tray_folder_title = 9,
    msg_file_already_listed = 10,
    msg_file_name_taken = 11,
    msg_tray_folder_placeholder = 12,
    msg_first_folder_name = 13,
    msg_folder_name_unusable = 14,
    msg_path_has_line_break = 15,
    msg_copies_kept = 16,
    msg_source_inside_tray = 17,
    msg_tray_inside_sub_folder = 18,
    msg_file_read_only = 19,
    msg_write_back_failed = 20,
    msg_copy_has_own_edit = 21,
    msg_both_changed = 22,
    msg_source_missing = 23,
    msg_folder_in_the_way = 24,
    msg_copy_still_written = 25,
    msg_copy_failed = 26,
    msg_folder_failed = 27,
    msg_record_failed = 28,
    msg_name_taken_in_folder = 29,
    msg_file_name_too_long = 30,
    msg_file_path_too_long = 31,
    msg_backup_is_listed = 32,
    msg_file_is_listed_backup = 33,
    msg_settings_in_use = 34,
    msg_backup_elsewhere = 40,
    msg_tray_folder_unusable = 41,
    msg_startup_problems = 42,
    msg_pass_problems = 43,
    msg_tray_folder_taken = 44,
    msg_record_unreadable = 45,
    msg_links_left = 46,
    msg_copy_not_removed = 47,
    msg_tray_folder_not_moved = 48,
    msg_settings_not_written = 49,
    msg_settings_folder_unusable = 50,
    msg_executable_unreadable = 51,
    msg_signals_not_caught = 52,
    msg_copy_destination = 53,
    msg_tray_folder_has_line_break = 54,
    msg_copy_not_found = 60,
    msg_cannot_open = 61,
    msg_folder_not_found = 62,
    msg_copy_edit_kept_aside = 63,
    msg_conflict_not_resolved = 64,
    msg_copy_edit_stands_aside = 65,
    msg_not_a_file = 66,
    msg_drop_onto_a_folder = 67,
    msg_no_longer_in_conflict = 68,
    msg_no_copies_yet = 69,
    msg_copy_is_a_link = 70,
    msg_edit_not_set_aside = 71,
    msg_no_aside_name_left = 72,
    msg_tray_unreachable = 73,
    msg_tray_folder_away = 74,
    msg_folder_not_in_tray = 75,
    msg_name_refused_by_drive = 76,
    msg_cli_usage = 80,
    msg_cli_unknown_option = 81,
    msg_cli_extra_argument = 82,
    msg_cli_one_request = 83,
    msg_cli_not_running = 84,
    msg_cli_no_answer = 85,
    msg_cli_waiting = 86,
    msg_cli_ending = 87,
    msg_cli_bad_value = 88,
    msg_backup_restored = 90,
    msg_backup_not_restored = 91,
    msg_backup_gone = 92,
    msg_restore_in_conflict = 93,
    msg_restore_without_copy = 94,
    msg_restore_without_source = 95,
    msg_restore_while_saved = 96,
    msg_copy_kept_backup = 97,
    msg_autostart_not_written = 100,
    msg_autostart_not_removed = 101,
    msg_autostart_unreadable = 102,
    msg_folder_not_watched = 103,
    msg_saves_not_watched = 104,
    msg_settings_edited_by_hand = 110,
    msg_hand_values_kept = 111,
    msg_hand_lists_merged = 112,
    msg_interval_needed = 113,
    msg_writing_back = 120,
    msg_written_back = 121,
    msg_nothing_to_write_back = 122,
    msg_making_copies = 123,
    msg_waiting_for_pass = 124,
    msg_cli_waiting_for_end = 125,
    msg_looking_at_files = 126,
    msg_open_in_editor_kept = 127,
    msg_side_files_trashed = 128,
    msg_choose_tray_folder_first = 130,
    msg_first_step = 131,
    msg_usage_page = 132,
    msg_conflicts_where_to_choose = 134,
    msg_open_copies_on_exit = 135,
    msg_no_display = 136,
    msg_cli_see_help = 137,
    msg_both_changed_listed = 138,
    msg_problem_kinds = 140, // the first of one short name per kind of problem, in its order
    msg_side_files_trashed_kind = 160, // the short name of side_files_trashed among the kinds of problem
    msg_copy_held_open = 170,
    msg_copy_remade = 171,
    msg_copy_not_remade = 172,
    msg_remake_not_needed = 173,
    msg_tray_drive_away = 174,
    msg_missing_place = 175,
    msg_copy_held_open_kind = 176, // the short name of copy_held_open among the kinds of problem
    msg_diff_program_not_started = 177,
    msg_diff_program_not_found = 178,
    msg_diff_program_unreadable = 179,
};

// The stored text for an id. An id the table does not hold is added with an empty text.
// The reference stays valid until the program exits.
const std::string& message_text(int id);

// The text for an id with its "%s" replaced by insert. The insert is never read as a format:
// a path may hold '%' of its own.
std::string message_text_with(int id, const std::string& insert);

// A path as the messages show it, in 「」, so that blanks at either end and a path that runs
// into the words around it are seen for what they are.
std::string quoted(const std::string& path);

// The text for an id with its "%s" replaced by the path in 「」.
std::string message_text_with_path(int id, const std::string& path);

// Shows a modal box captioned with message 0 and returns the answer (IDYES, IDOK, ...).
int message_box(int id, mb_flags flags);
int message_box(const std::string& text, mb_flags flags);
// The same with a long list beside the text, for the box's details (where a box shows them
// scrolled, apart from the text); without details, the plain box.
int message_box(const std::string& text, const std::string& details, mb_flags flags);

// Whatever shows message boxes: the GUI installs one on QMessageBox, tests a recorder.
class message_presenter {
public:
    virtual ~message_presenter() = default;
    virtual int show(const std::string& caption, const std::string& text, mb_flags flags) = 0;
    // A box with details apart from its text; a presenter without a place for them shows
    // them after the text.
    virtual int show_with_details(const std::string& caption, const std::string& text,
                                  const std::string& details, mb_flags flags)
    {
        return show(caption, text + "\n\n" + details, flags);
    }
};

// Installs the presenter and returns the one it replaces. Without a presenter, boxes go to
// standard error and every question is answered No.
message_presenter* set_message_presenter(message_presenter* presenter);

} // namespace nestwick
