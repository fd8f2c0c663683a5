#include "os/fault_seam.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <vector>

namespace nestwick::os {

namespace {

using fault = detail::armed_fault;

constexpr std::size_t op_count = static_cast<std::size_t>(op::count_);

// Per thread: a test arms faults for the work of its own thread, and a look at the disk that
// runs beside it on another thread neither meets them nor moves their counts.
thread_local std::array<unsigned long, op_count> counts{};   // since the last reset, for call_count
thread_local std::array<unsigned long, op_count> totals{};   // never reset: where armed faults count from
thread_local std::vector<fault> faults;
thread_local unsigned long next_fault_id = 1;
thread_local unsigned long all_calls = 0;   // every operation, since the last reset
thread_local unsigned long stop_at_all = 0; // 0: no stop armed
long time_granularity = 1; // nanoseconds, for set_mtime and set_path_mtime

std::size_t index_of(op which) { return static_cast<std::size_t>(which); }

unsigned long arm(op which, unsigned n, int error, bool sticky, bool stop = false)
{
    const unsigned long id = next_fault_id++;
    // n = 0 would mean "the call before arming", which can never come: treat it as the next.
    faults.push_back({id, which, totals[index_of(which)] + std::max(n, 1u), sticky, error, stop});
    return id;
}

} // namespace

namespace detail {

// Counts the call; true (errno set) when an armed fault says this call fails.
bool faulted(op which)
{
    const std::size_t i = index_of(which);
    ++counts[i];
    if (++all_calls == stop_at_all)
        ::_exit(stopped_exit_status);
    const unsigned long call = ++totals[i];
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->which != which)
            continue;
        if (it->sticky ? call >= it->first : call == it->first) {
            if (it->stop)
                ::_exit(stopped_exit_status);
            const int error = it->error;
            if (!it->sticky)
                faults.erase(it);
            errno = error;
            return true;
        }
    }
    return false;
}

// The system would act on the path up to the first NUL, which is not the path asked for.
bool bad_path(const std::string& path)
{
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return true;
    }
    return false;
}

long time_granularity() { return nestwick::os::time_granularity; }

} // namespace detail

void fail_nth(op which, unsigned n, int error) { arm(which, n, error, false); }

void fail_from(op which, unsigned n, int error) { arm(which, n, error, true); }

void stop_at_nth(op which, unsigned n) { arm(which, n, 0, false, true); }

void stop_at_call(unsigned long n) { stop_at_all = all_calls + std::max(n, 1ul); }

unsigned long total_call_count() { return all_calls; }

void clear_faults()
{
    faults.clear();
    stop_at_all = 0;
}

unsigned long call_count(op which) { return counts[index_of(which)]; }

void reset_call_counts()
{
    counts.fill(0);
    // A stop armed before keeps its place among the calls to come.
    if (stop_at_all != 0)
        stop_at_all -= all_calls;
    all_calls = 0;
}

thread_faults faults_of_this_thread() { return {counts, totals, faults, next_fault_id}; }

void take_on_faults(const thread_faults& state)
{
    counts = state.counts;
    totals = state.totals;
    faults = state.faults;
    next_fault_id = state.next_fault_id;
}

scoped_time_granularity::scoped_time_granularity(long nanoseconds) : before_(time_granularity)
{
    time_granularity = std::max(nanoseconds, 1L);
}

scoped_time_granularity::~scoped_time_granularity() { time_granularity = before_; }

scoped_fault::scoped_fault(op which, unsigned n, int error) : id_(arm(which, n, error, false)) {}

scoped_fault::~scoped_fault()
{
    std::erase_if(faults, [this](const fault& f) { return f.id == id_; });
}

} // namespace nestwick::os
