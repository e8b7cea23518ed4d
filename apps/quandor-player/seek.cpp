/*
 * Plays a song through on a scratch machine to note when each order first starts and at what speed
 * and tempo, then uses those notes to move a playing song. The map is made once, and a seek only
 * reads it and writes the player's state.
 */
#include "seek.h"

#include "module/module_format.h"
#include "player/player.h"
#include "session.h"

#include <cmath>

namespace quandor::tool {

namespace {
constexpr std::uint64_t timerDivisor = 1193;
} // namespace

SongMap mapSong(const ModuleFile& file, HeadlessOptions machine, std::uint16_t port) {
    SongMap map;
    machine.sink = nullptr;
    machine.trace = nullptr;
    Session scratch(file, machine);
    std::string ignored;
    if (!scratch.start(port, ignored)) return map;
    map.made = true;
    const auto limit =
        static_cast<std::uint64_t>(std::ceil(maxPassSeconds * static_cast<double>(pitClockHz) / timerDivisor));
    const PlayerState& state = scratch.state();
    RowsRead rows;
    std::uint64_t k = 0;
    for (; k < limit; ++k) {
        // These values are copied before the step because state is a live reference that the
        // interrupt changes.
        const bool readsRow = nextInterruptReadsRow(state);
        const bool takesOrder = readsRow && state.row >= rowsPerPattern;
        const std::uint16_t speed = state.speed;
        const std::uint32_t tickStep = state.tickStep;
        scratch.machine().stepInterrupts(1);
        if (takesOrder && state.orderShown >= 1 && state.orderShown <= map.orders.size()) {
            OrderStart& start = map.orders[state.orderShown - 1u];
            // Only the first visit counts; an order whose first row is read by the very first
            // interrupt gets 0.
            if (!start.reached) start = {true, k, speed, tickStep};
        }
        if (readsRow && rows.readAgain(state.orderShown, state.rowShown)) break;
    }
    map.cut = k == limit;
    // The break skips the loop's increment, so a repeat met at k = 4999 makes 5000 interrupts.
    map.onePassInterrupts = map.cut ? limit : k + 1;
    scratch.stop();
    return map;
}

std::uint64_t seekToOrder(PlayerState& state, const SongMap& map, unsigned index) {
    const unsigned last = state.songLength > 0 ? state.songLength - 1u : 0u;
    if (index > last) index = last;
    if (index >= map.orders.size()) index = static_cast<unsigned>(map.orders.size() - 1);
    // With no reached order at or below index, the song keeps its current speed and tempo, and 0
    // is returned.
    OrderStart at{};
    at.tickStep = state.tickStep;
    at.speed = state.speed;
    // The counter is signed so that it can fall below 0 and end the loop.
    for (int i = static_cast<int>(index); i >= 0; --i) {
        if (map.orders[static_cast<std::size_t>(i)].reached) {
            at = map.orders[static_cast<std::size_t>(i)];
            break;
        }
    }
    // The next player tick reads a row; at row 64 it takes the order first.
    state.orderPosition = static_cast<std::uint16_t>(index);
    state.row = rowsPerPattern;
    state.breakRow = 0;
    state.tickCountdown = 1;
    state.speed = at.speed;
    state.tickStep = at.tickStep;
    return at.interrupt;
}

} // namespace quandor::tool
