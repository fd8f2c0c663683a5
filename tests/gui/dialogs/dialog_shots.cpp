// Shows one of the program's dialogs, as the program would, until it is killed: the
// screenshot test photographs each on a private display. NESTWICK_SHOT_FONT_PT=<points> gives
// the application a font of that size, as a desktop set to it would.
//   dialog_shots options | folder-name | about | file-chooser | folder-chooser |
//                box-short | box-kept | box-pass | box-start | box-hand-edits | box-away |
//                diff | diff-binary

#include <QApplication>
#include <QFont>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/nestwick_application.h"
#include "commands/folder_name_check.h"
#include "dialogs/about_box.h"
#include "dialogs/diff_dlg.h"
#include "dialogs/browse_folder.h"
#include "dialogs/file_select_dialog.h"
#include "dialogs/folder_name_dlg.h"
#include "dialogs/setting_dlg.h"
#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "paths/file_system.h"
#include "desktop/qt_message_presenter.h"
#include "transfer/file_comparison.h"
#include "transfer/transfer_engine.h"
#include "settings/profile_file.h"
#include "settings/tray_settings.h"
#include "tray/tray_model.h"

using namespace nestwick;

namespace {

void put_file(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0)
        std::exit(1);
}

// What the user is told where the settings file's write met hand edits: one value and one
// list, met for real in a file of the working folder.
std::string hand_edit_report()
{
    const std::string path = "hand-edited.ini";
    put_file(path, "[Update]\nBackupCount=2\n[Folder]\nFolderNum=1\nFolder1=Tray1\n");
    profile_file file(path);
    tray_model tray;
    tray_settings settings(file, tray);
    settings.ReadWindowAndTimer();
    settings.LoadSettings();
    put_file(path, "[Update]\nBackupCount=7\n[Folder]\nFolderNum=2\nFolder1=Tray1\nFolder2=書類\n");
    settings.set_value(option::backup_count, 3);
    const option backups[] = {option::backup_count};
    settings.WriteOptions(backups);
    tray.AddFolderNode("報告書");
    settings.SaveSettings();
    return settings.TakeHandEditReport();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s options|folder-name|about|file-chooser|folder-chooser|"
                     "box-short|box-kept|box-pass|box-start|box-hand-edits\n", argv[0]);
        return 2;
    }
    nestwick_application app(argc, argv);
    set_up_language(app);
    // A desktop font of another size, as a desktop's settings would give the application.
    if (const char* points = std::getenv("NESTWICK_SHOT_FONT_PT")) {
        QFont font = QApplication::font();
        font.setPointSize(std::atoi(points));
        QApplication::setFont(font);
    }
    const std::string which = argv[1];

    tray_model tray;
    tray.AddFolderNode("Tray1");
    const folder_name_check check(tray, {}, "Tray1");

    if (which == "options") {
        auto* dialog = new TSettingDlg(nullptr);
        dialog->set_options(update_options{.use_timer = true, .interval_text = "30", .backup_count = 3, .diff_program = "meld"});
        dialog->show();
    } else if (which == "folder-name") {
        auto* dialog = new TFolderNameDlg(nullptr, QStringLiteral("フォルダの作成"), "Tray1", check);
        dialog->show();
    } else if (which == "about") {
        (new TAboutBox(nullptr))->show();
    } else if (which == "file-chooser") {
        auto* dialog = new file_select_dialog(nullptr, QStringLiteral("コピーするファイルの選択"),
                                              QStringLiteral("すべてのファイル (*)"), {});
        dialog->show();
    } else if (which == "folder-chooser") {
        QTimer::singleShot(0, [] {
            std::string path;
            BrowseFolder(message_text(msg_tray_folder_title), path);
        });
    } else if (which == "diff" || which == "diff-binary") {
        // A source in Shift_JIS against its copy, edited and saved as UTF-8.
        std::string source = "\x95\xf1\x8d\x90\x8f\x91\n";
        std::string copy = "報告書\n";
        for (int i = 1; i <= 40; ++i) {
            source += "\x91\xe6" + std::to_string(i) + "\x8d\x80\n"; // 第N項 in Shift_JIS
            copy += i == 12 ? "第12項 (改訂)\n" : i == 20 ? "" : "第" + std::to_string(i) + "項\n";
            if (i == 30)
                copy += "追記した行\n";
        }
        if (which == "diff-binary") {
            source.push_back('\0');
            copy.push_back('\0');
        }
        std::FILE* out = std::fopen("source.txt", "wb");
        if (!out || std::fwrite(source.data(), 1, source.size(), out) != source.size() || std::fclose(out) != 0)
            return 1;
        out = std::fopen("報告書.txt", "wb");
        if (!out || std::fwrite(copy.data(), 1, copy.size(), out) != copy.size() || std::fclose(out) != 0)
            return 1;
        (new TDiffDlg(nullptr, compare_files("source.txt", "報告書.txt")))->show();
    } else if (which.rfind("box-", 0) == 0) {
        // The message boxes at their extremes: the shortest system text, and the longest
        // texts of the program's own.
        std::string text = posix_error(EEXIST).text();
        if (which == "box-kept")
            text = transfer_engine::kept_message({{"/home/user/トレイ/書類", {"/home/user/トレイ/書類/報告書.txt"}, {}},
                                                  {"/home/user/トレイ/Tray1", {"/home/user/トレイ/Tray1/メモ.txt"},
                                                   {"/home/user/トレイ/Tray1/予定.txt"}}});
        else if (which == "box-pass")
            text = message_text(msg_pass_problems) + "\n\n" +
                   transfer_engine::problems_message(
                       {{transfer_engine::problem::kind::write_back_failed, "/home/user/文書/報告書.txt", EACCES, {}},
                        {transfer_engine::problem::kind::backup_elsewhere, "/home/user/文書/計画.txt", 0,
                         "/home/user/文書/計画.txt.1.bak"}});
        else if (which == "box-hand-edits")
            text = hand_edit_report();
        else if (which == "box-away")
            text = message_text(msg_startup_problems) + "\n\n" +
                   message_text_with_path(msg_tray_drive_away, "/media/user/USBメモリ/トレイ") + "\n" +
                   message_text_with_path(msg_missing_place, "/media/user/USBメモリ");
        else if (which == "box-start")
            text = message_text(msg_startup_problems) + "\n\n" +
                   transfer_engine::problems_message(
                       {{transfer_engine::problem::kind::in_the_way, "/home/user/トレイ/書類", 0, {}},
                        {transfer_engine::problem::kind::conflict, "/home/user/文書/報告書.txt", 0, {}}});
        std::string details;
        if (which == "box-conflicts") {
            // Forty conflicts and a failed write-back: summed up, the list in the details.
            std::vector<transfer_engine::problem> problems;
            for (int i = 1; i <= 40; ++i)
                problems.push_back({transfer_engine::problem::kind::conflict,
                                    "/home/user/文書/報告書/最終確認待ち" + std::to_string(i) + ".txt", 0, {}});
            problems.push_back({transfer_engine::problem::kind::write_back_failed, "/home/user/文書/計画.txt", EACCES, {}});
            const transfer_engine::box_texts box =
                transfer_engine::problems_box(message_text(msg_pass_problems), problems);
            text = box.text;
            details = box.details;
        } else if (which == "box-usage") {
            text = message_text(msg_usage_page);
        }
        QTimer::singleShot(0, [text, details] {
            qt_message_presenter presenter;
            presenter.show_with_details(message_text(msg_app_name), text, details, MB_OK | MB_ICONEXCLAMATION);
        });
    } else {
        std::fprintf(stderr, "unknown dialog: %s\n", which.c_str());
        return 2;
    }
    return app.exec();
}
