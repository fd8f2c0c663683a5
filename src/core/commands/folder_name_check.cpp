#include "commands/folder_name_check.h"

#include <algorithm>
#include <utility>

#include "messages/message_catalogue.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "tray/tray_model.h"
#include "tray/tray_names.h"

namespace nestwick {
namespace {

// Names from this length on are refused. The file systems stop at 255 bytes, and without a
// tray folder nothing on disk would say so: the name would fail only at the next fill.
constexpr std::size_t name_limit = 255;

// Whether a name is nothing but blanks (spaces, full-width spaces, tabs), or empty: in the tree
// and in every message it looks like no name at all.
bool is_blank_name(std::string_view name) noexcept
{
    constexpr std::string_view full_width_space = "\xE3\x80\x80"; // U+3000 in UTF-8
    while (!name.empty()) {
        if (name.front() == ' ' || name.front() == '\t')
            name.remove_prefix(1);
        else if (name.starts_with(full_width_space))
            name.remove_prefix(full_width_space.size());
        else
            return false;
    }
    return true;
}

} // namespace

bool folder_name_usable(std::string_view name) noexcept
{
    if (is_blank_name(name) || name.size() >= name_limit || !is_single_component(std::string(name)))
        return false;
    return check_folder_name(name) == tray_refusal::none;
}

folder_name_check::folder_name_check(const tray_model& tray, std::string base_folder,
                                     std::string initial_name, const tray_node* renamed)
    : tray_(tray), base_folder_(std::move(base_folder)), initial_name_(std::move(initial_name)),
      renamed_(renamed)
{
}

bool folder_name_check::ok_enabled(const std::string& text) const
{
    if (is_blank_name(text))
        return false;
    return initial_name_.empty() || !stricmp_equal(text, initial_name_);
}

bool folder_name_check::can_close(const std::string& text) const
{
    if (!folder_name_usable(text)) {
        message_box(msg_folder_name_unusable, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // The OK button is off for the unchanged name; a dialog that lets OK through anyway is
    // simply not closed.
    if (!ok_enabled(text))
        return false;
    // Names a file system that folds case and normalises names takes for one are one here too.
    const std::string key = name_fold_key(text);
    const auto folders = tray_.folders();
    const bool taken = tray_.ContainsFolderName(text, renamed_) ||
                       std::any_of(folders.begin(), folders.end(), [&](const tray_node& f) {
                           return &f != renamed_ && name_fold_key(f.text()) == key;
                       });
    if (taken) {
        message_box(msg_folder_already_created, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (!base_folder_.empty() && path_exists(path_string(base_folder_, text))) {
        message_box(msg_folder_name_exists, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    return true;
}

} // namespace nestwick
