#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/prompts.h"
#include "settings/autostart_entry.h"

namespace nestwick {

class tray_model;
class tray_node;
class tray_settings;
class transfer_engine;

// The interval the options dialog's text stands for: read as strtol reads base 10 (leading
// blanks, a sign, digits up to the first other character; no digits: 0; beyond the 32-bit
// range: its nearest end), then made positive. -2147483648 and below have no positive
// counterpart in 32 bits and give 2147483647.
std::int32_t parse_interval(const std::string& text) noexcept;

// The commands of the main window's menus: adding and removing files, creating, renaming and
// removing tray sub-folders, choosing or moving the tray folder, and the options. Each acts on
// the tray, the disk and the settings file, asks through prompts and message_box, and reports
// every failure itself; none throws for a failure the user can meet. The selection is passed
// in by the caller (null when nothing is selected).
//
// Every change that reaches the tray is saved in the settings file before the command ends;
// when that write fails the command says so with the file's name and the system's text, and
// what it did on disk and in the tray stays (the settings file keeps the change in memory and
// writes it with the next save that succeeds).
class tray_commands {
public:
    // The file chooser's title and filter.
    static const std::string file_select_title;
    static const std::string file_select_filter;

    tray_commands(tray_model& tray, tray_settings& settings, transfer_engine& engine,
                  prompts& ask);

    // Enabling rules, run whenever the selection changes.
    static bool actAddFileUpdate(const tray_node* selected) noexcept;     // folder or file
    static bool actDeleteFileUpdate(const tray_node* selected) noexcept;  // file
    static bool actRenameFolderUpdate(const tray_node* selected) noexcept; // folder
    static bool actDeleteFolderUpdate(const tray_node* selected) noexcept; // folder

    // Files: adds chosen files to the selected folder (or the folder of the selected file);
    // removes the selected file after writing its copy back.
    void actAddFileExecute(tray_node* selected);
    // Adds the given files to folder, each checked as the chooser checks it (a file refused
    // is told and skipped), with its copy made: what the chooser and a drop onto the tree do.
    void AddFiles(tray_node& folder, const std::vector<std::string>& paths);
    // Before files are added while no copy-destination folder is set: asks whether to set it
    // now, and lets the user choose it (Yes). The files are added either way, their copies
    // made once there is a folder.
    void ask_for_tray_folder_first();
    void actDeleteFileExecute(tray_node* selected);

    // The file chooser's check before it closes, for files to go into folder: false (after a
    // message) at the first file that cannot be added.
    bool dlgFileSelectCanClose(const tray_node& folder, const std::vector<std::string>& paths);

    // Tray sub-folders: create (always under the root), rename and remove the selected one.
    void actAddFolderExecute();
    void actRenameFolderExecute(tray_node* selected);
    void actDeleteFolderExecute(tray_node* selected);

    // Chooses the tray folder, or moves the tray to another folder.
    void actSetBaseFolderExecute();

    // The options: the periodic update (the timer is armed from them elsewhere, when the
    // window goes back into the notification area), the backups a write-back keeps, the
    // write-back soon after each save and the close box (the window follows both once the
    // command ends), and the start at login. A setting is written only when the user changed it.
    void actOptionSettingExecute();
    // The options dialog's check before it closes with OK: false (after a message) for a
    // periodic update without an interval.
    static bool dlgSettingCanClose(const update_options& options);

    // The start at login the options act on; the user's own entry for this program unless a
    // test gives another.
    void use_autostart(autostart_entry entry) { autostart_ = std::move(entry); }

private:
    int addition_refusal(const tray_node& folder, const std::string& path) const;
    // Whether the folder has a sub-folder on disk to work on.
    bool has_sub_folder(const tray_node& folder) const;
    // Whether the tray folder is set but out of reach (a drive pulled out); says so. Its
    // sub-folders and the edits in them are away, not gone: nothing of them may be changed.
    bool tray_folder_away() const;
    bool in_tray_sub_folder(const std::string& path, bool nested) const;
    bool save_settings(const std::string& erased_section = {});
    // Tells the user where the settings file's writes met edits made by hand in it.
    void tell_hand_edits();

    tray_model& tray_;
    tray_settings& settings_;
    transfer_engine& engine_;
    prompts& prompts_;
    std::optional<autostart_entry> autostart_;
};

} // namespace nestwick
