#pragma once

#include <time.h>

#include <cstdint>
#include <string>

#include "transfer/transfer_engine.h"

namespace nestwick::testing {

// The engine's clock, `ahead` of the real one so that every copy counts as settled unless a
// test sets it back; sleeping moves it on without waiting. The file systems' clocks run ahead
// with it (fs_ahead_ns); a test of a program clock that is off the file systems' sets that to 0
// and `ahead_ns` to the skew.
class test_clock final : public transfer_engine::clock {
public:
    std::int64_t ahead_ns = 60'000'000'000;
    std::int64_t fs_ahead_ns = 60'000'000'000;
    int slept_ms = 0;

    os::file_time now() override
    {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        const std::int64_t ns = ts.tv_sec * 1'000'000'000LL + ts.tv_nsec + ahead_ns;
        return {ns / 1'000'000'000, ns % 1'000'000'000};
    }
    void sleep_ms(int milliseconds) override
    {
        slept_ms += milliseconds;
        ahead_ns += std::int64_t{milliseconds} * 1'000'000;
        fs_ahead_ns += std::int64_t{milliseconds} * 1'000'000;
    }
    bool fs_now(const std::string& folder, os::file_time& now) override
    {
        if (!os::fs_time_now(folder, now))
            return false;
        const std::int64_t ns = now.ns() + fs_ahead_ns;
        now = {ns / 1'000'000'000, ns % 1'000'000'000};
        return true;
    }
};

} // namespace nestwick::testing
