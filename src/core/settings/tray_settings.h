#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/option_table.h"
#include "settings/profile_file.h"
#include "tray/tray_model.h"

namespace nestwick {

// What the program keeps in its settings file: the options of option_table.h, the tray folder
// and the whole tray. Layout version 2 is written; version 1 is read and converted at the first
// load. Each write changes only what the program changed, so that edits made by hand in the
// file while the program runs stay (profile_file says how).
class tray_settings {
public:
    static constexpr int default_width = row_of(option::width).default_value;
    static constexpr int default_height = row_of(option::height).default_value;
    static constexpr int max_backup_count = row_of(option::backup_count).max;
    static constexpr int layout_version = 2;

    // Tells the file which of its keys are the tray's lists.
    tray_settings(profile_file& file, tray_model& tray);

    profile_file& file() const noexcept { return file_; }
    tray_model& tray() const noexcept { return tray_; }

    // Every option, read in the table's order, each brought into its range, and the program
    // that compares two files.
    void ReadWindowAndTimer();

    // An option as last read, set or written; its default before the first read.
    std::int32_t value(option id) const noexcept { return values_[static_cast<std::size_t>(id)]; }
    int width() const noexcept { return value(option::width); }
    int height() const noexcept { return value(option::height); }
    bool use_timer() const noexcept { return value(option::use_timer) != 0; }
    std::int32_t interval() const noexcept { return value(option::interval); }
    int backup_count() const noexcept { return value(option::backup_count); }
    bool write_back_on_save() const noexcept { return value(option::write_back_on_save) != 0; }
    bool close_to_tray() const noexcept { return value(option::close_to_tray) != 0; }
    // The desktop's program 差分を表示 runs, as the user typed it; empty for the built-in view.
    const std::string& diff_program() const noexcept { return diff_program_; }
    void set_diff_program(std::string text) { diff_program_ = std::move(text); }
    // Writes it at once; where the file's hand edit of it was kept, it takes the file's value.
    void WriteDiffProgram();

    // The user's choice for this run, brought into the option's range, without writing it
    // (WriteOptions does that): it holds even when the file cannot take it.
    void set_value(option id, std::int32_t value) noexcept
    {
        values_[static_cast<std::size_t>(id)] = within_range(id, value);
    }
    void set_update_options(bool use_timer, std::int32_t interval) noexcept
    {
        set_value(option::use_timer, use_timer ? 1 : 0);
        set_value(option::interval, interval);
    }

    // Writes the options' current values, as one write of the file. Where the file's hand edit
    // of one of them was kept, the option takes the file's value.
    void WriteOptions(std::span<const option> which);

    // Fills the tray from the file (after the root exists and the options are read) and asks
    // views to expand every node. A version-1 file is converted and saved at once. Returns
    // whether the file lists any sub-folder (version 1: any file). Entries are taken as
    // stored, unchecked; a numbered key missing from a list is skipped, whatever count the
    // list claims. Throws profile_write_error only from the conversion's save.
    bool LoadSettings();

    // Writes the tray and the tray folder, as one write of the file. Every other key and
    // section stays. Throws profile_write_error when the file cannot be written.
    void SaveSettings();

    // Single changes that other parts of the program make, each written at once.
    void WriteWindowSize(int width, int height);
    void WriteTrayFolder();
    // Removes the stored files of a folder that is renamed or removed. A folder whose name is
    // that of one of the program's own sections loses only its own keys there.
    void EraseFolderSection(const std::string& name);

    // What the user is to be told of the hand edits that the writes since the last call met
    // (the file, each key whose hand value stayed, each list that holds both); empty when
    // they met none.
    std::string TakeHandEditReport();

private:
    // paths: room for the folder's file paths, reused from folder to folder.
    void save_folder(const tray_node& folder, std::vector<std::string_view>& paths);
    // Returns how many files the section listed.
    std::int32_t load_files(tray_node& folder, std::string_view section);
    // The options as the file holds them now, after a write that may have kept hand values.
    void follow_file(std::span<const option> which);

    profile_file& file_;
    tray_model& tray_;
    std::array<std::int32_t, option_count> values_;
    std::string diff_program_;
};

} // namespace nestwick
