#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/profile_file.h"
#include "tray/tray_model.h"

namespace nestwick {

// What the program keeps in its settings file: the main window's size, the periodic update,
// the tray folder and the whole tray. Layout version 2 is written; version 1 is read and
// converted at the first load.
class tray_settings {
public:
    static constexpr int default_width = 360;
    static constexpr int default_height = 280;
    static constexpr int layout_version = 2;
    // How many backups of each source a write-back keeps ("Update" / "BackupCount"): 1 is the
    // single "<source>.bak". A stored value below 1 (or no number) reads as 1, since a
    // write-back always keeps the source's previous content; one above the maximum as the
    // maximum, which bounds the renames each write-back makes.
    static constexpr int default_backup_count = 1;
    static constexpr int max_backup_count = 99;

    tray_settings(profile_file& file, tray_model& tray);

    profile_file& file() const noexcept { return file_; }
    tray_model& tray() const noexcept { return tray_; }

    // The window size and the periodic update, read in that order (Width, Height, UseTimer,
    // Interval, BackupCount, WriteBackOnSave) into the values below.
    void ReadWindowAndTimer();

    // The values as last read, set or written; the defaults before the first read.
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    bool use_timer() const noexcept { return use_timer_; }
    std::int32_t interval() const noexcept { return interval_; }
    int backup_count() const noexcept { return backup_count_; }
    // Whether a copy is written back soon after each save; off unless the user turned it on.
    bool write_back_on_save() const noexcept { return write_back_on_save_; }

    // The user's choice for this run, without writing it (the Write functions below do both):
    // it holds even when the file cannot take it.
    void set_update_options(bool use_timer, std::int32_t interval) noexcept
    {
        use_timer_ = use_timer;
        interval_ = interval;
    }
    void set_write_back_on_save(bool on) noexcept { write_back_on_save_ = on; }

    // Fills the tray from the file (after the root exists and the keys above are read) and
    // asks views to expand every node. A version-1 file is converted and saved at once.
    // Returns whether the file lists any sub-folder (version 1: any file). Entries are taken
    // as stored, unchecked; a numbered key missing from a list is skipped, whatever count the
    // list claims. Throws profile_write_error only from the conversion's save.
    bool LoadSettings();

    // Writes the whole tray and the tray folder, as one write of the file. Every other key and
    // section stays. Throws profile_write_error when the file cannot be written.
    void SaveSettings();

    // Single changes that other parts of the program make, each written at once.
    void WriteWindowSize(int width, int height);
    void WriteUpdateOptions(bool use_timer, std::int32_t interval);
    void WriteWriteBackOnSave(bool on);
    void WriteTrayFolder();
    // Removes the stored files of a folder that is renamed or removed. A folder whose name is
    // that of one of the program's own sections loses only its own keys there.
    void EraseFolderSection(const std::string& name);

private:
    // paths: room for the folder's file paths, reused from folder to folder.
    void save_folder(const tray_node& folder, std::vector<std::string_view>& paths);
    // Returns how many files the section listed.
    std::int32_t load_files(tray_node& folder, std::string_view section);

    profile_file& file_;
    tray_model& tray_;
    int width_ = default_width;
    int height_ = default_height;
    bool use_timer_ = false;
    std::int32_t interval_ = 0;
    int backup_count_ = default_backup_count;
    bool write_back_on_save_ = false;
};

} // namespace nestwick
