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
#include "os/os.h"
#include "support/file_fixture.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "paths/safe_file.h"
#include "support/test_clock.h"
#include "transfer/transfer_engine.h"
#include "settings/autostart_entry.h"
#include "settings/profile_file.h"
#include "tray/tray_model.h"
#include "settings/tray_settings.h"

namespace nestwick::testing {

// A fresh folder with sources under src/, a tray folder tray/ (not set until a test sets it),
// a settings file, and the commands wired to recorders. Armed faults never outlive the test.
class command_fixture : public file_fixture {
public:
    command_fixture()
    {
        EXPECT_TRUE(os::make_dir(at("src")));
        EXPECT_TRUE(os::make_dir(at("tray")));
        engine.set_clock(&clock);
        commands.use_autostart(autostart);
    }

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
