#include "commands/work_gate.h"

#include <array>
#include <utility>

namespace nestwick {
namespace {

using work = work_gate::work;
using holder = work_gate::holder;
using verdict = work_gate::verdict;

constexpr verdict R = verdict::run;
constexpr verdict W = verdict::wait;
constexpr verdict C = verdict::cut_short;
constexpr verdict J = verdict::join;
constexpr verdict S = verdict::skip;
constexpr verdict X = verdict::refuse;

struct row {
    work wanted;
    holder holds; // while it runs
    std::array<verdict, work_gate::holder_count> when; // none, starting, command, pass, closing
};

// One row per work; the columns are what holds the gate: nothing, the start, a command, a
// pass, the close.
//
// - A command waits for a pass (nothing a pass reads changes under it); a pass of the user's
//   or the timer's during a command or another pass is dropped (the next one does it), a
//   save's waits for it.
// - The command line waits for the start and for commands, whose dialogs may still change the
//   tray; --status answers during a pass from what is known, and a second start is let in at
//   once unless the start is still on the way.
// - The user's exit is dropped while a command or the start asks something (as the window's
//   close box is while a dialog is up); the end of the session and --quit are not: the end
//   cuts the start's or the command's boxes short, and both run once it has let go.
// - Everything that comes during the close is refused, apart from further closes, which join it.
constexpr std::array<row, work_gate::work_count> table{{
    //                                              none starting command pass closing
    {work::starting,         holder::starting, {R,   S,       S,      S,   X}},
    {work::command,          holder::command,  {R,   S,       S,      W,   X}},
    {work::user_pass,        holder::pass,     {R,   S,       S,      S,   X}},
    {work::timer_pass,       holder::pass,     {R,   S,       S,      S,   X}},
    {work::save_pass,        holder::pass,     {R,   W,       W,      W,   X}},
    {work::update_request,   holder::pass,     {R,   W,       W,      W,   X}},
    {work::status_request,   holder::none,     {R,   W,       W,      R,   X}},
    {work::activate_request, holder::none,     {R,   W,       R,      R,   X}},
    {work::look,             holder::none,     {R,   W,       R,      W,   S}},
    {work::exit,             holder::closing,  {R,   S,       S,      W,   J}},
    {work::quit_request,     holder::closing,  {R,   W,       W,      W,   J}},
    {work::end,              holder::closing,  {R,   C,       C,      W,   J}},
}};

constexpr bool table_in_order()
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t>(table[i].wanted) != i)
            return false;
    return true;
}
static_assert(table_in_order(), "one row per work, in the order of the enum");

bool is_close(work w)
{
    return table[static_cast<std::size_t>(w)].holds == holder::closing;
}

} // namespace

work_gate::verdict work_gate::decide(work wanted, holder now) noexcept
{
    return table[static_cast<std::size_t>(wanted)].when[static_cast<std::size_t>(now)];
}

work_gate::holder work_gate::held_by(work wanted) noexcept
{
    return table[static_cast<std::size_t>(wanted)].holds;
}

std::string_view work_gate::name(work w) noexcept
{
    constexpr std::array<std::string_view, work_count> names{
        "starting",       "command",        "user pass",        "timer pass",
        "save pass",      "update request", "status request",   "activate request",
        "look",           "exit",           "quit request",     "end"};
    return names[static_cast<std::size_t>(w)];
}

std::string_view work_gate::name(holder h) noexcept
{
    constexpr std::array<std::string_view, holder_count> names{"nothing", "the start", "a command",
                                                               "a pass", "the close"};
    return names[static_cast<std::size_t>(h)];
}

std::string_view work_gate::name(verdict v) noexcept
{
    constexpr std::array<std::string_view, 6> names{"run", "wait", "cut short", "join", "skip", "refuse"};
    return names[static_cast<std::size_t>(v)];
}

bool work_gate::closing() const noexcept
{
    if (holder_ == holder::closing)
        return true;
    for (const waiting_work& w : waiting_)
        if (is_close(w.what))
            return true;
    return false;
}

work_gate::holder work_gate::effective_holder() const noexcept
{
    // A close that waits has been promised: nothing new goes before it.
    if (holder_ != holder::closing && closing())
        return holder::closing;
    return holder_;
}

void work_gate::start(work what, const start_fn& then)
{
    const holder holds = held_by(what);
    if (holds != holder::none)
        holder_ = holds;
    if (then)
        then(verdict::run);
}

work_gate::verdict work_gate::ask(work wanted, start_fn then)
{
    holder now = effective_holder();
    // Only a close that runs is joined; one that waits is joined by waiting behind it.
    if (now == holder::closing && holder_ != holder::closing && is_close(wanted))
        now = holder_;
    const verdict v = decide(wanted, now);
    switch (v) {
    case verdict::run:
        start(wanted, then);
        break;
    case verdict::wait:
    case verdict::cut_short:
        waiting_.push_back({wanted, std::move(then)});
        break;
    default:
        if (then)
            then(v);
        break;
    }
    tell_if_idle();
    return v;
}

void work_gate::release()
{
    holder_ = holder::none;
    // A work started below may run a dialog whose own loop ends other work: that release only
    // frees the gate, and this loop goes on handing it over.
    if (starting_waiting_)
        return;
    starting_waiting_ = true;
    while (!waiting_.empty()) {
        const verdict v = decide(waiting_.front().what, holder_);
        if (v == verdict::wait || v == verdict::cut_short)
            break;
        waiting_work next = std::move(waiting_.front());
        waiting_.pop_front();
        if (v == verdict::run)
            start(next.what, next.start);
        else if (next.start)
            next.start(v); // a close went first
    }
    starting_waiting_ = false;
    tell_if_idle();
}

void work_gate::when_idle(std::function<void()> then)
{
    when_idle_.push_back(std::move(then));
    tell_if_idle();
}

void work_gate::tell_if_idle()
{
    if (!idle() || starting_waiting_)
        return;
    for (std::function<void()>& then : std::exchange(when_idle_, {}))
        then();
    if (on_idle_ && idle())
        on_idle_();
}

} // namespace nestwick
