#include "song/song_map.h"

#include "module/module_format.h"
#include "player/player.h"
#include "song/song_passes.h"
#include "song/song_time.h"

namespace quandor::song {

std::uint64_t onePassInterrupts(SongRun& run) {
    SongPasses pass;
    const std::uint64_t limit = longestPassInterrupts();
    for (std::uint64_t k = 1; k <= limit; ++k)
        if (run.stepInterrupt() && pass.rowEndsPass(run.state())) return k;
    return 0;
}

SongMap mapSong(SongRun& run) {
    SongMap map;
    map.made = true;
    const std::uint64_t limit = longestPassInterrupts();
    const PlayerState& state = run.state();
    SongPasses pass;
    std::uint64_t k = 0;
    for (; k < limit; ++k) {
        const bool takesOrder = nextInterruptReadsRow(state) && state.row >= rowsPerPattern;
        const std::uint16_t speed = state.speed;
        const std::uint32_t tickStep = state.tickStep;
        const bool readsRow = run.stepInterrupt();
        if (takesOrder && state.orderShown >= 1 && state.orderShown <= map.orders.size()) {
            OrderStart& start = map.orders[state.orderShown - 1u];
            if (!start.reached) start = {true, k, speed, tickStep};
        }
        if (readsRow && pass.rowEndsPass(state)) break;
    }
    map.cut = k == limit;
    map.onePassInterrupts = map.cut ? limit : k + 1;
    return map;
}

std::uint64_t seekToOrder(PlayerState& state, const SongMap& map, unsigned index) {
    const unsigned last = state.songLength > 0 ? state.songLength - 1u : 0u;
    if (index > last) index = last;
    if (index >= map.orders.size()) index = static_cast<unsigned>(map.orders.size() - 1);
    OrderStart at{};
    at.tickStep = state.tickStep;
    at.speed = state.speed;
    for (int i = static_cast<int>(index); i >= 0; --i) {
        if (map.orders[static_cast<std::size_t>(i)].reached) {
            at = map.orders[static_cast<std::size_t>(i)];
            break;
        }
    }
    quandor::seekToOrder(state, static_cast<std::uint16_t>(index), at.speed, at.tickStep);
    return at.interrupt;
}

} // namespace quandor::song
