/*
 * Carries the options, the tray folder and the tray's lists between the profile file and the tray
 * model. Options pass through values_: reads fill it within range, and WriteOptions sends what it
 * holds and then reads the file again. The lists have no second copy here: LoadSettings puts them
 * straight into tray_, and SaveSettings writes them back from there. Both look at the stored
 * version to know which layout they have before them, and SaveSettings raises it last.
 */
#include "settings/tray_settings.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "messages/message_catalogue.h"
#include "paths/path_string.h"
#include "settings/settings_keys.h"
#include "tray/tray_names.h"

namespace nestwick {
namespace {

namespace keys = settings_keys;

std::string numbered(std::string_view word, std::size_t number)
{
    std::string key(word);
    key += std::to_string(number);
    return key;
}

// "SourceFileNum" and "File<n>": the keys a folder's list takes in its section.
bool is_file_list_key(std::string_view key)
{
    if (stricmp_equal(key, keys::file_count))
        return true;
    // The key must be longer than the prefix and end in digits alone: "File12" passes, a bare
    // "File" or "File1a" does not.
    const std::size_t prefix = keys::file_item.size();
    if (key.size() <= prefix || !stricmp_equal(key.substr(0, prefix), keys::file_item))
        return false;
    for (char c : key.substr(prefix)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A tray folder given with a separator at its end still names the folder before it.
std::string without_trailing_separators(std::string path)
{
    // Stops at one character so that "/" stays the root; "/a/b//" becomes "/a/b".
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

std::int32_t stored_value(const profile_file& file, const option_row& row)
{
    // A flag can only come back as 1 or 0 and needs no range; a number typed by hand is brought
    // into range before it reaches values_.
    if (row.flag)
        return file.read_bool(row.section, row.key, row.default_value != 0) ? 1 : 0;
    return within_range(row.id, file.read_integer(row.section, row.key, row.default_value));
}

// One line of the report on hand edits: where in the file.
std::string place(const kept_hand_edit& kept)
{
    std::string line = "    [" + kept.section + "] " + kept.key;
    if (kept.what == kept_hand_edit::kind::list)
        line += ", " + kept.prefix + "1…";
    return line;
}

} // namespace

tray_settings::tray_settings(profile_file& file, tray_model& tray) : file_(file), tray_(tray)
{
    // values_ has no initialiser of its own, so this loop is what lets value() be called before
    // the first read.
    for (const option_row& row : option_rows)
        values_[static_cast<std::size_t>(row.id)] = row.default_value;
    // The sub-folders and each one's sources: a hand edit that adds or removes one keeps the
    // program's additions and removals beside it.
    file_.set_lists({{keys::folder_count, keys::folder_item}, {keys::file_count, keys::file_item}});
}

void tray_settings::ReadWindowAndTimer()
{
    for (const option_row& row : option_rows)
        values_[static_cast<std::size_t>(row.id)] = stored_value(file_, row);
    diff_program_ = file_.read_string(keys::general, keys::diff_program, "");
}

void tray_settings::WriteDiffProgram()
{
    file_.write_string(keys::general, keys::diff_program, diff_program_);
    diff_program_ = file_.read_string(keys::general, keys::diff_program, "");
}

void tray_settings::follow_file(std::span<const option> which)
{
    for (const option id : which)
        values_[static_cast<std::size_t>(id)] = stored_value(file_, row_of(id));
}

void tray_settings::WriteOptions(std::span<const option> which)
{
    // The values are read back only after the batch has ended. If the batch throws, follow_file is
    // skipped and values_ still holds the user's choice.
    file_.batch([&] {
        for (const option id : which) {
            const option_row& row = row_of(id);
            if (row.flag)
                file_.write_bool(row.section, row.key, value(id) != 0);
            else
                file_.write_integer(row.section, row.key, value(id));
        }
    });
    follow_file(which);
}

std::string tray_settings::TakeHandEditReport()
{
    const std::vector<kept_hand_edit> kept = file_.take_kept_hand_edits();
    if (kept.empty())
        return {};
    std::string text = message_text_with_path(msg_settings_edited_by_hand, file_.path());
    // The values first, then the lists, each kind under its own line.
    for (const auto what : {kept_hand_edit::kind::value, kept_hand_edit::kind::list}) {
        // The heading waits for the first entry of its kind, so a kind without entries adds
        // nothing to the text.
        bool headed = false;
        for (const kept_hand_edit& k : kept) {
            if (k.what != what)
                continue;
            if (!headed) {
                text += "\n\n" + message_text(what == kept_hand_edit::kind::value ? msg_hand_values_kept
                                                                                : msg_hand_lists_merged);
                headed = true;
            }
            text += "\n" + place(k);
        }
    }
    return text;
}

std::int32_t tray_settings::load_files(tray_node& folder, std::string_view section)
{
    return file_.read_list(section, keys::file_count, keys::file_item,
                           [&](std::string_view path) { tray_.AddStoredFileNode(folder, std::string(path)); });
}

bool tray_settings::LoadSettings()
{
    // Without this a second load would add its folders to those of the first.
    if (tray_.folder_count() > 0)
        tray_.Clear();
    // A file with no Version key counts as version 1, so an empty one is converted too: it gets
    // the first folder and is saved at once.
    const std::int32_t version = file_.read_integer(keys::general, keys::version, 1);
    std::string tray_folder = file_.read_string(keys::destination, keys::tray_folder, "");
    bool result = false;

    if (version == 1) {
        if (!tray_folder.empty()) {
            // The one folder that held the copies becomes a sub-folder of its parent, so its
            // copies stay where they are.
            tray_folder = without_trailing_separators(tray_folder);
            // The separators had to go first, as the name after a final one would be empty:
            // "/data/copies/" gives the sub-folder "copies" in the tray folder "/data".
            tray_.AddStoredFolderNode(file_name_part(tray_folder));
            set_tray_folder(tray_, directory_part(tray_folder));
        } else {
            set_tray_folder(tray_, "");
            tray_.AddStoredFolderNode(message_text(msg_first_folder_name));
        }
        // Both branches have just added one folder, so child(0) exists.
        result = load_files(tray_.root().child(0), keys::version_1_sources) > 0;
        tray_.ExpandAll();
        // Must follow load_files: the save erases the version 1 section the sources were read
        // from.
        SaveSettings();
        return result;
    }

    set_tray_folder(tray_, tray_folder);
    // The names are collected first, so that no section is loaded from inside the callback of
    // another read_list.
    std::vector<std::string> names;
    file_.read_list(keys::folder_list, keys::folder_count, keys::folder_item,
                    [&](std::string_view name) { names.emplace_back(name); });
    result = !names.empty();
    // A tray folder with no sub-folders is left as an empty tray; the first folder is added only
    // when both are absent, and the result stays false.
    if (tray_folder.empty() && names.empty())
        tray_.AddStoredFolderNode(message_text(msg_first_folder_name));
    for (const std::string& name : names)
        load_files(tray_.AddStoredFolderNode(name), name);
    tray_.ExpandAll();
    return result;
}

void tray_settings::EraseFolderSection(const std::string& name)
{
    // Erasing a shared section whole would take the program's own settings with it, such as Width
    // for a folder named "General".
    if (is_reserved_section(name))
        file_.erase_keys(name, is_file_list_key);
    else
        file_.erase_section(name);
}

void tray_settings::save_folder(const tray_node& folder, std::vector<std::string_view>& paths)
{
    const std::string& name = folder.text();
    // Clears the old list first, so that going from five files to three leaves no File4 or File5
    // behind.
    EraseFolderSection(name);
    paths.clear();
    paths.reserve(folder.child_count());
    for (const tray_node& file : folder.children())
        paths.push_back(file.text());
    file_.write_list(name, keys::file_count, keys::file_item, paths);
}

void tray_settings::SaveSettings()
{
    file_.batch([this] {
        // The stored version, not layout_version, tells which section is out of date, so it is
        // read before the new number is written below.
        const std::int32_t version = file_.read_integer(keys::general, keys::version, 1);
        file_.erase_section(version == 1 ? keys::version_1_sources : keys::folder_list);
        std::vector<std::string_view> texts;
        const auto folders = tray_.folders();
        if (std::ranges::none_of(folders, [](const tray_node& f) { return stricmp_equal(f.text(), keys::folder_list); })) {
            texts.reserve(tray_.folder_count());
            for (const tray_node& folder : folders)
                texts.push_back(folder.text());
            // Must come before the loop, where save_folder clears texts and reuses it for file
            // paths.
            file_.write_list(keys::folder_list, keys::folder_count, keys::folder_item, texts);
            for (const tray_node& folder : folders)
                save_folder(folder, texts);
        } else {
            // A folder stored in the folder list's own section puts its files between the
            // list's keys, each after the name of its folder.
            file_.write_integer(keys::folder_list, keys::folder_count, static_cast<std::int32_t>(tray_.folder_count()));
            // With a folder named "Folder" first of two, the section takes FolderNum=2, Folder1,
            // that folder's SourceFileNum and File keys, then Folder2.
            std::size_t i = 0;
            for (const tray_node& folder : folders) {
                file_.write_string(keys::folder_list, numbered(keys::folder_item, ++i), folder.text());
                save_folder(folder, texts);
            }
        }
        file_.write_string(keys::destination, keys::tray_folder, tray_.TrayFolder());
        file_.write_integer(keys::general, keys::version, layout_version);
    });
}

void tray_settings::WriteWindowSize(int width, int height)
{
    // WriteOptions sends whatever values_ holds, so the sizes are brought into range here first.
    set_value(option::width, width);
    set_value(option::height, height);
    const option size[] = {option::width, option::height};
    WriteOptions(size);
}

void tray_settings::WriteTrayFolder()
{
    file_.write_string(keys::destination, keys::tray_folder, tray_.TrayFolder());
}

} // namespace nestwick
