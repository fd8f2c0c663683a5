#pragma once

#include <time.h>

#include <cstdint>

#include "transfer/transfer_engine.h"

namespace nestwick::testing {

// The engine's clock, `ahead` of the real one so that every copy counts as settled unless a
// test sets it back; sleeping moves it on without waiting.
class test_clock final : public transfer_engine::clock {
public:
    std::int64_t ahead_ns = 60'000'000'000;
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
    }
};

} // namespace nestwick::testing
