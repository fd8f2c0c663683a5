#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nestwick {

class folder_name_check;
class tray_node;
struct file_comparison;

// What the options dialog edits: the periodic update's check box and the interval edit's text
// exactly as typed (the command reads the number out of it and checks it before the dialog
// closes), how many backups of each source a write-back keeps, whether a copy is written back
// soon after each save, whether the window's close box puts the program into the notification
// area, whether the program starts at login, and the program 差分を表示 runs.
struct update_options {
    bool use_timer = false;
    std::string interval_text;
    int backup_count = 1;
    bool write_back_on_save = false;
    bool close_to_tray = false;
    bool start_at_login = false;
    std::string diff_program = {}; // the desktop's program for 差分を表示, with its options; empty: none
};

// The interval the options dialog's edit shows when the periodic update is checked while the
// edit reads as no interval: every half hour.
inline constexpr int suggested_interval = 30;

// The questions the commands put to the user, beyond message boxes (message_box with
// MB_YESNO + MB_ICONQUESTION asks Yes/No, and MB_OK boxes inform and warn). The GUI implements
// it with Qt dialogs, tests with a script. Every text is UTF-8. Each call is modal: it returns
// once the user has answered.
class prompts {
public:
    // Called with the chosen paths when the user confirms; false keeps the chooser open with
    // the selection (the check has already told the user why).
    using files_check = std::function<bool(const std::vector<std::string>& paths)>;
    // Called with the options when the user presses OK; false keeps the dialog open with what
    // the user left in it (the check has already told the user why).
    using options_check = std::function<bool(const update_options& options)>;

    virtual ~prompts() = default;

    // A file chooser for several existing files at once, starting in its own default folder
    // with no name filled in. filter is spelt as Qt spells name filters ("text (*)").
    // Returns the full paths in the chooser's order, or nothing when the user cancels.
    virtual std::vector<std::string> choose_files(const std::string& title,
                                                  const std::string& filter,
                                                  const files_check& check) = 0;

    // A folder chooser, no folder preselected. Returns the chosen folder's path, or nothing
    // when the user cancels.
    virtual std::optional<std::string> choose_folder(const std::string& title) = 0;

    // The folder-name dialog, captioned caption, with the edit holding initial. Its OK button
    // follows check.ok_enabled(text) on every change of the text (from the start, so it opens
    // disabled); OK closes it only when check.can_close(text) is true. Cancel, Escape and the
    // close box close it unchecked. Returns the text on OK, nothing otherwise.
    virtual std::optional<std::string> ask_folder_name(const std::string& caption,
                                                       const std::string& initial,
                                                       const folder_name_check& check) = 0;

    // The options dialog, opened on the given values; on OK that check lets through they hold
    // what the user left in the controls (the interval text is taken whether or not its edit
    // is enabled). Returns true on OK, false on Cancel, Escape or the close box.
    virtual bool edit_options(update_options& options, const options_check& check) = 0;

    // Moves the tree's selection onto node (the add command retargets a file selection onto
    // its folder, and that stays even when the user then cancels).
    virtual void select_node(const tray_node& node) = 0;

    // Two versions of a file side by side (差分を表示); it changes nothing.
    virtual void show_comparison(const file_comparison& comparison) = 0;
};

} // namespace nestwick
