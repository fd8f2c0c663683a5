#pragma once

#include <QLocalSocket>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace nestwick {

class app_coordinator;

// What a start of the program was asked to do by its arguments.
enum class cli_action {
    start,   // no option: start, or bring the running instance's window up
    show,    // the same, asked for by name
    update,  // a pass in the running instance
    status,  // where each file of the running instance stands
    quit,    // the running instance writes back, clears and ends
    help,
    version,
    bad_usage,
};

struct cli_parsed {
    cli_action action = cli_action::start;
    std::string error; // for bad_usage: what was wrong, for standard error
};

// The exit codes of a start that asks the running instance.
inline constexpr int exit_done = 0;
inline constexpr int exit_problems = 1; // something was not written back, or no answer came
inline constexpr int exit_bad_usage = 2;
inline constexpr int exit_not_running = 3;

// Reads the arguments, the program's own name first. Qt's own options (-platform, -session
// from the session manager, ...) are let through for the window's start.
cli_parsed parse_command_line(const QStringList& arguments);

// The texts of --help and --version.
std::string help_text();
std::string version_text();

// Prints help, version or the fault of the usage (then where to read the help), and returns
// the exit code.
int print_without_instance(const cli_parsed& parsed);

// ----- Between a start and the running instance -------------------------------------------
//
// A start connects to the instance's socket and sends one request line. The instance answers
// a request other than activate with lines "out <text>" and "err <text>", for the start's
// standard output and standard error, ended by "exit <code>", and then closes the connection.

enum class instance_request {
    none, // not a request this program knows
    activate,
    update,
    status,
    quit,
};

// The longest request line the instance reads, its line break included.
inline constexpr int longest_request_line = 64;

// The line a start sends, its line break included.
std::string request_line(instance_request request);
// The request a line asks for (with or without its line break).
instance_request request_of(std::string_view line);
// The request a start sends for an action; none for an action that sends none.
instance_request request_for(cli_action action);

// The instance's answer to one request. Text handed to it goes to the start; the answer ends
// with the exit code. A start that went away before the end is no fault: what it would have
// been told is dropped.
class request_answer {
public:
    request_answer() = default;
    explicit request_answer(QLocalSocket* socket) : socket_(socket) {}

    // Each line of text goes to the start's standard output, or its standard error.
    void out(const std::string& text);
    void err(const std::string& text);
    // Sends the exit code and closes the connection; nothing is sent afterwards.
    void finish(int code);
    bool finished() const noexcept { return finished_; }

private:
    void send(const char* prefix, const std::string& text);

    QPointer<QLocalSocket> socket_;
    bool finished_ = false;
};

// What a start makes of one line of an answer: its text printed where it belongs; the exit
// code once the answer ends.
std::optional<int> take_answer_line(std::string_view line);

// Sends the action's request to the running instance and prints its answer. Returns the exit
// code: exit_not_running (with a word on standard error) when no instance runs.
int ask_running_instance(app_coordinator& guard, cli_action action);

// A start of the program: brings the running instance forward and gives the exit code of this
// start, or nothing when no instance runs (this start holds the instance lock then). The lock
// held while nobody answers is looked at again before the start gives way: a command line's
// look holds it for a moment when no instance runs, and an instance may be starting or ending.
std::optional<int> hand_to_running_instance(app_coordinator& guard);

} // namespace nestwick
