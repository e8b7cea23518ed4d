// Where a song ends: one pass ends where the song would repeat itself.
// Before each interrupt the player's state tells whether that interrupt's
// player tick reads a row (nextInterruptReadsRow). After such an interrupt
// the row's (orderShown, rowShown) is known; when that pair was read before
// in this pass, the pass ends there, and the next one starts with that row,
// which is not heard in the pass it ends. A song that stops (a tracker's F00)
// ends its pass, and the song, where its player says no row comes again.
#pragma once

#include "song/song_player.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>

namespace quandor::song {

// After an interrupt: the player reads no row again, whatever is delivered.
inline bool noRowComesAgain(const SongPlayer& player) {
    return player.interruptsBeforeNextRow() == std::numeric_limits<std::uint64_t>::max();
}

class SongPasses {
public:
    // After an interrupt whose player tick read a row: true when that row
    // was read before in this pass. The pass is then counted as done and the
    // next one starts with this row.
    bool rowEndsPass(SongPosition row);
    // The pass counts afresh from the next row read (after a seek).
    void restart() { seen_ = {}; }
    unsigned passesDone() const { return done_; }

private:
    // True when the row was read before; marks it otherwise.
    bool readAgain(std::uint16_t order, std::uint16_t row);

    unsigned done_ = 0;
    std::array<std::bitset<256>, 256> seen_{}; // rows of up to 256 (XM patterns)
};

} // namespace quandor::song
