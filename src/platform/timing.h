// The PC's interval timer: the input clock that emulated time is counted in,
// and the divisor the player sets for its interrupt rate.
#pragma once

#include <cstdint>

namespace quandor {

inline constexpr std::uint64_t pitClockHz = 1'193'182;
// 1,193,182 Hz / 1193: about 1000.15 interrupts a second.
inline constexpr std::uint16_t playerTimerDivisor = 1193;

} // namespace quandor
