#pragma once

#include <deque>
#include <functional>
#include <string_view>
#include <vector>

namespace nestwick {

// Decides what may start while what runs, from one table, and starts what waited once it may.
// The program does one thing at a time that holds the tray: the start, a command of the
// user's (with its dialogs), a pass (of whatever origin), or the close. What comes meanwhile
// runs beside it, waits for it, is dropped, or is refused, as the table says; a close that
// must happen now (a signal, the end of the desktop session) asks what runs to cut itself short.
// Used on one thread (the window's); the work itself may run elsewhere.
class work_gate {
public:
    // What wants to start.
    enum class work {
        starting,         // the start: settings, record, fill, the first pass, the box of what it met
        command,          // a command of the user's, dialogs and boxes included
        user_pass,        // 更新 from a menu or the icon, and the pass before the system sleeps
        timer_pass,       // the periodic update
        save_pass,        // the write-back soon after a save
        update_request,   // --update from the command line
        status_request,   // --status
        activate_request, // a second start, or --show
        look,             // a look at the files for the window and the icon
        exit,             // the user's 終了 or the window's close box
        quit_request,     // --quit
        end,              // SIGTERM, SIGHUP, the end of the desktop session
    };
    static constexpr int work_count = 12;

    // What holds the gate.
    enum class holder { none, starting, command, pass, closing };
    static constexpr int holder_count = 5;

    enum class verdict {
        run,       // starts now (and holds the gate when it is work that holds it)
        wait,      // starts once what holds the gate lets go
        cut_short, // waits, and what holds the gate is asked to end now (its boxes closed)
        join,      // the close already under way does it: told when that ends
        skip,      // not done: a later one does the same
        refuse,    // not done: the program is closing
    };

    // The table: what `wanted` gets while `now` holds the gate.
    static verdict decide(work wanted, holder now) noexcept;
    // What `wanted` holds while it runs (none for work that only looks or answers).
    static holder held_by(work wanted) noexcept;

    static std::string_view name(work w) noexcept;
    static std::string_view name(holder h) noexcept;
    static std::string_view name(verdict v) noexcept;

    // Called once for each ask: with run when the work starts (it holds the gate from then on,
    // when it is work that holds it), or with join, skip or refuse when it does not.
    using start_fn = std::function<void(verdict)>;

    // Asks to start `wanted` and returns the table's verdict. On wait and cut_short, `then` is
    // kept and called once the work may start, or can no longer start (a close went first);
    // otherwise it is called now. Work that holds the gate lets go with release(). While a
    // close waits, new work is judged as if it ran.
    verdict ask(work wanted, start_fn then);
    // What held the gate has ended: what waited starts, in the order it came, as far as the
    // table lets it.
    void release();

    holder current() const noexcept { return holder_; }
    // A close holds the gate or waits for it.
    bool closing() const noexcept;
    // Nothing holds the gate and nothing waits.
    bool idle() const noexcept { return holder_ == holder::none && waiting_.empty(); }
    // Called once, the next time the gate is idle (at once when it is idle now).
    void when_idle(std::function<void()> then);
    // Called every time the gate becomes idle.
    void on_idle(std::function<void()> each) { on_idle_ = std::move(each); }

private:
    struct waiting_work {
        work what;
        start_fn start;
    };
    holder effective_holder() const noexcept;
    void start(work what, const start_fn& then);
    void tell_if_idle();

    holder holder_ = holder::none;
    std::deque<waiting_work> waiting_;
    std::vector<std::function<void()>> when_idle_;
    std::function<void()> on_idle_;
    bool starting_waiting_ = false; // release() is handing the gate on
};

} // namespace nestwick
