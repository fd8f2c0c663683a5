#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>

#include <QMessageBox>
#include <QProgressBar>
#include <QSemaphore>

#include <cerrno>
#include <functional>
#include <memory>

#include "transfer/tray_overview.h"
#include "app/nestwick_app_form.h"
#include "app/tray_session.h"
#include "app/notification_icon.h"
#include "app/tray_item_model.h"
#include "desktop/qt_message_presenter.h"
#include "messages/message_catalogue.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "messages/os_error.h"
#include "messages/recorders.h"
#include "os/os.h"
#include "core/transfer/side_file_scenes.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "settings/ini_file.h"
#include "settings/tray_settings.h"

using namespace nestwick;
using nestwick::testing::read_file;
using nestwick::testing::scripted_prompts;
using nestwick::testing::write_file;

namespace {

// Every copy counts as settled: no pass waits for real.
nestwick::testing::test_clock test_time;

// The session a window under test shows; made before the window and gone after it.
struct session_holder {
    tray_session session_under_test;
};

// The main window with a notification area that is there or not, as the test says, and the
// session behind it, whose parts and ends the tests reach through it.
class form_under_test : private session_holder, public TNestwickAppForm {
public:
    explicit form_under_test(bool host) : TNestwickAppForm(session_under_test), host_(host)
    {
        session().engine().set_clock(&test_time);
    }
    bool tray_host_available() const override { return host_; }

    // The start, waited for until its box is closed: true when nothing was told.
    bool FormCreate()
    {
        session().FormCreate();
        if (!QTest::qWaitFor([this] { return session().started(); }, 20000))
            qWarning("the start did not end");
        return session().startup_problems().empty();
    }
    // What runs now, waited for.
    void settle()
    {
        if (!QTest::qWaitFor([this] { return session().idle(); }, 20000))
            qWarning("the session did not become idle");
    }

    tray_model& tray() { return session().tray(); }
    transfer_engine& engine() { return session().engine(); }
    tray_status& status() { return session().status(); }
    QTimer& update_timer() { return session().update_timer(); }
    qt_save_watcher& save_watcher() { return session().save_watcher(); }
    void EndSession(bool quit) { session().EndSession(quit); }
    void timer_pass()
    {
        session().timerUpdateTimer();
        settle();
    }
    void PrepareForSleep()
    {
        session().PrepareForSleep();
        settle();
    }
    void command_line_request(instance_request request, request_answer answer)
    {
        session().command_line_request(request, std::move(answer));
    }

private:
    bool host_;
};

std::vector<QString> captions(const QMenu& menu)
{
    std::vector<QString> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

std::int64_t mtime_ns(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// A catalogue text with its %s filled by path in 「」.
std::string text_with(int id, const std::string& path)
{
    return message_text_with(id, "「" + path + "」");
}

void set_mtime_later(const std::string& path, int seconds)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += seconds;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A window whose commands ask through a script, with the end of the program watched.
struct asking_form {
    asking_form() { form.use_prompts(answers); }

    scripted_prompts answers;
    form_under_test form{true};
    QSignalSpy finished{&form.session(), &tray_session::finished};
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        home_ = std::make_unique<nestwick::testing::temp_dir>();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home_->path() + "/config"));
        // The sync record goes with the rest of the test's files, not into the real home.
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(home_->path() + "/state"));
        ForgetIniFile();
        tray_ = (*home_) / "tray";
        sources_ = (*home_) / "sources";
        ::mkdir(tray_.c_str(), 0755);
        ::mkdir(sources_.c_str(), 0755);
        ::mkdir((home_->path() + "/config").c_str(), 0755);
    }
    void cleanup()
    {
        os::clear_faults();
        ForgetIniFile();
        home_.reset();
    }

    void firstStartShowsTheWindowWithOneFolder()
    {
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        QVERIFY(form.isVisible());
        QCOMPARE(form.size(), QSize(360, 280));
        QCOMPARE(form.windowTitle(), QStringLiteral("Nestwick"));
        QCOMPARE(form.tray().root().text(), std::string("(Tray Folder)"));
        QCOMPARE(form.tray().folder_count(), std::size_t(1));
        QCOMPARE(form.tray().root().child(0).text(), std::string("Tray1"));
        QVERIFY(form.icon().isVisible());
        QCOMPARE(form.icon().toolTip(), QStringLiteral("Nestwick"));
        QVERIFY(!form.update_timer().isActive());
        QVERIFY(!form.actUpdateFile->isEnabled());
        QVERIFY(form.actClose->isEnabled());
        // What to do first, in one line above the tree.
        QVERIFY(form.first_step().isVisible());
        QCOMPARE(form.first_step().text(), QString::fromStdString(message_text(msg_first_step)));
        QCOMPARE(read_file(settings_path()),
                 std::string("[Folder]\nFolderNum=1\nFolder1=Tray1\n[Tray1]\nSourceFileNum=0\n"
                             "[Destination]\nFolder=\n[General]\nVersion=2\n"));
    }

    void menusCarryTheirCaptionsInOrder()
    {
        form_under_test form(true);
        const QList<QAction*> menus = form.menuBar()->actions();
        QCOMPARE(menus.size(), 3);
        QCOMPARE(menus[0]->text(), QStringLiteral("トレイ(&T)"));
        QCOMPARE(captions(*menus[0]->menu()),
                 (std::vector<QString>{"コピー先フォルダの設定(&S)...", "-", "フォルダの作成(&C)...",
                                       "フォルダの名前変更(&R)...", "フォルダの削除(&D)", "-",
                                       "オプション(&O)...", "-", "更新(&U)", "終了(&X)"}));
        QCOMPARE(menus[1]->text(), QStringLiteral("ファイル(&F)"));
        QCOMPARE(captions(*menus[1]->menu()),
                 (std::vector<QString>{"追加(&A)...", "削除(&D)", "-", "コピーを開く(&O)",
                                       "コピーのフォルダを開く(&P)", "元のファイルのフォルダを開く(&M)",
                                       "バックアップから戻す(&B)", "-", "コピーを残す(&K)",
                                       "元のファイルを残す(&L)", "差分を表示(&V)", "コピーを作り直す(&N)"}));
        QCOMPARE(menus[2]->text(), QStringLiteral("ヘルプ(&H)"));
        QCOMPARE(captions(*menus[2]->menu()), (std::vector<QString>{"使い方(&U)...", "バージョン情報(&A)..."}));
        QCOMPARE(captions(form.icon_menu()), (std::vector<QString>{"更新", "-", "設定...", "終了"}));
        // A conflict's choices first; "ファイルの削除(D)" on screen, picked by D.
        QCOMPARE(captions(form.tree_menu()),
                 (std::vector<QString>{"コピーを残す(&K)", "元のファイルを残す(&L)",
                                       "元のファイルのフォルダを開く(&M)", "差分を表示(&V)",
                                       "コピーを作り直す(&N)", "-",
                                       "ファイルの追加(&A)...", "ファイルの削除(&D)", "-",
                                       "フォルダの作成(&C)...", "フォルダの名前変更(&R)...",
                                       "フォルダの削除(&E)...", "-",
                                       "コピー先フォルダの設定(&S)...", "-", "コピーを開く(&O)",
                                       "コピーのフォルダを開く(&P)", "バックアップから戻す(&B)"}));
        // Every menu's access keys are its own.
        for (QMenu* menu : {menus[0]->menu(), menus[1]->menu(), menus[2]->menu(), &form.tree_menu()}) {
            QSet<int> keys;
            for (const QAction* entry : menu->actions()) {
                if (entry->isSeparator())
                    continue;
                const QKeySequence key = QKeySequence::mnemonic(entry->text());
                QVERIFY2(!key.isEmpty(), qPrintable(entry->text()));
                QVERIFY2(!keys.contains(key[0].toCombined()), qPrintable(entry->text()));
                keys.insert(key[0].toCombined());
            }
        }
    }

    // The window's own menu runs a pass and ends the program, for a desktop without an icon.
    void theTrayMenuUpdatesAndQuits()
    {
        write_settings(false, 0);
        form_under_test form(false);
        QVERIFY(form.FormCreate());
        QMenu& tray_menu = *form.menuBar()->actions()[0]->menu();
        auto item = [&](const QString& caption) {
            for (QAction* action : tray_menu.actions())
                if (action->text() == caption)
                    return action;
            return static_cast<QAction*>(nullptr);
        };
        const std::string copy = tray_ + "/Work/plan.txt";
        write_file(copy, "new");
        set_mtime_later(copy, 10);
        item(QStringLiteral("更新(&U)"))->trigger();
        form.settle();
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("new"));
        QSignalSpy finished(&form.session(), &tray_session::finished);
        item(QStringLiteral("終了(&X)"))->trigger();
        QTRY_COMPARE(finished.count(), 1);
        struct stat info {};
        QVERIFY(::stat((tray_ + "/Work").c_str(), &info) != 0);
    }

    void startWithContentFillsTheTrayAndStaysHidden()
    {
        write_settings(true, 5);
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        QVERIFY(!form.isVisible());
        QVERIFY(form.icon().isVisible());
        const std::string copy = tray_ + "/Work/plan.txt";
        QCOMPARE(read_file(copy), std::string("old"));
        QCOMPARE(mtime_ns(copy), mtime_ns(sources_ + "/plan.txt"));
        QVERIFY(form.update_timer().isActive());
        QCOMPARE(form.update_timer().interval(), 5 * 60000);
        QVERIFY(form.actUpdateFile->isEnabled());

        // Showing the window stops the timer; minimizing arms it again and hides the window.
        form.ShowMainWindow();
        QVERIFY(form.isVisible());
        QVERIFY(!form.first_step().isVisible());
        QVERIFY(!form.update_timer().isActive());
        form.AppMinimize();
        QVERIFY(!form.isVisible());
        QVERIFY(form.update_timer().isActive());
    }

    void withoutANotificationAreaTheWindowStaysUsable()
    {
        write_settings(false, 0);
        form_under_test form(false);
        QVERIFY(form.FormCreate());
        QVERIFY(form.isVisible());
        form.AppMinimize(); // no icon to come back through: it is not hidden
        QVERIFY(form.isVisible());
    }

    void updateCommandAndTimerWriteEditsBack()
    {
        write_settings(false, 0);
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        write_file(copy, "new");
        set_mtime_later(copy, 10);
        form.actUpdateFile->trigger();
        form.settle();
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("new"));
        QCOMPARE(read_file(sources_ + "/plan.txt.bak"), std::string("old"));

        write_file(copy, "newer");
        set_mtime_later(copy, 20);
        form.update_timer().start(10);
        QTRY_COMPARE(read_file(sources_ + "/plan.txt"), std::string("newer"));
        form.update_timer().stop();
    }

    // Off until the user turns it on; on, a copy saved while the window is hidden reaches its
    // source by itself, also when the editor renames a new file over the copy, and a save
    // that cannot go back is told without waiting for anybody.
    void aSavedCopyIsWrittenBackSoonOnlyWhenTheUserAskedForIt()
    {
        write_settings(false, 0);
        {
            form_under_test form(true);
            QVERIFY(form.FormCreate());
            QVERIFY(!form.save_watcher().enabled());
            QSignalSpy finished(&form.session(), &tray_session::finished);
            form.close();
            QTRY_COMPARE(finished.count(), 1);
        }
        ForgetIniFile();
        write_settings(false, 0, "WriteBackOnSave=1\n");
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        QVERIFY(!form.isVisible());
        QVERIFY(form.save_watcher().enabled());
        const std::string copy = tray_ + "/Work/plan.txt";
        write_file(copy + ".swp", "the editor's own");
        write_file(copy + ".new", "saved");
        QCOMPARE(::rename((copy + ".new").c_str(), copy.c_str()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(read_file(sources_ + "/plan.txt"), std::string("saved"), 6000);
        QCOMPARE(read_file(sources_ + "/plan.txt.bak"), std::string("old"));

        QSignalSpy told(&form.session(), &tray_session::told_in_background);
        QCOMPARE(::unlink((sources_ + "/plan.txt").c_str()), 0);
        write_file(copy, "saved again");
        QTRY_COMPARE_WITH_TIMEOUT(told.count(), 1, 6000);
        QVERIFY(told[0][0].toString().contains(
            QString::fromStdString(message_text_with_path(msg_source_missing, sources_ + "/plan.txt"))));
        QCOMPARE(read_file(copy), std::string("saved again"));
    }

    // A pass that stops at a file is told: in a box when the user chose "更新"; the timer's
    // and the suspend's passes wait for nobody.
    void aStoppedPassIsReportedInABoxOnlyWhenAskedFor()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        write_file(copy, "new");
        set_mtime_later(copy, 10);
        os::fail_from(os::op::copy_data, 1, ENOSPC); // the sources' disk is full
        const std::string expected = message_text(msg_pass_problems) + "\n\n" +
                                     text_with(msg_write_back_failed, sources_ + "/plan.txt") +
                                     "\n" +
                                     write_failure{write_step::write, sources_ + "/plan.txt", ENOSPC}.describe();

        QSignalSpy told(&form.session(), &tray_session::told_in_background);
        form.update_timer().start(1);
        QTRY_COMPARE(told.count(), 1);
        form.update_timer().stop();
        form.PrepareForSleep();
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(told.count(), 1); // once for the same stop
        QCOMPARE(told[0][0].toString(), QString::fromStdString(expected));
        form.actUpdateFile->trigger();
        form.settle();
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].flags, mb_flags(0x30));
        QCOMPARE(boxes.boxes[0].text, expected);
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("old"));
        QCOMPARE(nestwick::testing::folder_names(sources_), std::vector<std::string>{"plan.txt"});

        os::clear_faults();
        form.actUpdateFile->trigger();
        form.settle();
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("new"));

        // After a pass that went through, the same stop is told again.
        write_file(copy, "newer");
        set_mtime_later(copy, 20);
        os::fail_from(os::op::copy_data, 1, ENOSPC);
        form.PrepareForSleep();
        QCOMPARE(told.count(), 2);
        QVERIFY(boxes.boxes.size() == 1);
    }

    // A backup name the program did not make is the user's, read-only or not: the previous
    // source goes to the first free numbered name, which the user is told of, and which is
    // the program's own to replace from then on.
    void aBackupNameOfTheUsersIsLeftAndTheOneUsedIsTold()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string plan = sources_ + "/plan.txt";
        write_file(plan + ".bak", "the user's");
        QCOMPARE(::chmod((plan + ".bak").c_str(), 0444), 0);
        const std::string copy = tray_ + "/Work/plan.txt";
        write_file(copy, "new");
        set_mtime_later(copy, 10);

        form.actUpdateFile->trigger();

        form.settle();

        QCOMPARE(read_file(plan), std::string("new"));
        QCOMPARE(read_file(plan + ".bak"), std::string("the user's"));
        QCOMPARE(read_file(plan + ".1.bak"), std::string("old"));
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].text, message_text(msg_pass_problems) + "\n\n" +
                                          text_with(msg_backup_elsewhere, plan) + "\n「" + plan +
                                          ".1.bak」");

        write_file(copy, "newer");
        set_mtime_later(copy, 20);
        form.actUpdateFile->trigger();
        form.settle();
        QCOMPARE(read_file(plan), std::string("newer"));
        QCOMPARE(read_file(plan + ".1.bak"), std::string("new"));
        QCOMPARE(read_file(plan + ".bak"), std::string("the user's"));
        QCOMPARE(boxes.boxes.size(), std::size_t(2));
        QCOMPARE(boxes.boxes[1].text, boxes.boxes[0].text); // told each time it is used
    }

    // No start is refused: what could not be done is told in one box, and the window is shown
    // so that the user can act on it.
    void startUpProblemsAreToldInOneBoxAndTheWindowIsShown_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("a folder of the user's where a sub-folder goes") << "in the way";
        QTest::newRow("a source missing") << "source missing";
        QTest::newRow("the tray folder missing") << "tray missing";
        QTest::newRow("the tray folder is a file") << "tray a file";
    }
    void startUpProblemsAreToldInOneBoxAndTheWindowIsShown()
    {
        QFETCH(QString, scene);
        write_settings(false, 0);
        std::string told;
        if (scene == "in the way") {
            ::mkdir((tray_ + "/Work").c_str(), 0755);
            write_file(tray_ + "/Work/mine.txt", "the user's");
            told = text_with(msg_folder_in_the_way, tray_ + "/Work");
        } else if (scene == "source missing") {
            ::unlink((sources_ + "/plan.txt").c_str());
            told = text_with(msg_source_missing, sources_ + "/plan.txt");
        } else if (scene == "tray missing") {
            ::rmdir(tray_.c_str()); // as a drive pulled out leaves it: asked for before another folder
            told = text_with(msg_tray_drive_away, tray_) + "\n" + text_with(msg_missing_place, tray_);
        } else {
            ::rmdir(tray_.c_str());
            write_file(tray_, "not a folder");
            told = text_with(msg_tray_folder_unusable, tray_) + "\n" + posix_error(ENOTDIR).text();
        }
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QSignalSpy finished(&form.session(), &tray_session::finished);

        QVERIFY(!form.FormCreate());

        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].flags, mb_flags(0x30));
        QCOMPARE(boxes.boxes[0].text, message_text(msg_startup_problems) + "\n\n" + told);
        QVERIFY(form.isVisible());
        QVERIFY(form.icon().isVisible());
        QVERIFY(!finished.wait(100));
        if (scene == "in the way") {
            QCOMPARE(nestwick::testing::folder_names(tray_ + "/Work"), std::vector<std::string>{"mine.txt"});
        } else if (scene == "tray missing") {
            struct stat info {};
            QVERIFY(::stat(tray_.c_str(), &info) != 0); // nothing made in its place
        }
    }

    void closingWritesBackClearsAndStoresTheSize()
    {
        write_settings(false, 0);
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        write_file(copy, "edited");
        set_mtime_later(copy, 10);
        form.ShowMainWindow();
        form.resize(400, 300);
        QSignalSpy finished(&form.session(), &tray_session::finished);
        form.close();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("edited"));
        struct stat info {};
        QVERIFY(::stat((tray_ + "/Work").c_str(), &info) != 0);
        const std::string ini = read_file(settings_path());
        QVERIFY(ini.find("Width=400") != std::string::npos);
        QVERIFY(ini.find("Height=300") != std::string::npos);
        QVERIFY(!form.icon().isVisible());
    }

    // With the option set, the close box puts the program into the notification area: the
    // copies stay and the timer runs as after minimizing; 終了 still ends it. Without an icon
    // to come back by, the close box ends the program all the same.
    void theCloseBoxCanPutTheProgramIntoTheNotificationArea()
    {
        for (const bool host : {true, false}) {
            write_settings(true, 5);
            std::string ini = read_file(settings_path());
            ini.replace(ini.find("Version=2\n"), 10, "Version=2\nCloseToTray=1\n");
            write_file(settings_path(), ini);
            ForgetIniFile();
            form_under_test form(host);
            QVERIFY(form.FormCreate());
            form.ShowMainWindow();
            QSignalSpy finished(&form.session(), &tray_session::finished);
            form.close();
            const std::string copy = tray_ + "/Work/plan.txt";
            struct stat info {};
            if (!host) {
                QTRY_COMPARE(finished.count(), 1);
                QVERIFY(::stat(copy.c_str(), &info) != 0);
                continue;
            }
            QCOMPARE(finished.count(), 0);
            QVERIFY(!form.isVisible());
            QVERIFY(form.icon().isVisible());
            QVERIFY(form.update_timer().isActive());
            QVERIFY(::stat(copy.c_str(), &info) == 0);
            form.ShowMainWindow();
            form.actClose->trigger();
            QTRY_COMPARE(finished.count(), 1);
            QVERIFY(::stat(copy.c_str(), &info) != 0);
        }
    }

    // The user edits the settings file by hand while the program runs, as the README tells
    // them to for the backups, and adds a folder there: the close stores the window's size
    // beside those edits instead of writing its own text over them.
    void handEditsOfTheSettingsFileOutliveTheClose()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        std::string ini = read_file(settings_path());
        ini.replace(ini.find("[Destination]"), 0, "BackupCount=5\n");
        ini.replace(ini.find("FolderNum=1\nFolder1=Work\n"), 23, "FolderNum=2\nFolder1=Work\nFolder2=Hand\n");
        ini += "[Hand]\nSourceFileNum=0\n";
        write_file(settings_path(), ini);
        form.ShowMainWindow();
        form.resize(400, 300);
        QSignalSpy finished(&form.session(), &tray_session::finished);
        form.close();
        QTRY_COMPARE(finished.count(), 1);
        const std::string after = read_file(settings_path());
        for (const char* kept : {"BackupCount=5\n", "FolderNum=2\n", "Folder2=Hand\n", "[Hand]\nSourceFileNum=0\n",
                                 "Width=400\n", "Height=300\n"})
            QVERIFY2(after.find(kept) != std::string::npos, kept);
        QVERIFY(boxes.boxes.empty()); // no key was changed by both
    }

    void sessionEndClearsWithoutAskingAndKeepsUnsavedCopies()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        // The source went away: its copy holds the only content and must stay.
        ::unlink((sources_ + "/plan.txt").c_str());
        QSignalSpy finished(&form.session(), &tray_session::finished);
        QSignalSpy told(&form.session(), &tray_session::told_in_background);
        form.EndSession(true);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(read_file(tray_ + "/Work/plan.txt"), std::string("old"));
        QCOMPARE(told.count(), 1);
        QCOMPARE(told[0][0].toString().toStdString(),
                 message_text_with(msg_copies_kept, "「" + tray_ + "/Work」\n    plan.txt") + "\n\n" +
                     text_with(msg_source_missing, sources_ + "/plan.txt"));
    }

    void actionsFollowTheSelectionAndRunTheirCommands()
    {
        write_settings(false, 0);
        scripted_prompts answers;
        form_under_test form(true);
        form.use_prompts(answers);
        QVERIFY(form.FormCreate());
        QTreeView& tree = form.tree();
        const QModelIndex root = tree.model()->index(0, 0);
        const QModelIndex work = tree.model()->index(0, 0, root);
        const QModelIndex file = tree.model()->index(0, 0, work);

        struct row {
            QModelIndex select;
            bool add_file, delete_file, rename_folder, delete_folder;
        };
        const row rows[] = {
            {root, false, false, false, false},
            {work, true, false, true, true},
            {file, true, true, false, false},
        };
        for (const row& r : rows) {
            tree.setCurrentIndex(r.select);
            QCOMPARE(form.actAddFile->isEnabled(), r.add_file);
            QCOMPARE(form.actDeleteFile->isEnabled(), r.delete_file);
            QCOMPARE(form.actRenameFolder->isEnabled(), r.rename_folder);
            QCOMPARE(form.actDeleteFolder->isEnabled(), r.delete_folder);
        }

        answers.names = {"Notes"};
        form.actAddFolder->trigger();
        QCOMPARE(tree.model()->rowCount(root), 2);
        QCOMPARE(tree.model()->index(0, 0, root).data().toString(), QStringLiteral("Notes"));
        struct stat info {};
        QVERIFY(::stat((tray_ + "/Notes").c_str(), &info) == 0 && S_ISDIR(info.st_mode));
        QVERIFY(read_file(settings_path()).find("Folder2=Work") != std::string::npos);
        form.close();
    }

    void theIconsExitAndUpdateWaitWhileACommandAsks()
    {
        write_settings(false, 0);
        asking_form started;
        auto& [answers, form, finished] = started;
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        answers.names = {"Later"};
        answers.while_open = [&] {
            write_file(copy, "edited");
            set_mtime_later(copy, 10);
            form.actClose->trigger();
            form.actUpdateFile->trigger();
        };
        form.actAddFolder->trigger();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(read_file(copy), std::string("edited")); // the copy is still there
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("old"));
        QCOMPARE(form.tray().folder_count(), std::size_t(2));
        form.actUpdateFile->trigger();
        form.settle();
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("edited"));
    }


    // Every file shows where it stands: a badge on its icon, a word beside it and in its
    // tooltip; a folder shows the most urgent state of its files, and the icon counts them.
    void eachFileShowsItsState()
    {
        const std::vector<std::string> names = {"both.txt",   "changed.txt", "edited.txt", "failed.txt",
                                                "gone.txt",   "removed.txt", "same.txt"};
        write_settings_with({{"Work", names}, {"Mine", {"mine.txt"}}, {"Extra", {"extra.txt"}}});
        ::mkdir((tray_ + "/Mine").c_str(), 0755); // the user's folder in the program's place
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        form.FormCreate();
        write_file(tray_ + "/Extra/notes.txt", "the user's own");

        // A write-back that fails: the sources' disk is full for the one edit of that pass.
        edit(tray_ + "/Work/failed.txt", 10);
        os::fail_from(os::op::copy_data, 1, ENOSPC);
        form.actUpdateFile->trigger();
        form.settle();
        os::clear_faults();
        edit(tray_ + "/Work/edited.txt", 10);
        edit(tray_ + "/Work/both.txt", 10);
        write_file(sources_ + "/changed.txt", "changed source");
        set_mtime_later(sources_ + "/changed.txt", 20);
        write_file(sources_ + "/both.txt", "changed source");
        set_mtime_later(sources_ + "/both.txt", 20);
        ::unlink((sources_ + "/gone.txt").c_str());
        ::unlink((tray_ + "/Work/removed.txt").c_str());
        refresh(form);

        struct row {
            const char* file;
            shown_state state;
            const char* word;
        };
        const row rows[] = {
            {"both.txt", shown_state::both_changed, "競合"},
            {"changed.txt", shown_state::source_changed, "元ファイル更新"},
            {"edited.txt", shown_state::copy_edited, "編集済み"},
            {"failed.txt", shown_state::failed, "書き戻し失敗"},
            {"gone.txt", shown_state::source_missing, "元ファイルなし"},
            {"removed.txt", shown_state::copy_missing, "コピーなし"},
            {"same.txt", shown_state::in_sync, "同期済み"},
        };
        QAbstractItemModel& model = *form.tree().model();
        const QModelIndex work = index_of_folder(form, "Work");
        const QImage plain = picture(model.index(6, 0, work)); // same.txt: in sync, no badge
        for (int i = 0; i < 7; ++i) {
            const row& r = rows[i];
            const QModelIndex at = model.index(i, 0, work);
            QCOMPARE(at.data().toString().toStdString(), std::string(r.file) + " \u2014 " + sources_);
            QCOMPARE(at.data(tray_item_model::state_role).toInt(), static_cast<int>(r.state));
            const QString word = QString::fromUtf8(r.word);
            // A screen reader hears the state the badge shows.
            QCOMPARE(at.data(Qt::AccessibleTextRole).toString(),
                     at.data().toString() + (r.state == shown_state::in_sync ? QString() : QStringLiteral("、") + word));
            QCOMPARE(at.siblingAtColumn(1).data().toString(),
                     r.state == shown_state::in_sync ? QString() : word);
            QVERIFY2(at.data(Qt::ToolTipRole).toString().contains(word), r.file);
            QVERIFY2(at.data(Qt::ToolTipRole).toString().contains(QString::fromUtf8(state_hint(r.state))), r.file);
            QCOMPARE(picture(at) == plain, r.state == shown_state::in_sync);
        }
        const QString failed_tip = model.index(3, 0, work).data(Qt::ToolTipRole).toString();
        QVERIFY2(failed_tip.contains(QString::fromStdString(posix_error(ENOSPC).text())),
                 qPrintable(failed_tip));

        const QModelIndex mine = index_of_folder(form, "Mine");
        const QModelIndex extra = index_of_folder(form, "Extra");
        QCOMPARE(work.data(tray_item_model::state_role).toInt(), static_cast<int>(shown_state::failed));
        QCOMPARE(mine.data(tray_item_model::state_role).toInt(), static_cast<int>(shown_state::in_the_way));
        QCOMPARE(model.index(0, 0, mine).data(tray_item_model::state_role).toInt(),
                 static_cast<int>(shown_state::in_the_way));
        QCOMPARE(extra.data(tray_item_model::state_role).toInt(), static_cast<int>(shown_state::users_files));
        QCOMPARE(extra.siblingAtColumn(1).data().toString(), QStringLiteral("ユーザーのファイルあり"));

        QVERIFY(form.notification().asks_for_attention());
        const QString tip = form.icon().toolTip();
        QVERIFY2(QRegularExpression(QStringLiteral(
                     "^Nestwick — \\d\\d:\\d\\d 更新 / 編集済み 1 / 元ファイル更新 1 / 競合 1 / "
                     "元ファイルなし 1 / コピーなし 1 / 書き戻し失敗 1 / 別のフォルダが使用中 1$"))
                     .match(tip)
                     .hasMatch(),
                 qPrintable(tip));

        // Once nothing needs the user, the icon asks for nothing.
        form.actUpdateFile->trigger(); // the edits go back; the conflict stays
        form.settle();
        ::rmdir((tray_ + "/Mine").c_str());
        write_file(sources_ + "/gone.txt", "back");
        form.tray().RemoveFileNode(form.tray().root().child(2).child(0)); // both.txt
        refresh(form);
        QVERIFY(!form.notification().asks_for_attention());
        for (int written_back : {1, 2}) // edited.txt, and failed.txt now that the disk has room
            QCOMPARE(model.index(written_back, 0, work).data(tray_item_model::state_role).toInt(),
                     static_cast<int>(shown_state::in_sync));
    }

    // With nothing asked of it, the window follows the files as they change: an edit, a
    // changed source, a copy deleted, an editor that opens a copy. A timer pass then looks at
    // what changed since the pass before, not at every file.
    void theWindowFollowsChangesAndATimerPassLooksAtThemOnly()
    {
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i)
            names.push_back("f" + std::to_string(i) + ".txt");
        write_settings_with({{"Work", names}});
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        form.show();
        form.settle();
        auto state = [&](const std::string& name) {
            return form.status().overview().file_state("Work", sources_ + "/" + name);
        };
        QTRY_VERIFY(!form.status().busy());
        QCOMPARE(state("f1.txt"), shown_state::in_sync);

        edit(tray_ + "/Work/f1.txt", 10);
        write_file(sources_ + "/f2.txt", "changed source");
        set_mtime_later(sources_ + "/f2.txt", 20);
        ::unlink((tray_ + "/Work/f3.txt").c_str());
        write_file(tray_ + "/Work/.f4.txt.swp", nestwick::testing::swap_block(::getpid(), os::host_name()));
        QTRY_COMPARE(state("f1.txt"), shown_state::copy_edited);
        QTRY_COMPARE(state("f2.txt"), shown_state::source_changed);
        QTRY_COMPARE(state("f3.txt"), shown_state::copy_missing);
        QTRY_COMPARE(state("f4.txt"), shown_state::open_in_editor);

        form.timer_pass(); // the first since the start looks at every file
        QCOMPARE(read_file(sources_ + "/f1.txt"), std::string("edited"));
        edit(tray_ + "/Work/f5.txt", 10);
        QTRY_COMPARE(state("f5.txt"), shown_state::copy_edited);
        os::reset_call_counts();
        form.timer_pass();
        QCOMPARE(read_file(sources_ + "/f5.txt"), std::string("edited"));
        const unsigned long looks = os::call_count(os::op::stat) + os::call_count(os::op::lstat);
        QVERIFY2(looks < names.size(), qPrintable(QString::number(looks)));
        QTRY_COMPARE(state("f5.txt"), shown_state::in_sync);
        QVERIFY(boxes.boxes.empty());
    }

    // The popup offers what each state calls for: the remake for a copy left behind by its
    // source, the view of both versions for a conflict and an edit, neither for a file in sync.
    void thePopupOffersWhatTheFilesStateCallsFor()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const QModelIndex plan = form.tree().model()->index(0, 0, index_of_folder(form, "Work"));
        form.tree().setCurrentIndex(plan);
        const struct {
            const char* scene;
            std::function<void()> make;
            bool remake;
            bool diff;
        } rows[] = {
            {"in sync", [] {}, false, false},
            {"source changed", [&] {
                 write_file(sources_ + "/plan.txt", "source's edit");
                 set_mtime_later(sources_ + "/plan.txt", 20);
             }, true, false},
        };
        for (const auto& r : rows) {
            r.make();
            refresh(form);
            emit form.tree_menu().aboutToShow();
            QVERIFY2(form.actRemakeCopy->isVisible() == r.remake, r.scene);
            QVERIFY2(form.actShowDiff->isVisible() == r.diff, r.scene);
        }
        form.actRemakeCopy->trigger();
        QCOMPARE(read_file(tray_ + "/Work/plan.txt"), std::string("source's edit"));
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].text, text_with(msg_copy_remade, tray_ + "/Work/plan.txt"));
        refresh(form);
        QCOMPARE(plan.data(tray_item_model::state_role).toInt(), static_cast<int>(shown_state::in_sync));

        edit(tray_ + "/Work/plan.txt", 10, "copy's edit");
        refresh(form);
        emit form.tree_menu().aboutToShow();
        QVERIFY(form.actShowDiff->isVisible()) /* an edit */;
        QVERIFY(!form.actRemakeCopy->isVisible());
    }

    // A sub-folder that held the user's own file, removed: the folder stays on disk with that
    // file, no longer the tray's, and nothing left in the window asks for attention.
    void aRemovedFolderThatKeptTheUsersFileLeavesNoAttention()
    {
        write_settings_with({{"Work", {"plan.txt"}}, {"Other", {"other.txt"}}});
        nestwick::testing::message_recorder boxes;
        boxes.answers = {IDYES};
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        write_file(tray_ + "/Work/mine.txt", "the user's");
        refresh(form);
        QCOMPARE(index_of_folder(form, "Work").data(tray_item_model::state_role).toInt(),
                 static_cast<int>(shown_state::users_files));
        QVERIFY(!form.notification().asks_for_attention());
        form.tree().setCurrentIndex(index_of_folder(form, "Work"));
        form.update_actions();
        form.actDeleteFolder->trigger();
        refresh(form);
        QCOMPARE(form.tray().folder_count(), std::size_t(1));
        QCOMPARE(read_file(tray_ + "/Work/mine.txt"), std::string("the user's"));
        QCOMPARE(boxes.boxes.size(), std::size_t(2)); // the question, and where the file stayed
        QVERIFY(!form.notification().asks_for_attention());
        const QModelIndex root = form.tree().model()->index(0, 0);
        QCOMPARE(root.data(tray_item_model::state_role).toInt(), static_cast<int>(shown_state::in_sync));
    }

    // A tray folder whose drive was pulled out: the tree and the icon say the tray is away.
    void aTrayFolderOutOfReachShowsAsAway()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        QVERIFY(::rename(tray_.c_str(), (tray_ + "-unplugged").c_str()) == 0);
        refresh(form);
        const QModelIndex work = index_of_folder(form, "Work");
        QCOMPARE(work.data(tray_item_model::state_role).toInt(), static_cast<int>(shown_state::away));
        QCOMPARE(work.siblingAtColumn(1).data().toString(), QStringLiteral("ドライブなし"));
        QCOMPARE(form.tree().model()->index(0, 0, work).data(tray_item_model::state_role).toInt(),
                 static_cast<int>(shown_state::away));
        QVERIFY(form.notification().asks_for_attention());
        QVERIFY(form.icon().toolTip().contains(QStringLiteral("ドライブなし")));
        QVERIFY(::rename((tray_ + "-unplugged").c_str(), tray_.c_str()) == 0);
        refresh(form);
        QVERIFY(!form.notification().asks_for_attention());
    }

    // Started while the drive is away: the box asks for the drive first, naming the place that
    // is missing, and only then for another folder.
    void aStartWithTheTrayFolderAwayAsksForTheDriveFirst()
    {
        write_settings(false, 0);
        QVERIFY(::rename(tray_.c_str(), (tray_ + "-unplugged").c_str()) == 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        form.FormCreate();
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        const std::string& text = boxes.boxes[0].text;
        QVERIFY2(text.find(text_with(msg_tray_drive_away, tray_)) != std::string::npos, text.c_str());
        QVERIFY2(text.find(text_with(msg_missing_place, tray_)) != std::string::npos, text.c_str());
        QVERIFY(text.find("ドライブをつないで") < text.find("コピー先フォルダの設定"));
        refresh(form);
        QVERIFY(form.notification().asks_for_attention());
        QVERIFY(::rename((tray_ + "-unplugged").c_str(), tray_.c_str()) == 0);
    }

    // A conflict is the user's to resolve, and either way out keeps both sides.
    void aConflictIsResolvedFromThePopupKeepingBothSides_data()
    {
        QTest::addColumn<bool>("keep_copy");
        QTest::newRow("keep the copy") << true;
        QTest::newRow("keep the source") << false;
    }
    void aConflictIsResolvedFromThePopupKeepingBothSides()
    {
        QFETCH(bool, keep_copy);
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        const std::string source = sources_ + "/plan.txt";
        select_a_conflict(form);
        const QModelIndex file = form.tree().currentIndex();

        (keep_copy ? form.actKeepCopy : form.actKeepSource)->trigger();

        if (keep_copy) {
            QCOMPARE(read_file(source), std::string("copy's edit"));
            QCOMPARE(read_file(source + ".bak"), std::string("source's edit"));
            QCOMPARE(boxes.boxes.size(), std::size_t(1));
            QCOMPARE(boxes.boxes[0].text, text_with(msg_copy_kept_backup, source + ".bak"));
        } else {
            QCOMPARE(read_file(source), std::string("source's edit"));
            QCOMPARE(read_file(copy), std::string("source's edit"));
            std::vector<std::string> names = nestwick::testing::folder_names(tray_ + "/Work");
            QCOMPARE(names.size(), std::size_t(2));
            const std::string aside = tray_ + "/Work/" + (names[0] == "plan.txt" ? names[1] : names[0]);
            QCOMPARE(read_file(aside), std::string("copy's edit"));
            QCOMPARE(boxes.boxes.size(), std::size_t(1));
            QCOMPARE(boxes.boxes[0].text, text_with(msg_copy_edit_kept_aside, aside));
        }
        refresh(form);
        QCOMPARE(file.data(tray_item_model::state_role).toInt(), static_cast<int>(shown_state::in_sync));
        form.update_actions();
        QVERIFY(!form.actKeepCopy->isVisible());
    }

    // The popup lists the selected file's backups with their times, newest first; one of them
    // put back goes into the copy, and the next update writes it over the source.
    void theBackupsAreListedInThePopupAndOneIsRestored()
    {
        write_settings(false, 0);
        std::string ini = read_file(settings_path());
        ini.insert(ini.find("Interval=0\n") + 11, "BackupCount=2\n");
        write_file(settings_path(), ini);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        const std::string source = sources_ + "/plan.txt";
        form.tree().setCurrentIndex(form.tree().model()->index(0, 0, index_of_folder(form, "Work")));
        emit form.tree_menu().aboutToShow();
        QVERIFY(!form.backup_menu().menuAction()->isVisible()); // none yet

        edit(copy, 10, "first");
        form.actUpdateFile->trigger();
        form.settle();
        edit(copy, 20, "second");
        form.actUpdateFile->trigger();
        form.settle();
        emit form.tree_menu().aboutToShow();

        QVERIFY(form.backup_menu().menuAction()->isVisible());
        const QList<QAction*> listed = form.backup_menu().actions();
        QCOMPARE(listed.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const std::string path = source + (i == 0 ? ".bak" : ".bak.2");
            const QString when = QDateTime::fromSecsSinceEpoch(mtime_ns(path) / 1000000000)
                                     .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
            QCOMPARE(listed[i]->text(), when + QStringLiteral("  ") + QString::fromStdString(file_name_part(path)));
        }

        listed[1]->trigger(); // the oldest: the source as it was at the start

        QCOMPARE(read_file(copy), std::string("old"));
        QCOMPARE(read_file(source), std::string("second"));
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].text, text_with(msg_backup_restored, source + ".bak.2"));
        form.actUpdateFile->trigger();
        form.settle();
        QCOMPARE(read_file(source), std::string("old"));
        QCOMPARE(read_file(source + ".bak"), std::string("second"));
        QCOMPARE(read_file(source + ".bak.2"), std::string("first"));

        // In a conflict nothing is put back: the box says to resolve it first.
        select_a_conflict(form);
        emit form.tree_menu().aboutToShow();
        form.backup_menu().actions().at(0)->trigger();
        QCOMPARE(read_file(copy), std::string("copy's edit"));
        QCOMPARE(boxes.boxes.back().text, text_with(msg_restore_in_conflict, source));
    }

    // A choice made on a conflict the window saw a moment ago, when the source has gone since:
    // nothing is changed, and the box tells what the file's state is now, not a bare system
    // text.
    void aChoiceOnAConflictThatChangedSinceTellsWhatStandsNow_data()
    {
        aConflictIsResolvedFromThePopupKeepingBothSides_data();
    }
    void aChoiceOnAConflictThatChangedSinceTellsWhatStandsNow()
    {
        QFETCH(bool, keep_copy);
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        const std::string source = sources_ + "/plan.txt";
        select_a_conflict(form);
        QCOMPARE(::unlink(source.c_str()), 0);

        (keep_copy ? form.actKeepCopy : form.actKeepSource)->trigger();

        QCOMPARE(read_file(copy), std::string("copy's edit"));
        QCOMPARE(nestwick::testing::folder_names(tray_ + "/Work"), std::vector<std::string>{"plan.txt"});
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        const std::string& told = boxes.boxes[0].text;
        QVERIFY2(told.find(posix_error(EINVAL).text()) == std::string::npos, told.c_str());
        QVERIFY2(told.find(text_with(msg_source_missing, source)) != std::string::npos, told.c_str());
    }

    // Double-click or Enter opens the copy; a popup entry opens its folder; what is not
    // there is told, never opened.
    void theCopyIsOpenedFromTheTree()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        std::vector<QUrl> opened;
        form.use_opener([&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        show_with_focus(form);
        QTreeView& tree = form.tree();
        const QModelIndex work = index_of_folder(form, "Work");
        const QModelIndex file = tree.model()->index(0, 0, work);
        tree.setCurrentIndex(file);
        const QUrl copy_url = QUrl::fromLocalFile(QString::fromStdString(tray_ + "/Work/plan.txt"));

        const QPoint on_file = tree.visualRect(file).center();
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, on_file);
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, on_file);
        QCOMPARE(opened, std::vector<QUrl>{copy_url});
        QTest::keyClick(&tree, Qt::Key_Return);
        QCOMPARE(opened.size(), std::size_t(2));
        form.actOpenCopyFolder->trigger();
        QCOMPARE(opened.back(), QUrl::fromLocalFile(QString::fromStdString(tray_ + "/Work")));
        tree.setCurrentIndex(work);
        QTest::keyClick(&tree, Qt::Key_Return); // a folder opens nothing
        QCOMPARE(opened.size(), std::size_t(3));

        tree.setCurrentIndex(file);
        ::unlink((tray_ + "/Work/plan.txt").c_str());
        QTest::keyClick(&tree, Qt::Key_Return);
        QCOMPARE(opened.size(), std::size_t(3));
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].text, text_with(msg_copy_not_found, tray_ + "/Work/plan.txt") + "\n" +
                                          posix_error(ENOENT).text());

        // The desktop has no application for it; the sub-folder itself has gone.
        write_file(tray_ + "/Work/plan.txt", "old");
        form.use_opener([](const QUrl&) { return false; });
        QTest::keyClick(&tree, Qt::Key_Return);
        QCOMPARE(boxes.boxes.back().text, text_with(msg_cannot_open, tray_ + "/Work/plan.txt"));
        ::unlink((tray_ + "/Work/plan.txt").c_str());
        ::rmdir((tray_ + "/Work").c_str());
        form.actOpenCopyFolder->trigger();
        QCOMPARE(boxes.boxes.back().text,
                 text_with(msg_folder_not_found, tray_ + "/Work") + "\n" + posix_error(ENOENT).text());
        QCOMPARE(boxes.boxes.size(), std::size_t(3));
    }

    // Files dropped from a file manager are added as the chooser adds them, to the folder
    // dropped on (a file's folder, or for the root the selected one); never moved.
    void droppedFilesAreAddedWithEveryCheck()
    {
        write_settings_with({{"Work", {"plan.txt"}}, {"Other", {}}});
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            write_file(sources_ + "/" + name, name);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        QAbstractItemModel& model = *form.tree().model();
        const QModelIndex root = model.index(0, 0);
        auto drop = [&](const std::vector<std::string>& paths, const QModelIndex& onto,
                        Qt::DropAction action = Qt::CopyAction) {
            QMimeData data;
            QList<QUrl> urls;
            for (const std::string& path : paths)
                urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
            data.setUrls(urls);
            const bool accepted = model.canDropMimeData(&data, action, -1, -1, onto);
            model.dropMimeData(&data, action, -1, -1, onto);
            QCoreApplication::processEvents();
            return accepted;
        };
        auto files_of = [&](const char* folder) {
            std::vector<std::string> files;
            for (const tray_node& f : form.tray().folders())
                if (f.text() == folder)
                    for (const tray_node& file : f.children())
                        files.push_back(file_name_part(file.text()));
            return files;
        };

        QVERIFY(drop({sources_ + "/a.txt"}, index_of_folder(form, "Other")));
        QCOMPARE(files_of("Other"), std::vector<std::string>{"a.txt"});
        QCOMPARE(read_file(tray_ + "/Other/a.txt"), std::string("a.txt"));
        QVERIFY(drop({sources_ + "/b.txt"}, model.index(0, 0, index_of_folder(form, "Work"))));
        QCOMPARE(files_of("Work"), (std::vector<std::string>{"b.txt", "plan.txt"}));
        form.tree().setCurrentIndex(index_of_folder(form, "Other"));
        QVERIFY(drop({sources_ + "/c.txt"}, root));
        QCOMPARE(files_of("Other"), (std::vector<std::string>{"a.txt", "c.txt"}));
        QVERIFY(boxes.boxes.empty());

        // Refused: a move, a file already there and a file inside the tray.
        QVERIFY(!drop({sources_ + "/a.txt"}, index_of_folder(form, "Work"), Qt::MoveAction));
        QVERIFY(drop({sources_ + "/a.txt", tray_ + "/Other/c.txt"}, index_of_folder(form, "Other")));
        QCOMPARE(files_of("Other"), (std::vector<std::string>{"a.txt", "c.txt"}));
        QCOMPARE(boxes.boxes.size(), std::size_t(2));
        QCOMPARE(read_file(sources_ + "/a.txt"), std::string("a.txt"));

        // On the screen: a drop that a file manager offers as a move is taken as a copy, and
        // one it offers only as a move is refused.
        form.ShowMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        write_file(sources_ + "/d.txt", "d.txt");
        QWidget& viewport = *form.tree().viewport();
        const QPoint on_work = form.tree().visualRect(index_of_folder(form, "Work")).center();
        auto drop_on_screen = [&](Qt::DropActions offered) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(sources_ + "/d.txt"))});
            QDragEnterEvent enter(on_work, offered, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&viewport, &enter);
            QDropEvent event(on_work, offered, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&viewport, &event);
            QCoreApplication::processEvents();
            return std::make_pair(event.isAccepted(), event.dropAction());
        };
        QCOMPARE(drop_on_screen(Qt::MoveAction).first, false);
        QCOMPARE(files_of("Work"), (std::vector<std::string>{"b.txt", "plan.txt"}));
        QCOMPARE(drop_on_screen(Qt::MoveAction | Qt::CopyAction), std::make_pair(true, Qt::CopyAction));
        QCOMPARE(files_of("Work"), (std::vector<std::string>{"b.txt", "d.txt", "plan.txt"}));
        QCOMPARE(read_file(sources_ + "/d.txt"), std::string("d.txt"));
    }

    // A folder dropped together with files is refused as any file that cannot be added is:
    // the files beside it are added, and the refusal names the folder.
    void droppedFolderIsRefusedAndTheFilesBesideItAdded()
    {
        write_settings_with({{"Work", {}}});
        QCOMPARE(::mkdir((sources_ + "/folder").c_str(), 0755), 0);
        write_file(sources_ + "/folder/inside.txt", "inside");
        write_file(sources_ + "/a.txt", "a.txt");
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(sources_ + "/folder")),
                      QUrl::fromLocalFile(QString::fromStdString(sources_ + "/a.txt"))});
        form.tree().model()->dropMimeData(&data, Qt::CopyAction, -1, -1, index_of_folder(form, "Work"));
        QCoreApplication::processEvents();

        QCOMPARE(form.tray().root().child(0).child_count(), std::size_t(1));
        QCOMPARE(read_file(tray_ + "/Work/a.txt"), std::string("a.txt"));
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QVERIFY(boxes.boxes[0].text.find("「" + sources_ + "/folder」") != std::string::npos);
    }

    // Requests of the command line that come while a command of the user's waits in its
    // dialog run once the command is over, never inside it, and in the order they came: the
    // pass writes the edit back, then the quit clears the tray as the menu's 終了 does.
    void commandLineRequestsWaitForTheUsersCommand()
    {
        write_settings(false, 0);
        asking_form started;
        auto& [answers, form, finished] = started;
        QVERIFY(form.FormCreate());
        edit(tray_ + "/Work/plan.txt", 10);
        answers.names = {"Later"};
        answers.while_open = [&] {
            form.command_line_request(instance_request::update, request_answer());
            form.command_line_request(instance_request::quit, request_answer());
            QTest::qWait(200); // nothing of theirs runs meanwhile
            QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("old"));
            QCOMPARE(finished.count(), 0);
        };
        form.actAddFolder->trigger();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(form.tray().folder_count(), std::size_t(2));
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("edited"));
        QCOMPARE(read_file(sources_ + "/plan.txt.bak"), std::string("old"));
        QCOMPARE(nestwick::testing::folder_names(tray_), std::vector<std::string>{});
    }

    // A pass runs beside the window: while it writes back, the status line and the icon's
    // tooltip say how far it has come (a bar once it lasts), a command of the user's waits
    // for it and says so, and the pass ends with a word of what it did; then the command runs.
    void aPassShowsItsProgressAndACommandWaitsForIt()
    {
        write_settings_with({{"Work", {"a.txt", "b.txt", "c.txt"}}});
        asking_form started;
        auto& [answers, form, finished] = started;
        QVERIFY(form.FormCreate());
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            edit(tray_ + "/Work/" + name, 10);
        QSemaphore staged;
        QSemaphore go;
        form.engine().set_step_hook([&](transfer_engine::step step, const std::string&) {
            if (step != transfer_engine::step::pass_staged)
                return;
            staged.release();
            go.acquire(); // the worker holds here until the test has looked
        });

        form.actUpdateFile->trigger();
        QTRY_COMPARE(staged.available(), 1);
        QTRY_COMPARE(form.status_line(), QStringLiteral("書き戻し中 0/3"));
        QTRY_COMPARE(form.icon().toolTip(), QStringLiteral("Nestwick — 書き戻し中 0/3"));
        QTRY_VERIFY_WITH_TIMEOUT(!form.progress_bar().isHidden(), 3000);
        answers.names = {"Later"};
        form.actAddFolder->trigger();
        QCOMPARE(form.tray().folder_count(), std::size_t(1)); // not while the pass runs
        QVERIFY2(form.status_line().endsWith(QString::fromStdString(message_text(msg_waiting_for_pass))),
                 qPrintable(form.status_line()));

        go.release();
        QTRY_COMPARE(form.tray().folder_count(), std::size_t(2));
        form.settle();
        QCOMPARE(form.status_line(), QStringLiteral("3件を書き戻しました"));
        QVERIFY(form.progress_bar().isHidden());
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            QCOMPARE(read_file(sources_ + "/" + name), std::string("edited"));
        form.engine().set_step_hook({});
    }

    // SIGTERM, SIGHUP or the end of the desktop session while a box is on screen (the start's
    // box of its problems, a command's question): the box goes, the command takes it as No,
    // and the program ends once the last pass and the clear are done.
    void theEndOfTheSessionClosesTheBoxOnScreenAndEnds_data()
    {
        QTest::addColumn<bool>("at_start");
        QTest::newRow("the start's box") << true;
        QTest::newRow("a command's question") << false;
    }
    void theEndOfTheSessionClosesTheBoxOnScreenAndEnds()
    {
        QFETCH(bool, at_start);
        write_settings_with({{"Work", {"plan.txt"}}});
        if (at_start)
            ::unlink((sources_ + "/plan.txt").c_str()); // a problem the start tells in its box
        qt_message_presenter real_boxes;
        message_presenter* before = set_message_presenter(&real_boxes);
        {
            form_under_test form(true);
            QSignalSpy finished(&form.session(), &tray_session::finished);
            int boxes_seen = 0;
            // The session ends as soon as a box is on screen.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) && boxes_seen++ == 0)
                    form.EndSession(true);
            });
            watch.start(20);
            if (at_start) {
                form.FormCreate();
            } else {
                QVERIFY(form.FormCreate());
                edit(tray_ + "/Work/plan.txt", 10);
                form.tree().setCurrentIndex(form.tree().model()->index(0, 0, index_of_folder(form, "Work")));
                form.actDeleteFile->trigger(); // asks whether to remove the file
            }
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
            watch.stop();
            QCOMPARE(boxes_seen, 1);
            QVERIFY(!QApplication::activeModalWidget());
            QCOMPARE(form.tray().root().child(0).child_count(), std::size_t(1)); // not removed
        }
        set_message_presenter(before);
        if (!at_start)
            QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("edited"));
        QCOMPARE(nestwick::testing::folder_names(tray_), std::vector<std::string>{});
    }

    // Delete removes what is selected after the same question as the menu; F2 renames.
    void keysRemoveAndRename()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        scripted_prompts answers;
        form_under_test form(true);
        form.use_prompts(answers);
        QVERIFY(form.FormCreate());
        show_with_focus(form);
        QTreeView& tree = form.tree();
        const QModelIndex work = index_of_folder(form, "Work");
        tree.setCurrentIndex(tree.model()->index(0, 0, work));
        QTest::keyClick(&tree, Qt::Key_Delete); // answered No
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].flags, mb_flags(MB_YESNO | MB_ICONQUESTION));
        QCOMPARE(boxes.boxes[0].text, message_text(msg_confirm_remove_file) + "\n" + sources_ + "/plan.txt");
        QCOMPARE(form.tray().root().child(0).child_count(), std::size_t(1));
        boxes.answers = {IDYES};
        QTest::keyClick(&tree, Qt::Key_Delete);
        QCOMPARE(form.tray().root().child(0).child_count(), std::size_t(0));

        tree.setCurrentIndex(index_of_folder(form, "Work"));
        answers.names = {"Renamed"};
        QTest::keyClick(&tree, Qt::Key_F2);
        QCOMPARE(form.tray().root().child(0).text(), std::string("Renamed"));
        QTest::keyClick(&tree, Qt::Key_Delete);
        QCOMPARE(boxes.boxes.back().text, message_text(msg_confirm_remove_folder) + "\nRenamed");
    }

    // Without a mouse: Shift+F10 or the menu key opens the tree's menu at the selected row,
    // each entry's access key picks it, and the file's commands are in the ファイル menu too.
    void theKeyboardReachesEveryCommandOfAFile()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        show_with_focus(form);
        QTreeView& tree = form.tree();
        QMenu& menu = form.tree_menu();
        QMenu& file_menu = *form.menuBar()->actions()[1]->menu();
        auto entry = [](QMenu& in, const QString& caption) -> QAction* {
            for (QAction* a : in.actions())
                if (a->text() == caption)
                    return a;
            return nullptr;
        };
        auto visible = [](const QMenu& in) {
            std::vector<QString> texts;
            for (const QAction* a : in.actions())
                if (a->isVisible())
                    texts.push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
            return texts;
        };

        // The root: only the Parts' entries; the file's entries are greyed in the ファイル menu.
        tree.setCurrentIndex(tree.model()->index(0, 0));
        for (const QKeySequence& key : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
            QTest::keySequence(&tree, key);
            QTRY_VERIFY(menu.isVisible());
            QCOMPARE(visible(menu).front(), QStringLiteral("ファイルの追加(&A)..."));
            QTest::keyClick(&menu, Qt::Key_Escape);
            QTRY_VERIFY(!menu.isVisible());
        }
        form.update_actions();
        for (const char* caption : {"コピーを開く(&O)", "コピーを残す(&K)", "元のファイルを残す(&L)"})
            QVERIFY2(!entry(file_menu, QString::fromUtf8(caption))->isEnabled(), caption);

        // A file: the menu opens at its row; D asks to remove it (answered No).
        const QModelIndex file = tree.model()->index(0, 0, index_of_folder(form, "Work"));
        tree.setCurrentIndex(file);
        QTest::keyClick(&tree, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(menu.isVisible());
        QVERIFY(menu.geometry().contains(tree.viewport()->mapToGlobal(tree.visualRect(file).bottomLeft()) +
                                          QPoint(tree.visualRect(file).height(), 1)));
        QCOMPARE(visible(menu).front(), QStringLiteral("ファイルの追加(&A)..."));
        QTest::keyClick(&menu, Qt::Key_D);
        QTRY_COMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].text, message_text(msg_confirm_remove_file) + "\n" + sources_ + "/plan.txt");
        QVERIFY(entry(file_menu, QStringLiteral("コピーを開く(&O)"))->isEnabled());
        QVERIFY(!entry(file_menu, QStringLiteral("コピーを残す(&K)"))->isEnabled());

        // A conflict: its choices first; L in the ファイル menu keeps the source.
        select_a_conflict(form);
        show_with_focus(form);
        QTest::keyClick(&tree, Qt::Key_Menu);
        QTRY_VERIFY(menu.isVisible());
        const std::vector<QString> first = visible(menu);
        QVERIFY(first.size() > 3);
        QCOMPARE(std::vector<QString>(first.begin(), first.begin() + 3),
                 (std::vector<QString>{"コピーを残す(&K)", "元のファイルを残す(&L)", "元のファイルのフォルダを開く(&M)"}));
        QTest::keyClick(&menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu.isVisible());
        file_menu.popup(form.mapToGlobal(QPoint()));
        QTRY_VERIFY(file_menu.isVisible());
        QVERIFY(entry(file_menu, QStringLiteral("コピーを残す(&K)"))->isEnabled());
        QTest::keyClick(&file_menu, Qt::Key_L);
        QTRY_COMPARE(read_file(tray_ + "/Work/plan.txt"), std::string("source's edit"));
        form.settle();

        // The backup the first write-back left is in the ファイル menu's list too.
        write_file(tray_ + "/Work/plan.txt", "edited");
        set_mtime_later(tray_ + "/Work/plan.txt", 30);
        form.actUpdateFile->trigger();
        form.settle();
        file_menu.popup(form.mapToGlobal(QPoint()));
        QTRY_VERIFY(file_menu.isVisible());
        QVERIFY(form.file_backup_menu().menuAction()->isEnabled());
        QCOMPARE(form.file_backup_menu().actions().size(), form.backup_menu().actions().size());
        QVERIFY(!form.file_backup_menu().actions().isEmpty());
        QTest::keyClick(&file_menu, Qt::Key_Escape);
    }

    // 終了 or the close box while an editor holds a copy open for writing: the user is asked
    // first, the copy named; No leaves everything running.
    void closingAsksFirstWhenAnEditorHoldsACopyOpen()
    {
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        asking_form run;
        form_under_test& form = run.form;
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        const int editor = ::open(copy.c_str(), O_WRONLY);
        QVERIFY(editor >= 0);

        form.actClose->trigger();
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].flags, mb_flags(MB_YESNO | MB_ICONQUESTION));
        QCOMPARE(boxes.boxes[0].text, text_with(msg_open_copies_on_exit, copy));
        form.settle();
        QCOMPARE(run.finished.count(), 0);
        QVERIFY(!form.session().closing());

        ::close(editor);
        form.actClose->trigger(); // nothing holds it now: no question
        QTRY_COMPARE(run.finished.count(), 1);
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        struct stat info {};
        QVERIFY(::stat(copy.c_str(), &info) != 0);
    }

    // The designed size at a 15 pt desktop font: the window grows to show the names whole.
    void theFirstWindowShowsLongNamesWhole()
    {
        const QFont before = QApplication::font();
        QFont large = before;
        large.setPointSize(15);
        QApplication::setFont(large);
        const std::string name = "二〇二六年度の報告書と最終確認待ちの資料.txt";
        write_settings_with({{"Work", {name}}});
        {
            form_under_test form(true);
            QVERIFY(form.FormCreate());
            form.ShowMainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            const QModelIndex file = form.tree().model()->index(0, 0, index_of_folder(form, "Work"));
            form.tree().expandAll();
            const QString shown = file.data().toString();
            QVERIFY(shown.startsWith(QString::fromStdString(name)));
            const int needed = form.tree().fontMetrics().horizontalAdvance(QString::fromStdString(name));
            // The item's place after its indentation holds its icon and its whole text.
            const int room = form.tree().visualRect(file).width() - 16 - 8;
            QVERIFY2(room >= needed, qPrintable(QStringLiteral("%1 < %2").arg(room).arg(needed)));
            QVERIFY(!form.tree().isHeaderHidden());
        }
        QApplication::setFont(before);
    }

    // A keep-the-source whose new copy cannot be made puts the edit back under the copy's
    // name; where even that fails, the box names where the edit stands.
    void aFailedKeepTheSourceLeavesTheEditWhereTheUserFindsIt_data()
    {
        QTest::addColumn<bool>("put_back");
        QTest::newRow("the edit goes back to its copy") << true;
        QTest::newRow("the edit stays aside, named") << false;
    }
    void aFailedKeepTheSourceLeavesTheEditWhereTheUserFindsIt()
    {
        QFETCH(bool, put_back);
        write_settings(false, 0);
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        const std::string source = sources_ + "/plan.txt";
        select_a_conflict(form);

        os::fail_from(os::op::copy_data, 1, ENOSPC); // the copy from the source cannot be made
        if (!put_back)
            os::fail_nth(os::op::rename_noreplace, 2, EIO);
        form.actKeepSource->trigger();
        os::clear_faults();

        QCOMPARE(read_file(source), std::string("source's edit"));
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        const std::vector<std::string> names = nestwick::testing::folder_names(tray_ + "/Work");
        if (put_back) {
            QCOMPARE(names, std::vector<std::string>{"plan.txt"});
            QCOMPARE(read_file(copy), std::string("copy's edit"));
            refresh(form);
            QCOMPARE(form.tree().currentIndex().data(tray_item_model::state_role).toInt(),
                     static_cast<int>(shown_state::both_changed)); // as it was
        } else {
            QCOMPARE(names.size(), std::size_t(1));
            const std::string aside = tray_ + "/Work/" + names[0];
            QVERIFY(names[0] != "plan.txt");
            QCOMPARE(read_file(aside), std::string("copy's edit"));
            QVERIFY2(boxes.boxes[0].text.find(text_with(msg_copy_edit_stands_aside, aside)) != std::string::npos,
                     boxes.boxes[0].text.c_str());
        }
    }

    // Of two registered files with one name, only the first has a copy: the second never opens
    // the first's, which the user would then edit for the wrong source.
    void theCopyOfAnotherFileOfTheSameNameIsNeverOpened()
    {
        ::mkdir((sources_ + "/a").c_str(), 0755);
        ::mkdir((sources_ + "/b").c_str(), 0755);
        write_file(sources_ + "/a/x.txt", "a");
        write_file(sources_ + "/b/x.txt", "b");
        write_file(settings_path(), "[General]\nVersion=2\n[Update]\nUseTimer=0\nInterval=0\n[Destination]\nFolder=" +
                                        tray_ + "\n[Folder]\nFolderNum=1\nFolder1=Work\n[Work]\nSourceFileNum=2\nFile1=" +
                                        sources_ + "/a/x.txt\nFile2=" + sources_ + "/b/x.txt\n");
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        form.FormCreate();
        std::vector<QUrl> opened;
        form.use_opener([&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        const QModelIndex second = form.tree().model()->index(1, 0, index_of_folder(form, "Work"));
        QCOMPARE(second.data().toString().toStdString(), "x.txt \u2014 " + sources_ + "/b");
        form.tree().setCurrentIndex(second);
        const std::size_t told_before = boxes.boxes.size();
        form.actOpenCopy->trigger();
        QVERIFY2(opened.empty(), qPrintable(opened.empty() ? QString() : opened[0].toString()));
        QCOMPARE(boxes.boxes.size(), told_before + 1); // says why, as for a missing copy
    }

    // A drop onto the root with no folder selected goes nowhere: it must not be taken as if
    // the files had been added.
    void aDropOnTheRootWithNoFolderSelectedIsNotSwallowed()
    {
        write_settings(false, 0);
        write_file(sources_ + "/a.txt", "a");
        nestwick::testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        form.tree().setCurrentIndex({});
        QAbstractItemModel& model = *form.tree().model();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(sources_ + "/a.txt"))});
        const bool accepted = model.canDropMimeData(&data, Qt::CopyAction, -1, -1, model.index(0, 0));
        model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(0, 0));
        QCoreApplication::processEvents();
        const bool added = form.tray().root().child(0).child_count() == 2;
        QVERIFY2(added || !accepted || !boxes.boxes.empty(), "accepted, then nothing added and nothing told");
    }

private:
    std::string settings_path() const { return home_->path() + "/config/nestwick.ini"; }

    void write_settings(bool use_timer, int interval, const std::string& more_update = {})
    {
        write_file(sources_ + "/plan.txt", "old");
        write_file(settings_path(),
                   "[General]\nVersion=2\n[Update]\nUseTimer=" + std::string(use_timer ? "1" : "0")
                       + "\nInterval=" + std::to_string(interval) + "\n" + more_update + "[Destination]\nFolder="
                       + tray_ + "\n[Folder]\nFolderNum=1\nFolder1=Work\n[Work]\nSourceFileNum=1\nFile1="
                       + sources_ + "/plan.txt\n");
    }

    // Settings with the given folders, each with its sources ("old" in each) in sources_.
    void write_settings_with(const std::vector<std::pair<std::string, std::vector<std::string>>>& folders)
    {
        std::string ini = "[General]\nVersion=2\n[Update]\nUseTimer=0\nInterval=0\n[Destination]\nFolder=" +
                          tray_ + "\n[Folder]\nFolderNum=" + std::to_string(folders.size()) + "\n";
        for (std::size_t i = 0; i < folders.size(); ++i)
            ini += "Folder" + std::to_string(i + 1) + "=" + folders[i].first + "\n";
        for (const auto& [folder, files] : folders) {
            ini += "[" + folder + "]\nSourceFileNum=" + std::to_string(files.size()) + "\n";
            for (std::size_t i = 0; i < files.size(); ++i) {
                write_file(sources_ + "/" + files[i], "old");
                ini += "File" + std::to_string(i + 1) + "=" + sources_ + "/" + files[i] + "\n";
            }
        }
        write_file(settings_path(), ini);
    }

    // An editor's save of the copy, its time some seconds on.
    static void edit(const std::string& copy, int seconds, const std::string& text = "edited")
    {
        write_file(copy, text);
        set_mtime_later(copy, seconds);
    }

    // A new look at every state, waited for.
    static void refresh(form_under_test& form)
    {
        form.settle();
        QTRY_VERIFY(!form.status().busy());
        form.status().refresh();
        QTRY_VERIFY(!form.status().busy());
    }

    static QModelIndex index_of_folder(form_under_test& form, const char* name)
    {
        for (const tray_node& folder : form.tray().folders())
            if (folder.text() == name)
                return form.tree().model()->index(static_cast<int>(folder.row()), 0,
                                                  form.tree().model()->index(0, 0));
        return {};
    }

    // plan.txt of Work changed on both sides, seen by the window and selected.
    void select_a_conflict(form_under_test& form)
    {
        edit(tray_ + "/Work/plan.txt", 10, "copy's edit");
        write_file(sources_ + "/plan.txt", "source's edit");
        set_mtime_later(sources_ + "/plan.txt", 20);
        refresh(form);
        form.tree().setCurrentIndex(form.tree().model()->index(0, 0, index_of_folder(form, "Work")));
        form.update_actions();
        for (QAction* choice : {form.actKeepCopy, form.actKeepSource, form.actOpenSourceFolder})
            QVERIFY(choice->isVisible());
    }

    // The window on screen and active, its tree holding the keyboard.
    static void show_with_focus(TNestwickAppForm& form)
    {
        form.ShowMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.tree().setFocus();
        QTRY_VERIFY(form.tree().hasFocus());
    }

    static QImage picture(const QModelIndex& index)
    {
        return index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    }

    std::unique_ptr<nestwick::testing::temp_dir> home_;
    std::string tray_;
    std::string sources_;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
