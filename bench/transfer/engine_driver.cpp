// Runs the transfer engine without the user interface, on the tray that a settings file
// holds, as the program would at start-up, on "更新" and at exit.
// Usage: nestwick_engine_driver fill|pass|clear SETTINGS_FILE
// Exit status 0 on success; 1 with the reason on standard error otherwise; 2 for bad usage.
#include <cstdio>
#include <exception>
#include <string>

#include "messages/os_error.h"
#include "transfer/sync_record.h"
#include "transfer/transfer_engine.h"
#include "settings/profile_file.h"
#include "tray/tray_model.h"
#include "settings/tray_settings.h"

int main(int argc, char** argv)
{
    using namespace nestwick;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s fill|pass|clear SETTINGS_FILE\n", argv[0]);
        return 2;
    }
    const std::string command = argv[1];
    try {
        profile_file file(argv[2]);
        tray_model tray;
        tray_settings settings(file, tray);
        settings.ReadWindowAndTimer();
        settings.LoadSettings();
        // The record beside the settings file, so that a run leaves nothing in the user's
        // state folder.
        sync_record record(state_file_path(nullptr, nullptr, argv[2]));
        if (!record.load()) {
            std::fprintf(stderr, "record: %s\n", last_error().text().c_str());
            return 1;
        }
        transfer_engine engine(tray, record);
        auto told = [&](const char* what) {
            if (engine.problems().empty())
                return false;
            std::fprintf(stderr, "%s: %s\n", what,
                         transfer_engine::problems_message(engine.problems()).c_str());
            return true;
        };

        if (command == "fill") {
            const auto result = engine.FillTrayFolder(tray.TrayFolder());
            if (!result.tray_usable) {
                std::fprintf(stderr, "fill: %s\n", posix_error(result.error).text().c_str());
                return 1;
            }
            if (told("fill"))
                return 1;
        } else if (command == "pass") {
            engine.UpdateAll(true);
            if (told("pass"))
                return 1;
        } else if (command == "clear") {
            const auto result = engine.ClearTrayFolder();
            if (!result.kept.empty())
                std::fprintf(stderr, "%s\n", transfer_engine::kept_message(result.kept).c_str());
            if (told("clear") || !result.kept.empty())
                return 1;
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
