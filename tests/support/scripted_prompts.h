#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/folder_name_check.h"
#include "commands/prompts.h"
#include "transfer/file_comparison.h"

namespace nestwick::testing {

// Answers the commands' questions from a script and records what they were asked. A chooser
// or dialog whose script runs out is cancelled.
class scripted_prompts : public prompts {
public:
    // File chooser: each selection is confirmed in turn until its check lets one through.
    std::vector<std::vector<std::string>> selections;
    int chooser_runs = 0;
    std::string chooser_title;
    std::string chooser_filter;

    std::vector<std::string> choose_files(const std::string& title, const std::string& filter,
                                          const files_check& check) override
    {
        ++chooser_runs;
        chooser_title = title;
        chooser_filter = filter;
        while (!selections.empty()) {
            std::vector<std::string> chosen = selections.front();
            selections.erase(selections.begin());
            if (check(chosen))
                return chosen;
        }
        return {};
    }

    std::vector<std::optional<std::string>> folders;
    std::string folder_title;

    std::optional<std::string> choose_folder(const std::string& title) override
    {
        folder_title = title;
        if (folders.empty())
            return std::nullopt;
        std::optional<std::string> chosen = folders.front();
        folders.erase(folders.begin());
        return chosen;
    }

    // Folder-name dialog: each text is typed in turn; OK is pressed where it is enabled.
    std::vector<std::string> names;
    std::string name_caption;
    std::string name_initial;
    bool ok_enabled_at_start = true;
    std::vector<std::string> ok_disabled_for;
    std::function<void()> while_open; // runs each time the dialog opens, before any typing
    std::function<void()> after_name; // runs once the dialog has closed with OK

    std::optional<std::string> ask_folder_name(const std::string& caption, const std::string& initial,
                                               const folder_name_check& check) override
    {
        name_caption = caption;
        name_initial = initial;
        ok_enabled_at_start = check.ok_enabled(initial);
        // What else happens while the dialog waits for the user (the icon's menu, a request of
        // the command line) happens before the first text is typed.
        if (while_open)
            while_open();
        while (!names.empty()) {
            const std::string text = names.front();
            names.erase(names.begin());
            if (!check.ok_enabled(text)) {
                ok_disabled_for.push_back(text);
                continue;
            }
            if (check.can_close(text)) {
                if (after_name)
                    after_name();
                return text;
            }
        }
        return std::nullopt;
    }

    // Options dialog: shown records what it opened with; edit changes it, and its answer
    // is the dialog's (true for OK). OK that the check refuses leaves the dialog open, and
    // edit runs again on what it left; after three refusals the dialog is cancelled.
    std::optional<update_options> options_shown;
    std::function<bool(update_options&)> edit;
    int options_refused = 0;

    bool edit_options(update_options& options, const options_check& check) override
    {
        options_shown = options;
        update_options left = options;
        while (edit && edit(left)) {
            if (check(left)) {
                options = left;
                return true;
            }
            if (++options_refused == 3)
                break;
        }
        return false;
    }

    const tray_node* selected = nullptr;
    void select_node(const tray_node& node) override { selected = &node; }

    std::vector<file_comparison> comparisons_shown;
    void show_comparison(const file_comparison& comparison) override { comparisons_shown.push_back(comparison); }
};

} // namespace nestwick::testing
