/*
 * Reads and sleeps on the system's monotonic clock in nanoseconds, which setting the wall clock
 * does not move.
 */
#include "machine/monotonic_clock.h"

#include <cerrno>
#include <ctime>

namespace quandor {

namespace {
constexpr std::uint64_t nsPerSecond = 1'000'000'000;
} // namespace

std::uint64_t MonotonicClock::nanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * nsPerSecond + static_cast<std::uint64_t>(now.tv_nsec);
}

void MonotonicClock::sleepUntil(std::uint64_t nanoseconds) {
    timespec until{static_cast<time_t>(nanoseconds / nsPerSecond), static_cast<long>(nanoseconds % nsPerSecond)};
    // The deadline is absolute, so a sleep cut short by a signal starts again without growing
    // longer.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

} // namespace quandor
