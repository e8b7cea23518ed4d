// The host's monotonic clock as the timer thread sees it, replaceable so
// that tests can step time.
#pragma once

#include <cstdint>

namespace quandor {

class HostClock {
public:
    virtual ~HostClock() = default;
    virtual std::uint64_t nanoseconds() = 0;
    virtual void sleepUntil(std::uint64_t nanoseconds) = 0;
};

} // namespace quandor
