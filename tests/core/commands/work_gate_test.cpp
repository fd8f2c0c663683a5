// What may start while what runs, and how waiting work goes on.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/work_gate.h"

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

// What the gate told each work asked for, in order: "save:run", "update:refuse", ...
struct told_log {
    std::vector<std::string> lines;
    work_gate::start_fn note(const char* what)
    {
        return [this, what](verdict v) { lines.push_back(std::string(what) + ":" + std::string(work_gate::name(v))); };
    }
};

// A gate held as the column says, by asking for the work that holds it that way.
work_gate held(holder by)
{
    work_gate gate;
    switch (by) {
    case holder::none: break;
    case holder::starting: gate.ask(work::starting, {}); break;
    case holder::command: gate.ask(work::command, {}); break;
    case holder::pass: gate.ask(work::timer_pass, {}); break;
    case holder::closing: gate.ask(work::exit, {}); break;
    }
    EXPECT_EQ(gate.current(), by);
    return gate;
}

TEST(WorkGateTest, EachWorkAgainstEachRunningWork)
{
    const holder columns[] = {holder::none, holder::starting, holder::command, holder::pass, holder::closing};
    struct row {
        work wanted;
        verdict when[5]; // nothing, the start, a command, a pass, the close
    };
    const row rows[] = {
        //                            none starting command pass closing
        {work::starting,         {R,   S,       S,      S,   X}},
        {work::command,          {R,   S,       S,      W,   X}},
        {work::user_pass,        {R,   S,       S,      S,   X}},
        {work::timer_pass,       {R,   S,       S,      S,   X}},
        {work::save_pass,        {R,   W,       W,      W,   X}},
        {work::update_request,   {R,   W,       W,      W,   X}},
        {work::status_request,   {R,   W,       W,      R,   X}},
        {work::activate_request, {R,   W,       R,      R,   X}},
        {work::look,             {R,   W,       R,      W,   S}},
        {work::exit,             {R,   S,       S,      W,   J}},
        {work::quit_request,     {R,   W,       W,      W,   J}},
        {work::end,              {R,   C,       C,      W,   J}},
    };
    for (const row& r : rows) {
        for (int c = 0; c < 5; ++c) {
            const holder running = columns[c];
            SCOPED_TRACE(std::string(work_gate::name(r.wanted)) + " while " +
                         std::string(work_gate::name(running)) + " runs");
            work_gate gate = held(running);
            std::optional<verdict> told;
            const verdict v = gate.ask(r.wanted, [&](verdict how) { told = how; });
            EXPECT_EQ(v, r.when[c]) << work_gate::name(v);
            EXPECT_EQ(work_gate::decide(r.wanted, running), r.when[c]);
            if (v == W || v == C) {
                // Kept until what runs lets go; then it starts (or joins the close it waited for).
                EXPECT_FALSE(told);
                EXPECT_FALSE(gate.idle());
                gate.release();
                ASSERT_TRUE(told);
                EXPECT_EQ(*told, R);
            } else {
                // Told at once, whatever the answer.
                ASSERT_TRUE(told);
                EXPECT_EQ(*told, v);
            }
            if (told == R) {
                EXPECT_EQ(gate.current(), work_gate::held_by(r.wanted) == holder::none
                                              ? (v == R ? running : holder::none)
                                              : work_gate::held_by(r.wanted));
            }
        }
    }
}

TEST(WorkGateTest, WaitingWorkStartsInTheOrderItCameAsFarAsTheTableLetsIt)
{
    work_gate gate;
    told_log log;
    std::vector<std::string>& started = log.lines;
    gate.ask(work::command, {});
    gate.ask(work::save_pass, log.note("save"));
    gate.ask(work::update_request, log.note("update"));
    gate.ask(work::status_request, log.note("status"));
    EXPECT_TRUE(started.empty());

    gate.release(); // the command ends: the save's pass starts and holds the gate again
    EXPECT_EQ(started, std::vector<std::string>{"save:run"});
    EXPECT_EQ(gate.current(), holder::pass);

    gate.release(); // the request's pass, then --status, which answers beside it
    EXPECT_EQ(started, (std::vector<std::string>{"save:run", "update:run", "status:run"}));
    EXPECT_EQ(gate.current(), holder::pass);
    gate.release();
    EXPECT_TRUE(gate.idle());
}

// Once a close is promised nothing new goes before it; what waited before it still runs, and
// closes that come later join it.
TEST(WorkGateTest, AWaitingCloseRefusesNewWorkAndIsJoinedByLaterCloses)
{
    work_gate gate;
    told_log log;
    std::vector<std::string>& told = log.lines;
    auto note = [&log](const char* what) { return log.note(what); };
    gate.ask(work::user_pass, {});
    gate.ask(work::save_pass, note("save"));
    EXPECT_EQ(gate.ask(work::quit_request, note("quit")), W);
    EXPECT_TRUE(gate.closing());
    EXPECT_EQ(gate.ask(work::update_request, note("update")), X);
    EXPECT_EQ(gate.ask(work::look, note("look")), S);
    EXPECT_EQ(gate.ask(work::end, note("end")), W); // behind the quit, which it joins
    EXPECT_EQ(told, (std::vector<std::string>{"update:refuse", "look:skip"}));

    gate.release(); // the pass ends: the save's pass runs first
    EXPECT_EQ(told.back(), "save:run");
    gate.release();
    EXPECT_EQ(told, (std::vector<std::string>{"update:refuse", "look:skip", "save:run", "quit:run", "end:join"}));
    EXPECT_EQ(gate.current(), holder::closing);
    EXPECT_EQ(gate.ask(work::exit, note("exit")), J);
}

TEST(WorkGateTest, TellsWhenItIsIdle)
{
    work_gate gate;
    int idle_now = 0;
    gate.when_idle([&] { ++idle_now; });
    EXPECT_EQ(idle_now, 1); // idle already

    int each = 0;
    gate.on_idle([&] { ++each; });
    int once = 0;
    gate.ask(work::command, {});
    gate.ask(work::save_pass, {});
    gate.when_idle([&] { ++once; });
    gate.release(); // the save's pass holds it now
    EXPECT_EQ(once, 0);
    gate.ask(work::look, {}); // waits for the pass
    gate.release();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(each, 1);
    gate.ask(work::look, {}); // runs and holds nothing: idle at once
    EXPECT_EQ(each, 2);
    EXPECT_EQ(once, 1);
}

// A command started from the queue may run a dialog whose event loop ends other work; that
// inner release only frees the gate, and the outer hand-over goes on behind it.
TEST(WorkGateTest, AReleaseFromInsideStartedWorkKeepsTheOrder)
{
    work_gate gate;
    std::vector<std::string> started;
    gate.ask(work::user_pass, {});
    gate.ask(work::command, [&](verdict) {
        started.push_back("command");
        gate.release(); // the command is over before its start returns
    });
    gate.ask(work::update_request, [&](verdict) { started.push_back("update"); });
    gate.release();
    EXPECT_EQ(started, (std::vector<std::string>{"command", "update"}));
    EXPECT_EQ(gate.current(), holder::pass);
    gate.release();
    EXPECT_TRUE(gate.idle());
}

} // namespace
} // namespace nestwick
