// The card driver: the register operations on the card's ports, the card
// reset and the two tables that turn periods and volumes into card values.
#pragma once

#include "driver/port_io.h"
#include "driver/registers.h"

#include <array>
#include <cstdint>

namespace quandor {

// The voices initCard sets the card up with: the card's output rate follows
// from this count.
inline constexpr std::uint8_t activeVoiceCount = 20;
// Every voice the card has, set up or not.
inline constexpr std::uint8_t cardVoiceCount = 32;

inline constexpr std::size_t frequencyTableSize = 909; // periods 0 to 908
using FrequencyTable = std::array<std::uint16_t, frequencyTableSize>;

// 64 card volume values, index 0 the ramp floor.
extern const std::array<std::uint16_t, 64> volumeTable;

// The driver's state: the port the user chose and the frequency table that
// initCard fills.
struct CardDriver {
    explicit CardDriver(CardPortIo& ports) : io(ports) {}

    CardPortIo& io;
    std::uint16_t cardPort = 0x220; // until the launcher asks; the driver sees nothing of the card's own side
    FrequencyTable frequencyTable{};
};

void setMixControl(CardDriver& card, std::uint8_t value);
void cardDelay(CardDriver& card);
std::uint8_t readIrqStatus(CardDriver& card);
void selectVoice(CardDriver& card, std::uint8_t voice);
void writeRegister8(CardDriver& card, std::uint8_t reg, std::uint8_t value);
void writeRegister16(CardDriver& card, std::uint8_t reg, std::uint16_t value);
std::uint8_t readRegister8(CardDriver& card, std::uint8_t reg);
std::uint16_t readRegister16(CardDriver& card, std::uint8_t reg);
void writeCardMemory(CardDriver& card, std::uint32_t address, std::uint8_t value);
void writeVoiceAddress(CardDriver& card, std::uint8_t highRegister, std::uint32_t address);
std::uint16_t readVoicePosition(CardDriver& card);
// Ramps the selected voice's volume from one value to another, stopping the
// ramp that runs first unless the caller knows that none does.
void rampVolume(CardDriver& card, std::uint16_t from, std::uint16_t to, bool stopFirst = true);
void silenceVoices(CardDriver& card, std::uint8_t count);

void fillFrequencyTable(FrequencyTable& table);
void initCard(CardDriver& card);
// The same reset and set-up with another number of active voices (1 to 32;
// the card serves at least 14): the launcher's initCard is this with 20.
void initCard(CardDriver& card, std::uint8_t voices);

} // namespace quandor
