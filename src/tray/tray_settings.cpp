/*
 * Moves the tray's folders, source files and options between the settings file and memory.
 * LoadSettings rebuilds the tree from the stored lists and converts a version 1 layout on the spot
 * by saving it again; SaveSettings erases the old lists and writes the tree anew. The folder list
 * has one section, and each folder's files are kept in a section bearing the folder's own name, so
 * a folder's name decides what a save may erase. The smaller writers store one group of values
 * without touching those lists.
 */
#include "tray/tray_settings.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "messages/message_catalogue.h"
#include "paths/path_string.h"
#include "tray/tray_names.h"

namespace nestwick {
namespace {

constexpr std::string_view general = "General";
constexpr std::string_view update = "Update";
constexpr std::string_view destination = "Destination";
constexpr std::string_view folder_section = "Folder";
constexpr std::string_view version_1_source = "Source";

std::string numbered(std::string_view word, std::size_t number)
{
    std::string key(word);
    key += std::to_string(number);
    return key;
}

// "SourceFileNum" and "File<n>": the keys a folder's list takes in its section.
bool is_file_list_key(std::string_view key)
{
    if (stricmp_equal(key, "SourceFileNum"))
        return true;
    // The word alone is no list key: "File" stops at the length test, while "File12" goes on to
    // the digits.
    if (key.size() <= 4 || !stricmp_equal(key.substr(0, 4), "File"))
        return false;
    for (char c : key.substr(4)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A tray folder given with a separator at its end still names the folder before it.
std::string without_trailing_separators(std::string path)
{
    // A path of one character is left alone, so "/" stays "/", while "/data/tray//" becomes
    // "/data/tray".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void set_tray_folder(tray_model& tray, const std::string& path)
{
    // A path read from the file cannot hold a line break, the one thing refused here.
    if (tray.SetTrayFolder(path) != tray_refusal::none)
        throw std::logic_error("stored tray folder refused");
}

} // namespace

tray_settings::tray_settings(profile_file& file, tray_model& tray) : file_(file), tray_(tray) {}

void tray_settings::ReadWindowAndTimer()
{
    Width = file_.read_integer(general, "Width", default_width);
    Height = file_.read_integer(general, "Height", default_height);
    FUseTimer = file_.read_bool(update, "UseTimer", false);
    FInterval = file_.read_integer(update, "Interval", 0);
    // A stored count of 0 or -3 becomes 1, and one above max_backup_count is cut down to it.
    BackupCount = std::clamp(file_.read_integer(update, "BackupCount", default_backup_count), 1,
                             max_backup_count);
    FWriteBackOnSave = file_.read_bool(update, "WriteBackOnSave", false);
}

std::int32_t tray_settings::load_files(tray_node& folder, std::string_view section)
{
    return file_.read_list(section, "SourceFileNum", "File",
                           [&](std::string_view path) { tray_.AddStoredFileNode(folder, std::string(path)); });
}

// Returns whether the file held content: at least one folder name, or for version 1 a file list
// with entries. A first folder made up here does not count. With no version stored the default 1
// applies, so a first start takes the version 1 branch and leaves a file in the current layout.
bool tray_settings::LoadSettings()
{
    if (tray_.folder_count() > 0)
        tray_.Clear();
    const std::int32_t version = file_.read_integer(general, "Version", 1);
    std::string tray_folder = file_.read_string(destination, "Folder", "");
    bool result = false;

    if (version == 1) {
        if (!tray_folder.empty()) {
            // The one folder that held the copies becomes a sub-folder of its parent, so its
            // copies stay where they are.
            tray_folder = without_trailing_separators(tray_folder);
            tray_.AddStoredFolderNode(file_name_part(tray_folder));
            set_tray_folder(tray_, directory_part(tray_folder));
        } else {
            set_tray_folder(tray_, "");
            tray_.AddStoredFolderNode(message_text(msg_first_folder_name));
        }
        // Child 0 is the folder added just above. Its list must be read before SaveSettings, which
        // erases the version 1 section.
        result = load_files(tray_.root().child(0), version_1_source) > 0;
        tray_.ExpandAll();
        SaveSettings();
        return result;
    }

    set_tray_folder(tray_, tray_folder);
    std::vector<std::string> names;
    file_.read_list(folder_section, "FolderNum", "Folder",
                    [&](std::string_view name) { names.emplace_back(name); });
    result = !names.empty();
    // A stored tray folder without sub-folders is a valid state and gets no folder made up for it.
    if (tray_folder.empty() && names.empty())
        tray_.AddStoredFolderNode(message_text(msg_first_folder_name));
    for (const std::string& name : names)
        load_files(tray_.AddStoredFolderNode(name), name);
    tray_.ExpandAll();
    return result;
}

// A folder may share its name with a section that holds other settings. There only the file list
// keys go and the other keys stay.
void tray_settings::EraseFolderSection(const std::string& name)
{
    if (is_reserved_section(name))
        file_.erase_keys(name, is_file_list_key);
    else
        file_.erase_section(name);
}

// The caller lends paths as a buffer to be refilled for each folder. Its entries are views into
// the nodes' texts, so the tree must not change before the list is written.
void tray_settings::save_folder(const tray_node& folder, std::vector<std::string_view>& paths)
{
    const std::string& name = folder.text();
    EraseFolderSection(name);
    paths.clear();
    paths.reserve(folder.child_count());
    for (const tray_node& file : folder.children())
        paths.push_back(file.text());
    file_.write_list(name, "SourceFileNum", "File", paths);
}

void tray_settings::SaveSettings()
{
    file_.batch([this] {
        // Read before Version is overwritten at the end of the batch, since it tells which old
        // list the file still holds.
        const std::int32_t version = file_.read_integer(general, "Version", 1);
        file_.erase_section(version == 1 ? version_1_source : folder_section);
        std::vector<std::string_view> texts;
        const auto folders = tray_.folders();
        if (std::ranges::none_of(folders, [](const tray_node& f) { return stricmp_equal(f.text(), folder_section); })) {
            texts.reserve(tray_.folder_count());
            for (const tray_node& folder : folders)
                texts.push_back(folder.text());
            file_.write_list(folder_section, "FolderNum", "Folder", texts);
            for (const tray_node& folder : folders)
                save_folder(folder, texts);
        } else {
            // A folder stored in the folder list's own section puts its files between the
            // list's keys, each after the name of its folder.
            file_.write_integer(folder_section, "FolderNum", static_cast<std::int32_t>(tray_.folder_count()));
            std::size_t i = 0;
            for (const tray_node& folder : folders) {
                // With folders "A" and "Folder", this section gets Folder1=A and Folder2=Folder,
                // then the second folder's SourceFileNum and File keys. This needs save_folder to
                // erase by key here: "Folder1" begins with "Fold", not "File", and so survives,
                // while erasing the whole section would drop it.
                file_.write_string(folder_section, numbered("Folder", ++i), folder.text());
                save_folder(folder, texts);
            }
        }
        file_.write_string(destination, "Folder", tray_.TrayFolder());
        file_.write_integer(general, "Version", layout_version);
    });
}

void tray_settings::WriteWindowSize(int width, int height)
{
    file_.batch([&] {
        file_.write_integer(general, "Width", width);
        file_.write_integer(general, "Height", height);
    });
    // Set after the batch, so an exception from a write leaves the old size in the fields.
    Width = width;
    Height = height;
}

void tray_settings::WriteUpdateOptions(bool use_timer, std::int32_t interval)
{
    file_.batch([&] {
        file_.write_bool(update, "UseTimer", use_timer);
        file_.write_integer(update, "Interval", interval);
    });
    FUseTimer = use_timer;
    FInterval = interval;
}

void tray_settings::WriteWriteBackOnSave(bool on)
{
    file_.write_bool(update, "WriteBackOnSave", on);
    FWriteBackOnSave = on;
}

void tray_settings::WriteTrayFolder()
{
    file_.write_string(destination, "Folder", tray_.TrayFolder());
}

} // namespace nestwick
