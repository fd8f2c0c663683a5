#include "transfer/update_timer.h"

#include <algorithm>

namespace nestwick {

void ApplyTimerSettings(update_timer& timer, bool use_timer, std::int32_t interval_minutes)
{
    // An enabled QTimer with interval 0 fires on every pass of the event loop, so a zero or
    // negative period must disable the timer instead of arming it.
    const bool enabled = use_timer && interval_minutes > 0;
    const std::int64_t milliseconds =
        enabled ? std::min<std::int64_t>(std::int64_t{interval_minutes} * 60000,
                                         update_timer::max_interval)
                : 0;
    // Interval first: a timer that is switched on must not run even once with the old period.
    timer.set_interval(static_cast<int>(milliseconds));
    timer.set_enabled(enabled);
}

} // namespace nestwick
