/*
 * Converts between seconds and timer interrupts, and finds where a song begins to repeat. Each
 * step delivers one interrupt and, if it read a row, looks that row up among those already read in
 * the current pass.
 */
#include "song_end.h"

#include "player/player.h"

#include <cmath>

namespace quandor::tool {

namespace {
// The divisor the player sets: about 1000.15 interrupts a second. (Named
// here: platform/timing.h and bus/port_bus.h both define pitClockHz, so the
// two cannot be included together.)
constexpr std::uint64_t playerTimerDivisor = 1193;
} // namespace

// One second is about 1000.15 interrupts and gives 1001, so a run is not cut short.
std::uint64_t interruptsFor(double seconds) {
    return static_cast<std::uint64_t>(std::ceil(seconds * static_cast<double>(pitClockHz) / playerTimerDivisor));
}

double secondsOf(std::uint64_t interrupts) {
    return static_cast<double>(interrupts) * playerTimerDivisor / static_cast<double>(pitClockHz);
}

bool SongPasses::readAgain(std::uint16_t order, std::uint16_t row) {
    // The masks keep both indexes inside the 256 by 64 table; order 256 would share the marks of
    // order 0.
    auto& rows = seen_[order & 0xFF];
    std::size_t bit = row & 63u;
    if (rows.test(bit)) return true;
    rows.set(bit);
    return false;
}

bool SongPasses::step() {
    const bool readsRow = nextInterruptReadsRow(session_.state());
    session_.machine().stepInterrupts(1);
    if (!readsRow) return false;
    const PlayerState& state = session_.state();
    if (!readAgain(state.orderShown, state.rowShown)) return false;
    if (++done_ >= passes_) return true;
    seen_ = {};
    // The repeated row is also the new pass's first, so it is marked again after the clearing.
    readAgain(state.orderShown, state.rowShown);
    return false;
}

// Advances the caller's session, which must already be started.
std::uint64_t onePassInterrupts(Session& session) {
    SongPasses pass(session, 1);
    const std::uint64_t limit = interruptsFor(longestRenderSeconds);
    for (std::uint64_t k = 1; k <= limit; ++k)
        if (pass.step()) return k;
    return 0;
}

} // namespace quandor::tool
