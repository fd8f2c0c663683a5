/*
 * Checks how command line arguments become an action, how an action becomes a one-line request to
 * the running instance, and how the answer comes back as out, err and exit lines. The later tests
 * run both ends in one process: app_coordinator takes the instance lock and listens, and
 * start_side plays the second start. Both ends need the event loop, so the tests wait with qWait
 * or the QTRY macros instead of blocking. A coordinator must acquire the lock before a start
 * connects, and requests are handed out once serve_requests has set a handler.
 */
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/app_coordinator.h"
#include "app/command_line.h"
#include "messages/message_catalogue.h"
#include "support/temp_dir.h"

using namespace nestwick;

namespace {

// A start's end of one connection to the instance, driven by the test's event loop.
class start_side {
public:
    // The reading slot is connected before the socket, so no early answer is missed. If no
    // connection comes about within two seconds, nothing is sent, and the test fails later on what
    // it expected to receive. The written bytes may leave only when the event loop runs.
    start_side(const QString& socket_path, const QByteArray& sent)
    {
        QObject::connect(&socket_, &QLocalSocket::readyRead, [this] { received += socket_.readAll(); });
        socket_.connectToServer(socket_path);
        if (socket_.waitForConnected(2000))
            socket_.write(sent);
    }
    // Also true if the connection was never made, so the tests compare the received bytes as well.
    bool closed() const { return socket_.state() == QLocalSocket::UnconnectedState; }
    // Drops the connection at once, without waiting for unsent bytes as a normal disconnect would.
    void hang_up() { socket_.abort(); }

    QByteArray received;

private:
    // Declared after received and so destroyed before it; the reading slot cannot run on a buffer
    // that is already gone.
    QLocalSocket socket_;
};

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls init before each test, so each gets a runtime directory of its own. It has
        // to be in the environment before a coordinator is created, and its mode is set to 0700
        // because a runtime directory must be private to its user.
        runtime_ = std::make_unique<testing::temp_dir>();
        ::chmod(runtime_->path().c_str(), 0700);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_->path()));
    }
    // Runs after the test function has returned, also when a check failed, so the coordinators
    // local to the test are gone before the directory object.
    void cleanup() { runtime_.reset(); }

    void eachOptionAsksForItsAction()
    {
        struct row {
            QStringList arguments;
            cli_action action;
            std::string error;
        };
        const std::string extra = message_text_with_path(msg_cli_extra_argument, "plan.txt");
        const row rows[] = {
            {{}, cli_action::start, {}},
            {{"--update"}, cli_action::update, {}},
            {{"--status"}, cli_action::status, {}},
            {{"--show"}, cli_action::show, {}},
            {{"--quit"}, cli_action::quit, {}},
            {{"--help"}, cli_action::help, {}},
            {{"-h"}, cli_action::help, {}},
            {{"--version"}, cli_action::version, {}},
            // Qt's own options reach the window's start: the session manager's restart, a
            // platform of the user's choice.
            {{"-session", "1a2b3c"}, cli_action::start, {}},
            {{"-platform", "xcb", "-reverse"}, cli_action::start, {}},
            {{"--frobnicate"}, cli_action::bad_usage, "「--frobnicate」は使用できないオプションです。"},
            {{"-x"}, cli_action::bad_usage, "「-x」は使用できないオプションです。"},
            {{"--update", "--bogus=1"}, cli_action::bad_usage, "「--bogus=1」は使用できないオプションです。"},
            {{"--update=now"}, cli_action::bad_usage, "オプション「--update」の値が正しくありません。"},
            {{"-platform"}, cli_action::bad_usage, "オプション「-platform」の値が正しくありません。"},
            {{"plan.txt"}, cli_action::bad_usage, extra},
            {{"--update", "--quit"}, cli_action::bad_usage, message_text(msg_cli_one_request)},
            {{"--help", "--version"}, cli_action::bad_usage, message_text(msg_cli_one_request)},
        };
        for (const row& r : rows) {
            // The parser expects the program name as the first argument, as in argv.
            const cli_parsed parsed = parse_command_line(QStringList{"nestwick"} + r.arguments);
            // Kept in a variable because QVERIFY2 takes a plain pointer, which has to stay valid
            // while the check runs.
            const QByteArray scene = r.arguments.join(' ').toUtf8();
            QVERIFY2(parsed.action == r.action, scene.constData());
            QCOMPARE(parsed.error, r.error);
        }
    }

    void eachActionSendsItsRequestAndTheInstanceReadsItBack()
    {
        const std::pair<cli_action, instance_request> sent[] = {
            {cli_action::start, instance_request::activate},
            {cli_action::show, instance_request::activate},
            {cli_action::update, instance_request::update},
            {cli_action::status, instance_request::status},
            {cli_action::quit, instance_request::quit},
            {cli_action::help, instance_request::none},
            {cli_action::version, instance_request::none},
            {cli_action::bad_usage, instance_request::none},
        };
        for (const auto& [action, request] : sent) {
            QCOMPARE(request_for(action), request);
            // The value none has no request line, so the round trip is tried for the real requests
            // alone.
            if (request != instance_request::none)
                QCOMPARE(request_of(request_line(request)), request);
        }
        QCOMPARE(request_line(instance_request::activate), std::string("activate\n"));
        // A request must match exactly: a capital letter, a trailing space, a carriage return or a
        // second word after the line break makes it none, and nothing is trimmed.
        for (const char* garbage : {"", "\n", "Update\n", "update \n", "update\r\n", "quit\nquit"})
            QCOMPARE(request_of(garbage), instance_request::none);
    }

    void helpNamesEveryOptionAndVersionTheProgram()
    {
        for (const char* option : {"--update", "--status", "--show", "--quit", "--help", "--version"})
            QVERIFY2(help_text().find(option) != std::string::npos, option);
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix.
        QVERIFY(help_text().rfind("使い方: nestwick", 0) == 0);
        QVERIFY(QRegularExpression(QStringLiteral("^Nestwick \\d+\\.\\d+\\.\\d+$"))
                    .match(QString::fromStdString(version_text()))
                    .hasMatch());
    }

    void anAnswerEndsWithItsExitCode()
    {
        // No value means that the answer goes on; an exit line yields the code, with or without
        // its line break.
        QCOMPARE(take_answer_line("out in-sync\tWork\t/a b.txt\n"), std::nullopt);
        QCOMPARE(take_answer_line("err 書き戻せませんでした"), std::nullopt);
        QCOMPARE(take_answer_line("exit 1\n"), std::optional<int>(1));
        QCOMPARE(take_answer_line("exit 0"), std::optional<int>(0));
        QCOMPARE(take_answer_line("something else"), std::nullopt);
    }

    // The instance answers each line of a text, then the exit code, and closes; requests
    // that came before anyone serves them wait, in order.
    void requestsWaitForTheirHandlerAndAreAnswered()
    {
        app_coordinator guard("Nestwick");
        QCOMPARE(guard.acquire(), app_coordinator::instance_lock::taken);
        start_side first(guard.socket_path(), "update\n");
        start_side second(guard.socket_path(), "status\n");
        // Lets the coordinator accept both connections and read their requests while no handler is
        // set; neither may be answered yet.
        QTest::qWait(200);
        QVERIFY(first.received.isEmpty());

        std::vector<instance_request> served;
        guard.serve_requests([&served](instance_request request, request_answer answer) {
            served.push_back(request);
            // A text with a line break becomes two out lines, each with its own prefix, while the
            // tab passes through unchanged.
            answer.out("first line\nsecond\tline");
            answer.err("a problem");
            // The first request served ends with exit 1 and the second with exit 0, which shows
            // below that each start gets its own answer.
            answer.finish(served.size() == 1 ? exit_problems : exit_done);
            // Comes after finish, so it must not show up in what either start receives.
            answer.out("nothing after the end");
        });
        // Checked without running the event loop in between, so the waiting requests must be
        // handed over inside serve_requests itself, oldest first.
        QCOMPARE(served, (std::vector<instance_request>{instance_request::update, instance_request::status}));
        QTRY_VERIFY(first.closed());
        QTRY_VERIFY(second.closed());
        QCOMPARE(first.received, QByteArray("out first line\nout second\tline\nerr a problem\nexit 1\n"));
        QCOMPARE(second.received, QByteArray("out first line\nout second\tline\nerr a problem\nexit 0\n"));
    }

    // What a start sends beyond one known request line is not carried out: a line of another
    // program is answered with the usage's exit code, one longer than any request ends the
    // connection, and only the first request of a connection counts.
    void aConnectionCarriesOneKnownRequest()
    {
        struct row {
            const char* scene;
            QByteArray sent;
            QByteArray answered;
            std::vector<instance_request> served;
            int activations;
        };
        // 200 characters are more than any request has. With a line break they are answered as an
        // unknown line; without one, the connection is closed with no answer.
        const QByteArray long_text(200, 'x');
        const row rows[] = {
            {"garbage", "garbage\n", "exit 2\n", {}, 0},
            {"a long line", long_text + "\n", "exit 2\n", {}, 0},
            {"no line break at all", long_text, "", {}, 0},
            {"two requests", "status\nquit\n", "exit 0\n", {instance_request::status}, 0},
            {"activate", "activate\n", "", {}, 1},
        };
        for (const row& r : rows) {
            // Created anew for each row and destroyed at the end of the pass, which frees the lock
            // for the next acquire.
            app_coordinator guard("Nestwick");
            QCOMPARE(guard.acquire(), app_coordinator::instance_lock::taken);
            QSignalSpy activated(&guard, &app_coordinator::activation_requested);
            std::vector<instance_request> served;
            guard.serve_requests([&served](instance_request request, request_answer answer) {
                served.push_back(request);
                answer.finish(exit_done);
            });
            start_side start(guard.socket_path(), r.sent);
            // An activate request raises the signal and does not reach the handler, so this row
            // waits for the signal and the others for the connection to close.
            if (r.activations)
                QTRY_COMPARE(activated.count(), r.activations);
            else
                QTRY_VERIFY2(start.closed(), r.scene);
            // Leaves time for something surplus to arrive, such as the quit after status being
            // served or a second activation.
            QTest::qWait(50);
            QVERIFY2(start.received == r.answered, r.scene);
            QVERIFY2(served == r.served, r.scene);
            QCOMPARE(activated.count(), r.activations);
        }
    }

    // A start that goes away before its answer: the instance still finishes what it was asked,
    // and the answer goes nowhere.
    void aStartThatHangsUpLosesOnlyItsAnswer()
    {
        app_coordinator guard("Nestwick");
        QCOMPARE(guard.acquire(), app_coordinator::instance_lock::taken);
        std::vector<request_answer> kept;
        // The handler returns without finishing. The kept copy holds the answer open, so a request
        // can be completed long after the handler has run.
        guard.serve_requests([&kept](instance_request, request_answer answer) { kept.push_back(answer); });
        {
            start_side start(guard.socket_path(), "update\n");
            QTRY_COMPARE(kept.size(), std::size_t(1));
            start.hang_up();
        }
        QTest::qWait(100); // the instance's end of the connection goes
        // The start is gone, yet writing and finishing must still work, and the answer counts as
        // finished.
        kept[0].out("written back");
        kept[0].finish(exit_done);
        QVERIFY(kept[0].finished());

        // The same coordinator must go on serving: a lost connection may not block the next one.
        start_side next(guard.socket_path(), "status\n");
        QTRY_COMPARE(kept.size(), std::size_t(2));
        kept[1].finish(exit_done);
        QTRY_VERIFY(next.closed());
        QCOMPARE(next.received, QByteArray("exit 0\n"));
    }

private:
    std::unique_ptr<testing::temp_dir> runtime_;
};

// Runs with a core application, which gives the sockets an event loop without needing a display.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
