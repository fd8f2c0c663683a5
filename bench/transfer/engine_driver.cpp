// Runs the transfer engine without the user interface, on the tray that a settings file
// holds, as the program would at start-up, on "更新" and at exit.
// Usage: nestwick_engine_driver fill|pass|clear SETTINGS_FILE
// Exit status 0 on success; 1 with the reason on standard error otherwise; 2 for bad usage.
#include <cstdio>
#include <exception>
#include <string>

#include "messages/os_error.h"
#include "transfer/transfer_engine.h"
#include "tray/profile_file.h"
#include "tray/tray_model.h"
#include "tray/tray_settings.h"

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
        transfer_engine engine(tray);

        if (command == "fill") {
            if (!engine.FillTrayFolder(tray.TrayFolder())) {
                std::fprintf(stderr, "fill: %s\n", last_error().text().c_str());
                return 1;
            }
        } else if (command == "pass") {
            if (!engine.UpdateAll(true)) {
                std::fprintf(stderr, "pass: %s\n", last_error().text().c_str());
                return 1;
            }
        } else if (command == "clear") {
            const auto result = engine.ClearTrayFolder();
            for (const std::string& folder : result.kept)
                std::fprintf(stderr, "kept: %s\n", folder.c_str());
            for (const std::string& folder : result.not_removed)
                std::fprintf(stderr, "not removed: %s\n", folder.c_str());
            if (!result.kept.empty() || !result.not_removed.empty())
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
