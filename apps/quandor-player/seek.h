// Seeking in play. Where each order starts, and with what speed and tempo,
// is found by playing the song silently from the start on a scratch machine
// of its own (no sound device, no real time: as fast as a render) before
// it is heard; the same pass gives the one-pass length that the display
// shows as the total time. A seek then sets the playing song's position to
// the first row of the order and its speed and tempo to those the pass met
// there, which are the ones a render from the start has at that point. The
// channels and the card's voices are left as they are: a note still
// sounding goes on until its channel plays the next one.
#pragma once

#include "machine/headless_machine.h"
#include "module_file.h"
#include "player/state.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace quandor::tool {

inline constexpr double maxPassSeconds = 20 * 60;

struct OrderStart {
    bool reached = false;        // in one pass from the start
    std::uint64_t interrupt = 0; // interrupts after the hook before its first row
    std::uint16_t speed = 6;
    std::uint32_t tickStep = 0;
};

struct SongMap {
    bool made = false;
    std::uint64_t onePassInterrupts = 0; // to the row that would be played a second time
    bool cut = false;                    // the pass met the 20-minute limit first
    std::array<OrderStart, 128> orders{};
};

// The song's one pass, on its own machine with the card at port.
SongMap mapSong(const ModuleFile& file, HeadlessOptions machine, std::uint16_t port);

// Moves the song to order index (0-based, within the song's length) at its
// next player tick. Returns the song time there, in interrupts: the pass's
// moment for the order, or for the nearest order before it that the pass
// reached (an order that jumps pass over takes that one's speed and tempo).
std::uint64_t seekToOrder(PlayerState& state, const SongMap& map, unsigned index);

// The rows read so far, by (orderShown, rowShown): the one-pass rule of
// render, ending where a row is about to be played a second time.
class RowsRead {
public:
    // True when the row was read before; marks it otherwise.
    bool readAgain(std::uint16_t order, std::uint16_t row) {
        auto& rows = seen_[order & 0xFF];
        std::size_t bit = row & 63u;
        if (rows.test(bit)) return true;
        rows.set(bit);
        return false;
    }
    void clear() { seen_ = {}; }

private:
    std::array<std::bitset<64>, 256> seen_{};
};

} // namespace quandor::tool
