/*
 * Plays a run through one pass and notes when, and at what pace, each order is first reached; a
 * seek later looks its target up there. The run must stand at the song's start, as interrupts are
 * counted from zero here.
 */
#include "song/song_map.h"

#include "song/song_passes.h"
#include "song/song_time.h"

namespace quandor::song {

SongMap mapSong(SongRun& run) {
    SongMap map;
    map.made = true;
    const std::uint64_t limit = longestPassInterrupts();
    const SongPlayer& player = run.player();
    SongPasses pass;
    std::uint64_t k = 0;
    for (; k < limit; ++k) {
        // The pace before the interrupt that reads an order's first row.
        const SongPace pace = player.pace();
        if (!run.stepInterrupt()) {
            if (noRowComesAgain(player)) break;
            continue;
        }
        // The order shown changes only where an order is taken.
        const SongPosition at = player.position();
        if (at.order >= 1 && at.order <= map.orders.size()) {
            OrderStart& start = map.orders[at.order - 1u];
            // Only the first arrival counts; a jump back to the order later in the pass leaves its
            // entry alone.
            if (!start.reached) start = {true, k, pace};
        }
        if (pass.rowEndsPass(at) || noRowComesAgain(player)) break;
    }
    map.cut = k == limit;
    // A break leaves k at the index of the last interrupt delivered, so ending at k = 99 means 100
    // interrupts.
    map.onePassInterrupts = map.cut ? limit : k + 1;
    return map;
}

std::uint64_t onePassInterrupts(SongRun& run) {
    const SongMap map = mapSong(run);
    return map.cut ? 0 : map.onePassInterrupts;
}

std::uint64_t seekToOrder(SongPlayer& player, const SongMap& map, unsigned index) {
    const unsigned length = player.songLength();
    const unsigned last = length > 0 ? length - 1u : 0u;
    if (index > last) index = last;
    if (index >= map.orders.size()) index = static_cast<unsigned>(map.orders.size() - 1);
    // Stands if no order up to the index was reached: time 0 and the present pace.
    OrderStart at{};
    at.pace = player.pace();
    // If the pass reached orders 0, 1 and 4, a seek to 3 takes the time and pace of 1, but the
    // player still moves to 3.
    for (int i = static_cast<int>(index); i >= 0; --i) {
        if (map.orders[static_cast<std::size_t>(i)].reached) {
            at = map.orders[static_cast<std::size_t>(i)];
            break;
        }
    }
    player.seekToOrder(static_cast<std::uint16_t>(index), at.pace);
    return at.interrupt;
}

} // namespace quandor::song
