// The song's map: where each order starts, and with what speed and tempo,
// found by playing the song silently from the start, once through (the one
// pass of song_passes.h). A seek then sets the playing song's position to the
// first row of the order and its speed and tempo to those the pass met
// there, which are the ones a render from the start has at that point. The
// channels and the card's voices are left as they are: a note still
// sounding goes on until its channel plays the next one.
#pragma once

#include "song/song_player.h"
#include "song/song_run.h"

#include <array>
#include <cstdint>

namespace quandor::song {

struct OrderStart {
    bool reached = false;        // in one pass from the start
    std::uint64_t interrupt = 0; // interrupts after the hook before its first row
    SongPace pace;
};

struct SongMap {
    bool made = false;
    std::uint64_t onePassInterrupts = 0; // to the row that would be played a second time
    bool cut = false;                    // the pass met the longest pass's limit first
    std::array<OrderStart, 128> orders{};
};

// The map of the song that run plays from its start.
SongMap mapSong(SongRun& run);

// The interrupts of one pass, up to and with the one that reads the repeated
// row; 0 when the pass does not end within the longest pass.
std::uint64_t onePassInterrupts(SongRun& run);

// Moves the song to order index (0-based, within the song's length) at its
// next player tick. Returns the song time there, in interrupts: the pass's
// moment for the order, or for the nearest order before it that the pass
// reached (an order that jumps pass over takes that one's speed and tempo).
std::uint64_t seekToOrder(SongPlayer& player, const SongMap& map, unsigned index);

} // namespace quandor::song
