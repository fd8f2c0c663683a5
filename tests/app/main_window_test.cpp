/*
 * Drives the real main window on a temporary home and checks what appears on screen, in the
 * settings file and on disk. write_settings stores a tray with one sub-folder, Work, and one
 * source, plan.txt; FormCreate then loads it and fills the tray. To make an edit, a test rewrites
 * the copy, moves its modification time ahead and starts a pass through the menu, the timer, a
 * suspend or closing. Disk errors come from injected faults, and messages are caught by a recorder
 * or a signal spy. The shared test clock spares the passes any real waiting.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "app/nestwick_app_form.h"
#include "commands/folder_name_check.h"
#include "commands/prompts.h"
#include "messages/message_catalogue.h"
#include "paths/safe_file.h"
#include "messages/os_error.h"
#include "messages/recorders.h"
#include "platform/os/os.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "tray/ini_file.h"
#include "tray/tray_settings.h"

using namespace nestwick;
using nestwick::testing::read_file;
using nestwick::testing::write_file;

namespace {

// Every copy counts as settled: no pass waits for real.
testing::test_clock test_time;

// The main window with a notification area that is there or not, as the test says.
class form_under_test : public TNestwickAppForm {
public:
    // The clock is set before FormCreate, so that the first pass already uses it. host_ gets its
    // value only after the base constructor has run, so the override counts from then on.
    explicit form_under_test(bool host) : host_(host) { engine().set_clock(&test_time); }
    bool tray_host_available() const override { return host_; }

private:
    bool host_;
};

// Separators become "-", so that comparing the lists also checks where the groups of a menu begin
// and end.
std::vector<QString> captions(const QMenu& menu)
{
    std::vector<QString> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Gives -1 for a file that cannot be read, so two missing files would compare equal. A test has to
// make sure first that one of them exists.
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

// The shift starts from the time the file has now, so it must follow write_file, which sets that
// time anew. A second edit in a test is moved by 20 seconds where the first was moved by 10:
// hardly any real time passes between them, and the later edit must still carry the later time.
void set_mtime_later(const std::string& path, int seconds)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += seconds;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Answers the folder-name dialog with a fixed name, checked as the real dialog checks it.
class scripted_prompts : public prompts {
public:
    std::string folder_name;
    std::function<void()> while_open; // what else happens while the dialog is up
    // The dialogs that no test scripts answer as if the user had left them without choosing
    // anything.
    std::vector<std::string> choose_files(const std::string&, const std::string&, const files_check&) override
    {
        return {};
    }
    std::optional<std::string> choose_folder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> ask_folder_name(const std::string&, const std::string&,
                                               const folder_name_check& check) override
    {
        // Runs before the name is checked, as events reach the program while the real dialog is
        // still open.
        if (while_open)
            while_open();
        // A refused name cannot keep this dialog open for another try, so it ends like a cancelled
        // one.
        if (!check.can_close(folder_name))
            return std::nullopt;
        return folder_name;
    }
    bool edit_options(update_options&) override { return false; }
    void select_node(const tray_node&) override {}
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        home_ = std::make_unique<testing::temp_dir>();
        // Both variables must be set before a form is built, so that its settings and record land
        // in this test's home.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home_->path() + "/config"));
        // The sync record goes with the rest of the test's files, not into the real home.
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(home_->path() + "/state"));
        ForgetIniFile();
        // Both folders start empty. The sub-folder Work is left for the form to make, and a test
        // can remove the tray with a plain rmdir.
        tray_ = (*home_) / "tray";
        sources_ = (*home_) / "sources";
        ::mkdir(tray_.c_str(), 0755);
        ::mkdir(sources_.c_str(), 0755);
        ::mkdir((home_->path() + "/config").c_str(), 0755);
    }
    void cleanup()
    {
        // A failed check returns from the test at once, so faults are cleared here, where they
        // cannot reach the next test. Forms are local to the tests and therefore gone before their
        // home is deleted.
        os::clear_faults();
        ForgetIniFile();
        home_.reset();
    }

    void firstStartShowsTheWindowWithOneFolder()
    {
        // No settings file exists yet, so loading goes the way of a file without a version: it
        // makes the first folder and saves.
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
        // The sections stand in the order SaveSettings writes them: the folder list, the folder's
        // own section, the destination and last the version.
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
        // Comparing whole lists also catches an extra or missing entry, not just a wrong caption.
        QCOMPARE(captions(*menus[0]->menu()),
                 (std::vector<QString>{"コピー先フォルダの設定(&S)...", "-", "フォルダの作成(&C)...",
                                       "フォルダの名前変更(&R)...", "フォルダの削除(&D)", "-",
                                       "オプション(&O)..."}));
        QCOMPARE(menus[1]->text(), QStringLiteral("ファイル(&F)"));
        QCOMPARE(captions(*menus[1]->menu()), (std::vector<QString>{"追加(&A)...", "削除(&D)"}));
        QCOMPARE(menus[2]->text(), QStringLiteral("ヘルプ(&H)"));
        QCOMPARE(captions(*menus[2]->menu()), (std::vector<QString>{"バージョン情報(&A)..."}));
        QCOMPARE(captions(form.icon_menu()), (std::vector<QString>{"更新", "-", "設定...", "終了"}));
        QCOMPARE(captions(form.tree_menu()),
                 (std::vector<QString>{"ファイルの追加(&A)...", "ファイルの削除(D)", "-",
                                       "フォルダの作成(&C)...", "フォルダの名前変更(&R)...",
                                       "フォルダの削除(&E)...", "-",
                                       "コピー先フォルダの設定(&S)..."}));
    }

    void startWithContentFillsTheTrayAndStaysHidden()
    {
        // The stored folder counts as content, unlike the made-up folder of a first start, and
        // here the window stays hidden.
        write_settings(true, 5);
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        QVERIFY(!form.isVisible());
        QVERIFY(form.icon().isVisible());
        const std::string copy = tray_ + "/Work/plan.txt";
        QCOMPARE(read_file(copy), std::string("old"));
        // The copy takes over the source's time to the nanosecond. The tests that edit a copy move
        // its time ahead of this one.
        QCOMPARE(mtime_ns(copy), mtime_ns(sources_ + "/plan.txt"));
        QVERIFY(form.update_timer().isActive());
        // The setting is in minutes and the timer in milliseconds: 5 becomes 300000.
        QCOMPARE(form.update_timer().interval(), 5 * 60000);
        QVERIFY(form.actUpdateFile->isEnabled());

        // Showing the window stops the timer; minimizing arms it again and hides the window.
        form.ShowMainWindow();
        QVERIFY(form.isVisible());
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
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("new"));
        // The backup holds the source as it was before the write-back, not the edited text.
        QCOMPARE(read_file(sources_ + "/plan.txt.bak"), std::string("old"));

        write_file(copy, "newer");
        set_mtime_later(copy, 20);
        // The settings have the timer off, so the test starts it by hand with 10 ms. QTRY_COMPARE
        // then runs the event loop until a pass has written the text or its time is up.
        form.update_timer().start(10);
        QTRY_COMPARE(read_file(sources_ + "/plan.txt"), std::string("newer"));
        form.update_timer().stop();
    }

    // A pass that stops at a file is told: in a box when the user chose "更新"; the timer's
    // and the suspend's passes wait for nobody.
    void aStoppedPassIsReportedInABoxOnlyWhenAskedFor()
    {
        write_settings(false, 0);
        // Declared before the form, so that it outlives the form and catches any box shown in
        // between.
        testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string copy = tray_ + "/Work/plan.txt";
        write_file(copy, "new");
        set_mtime_later(copy, 10);
        // Set after FormCreate, so that filling the tray is not hit. The fault holds for the
        // timer's pass, the suspend's and the user's alike, until clear_faults.
        os::fail_from(os::op::copy_data, 1, ENOSPC); // the sources' disk is full
        // The message is built in layers: the heading, a blank line, the file that failed, and the
        // step with the system's reason.
        const std::string expected = message_text(msg_pass_problems) + "\n\n" +
                                     text_with(msg_write_back_failed, sources_ + "/plan.txt") +
                                     "\n" +
                                     write_failure{write_step::write, sources_ + "/plan.txt", ENOSPC}.describe();

        QSignalSpy told(&form, &TNestwickAppForm::told_in_background);
        // With 1 ms the timer may fire more than once before it is stopped. The count must still
        // be 1, since the same stop is not told again.
        form.update_timer().start(1);
        QTRY_COMPARE(told.count(), 1);
        form.update_timer().stop();
        form.PrepareForSleep();
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(told.count(), 1); // once for the same stop
        QCOMPARE(told[0][0].toString(), QString::fromStdString(expected));
        // The same stop was already told in the background, yet a pass the user asked for must
        // answer with a box of its own.
        form.actUpdateFile->trigger();
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].flags, mb_flags(0x30));
        QCOMPARE(boxes.boxes[0].text, expected);
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("old"));
        // A write that failed must leave neither a backup nor a partly written file beside the
        // source.
        QCOMPARE(testing::folder_names(sources_), std::vector<std::string>{"plan.txt"});

        os::clear_faults();
        // The edit was not lost by the failures: the copy still holds it, and the next pass writes
        // it without another box.
        form.actUpdateFile->trigger();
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
        testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        const std::string plan = sources_ + "/plan.txt";
        write_file(plan + ".bak", "the user's");
        // Read-only makes the user's file harder to replace by accident; the check on chmod makes
        // sure the scene is really set.
        QCOMPARE(::chmod((plan + ".bak").c_str(), 0444), 0);
        const std::string copy = tray_ + "/Work/plan.txt";
        write_file(copy, "new");
        set_mtime_later(copy, 10);

        form.actUpdateFile->trigger();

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
        QCOMPARE(read_file(plan), std::string("newer"));
        // The second pass puts the previous source, "new", over "old" in the same numbered file
        // instead of taking a further number, as that file is the program's own by now.
        QCOMPARE(read_file(plan + ".1.bak"), std::string("new"));
        QCOMPARE(read_file(plan + ".bak"), std::string("the user's"));
        QCOMPARE(boxes.boxes.size(), std::size_t(2));
        QCOMPARE(boxes.boxes[1].text, boxes.boxes[0].text); // told each time it is used
    }

    // No start is refused: what could not be done is told in one box, and the window is shown
    // so that the user can act on it.
    void startUpProblemsAreToldInOneBoxAndTheWindowIsShown_data()
    {
        // The column holds a short key that picks the branch in the test, while the row's name is
        // what a test report shows.
        QTest::addColumn<QString>("scene");
        QTest::newRow("a folder of the user's where a sub-folder goes") << "in the way";
        QTest::newRow("a source missing") << "source missing";
        QTest::newRow("the tray folder missing") << "tray missing";
        QTest::newRow("the tray folder is a file") << "tray a file";
    }
    void startUpProblemsAreToldInOneBoxAndTheWindowIsShown()
    {
        QFETCH(QString, scene);
        // The settings are sound in every scene. The damage is done after they are written and
        // before FormCreate, as if it had happened while the program was not running.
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
            ::rmdir(tray_.c_str());
            told = text_with(msg_tray_folder_unusable, tray_) + "\n" + posix_error(ENOENT).text();
        } else {
            ::rmdir(tray_.c_str());
            // The path exists but is no folder, so the reason told is ENOTDIR here, where the
            // missing tray gives ENOENT.
            write_file(tray_, "not a folder");
            told = text_with(msg_tray_folder_unusable, tray_) + "\n" + posix_error(ENOTDIR).text();
        }
        testing::message_recorder boxes;
        form_under_test form(true);
        QSignalSpy finished(&form, &TNestwickAppForm::finished);

        // False reports the problems and does not mean that the program ends: the window is up and
        // finished is not signalled.
        QVERIFY(!form.FormCreate());

        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].flags, mb_flags(0x30));
        QCOMPARE(boxes.boxes[0].text, message_text(msg_startup_problems) + "\n\n" + told);
        QVERIFY(form.isVisible());
        QVERIFY(form.icon().isVisible());
        // Turned round on purpose: it gives the event loop 100 ms in which a delayed end of the
        // program would show itself.
        QVERIFY(!finished.wait(100));
        if (scene == "in the way") {
            // The user's folder keeps just its own file; plan.txt must not be copied in beside it.
            QCOMPARE(testing::folder_names(tray_ + "/Work"), std::vector<std::string>{"mine.txt"});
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
        // Shown first, so that the size stored on closing is that of a window in use.
        form.ShowMainWindow();
        form.resize(400, 300);
        QSignalSpy finished(&form, &TNestwickAppForm::finished);
        form.close();
        QCOMPARE(finished.count(), 1);
        // The edit has to reach the source before the tray is cleared, as clearing removes the
        // copy that holds it. The stat below then finds the Work folder gone.
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("edited"));
        struct stat info {};
        QVERIFY(::stat((tray_ + "/Work").c_str(), &info) != 0);
        const std::string ini = read_file(settings_path());
        QVERIFY(ini.find("Width=400") != std::string::npos);
        QVERIFY(ini.find("Height=300") != std::string::npos);
        QVERIFY(!form.icon().isVisible());
    }

    void sessionEndClearsWithoutAskingAndKeepsUnsavedCopies()
    {
        write_settings(false, 0);
        testing::message_recorder boxes;
        form_under_test form(true);
        QVERIFY(form.FormCreate());
        // The source went away: its copy holds the only content and must stay.
        ::unlink((sources_ + "/plan.txt").c_str());
        QSignalSpy finished(&form, &TNestwickAppForm::finished);
        QSignalSpy told(&form, &TNestwickAppForm::told_in_background);
        form.EndSession(true);
        QCOMPARE(finished.count(), 1);
        // At the end of a session a box would wait for an answer, so the news goes through the
        // background signal alone.
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(read_file(tray_ + "/Work/plan.txt"), std::string("old"));
        QCOMPARE(told.count(), 1);
        // The text first names the folder with the kept copy indented below it, then gives the
        // reason, which is the missing source.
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
        // The indexes follow the levels of the tree: the root is the single top row, Work its
        // first child and the file the first child of Work.
        const QModelIndex root = tree.model()->index(0, 0);
        const QModelIndex work = tree.model()->index(0, 0, root);
        const QModelIndex file = tree.model()->index(0, 0, work);

        struct row {
            QModelIndex select;
            bool add_file, delete_file, rename_folder, delete_folder;
        };
        // With a file selected, files can still be added, but the commands on folders are off; the
        // root allows none of the four.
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

        answers.folder_name = "Notes";
        form.actAddFolder->trigger();
        QCOMPARE(tree.model()->rowCount(root), 2);
        // "Notes" sorts before "Work" and takes row 0, which moves Work to row 1. The indexes work
        // and file were taken before that and must not be used from here on; root has not moved.
        QCOMPARE(tree.model()->index(0, 0, root).data().toString(), QStringLiteral("Notes"));
        struct stat info {};
        QVERIFY(::stat((tray_ + "/Notes").c_str(), &info) == 0 && S_ISDIR(info.st_mode));
        // The file follows the display order, so the older folder is now number 2.
        QVERIFY(read_file(settings_path()).find("Folder2=Work") != std::string::npos);
        form.close();
    }

    void theIconsExitAndUpdateWaitWhileACommandAsks()
    {
        write_settings(false, 0);
        scripted_prompts answers;
        form_under_test form(true);
        form.use_prompts(answers);
        QVERIFY(form.FormCreate());
        QSignalSpy finished(&form, &TNestwickAppForm::finished);
        const std::string copy = tray_ + "/Work/plan.txt";
        answers.folder_name = "Later";
        // Runs inside the add-folder command, while its name dialog is open. The copy is edited
        // first, so that an update that wrongly ran would change the source and be noticed.
        answers.while_open = [&] {
            write_file(copy, "edited");
            set_mtime_later(copy, 10);
            form.actClose->trigger();
            form.actUpdateFile->trigger();
        };
        form.actAddFolder->trigger();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(read_file(copy), std::string("edited")); // the copy is still there
        // The command has ended by now and the source is still old: the refused update is not made
        // up for later. It takes the new trigger below to write the edit back.
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("old"));
        QCOMPARE(form.tray().folder_count(), std::size_t(2));
        form.actUpdateFile->trigger();
        QCOMPARE(read_file(sources_ + "/plan.txt"), std::string("edited"));
    }

private:
    std::string settings_path() const { return home_->path() + "/config/nestwick.ini"; }

    // Must run before FormCreate, as it writes both the source and the settings that name it.
    // Version=2 makes loading take the lists as they stand, without the conversion and the save
    // that a version 1 file would bring. Window size and backup count are left out, so their
    // defaults apply.
    void write_settings(bool use_timer, int interval)
    {
        write_file(sources_ + "/plan.txt", "old");
        write_file(settings_path(),
                   "[General]\nVersion=2\n[Update]\nUseTimer=" + std::string(use_timer ? "1" : "0")
                       + "\nInterval=" + std::to_string(interval) + "\n[Destination]\nFolder="
                       + tray_ + "\n[Folder]\nFolderNum=1\nFolder1=Work\n[Work]\nSourceFileNum=1\nFile1="
                       + sources_ + "/plan.txt\n");
    }

    std::unique_ptr<testing::temp_dir> home_;
    std::string tray_;
    std::string sources_;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
