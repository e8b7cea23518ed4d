// Song time: the player's timer interrupts, counted from the moment its
// handler is hooked, interrupt k falling k x playerTimerDivisor clocks of the
// PC's timer after it (about 1000.15 a second).
#pragma once

#include "platform/timing.h"

#include <cstdint>

namespace quandor::song {

inline constexpr double interruptsPerSecond = static_cast<double>(pitClockHz) / static_cast<double>(playerTimerDivisor);

// No pass is followed, and nothing rendered or mapped, past 20 minutes.
inline constexpr double longestPassSeconds = 20 * 60;

// The interrupts of a run of this many seconds, rounded up.
std::uint64_t interruptsFor(double seconds);
// The song time of interrupt k, in seconds.
double secondsOf(std::uint64_t interrupts);

// The player's ticks a second at a tick step: a tick falls on each carry of
// its 32-bit accumulator, which adds the step once an interrupt.
inline double ticksPerSecond(std::uint32_t tickStep) {
    return static_cast<double>(tickStep) * interruptsPerSecond / 4294967296.0;
}

// The interrupts within the longest pass.
inline std::uint64_t longestPassInterrupts() { return interruptsFor(longestPassSeconds); }

} // namespace quandor::song
