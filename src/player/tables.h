// The player's constant pitch tables.
#pragma once

#include "player/state.h"

#include <array>
#include <cstdint>

namespace quandor {

struct CardDriver;

// 16 finetune rows of 36 note periods; row r belongs to finetune nibble r.
extern const std::array<std::array<std::uint16_t, 36>, 16> periodTable;
// Note number (0 to 35) for each period 0 to 856, from finetune row 0.
extern const std::array<std::uint8_t, 857> periodToNote;
// Half a sine period, 32 entries of 0 to 255.
extern const std::array<std::uint8_t, 32> vibratoSine;

// periodToNote for any period: above 856 gives note 0.
std::uint8_t noteOfPeriod(std::uint16_t period);
// frequencyTable lookup that holds periods above 908 at 908.
inline constexpr std::uint16_t lastFrequencyPeriod = 908;
std::uint16_t frequencyAtPeriod(const CardDriver& card, std::uint16_t period);

// The channel's row of periodTable; the mask keeps a damaged finetune inside it.
inline const std::array<std::uint16_t, 36>& periodRow(const Channel& channel) {
    return periodTable[channel.finetuneRow & 0x0F];
}
// Every slide and the vibrato stay between the row's highest and lowest note.
inline std::uint16_t minPeriodOf(const Channel& channel) { return periodRow(channel)[35]; }
inline std::uint16_t maxPeriodOf(const Channel& channel) { return periodRow(channel)[0]; }

} // namespace quandor
