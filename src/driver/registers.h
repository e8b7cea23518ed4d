// The card's ports and registers as the driver uses them: port offsets from
// the base port, the numbers of the voice and global registers, and the bits
// the driver writes to them. The driver, the player's voice passes and the
// loader name the card through these alone.
//
// The emulated card (src/gus/ports.cpp, card_state.h) names the same ports,
// registers and bits on its own, and that is deliberate: the driver is
// tested against the emulated card, so a wrong number written once here and
// once there would fail those tests instead of hiding in a shared header.
#pragma once

#include <cstdint>

namespace quandor {

// Port offsets from the base port (0x210 to 0x270).
inline constexpr std::uint16_t mixControlPort = 0x000;
inline constexpr std::uint16_t irqStatusPort = 0x006;
inline constexpr std::uint16_t voiceSelectPort = 0x102;
inline constexpr std::uint16_t registerSelectPort = 0x103;
inline constexpr std::uint16_t dataLowPort = 0x104;
inline constexpr std::uint16_t dataHighPort = 0x105;
inline constexpr std::uint16_t cardMemoryPort = 0x107;

// Card memory: 1 MB of byte addresses, written one byte at a time through
// the memory address registers and cardMemoryPort.
inline constexpr std::uint32_t lastCardAddress = 0xFFFFF;

// Mix control: line in off with the output on, or line in and line out off.
inline constexpr std::uint8_t mixOutputOn = 0x01;
inline constexpr std::uint8_t mixOutputOff = 0x03;

// Voice registers, for the voice selected at voiceSelectPort. The address
// registers come in pairs: the high half at the number given, the low half
// at the next.
inline constexpr std::uint8_t voiceControlRegister = 0x00;
inline constexpr std::uint8_t frequencyControlRegister = 0x01;
inline constexpr std::uint8_t loopStartHighRegister = 0x02;
inline constexpr std::uint8_t endHighRegister = 0x04;
inline constexpr std::uint8_t rampRateRegister = 0x06;
inline constexpr std::uint8_t rampStartRegister = 0x07;
inline constexpr std::uint8_t rampEndRegister = 0x08;
inline constexpr std::uint8_t currentVolumeRegister = 0x09;
inline constexpr std::uint8_t positionHighRegister = 0x0A;
inline constexpr std::uint8_t panRegister = 0x0C;
inline constexpr std::uint8_t rampControlRegister = 0x0D;
inline constexpr std::uint8_t activeVoicesRegister = 0x0E;

// A voice register is read at its number with this bit set.
inline constexpr std::uint8_t readVoiceRegister = 0x80;
inline constexpr std::uint8_t positionHighRead = readVoiceRegister | positionHighRegister;
inline constexpr std::uint8_t positionLowRead = readVoiceRegister | (positionHighRegister + 1);

// Global registers.
inline constexpr std::uint8_t dmaControlRegister = 0x41;
inline constexpr std::uint8_t memoryAddressLowRegister = 0x43;
inline constexpr std::uint8_t memoryAddressHighRegister = 0x44;
inline constexpr std::uint8_t timerControlRegister = 0x45;
inline constexpr std::uint8_t samplingControlRegister = 0x49;
inline constexpr std::uint8_t resetRegister = 0x4C;
inline constexpr std::uint8_t irqSourceRead = 0x8F;

// Voice control and ramp control share their low bits: bit 0 says the voice
// or ramp has stopped, bit 1 stops it; the driver writes both to stop.
inline constexpr std::uint8_t stoppedBit = 0x01;
inline constexpr std::uint8_t stopBits = 0x03;
// Voice control: 16-bit data, a loop between loop start and end (forward,
// or back and forth with the bidirectional bit).
inline constexpr std::uint8_t voiceSixteenBitBit = 0x04;
inline constexpr std::uint8_t voiceLoopBit = 0x08;
inline constexpr std::uint8_t voiceBidirectionalBit = 0x10;
// Ramp control: run the ramp downwards (0 runs it upwards).
inline constexpr std::uint8_t rampDownBit = 0x40;
inline constexpr std::uint8_t rampUp = 0x00;
inline constexpr std::uint8_t rampDown = rampDownBit;

// Ramp rate: bits 7-6 how often the ramp updates (0: every frame), bits 5-0
// the volume steps of each update. The driver sets every voice to an update
// a frame of 63 steps.
inline constexpr std::uint8_t rampEveryFrame = 0x3F;
constexpr unsigned rampUpdateSteps(std::uint8_t rate) { return rate & 0x3Fu; }

// Active voices: written as 0xC0 | (count - 1).
inline constexpr std::uint8_t activeVoicesBase = 0xC0;

// Reset: held in reset, running, and running with the DAC and the card's
// interrupts enabled.
inline constexpr std::uint8_t resetHold = 0x00;
inline constexpr std::uint8_t resetRun = 0x01;
inline constexpr std::uint8_t resetRunWithOutput = 0x07;

} // namespace quandor
