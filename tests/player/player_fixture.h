// A player over a recorded card and a fake platform, with a pattern store the
// test writes cells into.
#pragma once

#include "driver/card.h"
#include "module_writer/module_writer.h"
#include "player/player.h"
#include "support/fake_platform.h"
#include "support/recording_ports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quandor {

struct PlayerFixture {
    explicit PlayerFixture(int channels = 4, int patterns = 2) {
        state.channelCount = static_cast<std::uint16_t>(channels);
        state.masterVolume = 64;
        state.songLength = 1;
        // Every audible period gets a value of its own, so a frequency names
        // the period it was taken from; below 108 the table is 0 as on the card.
        for (std::size_t p = 108; p < card.frequencyTable.size(); ++p) card.frequencyTable[p] = frequencyOf(p);
        setPatternCount(patterns);
    }

    static std::uint16_t frequencyOf(std::size_t period) {
        return period < 108 ? 0 : static_cast<std::uint16_t>(0x8000 + period);
    }

    // A store of exactly this many patterns, so a read past it is out of bounds.
    void setPatternCount(int patterns) {
        store.assign(static_cast<std::size_t>(patterns) * state.channelCount * 256, 0);
        state.patternStore.bytes = store.data();
        state.patternStoreSize = static_cast<std::uint32_t>(store.size());
    }

    void setCell(int pattern, int row, int channel, const Cell& cell) {
        const auto bytes = encodeCell(cell);
        const auto at = ((static_cast<std::size_t>(pattern) * 64 + static_cast<std::size_t>(row)) * state.channelCount +
                         static_cast<std::size_t>(channel)) *
                        4;
        std::copy(bytes.begin(), bytes.end(), store.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // rowTick, checking that the row it read lay inside the store.
    void readRow() {
        rowTick(player);
        const std::uint32_t rowBytes = std::uint32_t{state.channelCount} * 4;
        EXPECT_GE(state.rowPointer, rowBytes);
        EXPECT_LE(state.rowPointer, state.patternStoreSize) << "row read past the pattern store";
    }

    FakePlatform platform{64};
    RecordingPorts ports;
    CardDriver card{ports};
    Player player{platform, card};
    PlayerState& state = player.state;
    std::vector<std::uint8_t> store;
};

} // namespace quandor
