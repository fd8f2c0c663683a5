#pragma once

#include <cstdint>
#include <limits>

namespace nestwick {

// The periodic update timer as the engine sees it; the GUI backs it with a QTimer, tests with
// a recorder. An interval is in milliseconds and never goes beyond max_interval.
class update_timer {
public:
    // QTimer keeps its interval in an int; anything longer cannot be asked of it.
    static constexpr std::int64_t max_interval = std::numeric_limits<int>::max();

    virtual ~update_timer() = default;
    virtual void set_enabled(bool enabled) = 0;
    virtual void set_interval(int milliseconds) = 0;
};

// Arms the timer from the periodic-update settings: minutes x 60,000 ms, clamped to the
// timer's range. Periodic update off, or an interval of zero or less, leaves the timer
// disabled with an interval of 0, so it never fires.
void ApplyTimerSettings(update_timer& timer, bool use_timer, std::int32_t interval_minutes);

} // namespace nestwick
