#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/app_coordinator.h"
#include "messages/message_catalogue.h"

namespace nestwick {
namespace {

struct request_name {
    instance_request request;
    std::string_view name;
};
constexpr std::array<request_name, 4> request_names{{
    {instance_request::activate, "activate"},
    {instance_request::update, "update"},
    {instance_request::status, "status"},
    {instance_request::quit, "quit"},
}};

// Qt's own options, read by the application object of the window's start: the session
// manager restarts the program with -session, a user may pick -platform or -style.
constexpr std::array<const char*, 13> qt_options_with_value{
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry",
    "style", "stylesheet"};
constexpr std::array<const char*, 5> qt_flags{"reverse", "widgetcount", "nograb", "dograb", "sync"};

void print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    if (!text.empty() && text.back() != '\n')
        std::fputc('\n', stream);
}

// An option the parser names without its dashes, as it stood among the arguments.
std::string as_typed(const QStringList& arguments, const QString& name)
{
    for (const QString& argument : arguments.mid(1)) {
        QString bare = argument.section(QLatin1Char('='), 0, 0);
        while (bare.startsWith(QLatin1Char('-')))
            bare.remove(0, 1);
        if (bare == name && argument.startsWith(QLatin1Char('-')))
            return argument.toStdString();
    }
    return name.toStdString();
}

// The option a message of the parser names in quotes ("Missing value after '-platform'.").
std::string option_in(const QString& error)
{
    const QString named = error.section(QLatin1Char('\''), 1, 1);
    return (named.isEmpty() ? error : named).toStdString();
}

} // namespace

cli_parsed parse_command_line(const QStringList& arguments)
{
    struct action_option {
        cli_action action;
        QStringList names;
    };
    const action_option actions[] = {
        {cli_action::update, {QStringLiteral("update")}},
        {cli_action::status, {QStringLiteral("status")}},
        {cli_action::show, {QStringLiteral("show")}},
        {cli_action::quit, {QStringLiteral("quit")}},
        {cli_action::help, {QStringLiteral("h"), QStringLiteral("help")}},
        {cli_action::version, {QStringLiteral("version")}},
    };
    QCommandLineParser parser;
    // "-platform xcb" as Qt reads it, not as the letters p, l, a, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const action_option& option : actions)
        parser.addOption(QCommandLineOption(option.names));
    for (const char* name : qt_options_with_value)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), {}, QStringLiteral("value")));
    for (const char* name : qt_flags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty()) // a value missing, or one given to an option that takes none
            return {cli_action::bad_usage,
                    message_text_with_path(msg_cli_bad_value, option_in(parser.errorText()))};
        return {cli_action::bad_usage,
                message_text_with_path(msg_cli_unknown_option, as_typed(arguments, unknown.front()))};
    }
    if (!parser.positionalArguments().isEmpty())
        return {cli_action::bad_usage,
                message_text_with_path(msg_cli_extra_argument, parser.positionalArguments().front().toStdString())};

    cli_parsed parsed;
    int asked = 0;
    for (const action_option& option : actions) {
        if (parser.isSet(option.names.front())) {
            parsed.action = option.action;
            ++asked;
        }
    }
    if (asked > 1)
        return {cli_action::bad_usage, message_text(msg_cli_one_request)};
    return parsed;
}

std::string help_text()
{
    return message_text(msg_cli_usage);
}

std::string version_text()
{
    return message_text(msg_app_name) + " " NESTWICK_VERSION;
}

int print_without_instance(const cli_parsed& parsed)
{
    switch (parsed.action) {
    case cli_action::help:
        print(stdout, help_text());
        return exit_done;
    case cli_action::version:
        print(stdout, version_text());
        return exit_done;
    default:
        // What was wrong, and where to read how it is used: not the whole help.
        print(stderr, parsed.error + "\n" + message_text(msg_cli_see_help));
        return exit_bad_usage;
    }
}

std::string request_line(instance_request request)
{
    for (const request_name& r : request_names)
        if (r.request == request)
            return std::string(r.name) + '\n';
    return {};
}

instance_request request_of(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    for (const request_name& r : request_names)
        if (r.name == line)
            return r.request;
    return instance_request::none;
}

instance_request request_for(cli_action action)
{
    switch (action) {
    case cli_action::start:
    case cli_action::show: return instance_request::activate;
    case cli_action::update: return instance_request::update;
    case cli_action::status: return instance_request::status;
    case cli_action::quit: return instance_request::quit;
    default: return instance_request::none;
    }
}

void request_answer::send(const char* prefix, const std::string& text)
{
    if (finished_ || !socket_ || socket_->state() != QLocalSocket::ConnectedState)
        return;
    std::string lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        lines += prefix + text.substr(from, end - from) + '\n';
        from = end + 1;
    }
    socket_->write(lines.data(), static_cast<qint64>(lines.size()));
    socket_->flush();
}

void request_answer::out(const std::string& text)
{
    send("out ", text);
}

void request_answer::err(const std::string& text)
{
    send("err ", text);
}

void request_answer::finish(int code)
{
    send("exit ", std::to_string(code));
    finished_ = true;
    if (socket_)
        socket_->disconnectFromServer(); // once what is written has gone out
}

std::optional<int> take_answer_line(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    const auto text_after = [&line](std::string_view prefix) -> std::optional<std::string> {
        if (line.substr(0, prefix.size()) != prefix)
            return std::nullopt;
        return std::string(line.substr(prefix.size()));
    };
    if (const auto text = text_after("out "))
        print(stdout, *text);
    else if (const auto text = text_after("err "))
        print(stderr, *text);
    else if (const auto code = text_after("exit "))
        return std::atoi(code->c_str());
    return std::nullopt;
}

int ask_running_instance(app_coordinator& guard, cli_action action)
{
    if (!guard.is_running()) {
        // The lock is this start's now: give it back at once for a start of the program.
        guard.release();
        print(stderr, message_text(msg_cli_not_running));
        return exit_not_running;
    }
    const std::unique_ptr<QLocalSocket> socket = guard.connect_to_running();
    const std::string request = request_line(request_for(action));
    if (!socket || socket->write(request.data(), static_cast<qint64>(request.size())) < 0) {
        print(stderr, message_text(msg_cli_no_answer));
        return exit_problems;
    }
    // A pass or a clear takes as long as the files take; the instance may also be waiting for
    // a command of the user's to end. Only a connection that closes ends the wait early.
    std::optional<int> code;
    while (!code) {
        if (!socket->canReadLine() && !socket->waitForReadyRead(-1) && !socket->canReadLine())
            break;
        if (socket->canReadLine())
            code = take_answer_line(socket->readLine().toStdString());
    }
    if (!code) {
        print(stderr, message_text(msg_cli_no_answer));
        return exit_problems;
    }
    if (action == cli_action::quit) {
        // The answer comes once the tray is cleared; the process ends a moment later. A start
        // right after this one must not meet it still holding the lock.
        socket->waitForDisconnected(5000);
        const QDeadlineTimer deadline(5000);
        while (guard.is_running() && !deadline.hasExpired())
            QThread::msleep(20);
    }
    return *code;
}

std::optional<int> hand_to_running_instance(app_coordinator& guard)
{
    constexpr int looks = 4; // each waits up to five seconds for an answer
    // An instance that ends while this start waits closes the connection unanswered: then
    // this start looks again, and runs itself once the lock is free.
    constexpr int ends = 20;
    int unreachable = 0;
    int unanswered = 0;
    while (guard.is_running()) {
        switch (guard.activate_and_wait()) {
        case app_coordinator::activation::done:
            return exit_done;
        case app_coordinator::activation::unanswered:
            if (++unanswered < ends)
                continue;
            break;
        case app_coordinator::activation::unreachable:
            if (++unreachable < looks)
                continue;
            break;
        }
        print(stderr, message_text(msg_cli_no_answer));
        return exit_problems;
    }
    return std::nullopt;
}

} // namespace nestwick
