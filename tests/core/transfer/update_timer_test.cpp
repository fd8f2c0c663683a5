/*
 * Checks how ApplyTimerSettings turns an on/off setting and a number of minutes into calls on an
 * update_timer. A recorder takes the timer's place and keeps the last values and the order of the
 * calls, which one parameterised test compares with a table of cases.
 */
#include "transfer/update_timer.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nestwick {
namespace {

class timer_recorder : public update_timer {
public:
    void set_enabled(bool value) override
    {
        enabled = value;
        calls.push_back(value ? "enable" : "disable");
    }
    void set_interval(int milliseconds) override
    {
        interval = milliseconds;
        calls.push_back("interval");
    }

    // Starting values that give away a missing call: true fails the cases that expect the timer
    // off, and no case expects -1.
    bool enabled = true;
    int interval = -1;
    std::vector<std::string> calls;
};

struct timer_case {
    const char* name;
    bool use_timer;
    std::int32_t minutes;
    bool enabled;
    int interval;
};

class apply_timer_settings : public ::testing::TestWithParam<timer_case> {};

TEST_P(apply_timer_settings, sets_the_timer)
{
    const timer_case& c = GetParam();
    timer_recorder timer;
    ApplyTimerSettings(timer, c.use_timer, c.minutes);
    EXPECT_EQ(timer.enabled, c.enabled);
    EXPECT_EQ(timer.interval, c.interval);
    // The period must be in place before the timer starts running.
    ASSERT_EQ(timer.calls.size(), 2u);
    // front() needs a non-empty list, so the size is asserted first.
    EXPECT_EQ(timer.calls.front(), "interval");
}

// With a 32-bit int, INT_MAX / 60000 is 35791 minutes, or 2147460000 ms, which fits. One minute
// more would be 2147520000, above 2147483647, so INT_MAX is expected.
INSTANTIATE_TEST_SUITE_P(
    cases, apply_timer_settings,
    ::testing::Values(
        timer_case{"periodic_update_off_whatever_the_interval", false, 5, false, 0},
        timer_case{"five_minutes", true, 5, true, 300000},
        timer_case{"one_minute", true, 1, true, 60000},
        timer_case{"zero_minutes_never_fires", true, 0, false, 0},
        timer_case{"negative_minutes_never_fires", true, -3, false, 0},
        timer_case{"largest_period_that_fits", true, INT_MAX / 60000, true,
                   INT_MAX / 60000 * 60000},
        timer_case{"one_minute_beyond_the_range_is_clamped", true, INT_MAX / 60000 + 1, true,
                   INT_MAX},
        timer_case{"largest_setting_is_clamped", true, INT32_MAX, true, INT_MAX}),
    [](const ::testing::TestParamInfo<timer_case>& info) { return info.param.name; });

} // namespace
} // namespace nestwick
