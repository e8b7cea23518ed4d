// A player with one channel in use, for driving the effect actions directly.
#pragma once

#include "driver/card.h"
#include "player/player.h"
#include "support/fake_platform.h"
#include "support/recording_ports.h"

#include <cstdint>
#include <vector>

namespace quandor {

struct EffectFixture {
    EffectFixture() {
        player.state.channelCount = 1;
        player.state.speed = 6;
        // Every audible period gets a value of its own, so a frequency names
        // the period it was taken from; below 108 the table is 0 as on the card.
        for (std::size_t p = 108; p < card.frequencyTable.size(); ++p) card.frequencyTable[p] = frequencyOf(p);
    }

    static std::uint16_t frequencyOf(std::size_t period) {
        return period < 108 ? 0 : static_cast<std::uint16_t>(0x8000 + period);
    }

    // What rowTick does around the row effect once the cell is decoded.
    void startRow(std::uint8_t command, std::uint8_t param) {
        channel.arpeggioStep = 0;
        channel.effectCommand = command;
        channel.effectParam = param;
        applyRowEffect(player, channel);
        channel.tickInRow = 0;
    }

    void runEffectTick() { effectTick(player); }

    FakePlatform platform{64};
    RecordingPorts ports;
    CardDriver card{ports};
    Player player{platform, card};
    Channel& channel = player.state.channels[0];
};

} // namespace quandor
