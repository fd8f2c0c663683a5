#pragma once

#include <chrono>
#include <utility>

namespace nestwick::bench {

// Wall time on the monotonic clock (CLOCK_MONOTONIC through steady_clock), so that a change
// of the system time during a run does not show up in the measurement. Runs from construction.
class stopwatch {
public:
    using clock = std::chrono::steady_clock;

    stopwatch() : start_(clock::now()) {}

    void restart() { start_ = clock::now(); }
    clock::duration elapsed() const { return clock::now() - start_; }
    double seconds() const { return std::chrono::duration<double>(elapsed()).count(); }

private:
    clock::time_point start_;
};

// Seconds that one call of work takes.
template <class Work>
double time_seconds(Work&& work)
{
    const stopwatch watch;
    std::forward<Work>(work)();
    return watch.seconds();
}

// The shortest of `runs` timed calls of work (at least one): on a shared, noisy machine the
// minimum is the least disturbed figure.
template <class Work>
double best_of(int runs, Work&& work)
{
    double best = time_seconds(work);
    for (int i = 1; i < runs; ++i) {
        const double seconds = time_seconds(work);
        if (seconds < best)
            best = seconds;
    }
    return best;
}

} // namespace nestwick::bench
