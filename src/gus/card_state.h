// The card's state as flat arrays: the 32 voices' registers and engine state,
// the global registers and the port latches. Everything the card does is a
// function of this state, of card memory and of the frames rendered so far.
#pragma once

#include <array>
#include <cstdint>

namespace quandor::gus {

inline constexpr unsigned maxVoices = 32;
inline constexpr unsigned minActiveVoices = 14;
inline constexpr std::uint32_t memorySize = 1u << 20;
inline constexpr std::uint32_t addressMask = memorySize - 1;

// Positions run in 1/512 sample as on the card, with extraBits more below
// that, so that clean mode's scaled steps keep their pitch to 1e-6.
inline constexpr unsigned extraBits = 16;
inline constexpr unsigned fractionBits = 9;
inline constexpr unsigned positionShift = fractionBits + extraBits;
inline constexpr std::uint64_t positionMask = (std::uint64_t{1} << (20 + positionShift)) - 1;

// Output rate: 617,400 / active voices frames per second; clean mode runs
// at 44,100, the rate of 14 voices, so its steps scale by 14 / voices.
inline constexpr std::uint32_t synthClockHz = 617'400;
inline constexpr std::uint32_t cleanRateHz = 44'100;

namespace voice_control {
inline constexpr std::uint8_t stopped = 0x01;
inline constexpr std::uint8_t stop = 0x02;
inline constexpr std::uint8_t sixteenBit = 0x04;
inline constexpr std::uint8_t loop = 0x08;
inline constexpr std::uint8_t bidirectional = 0x10;
inline constexpr std::uint8_t irqEnable = 0x20;
inline constexpr std::uint8_t backward = 0x40;
inline constexpr std::uint8_t irqPending = 0x80;
} // namespace voice_control

namespace ramp_control {
inline constexpr std::uint8_t stopped = 0x01;
inline constexpr std::uint8_t stop = 0x02;
inline constexpr std::uint8_t rollover = 0x04;
inline constexpr std::uint8_t loop = 0x08;
inline constexpr std::uint8_t bidirectional = 0x10;
inline constexpr std::uint8_t irqEnable = 0x20;
inline constexpr std::uint8_t down = 0x40;
inline constexpr std::uint8_t irqPending = 0x80;
} // namespace ramp_control

namespace reset_bits {
inline constexpr std::uint8_t run = 0x01;
inline constexpr std::uint8_t dac = 0x02;
inline constexpr std::uint8_t irq = 0x04;
} // namespace reset_bits

inline constexpr std::uint8_t mixLineOutOff = 0x02;

// Per-voice registers and engine state, one array per field.
struct Voices {
    // Position in 1/512 sample << extraBits; for 16-bit voices a word address.
    std::array<std::uint64_t, maxVoices> position{};
    // Per-frame step in the same unit, from frequency control and the mode.
    std::array<std::uint64_t, maxVoices> step{};
    // Loop start and end in 1/512 sample (registers as written, fraction b8-5).
    std::array<std::uint32_t, maxVoices> start{};
    std::array<std::uint32_t, maxVoices> end{};
    std::array<std::uint16_t, maxVoices> frequencyControl{};
    // Current volume: register 09 bits 15-4, 0 to 4095.
    std::array<std::uint16_t, maxVoices> volume{};
    // Frames counted towards the next ramp update, in 1/activeVoices frames.
    std::array<std::uint32_t, maxVoices> rampCounter{};
    std::array<std::uint8_t, maxVoices> voiceControl{};
    std::array<std::uint8_t, maxVoices> rampControl{};
    std::array<std::uint8_t, maxVoices> rampRate{};
    std::array<std::uint8_t, maxVoices> rampStart{};
    std::array<std::uint8_t, maxVoices> rampEnd{};
    std::array<std::uint8_t, maxVoices> pan{};
};

struct Globals {
    std::uint8_t mixControl = 0x03; // line out off until the driver turns it on
    std::uint8_t reset = 0x00;      // held in reset until the driver lifts it
    std::uint8_t activeVoicesRegister = 0xCD;
    std::uint8_t dmaControl = 0;
    std::uint16_t dmaAddress = 0;
    std::uint32_t memoryAddress = 0;
    std::uint8_t timerControl = 0;
    std::uint8_t timer1Count = 0;
    std::uint8_t timer2Count = 0;
    std::uint8_t samplingRate = 0;
    std::uint8_t samplingControl = 0;
    std::uint8_t adlibControl = 0;
    std::uint8_t adlibData = 0;
    // Port latches.
    std::uint8_t voiceSelect = 0;
    std::uint8_t registerSelect = 0;
    std::uint8_t dataLow = 0;
    std::uint8_t lastDataByte = 0;
};

inline unsigned activeVoicesOf(std::uint8_t activeVoicesRegister) {
    unsigned count = (activeVoicesRegister & 0x1Fu) + 1;
    return count < minActiveVoices ? minActiveVoices : count;
}

} // namespace quandor::gus
