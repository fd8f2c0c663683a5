#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/folder_name_check.h"
#include "commands/prompts.h"
#include "commands/tray_commands.h"
#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/recorders.h"
#include "paths/file_system.h"
#include "platform/os/os.h"
#include "support/temp_dir.h"
#include "paths/safe_file.h"
#include "support/test_clock.h"
#include "transfer/transfer_engine.h"
#include "tray/autostart_entry.h"
#include "tray/profile_file.h"
#include "tray/tray_model.h"
#include "tray/tray_settings.h"

namespace nestwick::testing {

inline constexpr os::file_time old_time{1'600'000'000, 100};
inline constexpr os::file_time new_time{1'600'000'100, 123'456'789};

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
    std::function<void()> after_name; // runs once the dialog has closed with OK

    std::optional<std::string> ask_folder_name(const std::string& caption, const std::string& initial,
                                               const folder_name_check& check) override
    {
        name_caption = caption;
        name_initial = initial;
        ok_enabled_at_start = check.ok_enabled(initial);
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
    // is the dialog's (true for OK).
    std::optional<update_options> options_shown;
    std::function<bool(update_options&)> edit;

    bool edit_options(update_options& options) override
    {
        options_shown = options;
        return edit ? edit(options) : false;
    }

    const tray_node* selected = nullptr;
    void select_node(const tray_node& node) override { selected = &node; }
};

// A fresh folder with sources under src/, a tray folder tray/ (not set until a test sets it),
// a settings file, and the commands wired to recorders. Armed faults never outlive the test.
class command_fixture : public ::testing::Test {
public:
    command_fixture()
    {
        EXPECT_TRUE(os::make_dir(at("src")));
        EXPECT_TRUE(os::make_dir(at("tray")));
        engine.set_clock(&clock);
        commands.use_autostart(autostart);
    }

    void TearDown() override { os::clear_faults(); }

    std::string at(const std::string& name) const { return dir / name; }

    // A source file src/<name> holding "source <name>".
    std::string source(const std::string& name, os::file_time mtime = old_time, mode_t mode = 0644) const
    {
        return file("src/" + name, "source " + name, mtime, mode);
    }

    std::string file(const std::string& name, const std::string& content,
                     os::file_time mtime = old_time, mode_t mode = 0644) const
    {
        write_file(at(name), content);
        EXPECT_EQ(::chmod(at(name).c_str(), mode), 0) << name;
        EXPECT_TRUE(os::set_path_mtime(at(name), mtime)) << name;
        return at(name);
    }

    void use_tray_folder() { ASSERT_EQ(tray.SetTrayFolder(at("tray")), tray_refusal::none); }

    // A tray sub-folder with the given sources registered, made on disk with their copies
    // while a tray folder is set.
    tray_node& folder(const std::string& name, const std::vector<std::string>& sources = {})
    {
        tray_node& node = *tray.AddFolderNode(name).node;
        for (const std::string& path : sources)
            EXPECT_EQ(tray.AddFileNode(node, path), tray_refusal::none);
        if (!tray.TrayFolder().empty()) {
            // Made and noted as the program makes them; other folders are left as they are.
            const auto filled = engine.FillTrayFolder(tray.TrayFolder());
            EXPECT_TRUE(filled.tray_usable);
            cursor.pushes = 0; // the scene's, not the command's
        }
        return node;
    }

    void save() { settings.SaveSettings(); }

    // What the settings file on disk says, read afresh.
    std::string stored(const std::string& section, const std::string& key) const
    {
        profile_file reread(ini_path);
        return reread.read_string(section, key, "<none>");
    }
    bool stored_section(const std::string& section) const
    {
        profile_file reread(ini_path);
        return reread.has_section(section);
    }
    std::string stored_file() const
    {
        os::file_status status;
        return os::stat(ini_path, status) ? read_file(ini_path) : std::string("<no file>");
    }

    std::optional<std::string> content(const std::string& name) const
    {
        os::file_status status;
        if (!os::lstat(at(name), status))
            return std::nullopt;
        return read_file(at(name));
    }
    bool exists(const std::string& name) const { return path_exists(at(name)); }

    std::vector<std::string> names_in(const std::string& folder_name) const
    {
        return folder_names(at(folder_name));
    }

    std::vector<std::string> texts_of(const tray_node& node) const
    {
        std::vector<std::string> texts;
        for (const tray_node& child : node.children())
            texts.push_back(child.text());
        return texts;
    }

    std::vector<std::string> box_texts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : boxes.boxes)
            texts.push_back(box.text);
        return texts;
    }

    static std::string with_path(int id, const std::string& path)
    {
        std::string text = message_text(id);
        return text.replace(text.find("%s"), 2, path);
    }
    // The same with the path in 「」, as the messages quote every path they name.
    static std::string with_quoted(int id, const std::string& path)
    {
        return with_path(id, "「" + path + "」");
    }
    static std::string system_text(int code) { return posix_error(code).text(); }
    // A question as the commands ask it: the catalogue's text, then the file or folder.
    static std::string question(int id, const std::string& about) { return message_text(id) + "\n" + about; }
    // How a failed step of a write is told: the step, the path and the system's text.
    static std::string step_failed(write_step step, const std::string& path, int code)
    {
        return write_failure{step, path, code}.describe();
    }
    // The settings file's content could not be written.
    std::string settings_not_written(int code) const
    {
        return with_quoted(msg_settings_not_written, ini_path) + "\n" +
               step_failed(write_step::write, ini_path, code);
    }
    // A path as the messages quote it, and back.
    static std::string unquoted(const std::string& quoted) { return quoted.substr(3, quoted.size() - 6); }

    temp_dir dir;
    std::string ini_path = dir / "nestwick.ini";
    profile_file ini{ini_path};
    tray_model tray{text_order("")};
    tray_settings settings{ini, tray};
    sync_record record{dir / "state/record"};
    transfer_engine engine{tray, record};
    test_clock clock;
    scripted_prompts ask;
    message_recorder boxes;
    cursor_recorder cursor;
    tray_commands commands{tray, settings, engine, ask};
    autostart_entry autostart{dir / "config/autostart/nestwick.desktop", "/usr/bin/nestwick"};
};

// A fixture of its own for each row of a table, made inside the test's loop.
struct row_fixture : command_fixture {
    void TestBody() override {}
};

} // namespace nestwick::testing
