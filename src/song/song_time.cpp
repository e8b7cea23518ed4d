/*
 * Converts seconds to timer interrupts and back by one clock ratio.
 */
#include "song/song_time.h"

#include <cmath>

namespace quandor::song {

// One second, about 1000.15 interrupts, gives 1001.
std::uint64_t interruptsFor(double seconds) {
    return static_cast<std::uint64_t>(std::ceil(seconds * static_cast<double>(pitClockHz) / playerTimerDivisor));
}

double secondsOf(std::uint64_t interrupts) {
    return static_cast<double>(interrupts) * playerTimerDivisor / static_cast<double>(pitClockHz);
}

} // namespace quandor::song
