// Where a song ends: one pass ends where the song would repeat itself.
// Before each interrupt the player's state tells whether that interrupt's
// player tick reads a row (nextInterruptReadsRow).
// After such an interrupt the row's (orderShown, rowShown) is known; when
// that pair was read before in this pass, the pass ends there, and the next
// one starts with that row.
#pragma once

#include "session.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace quandor::tool {

inline constexpr double longestRenderSeconds = 20 * 60;

// Interrupts in a run of this many seconds (rounded up).
std::uint64_t interruptsFor(double seconds);
double secondsOf(std::uint64_t interrupts);

class SongPasses {
public:
    SongPasses(Session& session, unsigned passes) : session_(session), passes_(passes) {}

    // Delivers one interrupt; true when it ended the last pass (the row it
    // read starts a pass again and is not to be heard).
    bool step();
    unsigned passesDone() const { return done_; }

private:
    bool readAgain(std::uint16_t order, std::uint16_t row);

    Session& session_;
    unsigned passes_;
    unsigned done_ = 0;
    std::array<std::bitset<64>, 256> seen_{};
};

// The interrupts of one pass, up to and with the one that reads the repeated
// row; 0 when the pass does not end within the longest render.
std::uint64_t onePassInterrupts(Session& session);

} // namespace quandor::tool
