#pragma once

#include <string>
#include <string_view>

namespace nestwick {

class tray_model;
class tray_node;

// Whether a tray sub-folder name can be used at all, whatever is on disk or in the tray: not
// empty nor blanks only (spaces, full-width spaces, tabs), shorter than 255 bytes, no '/' or
// NUL, not "." or "..", and a name the settings file can hold as a section
// (check_folder_name). A name failing this would reach outside the tray folder, look like no
// name at all, or fail only later, at the next fill.
bool folder_name_usable(std::string_view name) noexcept;

// The rules of the folder-name dialog, so that the dialog itself only calls them: which texts
// enable its OK button, and whether OK may close it.
class folder_name_check {
public:
    // base_folder: the tray folder ("" while none is set: no disk test then).
    // initial_name: the name under rename ("" when creating); renamed: its folder node.
    folder_name_check(const tray_model& tray, std::string base_folder,
                      std::string initial_name = {}, const tray_node* renamed = nullptr);

    // The OK button is enabled for a text that is not empty or blank and, when renaming,
    // differs from the current name in more than ASCII letter case.
    bool ok_enabled(const std::string& text) const;

    // Run when OK is pressed: false keeps the dialog open, after telling the user why
    // (message 14 for an unusable name, 4 for a name the tray has, 3 for a name taken on disk).
    bool can_close(const std::string& text) const;

    const std::string& base_folder() const noexcept { return base_folder_; }
    const std::string& initial_name() const noexcept { return initial_name_; }

private:
    const tray_model& tray_;
    std::string base_folder_;
    std::string initial_name_;
    const tray_node* renamed_;
};

} // namespace nestwick
