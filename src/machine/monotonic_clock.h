// CLOCK_MONOTONIC, slept on with absolute deadlines.
#pragma once

#include "machine/host_clock.h"

namespace quandor {

class MonotonicClock final : public HostClock {
public:
    std::uint64_t nanoseconds() override;
    void sleepUntil(std::uint64_t nanoseconds) override;
};

} // namespace quandor
