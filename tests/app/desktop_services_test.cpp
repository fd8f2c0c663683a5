/*
 * Checks how a second start finds and wakes a running instance, which message boxes the flags
 * produce, and how the busy cursor nests. Two coordinators in one process play two starts of the
 * program; they share one name, so every test gets a fresh XDG_RUNTIME_DIR. Message boxes are
 * modal, so each is answered by a timer set before it opens.
 */
#include <QApplication>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include "app/app_coordinator.h"
#include "platform/desktop/qt_busy_indicator.h"
#include "platform/desktop/qt_message_presenter.h"
#include "support/temp_dir.h"

using namespace nestwick;

class DesktopServicesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        runtime_ = std::make_unique<testing::temp_dir>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_->path()));
    }
    void cleanup() { runtime_.reset(); }

    void secondCoordinatorFindsTheFirstAndActivatesIt()
    {
        AppCoordinator first("Nestwick");
        QVERIFY(!first.is_running());
        QVERIFY(first.acquire());
        // The spy records only what is emitted after it is made, so it has to exist before the
        // second coordinator sends its request.
        QSignalSpy activations(&first, &AppCoordinator::activation_requested);

        AppCoordinator second("Nestwick");
        QVERIFY(second.is_running());
        QVERIFY(!second.holds_lock());
        QVERIFY(second.activate_running("Nestwick"));
        // wait() runs the event loop for up to three seconds and succeeds only for a signal that
        // arrives during the wait.
        QVERIFY(activations.wait(3000));
        QCOMPARE(activations.count(), 1);
    }

    void releasedLockLetsTheNextStartRun()
    {
        {
            // The inner scope destroys the first coordinator, which must give up the lock without
            // an explicit call.
            AppCoordinator first("Nestwick");
            QVERIFY(!first.is_running());
            QVERIFY(first.acquire());
        }
        AppCoordinator next("Nestwick");
        QVERIFY(!next.is_running());
        QVERIFY(next.acquire());
    }

    void lockAndSocketOfADeadInstanceDoNotStopTheNextStart()
    {
        // A child that has exited and been waited for yields a process ID that belonged to a real,
        // now dead process. _exit keeps the child from running the exit handlers it inherited from
        // the test.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);

        // Used only for its paths; it does not take the lock.
        AppCoordinator probe("Nestwick");
        QFile lock(probe.lock_path());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Laid out as QLockFile writes it: process ID, application name and host name, one to a
        // line. The host must be this machine, because only here can the owner be found dead.
        lock.write(QByteArray::number(child) + "\nnestwick\n" + QSysInfo::machineHostName().toUtf8()
                   + "\n");
        lock.close();
        QFile socket(probe.socket_path());
        QVERIFY(socket.open(QIODevice::WriteOnly)); // a leftover file where the socket goes
        socket.close();

        AppCoordinator next("Nestwick");
        QVERIFY(!next.is_running());
        QVERIFY(next.acquire());
        // Taking over the lock is not enough: the new instance must also listen where the leftover
        // file was.
        QSignalSpy activations(&next, &AppCoordinator::activation_requested);
        AppCoordinator later("Nestwick");
        QVERIFY(later.is_running());
        QVERIFY(later.activate_running("Nestwick"));
        QVERIFY(activations.wait(3000));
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
        // The value 0x24 appears twice because each of its two buttons must give its own answer.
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
            // Fires inside the box's own event loop, while show() is still blocking. The values
            // are copied out so that they can be compared after the box is closed; a failed
            // QVERIFY in here would leave only the lambda.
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
        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
        QCOMPARE(presenter.show("Nestwick", "?", 0x24), IDNO);
    }

    void busyCursorNestsAndRestoresTheCursorFromBefore()
    {
        qt_busy_indicator busy;
        QApplication::setOverrideCursor(Qt::IBeamCursor);
        busy.push_busy();
        busy.push_busy();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        busy.pop_busy();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        busy.pop_busy();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::IBeamCursor);
        // Takes off the test's own cursor. No override may remain after it, which shows that the
        // pushes and pops left nothing on Qt's stack.
        QApplication::restoreOverrideCursor();
        QVERIFY(!QApplication::overrideCursor());
    }

private:
    std::unique_ptr<testing::temp_dir> runtime_;
};

QTEST_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"
