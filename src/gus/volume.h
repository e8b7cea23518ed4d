// The card's logarithmic volume, its pan law and the volume ramp engine.
#pragma once

#include "gus/card_state.h"

#include <array>
#include <cstdint>

namespace quandor::gus {

// Amplitudes are fixed point with 24 fraction bits: 1 << 24 is full scale.
inline constexpr unsigned amplitudeBits = 24;

// Gain of a 12-bit volume V = 256 e + m: (256 + m) 2^e / (511 2^15); 0 is
// silence. Each exponent step doubles, the mantissa is linear within it.
// The one statement of the card's gain law: the mix's table and the
// displays' readings both come from it.
constexpr double volumeGain(std::uint16_t volume) {
    if (volume == 0) return 0;
    const auto exponent = static_cast<unsigned>(volume >> 8);
    const auto mantissa = static_cast<unsigned>(volume & 0xFF);
    return (256 + mantissa) * static_cast<double>(std::uint64_t{1} << exponent) / (511 * 32768.0);
}

// The law in amplitude units, rounded to nearest. No volume falls half way
// between two units (511 is odd), so the double above rounds as exact
// arithmetic would.
constexpr std::array<std::uint32_t, 4096> makeGainTable() {
    std::array<std::uint32_t, 4096> table{};
    for (std::uint32_t volume = 1; volume < 4096; ++volume) {
        table[volume] = static_cast<std::uint32_t>(volumeGain(static_cast<std::uint16_t>(volume)) *
                                                       static_cast<double>(std::uint64_t{1} << amplitudeBits) +
                                                   0.5);
    }
    return table;
}
inline constexpr std::array<std::uint32_t, 4096> gainTable = makeGainTable();

// Constant-power pan in 15 fraction bits: right = sqrt(p / 15), left the
// mirror, sqrt((15 - p) / 15). No position is exactly centred.
inline constexpr std::array<std::uint32_t, 16> panRight = {
    0, 8461, 11965, 14654, 16921, 18919, 20724, 22385, 23930, 25382, 26755, 28061, 29309, 30505, 31657, 32768,
};

inline std::uint32_t leftAmplitude(std::uint16_t volume, std::uint8_t pan) {
    return static_cast<std::uint32_t>((std::uint64_t{gainTable[volume]} * panRight[15 - pan]) >> 15);
}
inline std::uint32_t rightAmplitude(std::uint16_t volume, std::uint8_t pan) {
    return static_cast<std::uint32_t>((std::uint64_t{gainTable[volume]} * panRight[pan]) >> 15);
}

// Frames between ramp updates: ramp rate bits 7-6 pick 1, 8, 64 or 512.
inline std::uint32_t rampInterval(std::uint8_t rampRate) { return std::uint32_t{1} << (3 * (rampRate >> 6)); }

// One ramp update of the voice: volume moves by the increment, then is
// compared with the limit it travels to; at the limit it is clamped and the
// ramp stops, restarts from the other limit (loop) or turns (bidirectional).
void stepRamp(Voices& voices, unsigned voice);

} // namespace quandor::gus
