#include <QCoreApplication>
#include <QStringList>

#include <QGuiApplication>
#include <QSessionManager>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_coordinator.h"
#include "app/command_line.h"
#include "app/nestwick_app_form.h"
#include "app/nestwick_application.h"
#include "app/tray_session.h"
#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "desktop/qt_busy_indicator.h"
#include "desktop/qt_message_presenter.h"
#include "desktop/signal_relay.h"
#include "desktop/sleep_watcher.h"
#include "settings/ini_file.h"
#include "settings/profile_write_error.h"

using namespace nestwick;

namespace {

int run(nestwick_application& app, app_coordinator& guard, bool show)
{
    tray_session session;
    TNestwickAppForm form(session);
    // --show: the window comes up once the start is over, whatever the tray holds.
    if (show)
        form.show_when_started();
    QObject::connect(&session, &tray_session::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    signal_relay signals_in;
    QObject::connect(&signals_in, &signal_relay::terminate_requested, &session,
                     [&session](int) { session.EndSession(true); });
    if (!signals_in.install())
        message_box(message_text(msg_signals_not_caught) + "\n" + last_error().text(),
                    MB_OK | MB_ICONEXCLAMATION);

    sleep_watcher sleep;
    sleep.handle_sleep([&session](std::function<void()> release) { session.PrepareForSleep(std::move(release)); });
    QObject::connect(&sleep, &sleep_watcher::woke, &session, &tray_session::woke);
    // Work done inside the slot: the session manager may end the session once it returns.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &session,
                     [&session](QSessionManager&) { session.commit_data(); }, Qt::DirectConnection);

    session.FormCreate();
    // From here on the session answers the command line; what asks during its start waits,
    // and is told so.
    guard.serve_activations([&session](request_answer answer) {
        session.command_line_request(instance_request::activate, std::move(answer));
    });
    guard.serve_requests([&session](instance_request request, request_answer answer) {
        session.command_line_request(request, std::move(answer));
    });
    const int code = app.exec();
    guard.serve_activations({});
    guard.serve_requests({});
    return code;
}

// While this start shows why it cannot run, a later start or request hears that it waits;
// once the box is closed, the starts look again for themselves, and requests hear that
// nothing runs.
void refuse_after_box(app_coordinator& guard, const std::string& text)
{
    std::vector<request_answer> starts;
    std::vector<request_answer> requests;
    guard.serve_activations([&starts](request_answer answer) {
        answer.err(message_text(msg_cli_waiting));
        starts.push_back(std::move(answer));
    });
    guard.serve_requests([&requests](instance_request, request_answer answer) {
        answer.err(message_text(msg_cli_waiting));
        requests.push_back(std::move(answer));
    });
    message_box(text, MB_OK | MB_ICONEXCLAMATION);
    guard.serve_activations({});
    guard.serve_requests({});
    for (request_answer& answer : requests) {
        answer.err(message_text(msg_cli_not_running));
        answer.finish(exit_not_running);
    }
    // The starts' connections close unanswered with the lock: each then looks for itself.
}

// Whether a display may be there to connect to: a platform named for Qt (its variable or
// -platform), or a display of X or Wayland in the environment.
bool display_named(int argc, char** argv)
{
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

// The instance lock this start took, given up should it end for want of a display.
app_coordinator* start_guard = nullptr;

// Where Qt cannot open the display it names, it ends the process with an abort and an English
// line: the user reads why in the program's words instead, and the exit code says failure.
void no_display_handler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message_text(msg_no_display).c_str());
        if (start_guard)
            start_guard->release();
        std::_Exit(exit_problems);
    }
}

QStringList arguments_of(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    const cli_parsed asked = parse_command_line(arguments_of(argc, argv));
    if (asked.action == cli_action::help || asked.action == cli_action::version ||
        asked.action == cli_action::bad_usage) {
        // Nothing of the program's own is looked at: no display, lock, window or settings.
        QCoreApplication core(argc, argv);
        return print_without_instance(asked);
    }

    const std::string name = message_text(msg_app_name);
    app_coordinator guard(name);
    if (request_for(asked.action) != instance_request::activate) {
        // Asks the running instance, and never starts one.
        QCoreApplication core(argc, argv);
        return ask_running_instance(guard, asked.action);
    }
    if (guard.is_running()) {
        // Only the socket is needed here: no display, window, icon or lock of our own.
        QCoreApplication core(argc, argv);
        if (const std::optional<int> code = hand_to_running_instance(guard))
            return *code;
    }

    if (!display_named(argc, argv)) {
        std::fprintf(stderr, "%s\n", message_text(msg_no_display).c_str());
        guard.release();
        return exit_problems;
    }
    start_guard = &guard;
    const QtMessageHandler before = qInstallMessageHandler(no_display_handler);
    nestwick_application app(argc, argv);
    qInstallMessageHandler(before);
    start_guard = nullptr;
    set_up_language(app);
    switch (guard.acquire()) {
    case app_coordinator::instance_lock::taken:
        break;
    case app_coordinator::instance_lock::held:
        // Another start took the lock after is_running looked: that one runs, and this start
        // ends as it does when it finds one running.
        guard.activate_running();
        return 0;
    case app_coordinator::instance_lock::unguarded:
        // The program still runs; only a second start on this machine is not stopped (the
        // settings file's lock below still stops one that would share its settings).
        qWarning("Nestwick: cannot make the lock %s; a second start is not stopped",
                 qPrintable(guard.lock_path()));
        break;
    }

    qt_message_presenter presenter;
    qt_busy_indicator busy;
    set_message_presenter(&presenter);
    set_busy_indicator(&busy);

    try {
        // An instance on another machine that shares the home folder is not seen above; the
        // settings file's own lock stops this start before it fills, clears or writes
        // anything.
        if (guard.lock_settings(settings_file_path()) == app_coordinator::settings_lock::held)
            refuse_after_box(guard, message_text_with_path(msg_settings_in_use, guard.settings_lock_path()));
        else
            run(app, guard, asked.action == cli_action::show);
    } catch (const profile_write_error& error) {
        refuse_after_box(guard, error.report());
    } catch (const std::exception& error) {
        // No settings file can be named (the error names the folder), or something else
        // stopped the start: say why.
        refuse_after_box(guard, error.what());
    }

    set_busy_indicator(nullptr);
    set_message_presenter(nullptr);
    guard.release();
    return 0;
}
