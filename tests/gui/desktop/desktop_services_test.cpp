/*
 * Checks how starts of the program find each other and guard their settings, and how message boxes
 * and the busy cursor behave. Each test gets a fresh runtime folder through XDG_RUNTIME_DIR, set
 * before its coordinators are made, so tests do not meet each other's locks and sockets. Several
 * coordinators in one process stand for separate starts. The instance lock and the lock beside the
 * settings file are taken by separate calls, and hand-written lock files play the part of
 * instances that died or run on another machine.
 */
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_coordinator.h"
#include "desktop/qt_busy_indicator.h"
#include "desktop/qt_message_presenter.h"
#include "support/temp_dir.h"

using namespace nestwick;

class DesktopServicesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test slot and cleanup after it. The variable is not put back
    // in between; the next call overwrites it.
    void init()
    {
        runtime_ = std::make_unique<testing::temp_dir>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_->path()));
    }
    // By now the coordinators, being locals of the test slot, are destroyed, so none outlives the
    // folder it was pointed to.
    void cleanup() { runtime_.reset(); }

    void secondCoordinatorFindsTheFirstAndActivatesIt()
    {
        app_coordinator first("Nestwick");
        // Asks about an instance that holds the lock; making a coordinator does not take it, which
        // is why acquire is a step of its own.
        QVERIFY(!first.is_running());
        QCOMPARE(first.acquire(), app_coordinator::instance_lock::taken);
        QSignalSpy activations(&first, &app_coordinator::activation_requested);

        app_coordinator second("Nestwick");
        QVERIFY(second.is_running());
        QVERIFY(!second.holds_lock());
        QVERIFY(second.activate_running());
        // The spy's wait needs a signal emitted while it runs, so the request has to arrive
        // through this thread's event loop after activate_running has returned. Three seconds is
        // the longest it waits.
        QVERIFY(activations.wait(3000));
        QCOMPARE(activations.count(), 1);
        // A start that takes the lock without asking first finds it held, and listens for
        // nothing.
        app_coordinator third("Nestwick");
        QCOMPARE(third.acquire(), app_coordinator::instance_lock::held);
        QVERIFY(!third.holds_lock());
    }

    // The session names a runtime folder that is not made yet; something in the process
    // makes it later (Qt does on first use). A request after that still meets the instance.
    void aRuntimeFolderMadeAfterTheStartStillLeadsToTheInstance()
    {
        const std::string runtime = *runtime_ / "not-yet";
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
        app_coordinator first("Nestwick");
        QCOMPARE(first.acquire(), app_coordinator::instance_lock::taken);
        ::mkdir(runtime.c_str(), 0700);
        // The first coordinator was made while the folder was absent, this one while it exists. If
        // the place of the lock depended on that, the two would look in different places and miss
        // each other.
        app_coordinator request("Nestwick");
        QVERIFY(request.is_running());
        first.release();
    }

    void releasedLockLetsTheNextStartRun()
    {
        {
            // No release is called here: leaving the scope destroys the coordinator, and that
            // alone has to free the lock.
            app_coordinator first("Nestwick");
            QVERIFY(!first.is_running());
            QCOMPARE(first.acquire(), app_coordinator::instance_lock::taken);
        }
        app_coordinator next("Nestwick");
        QVERIFY(!next.is_running());
        QCOMPARE(next.acquire(), app_coordinator::instance_lock::taken);
    }

    void lockAndSocketOfADeadInstanceDoNotStopTheNextStart()
    {
        // The child ends at once and waitpid collects it, so its number belongs to a process that
        // is gone and not even a zombie. Using _exit skips the exit handlers the child inherited
        // from the test process.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);

        // Takes no lock; it only tells where the lock and the socket go in this runtime folder.
        app_coordinator probe("Nestwick");
        QFile lock(probe.lock_path());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The layout QLockFile reads: process number, program name and host name, one to a line.
        // Because the host is this one, the number can be looked up here and found dead.
        lock.write(QByteArray::number(child) + "\nnestwick\n" + QSysInfo::machineHostName().toUtf8()
                   + "\n");
        lock.close();
        QFile socket(probe.socket_path());
        QVERIFY(socket.open(QIODevice::WriteOnly)); // a leftover file where the socket goes
        socket.close();

        app_coordinator next("Nestwick");
        QVERIFY(!next.is_running());
        QCOMPARE(next.acquire(), app_coordinator::instance_lock::taken);
        QSignalSpy activations(&next, &app_coordinator::activation_requested);
        app_coordinator later("Nestwick");
        QVERIFY(later.is_running());
        // Holding the lock is not enough: the request gets through only if the new instance has
        // also put a working socket in place of the leftover file.
        QVERIFY(later.activate_running());
        QVERIFY(activations.wait(3000));
    }

    // Two machines sharing a home folder: each has its own runtime folder, so only the lock
    // beside the settings file keeps the second from running over the first's settings.
    void theSettingsLockAdmitsOneInstancePerSettingsFile()
    {
        testing::temp_dir home;
        const std::string settings = home / ".config/nestwick/nestwick.ini";
        app_coordinator first("Nestwick");
        QCOMPARE(first.acquire(), app_coordinator::instance_lock::taken);
        QCOMPARE(first.lock_settings(settings), app_coordinator::settings_lock::taken);
        QVERIFY(first.holds_settings_lock());
        QCOMPARE(first.settings_lock_path(), settings + ".lock");
        // The folder is made as the first settings write would make it.
        for (const char* made : {".config", ".config/nestwick"}) {
            struct stat status {};
            QVERIFY2(::stat((home / made).c_str(), &status) == 0, made);
            // The mask keeps the setuid, setgid and sticky bits along with the permissions, so the
            // match is exact: 0755 fails, and so does 01700.
            QVERIFY2(S_ISDIR(status.st_mode) && (status.st_mode & 07777) == 0700, made);
        }
        // Kept to show further down that a refused attempt leaves the owner's lock file unchanged.
        const QByteArray lock_before = read_all(first.settings_lock_path());

        const testing::temp_dir other_runtime;
        // In a different runtime folder the second coordinator finds no instance and gets the
        // instance lock, so only the settings lock can refuse it.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(other_runtime.path()));
        app_coordinator second("Nestwick");
        QVERIFY(!second.is_running());
        QCOMPARE(second.acquire(), app_coordinator::instance_lock::taken);
        QCOMPARE(second.lock_settings(settings), app_coordinator::settings_lock::held);
        QVERIFY(!second.holds_settings_lock());
        QCOMPARE(read_all(first.settings_lock_path()), lock_before);
        // Locking makes the folder and the lock file, but not the settings file itself.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(settings)));
        second.release();

        first.release();
        QVERIFY(!QFileInfo::exists(QString::fromStdString(first.settings_lock_path())));
        app_coordinator third("Nestwick");
        // Works without acquire, since the settings lock does not depend on the instance lock.
        QCOMPARE(third.lock_settings(settings), app_coordinator::settings_lock::taken);
    }

    // A lock left beside the settings file is taken over only when its process is known to
    // be gone: on this machine and not running. Another machine's lock holds however old.
    void aSettingsLockIsTakenOverOnlyFromADeadProcessOnThisMachine()
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        // One number of a process that has ended and been collected, one of the test itself, so
        // the rows can set the state of the process against the machine the lock names.
        const QByteArray dead = QByteArray::number(child);
        const QByteArray alive = QByteArray::number(::getpid());
        // Another machine's Qt adds its machine and boot ids.
        const QByteArray elsewhere = "\nother-" + host + "\n0123456789abcdef0123456789abcdef\n"
                                     "fedcba98-7654-3210-fedc-ba9876543210\n";
        const QByteArray this_boot_before = "fedcba98-7654-3210-fedc-ba9876543210\n";
        // The text in why is printed when a check fails; without it, failures of different rows
        // would look alike, as they come from the same lines.
        struct row {
            const char* why;
            QByteArray content;
            int days_old;
            app_coordinator::settings_lock expected;
        };
        // The last two rows both carry this host's name, so the ids decide. A foreign machine id
        // means held, although the number is dead here. This machine's id with another boot id
        // means taken, although the number is alive; the program name there is the test's own, so
        // a differing name cannot be the reason. The first row has no ids and is judged by host
        // name and process number.
        const row rows[] = {
            {"this machine, process gone", dead + "\nnestwick\n" + host + "\n", 0,
             app_coordinator::settings_lock::taken},
            {"another machine, a number no process here has", dead + "\nnestwick" + elsewhere, 0,
             app_coordinator::settings_lock::held},
            {"another machine, a number a process here has", alive + "\nnestwick" + elsewhere, 0,
             app_coordinator::settings_lock::held},
            {"another machine, a week old", dead + "\nnestwick" + elsewhere, 7,
             app_coordinator::settings_lock::held},
            {"another machine with this one's host name",
             dead + "\nnestwick\n" + host + "\n0123456789abcdef0123456789abcdef\n" + this_boot_before, 0,
             app_coordinator::settings_lock::held},
            {"this machine before a restart, its number in use again",
             alive + "\n" + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + "\n"
                 + host + "\n" + QSysInfo::machineUniqueId() + "\n" + this_boot_before,
             0, app_coordinator::settings_lock::taken},
        };
        for (const row& r : rows) {
            // A new folder for each row, so no lock from the row before is in the way.
            testing::temp_dir config;
            const std::string settings = config / "nestwick.ini";
            const QString lock_path = QString::fromStdString(settings + ".lock");
            QFile lock(lock_path);
            QVERIFY2(lock.open(QIODevice::WriteOnly), r.why);
            lock.write(r.content);
            QVERIFY2(lock.flush(), r.why); // a write after it would set the time anew
            QVERIFY2(lock.setFileTime(QDateTime::currentDateTimeUtc().addDays(-r.days_old),
                                      QFileDevice::FileModificationTime),
                     r.why);
            lock.close();

            app_coordinator coordinator("Nestwick");
            QVERIFY2(coordinator.lock_settings(settings) == r.expected, r.why);
            QVERIFY2(coordinator.holds_settings_lock() == (r.expected == app_coordinator::settings_lock::taken),
                     r.why);
            // A refused lock must stay byte for byte as it was. One that was taken over is not
            // compared, as it now describes the new owner.
            if (r.expected == app_coordinator::settings_lock::held)
                QVERIFY2(read_all(lock_path.toStdString()) == r.content, r.why);
        }
    }

    void aSettingsLockTakenByHandOnThisMachineIsHeld()
    {
        testing::temp_dir config;
        const std::string settings = config / "nestwick.ini";
        QLockFile by_hand(QString::fromStdString(settings + ".lock"));
        // The lock names this very process, alive and on this machine, so it counts as held even
        // against a coordinator in the same process. After unlock the same coordinator succeeds,
        // so a refusal must not be remembered.
        QVERIFY(by_hand.tryLock(0));
        app_coordinator coordinator("Nestwick");
        QCOMPARE(coordinator.lock_settings(settings), app_coordinator::settings_lock::held);
        by_hand.unlock();
        QCOMPARE(coordinator.lock_settings(settings), app_coordinator::settings_lock::taken);
    }

    // Where no lock can be made the program runs as it would without the guard, and the
    // settings write reports the folder.
    void noPlaceForTheSettingsLockLeavesTheStartUnguarded()
    {
        testing::temp_dir config;
        // A plain file stands where the settings path needs a folder. Making a folder below it
        // fails whatever the user's rights are, which removing write permission would not ensure
        // for root.
        QFile in_the_way(QString::fromStdString(config / "file"));
        QVERIFY(in_the_way.open(QIODevice::WriteOnly));
        in_the_way.close();
        app_coordinator coordinator("Nestwick");
        QCOMPARE(coordinator.lock_settings(config / "file/nestwick.ini"),
                 app_coordinator::settings_lock::unguarded);
        QVERIFY(!coordinator.holds_settings_lock());
    }

    void messageBoxesCarryTheIconAndButtonsOfTheirFlags()
    {
        struct row {
            mb_flags flags;
            QMessageBox::Icon icon;
            QMessageBox::StandardButtons buttons;
            QMessageBox::StandardButton press;
            int answer;
        };
        // The numbers follow the Win32 MessageBox flags: 0x24 is the question icon, 0x20, together
        // with the Yes and No buttons, 0x04. In 0x30 and 0x40 the low digit is 0, which stands for
        // OK alone. The question comes twice, once for each button.
        const row rows[] = {
            {0x30, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, IDOK},
            {0x40, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, IDOK},
            {0x24, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
             IDYES},
            {0x24, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
             IDNO},
        };
        qt_message_presenter presenter;
        for (const row& r : rows) {
            QString caption;
            QString text;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QMessageBox::StandardButtons buttons;
            // The call to show blocks until the box is closed, so the timer is set beforehand and
            // fires inside the box's own event loop. What the box displays is copied out first and
            // the click comes last, because the click closes it; the copies are compared once show
            // has returned.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
                buttons = box->standardButtons();
                box->button(r.press)->click();
            });
            const int answer = presenter.show("Nestwick", "テキスト", r.flags);
            QCOMPARE(caption, QStringLiteral("Nestwick"));
            QCOMPARE(text, QStringLiteral("テキスト"));
            QCOMPARE(icon, r.icon);
            QCOMPARE(buttons, r.buttons);
            QCOMPARE(answer, r.answer);
        }
    }

    void closingAQuestionAnyOtherWayCountsAsNo()
    {
        qt_message_presenter presenter;
        // Closes the box without a click on either button, so the answer cannot be read from a
        // pressed one and still has to be a definite No.
        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
        QCOMPARE(presenter.show("Nestwick", "?", 0x24), IDNO);
    }

    void busyCursorNestsAndRestoresTheCursorFromBefore()
    {
        qt_busy_indicator busy;
        // Qt keeps override cursors on a stack. This one lies beneath the busy cursor and shows
        // whether the pops stop at the right depth.
        QApplication::setOverrideCursor(Qt::IBeamCursor);
        busy.push_busy();
        busy.push_busy();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // One pop after two pushes must leave the wait cursor up; only the second ends it.
        busy.pop_busy();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        busy.pop_busy();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::IBeamCursor);
        // Takes off the test's own cursor. The null pointer after it shows that the indicator left
        // nothing behind on the stack.
        QApplication::restoreOverrideCursor();
        QVERIFY(!QApplication::overrideCursor());
    }

private:
    static QByteArray read_all(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        // A file that cannot be opened gives a marker text, so a missing lock file is not mistaken
        // for an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Held by pointer because one test object serves all the slots, while the folder is made anew
    // for each.
    std::unique_ptr<testing::temp_dir> runtime_;
};

// Makes the QApplication that the message boxes, the cursor and the waiting for signals rely on.
QTEST_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"
