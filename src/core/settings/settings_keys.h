#pragma once

#include <string_view>

// The sections and keys of the settings file (each option's row is in option_table.h). Files
// written by every earlier version are read by these names, so none of them may change.
namespace nestwick::settings_keys {

// [General]: the main window's size, what its close box does, the program that compares two
// files, and the layout version of the file.
inline constexpr std::string_view general = "General";
inline constexpr std::string_view width = "Width";
inline constexpr std::string_view height = "Height";
inline constexpr std::string_view close_to_tray = "CloseToTray";
inline constexpr std::string_view diff_program = "DiffProgram"; // a command text, empty for none
inline constexpr std::string_view version = "Version";

// [Update]: the periodic update, the backups a write-back keeps and the write-back after a save.
inline constexpr std::string_view update = "Update";
inline constexpr std::string_view use_timer = "UseTimer";
inline constexpr std::string_view interval = "Interval";
inline constexpr std::string_view backup_count = "BackupCount";
inline constexpr std::string_view write_back_on_save = "WriteBackOnSave";

// [Destination] Folder=: the tray folder (version 1: the one folder that held the copies).
inline constexpr std::string_view destination = "Destination";
inline constexpr std::string_view tray_folder = "Folder";

// [Folder]: the list of tray sub-folders, FolderNum=<n> and Folder1= to Folder<n>=.
inline constexpr std::string_view folder_list = "Folder";
inline constexpr std::string_view folder_count = "FolderNum";
inline constexpr std::string_view folder_item = "Folder";

// A section named after its sub-folder (version 1: [Source]) lists the sources,
// SourceFileNum=<n> and File1= to File<n>=.
inline constexpr std::string_view version_1_sources = "Source";
inline constexpr std::string_view file_count = "SourceFileNum";
inline constexpr std::string_view file_item = "File";

} // namespace nestwick::settings_keys
