/*
 * Carries out the driver's card operations as port accesses through the CardPortIo that CardDriver
 * holds. A register access first selects the register number, then moves the data; voice registers
 * also act on the voice last chosen with selectVoice. The address, position, ramp and silencing
 * routines build on these accesses, so callers select the voice first.
 */
#include "driver/card.h"

namespace quandor {

namespace {

std::uint16_t port(const CardDriver& card, std::uint16_t offset) {
    return static_cast<std::uint16_t>(card.cardPort + offset);
}

} // namespace

void setMixControl(CardDriver& card, std::uint8_t value) { card.io.cardWrite8(port(card, mixControlPort), value); }

void cardDelay(CardDriver& card) {
    // Six reads of a slow ISA port give the card time to settle; the values mean nothing.
    for (int i = 0; i < 6; ++i) card.io.cardRead8(port(card, mixControlPort));
}

std::uint8_t readIrqStatus(CardDriver& card) { return card.io.cardRead8(port(card, irqStatusPort)); }

void selectVoice(CardDriver& card, std::uint8_t voice) { card.io.cardWrite8(port(card, voiceSelectPort), voice); }

// The byte goes to the port where a 16-bit write puts its high byte, so it travels as bits 15 to
// 8.
void writeRegister8(CardDriver& card, std::uint8_t reg, std::uint8_t value) {
    card.io.cardWrite8(port(card, registerSelectPort), reg);
    card.io.cardWrite8(port(card, dataHighPort), value);
}

void writeRegister16(CardDriver& card, std::uint8_t reg, std::uint16_t value) {
    card.io.cardWrite8(port(card, registerSelectPort), reg);
    card.io.cardWrite16(port(card, dataLowPort), value);
}

std::uint8_t readRegister8(CardDriver& card, std::uint8_t reg) {
    card.io.cardWrite8(port(card, registerSelectPort), reg);
    return card.io.cardRead8(port(card, dataHighPort));
}

std::uint16_t readRegister16(CardDriver& card, std::uint8_t reg) {
    card.io.cardWrite8(port(card, registerSelectPort), reg);
    return card.io.cardRead16(port(card, dataLowPort));
}

void writeCardMemory(CardDriver& card, std::uint32_t address, std::uint8_t value) {
    // The full address goes out for every byte: the card's own increment is not relied on.
    writeRegister16(card, memoryAddressLowRegister, static_cast<std::uint16_t>(address & 0xFFFF));
    writeRegister8(card, memoryAddressHighRegister, static_cast<std::uint8_t>((address >> 16) & 0xFF));
    card.io.cardWrite8(port(card, cardMemoryPort), value);
}

void writeVoiceAddress(CardDriver& card, std::uint8_t highRegister, std::uint32_t address) {
    // Formed from the two halves so that a start plus offset carried into the high half is kept.
    const std::uint16_t low = static_cast<std::uint16_t>(address & 0xFFFF);
    const std::uint16_t high = static_cast<std::uint16_t>(address >> 16);
    // The two words hold the address shifted left by 9: bits 22 to 7 here, bits 6 to 0 at the top
    // of lowWord. Address 0x12345 gives 0x0246 and 0x8A00.
    const auto highWord = static_cast<std::uint16_t>((low >> 7) | (high << 9));
    const auto lowWord = static_cast<std::uint16_t>(low << 9);
    writeRegister16(card, highRegister, highWord);
    writeRegister16(card, static_cast<std::uint8_t>(highRegister + 1), lowWord);
}

// Reverses that split but keeps only the low 16 address bits: 0x0246 and 0x8A00 give 0x2345.
std::uint16_t readVoicePosition(CardDriver& card) {
    const std::uint16_t high = readRegister16(card, positionHighRead);
    const std::uint16_t low = readRegister16(card, positionLowRead);
    return static_cast<std::uint16_t>((high << 7) | ((low >> 9) & 0x7F));
}

void rampVolume(CardDriver& card, std::uint16_t from, std::uint16_t to, bool stopFirst) {
    if (stopFirst) writeRegister8(card, rampControlRegister, stopBits);
    const bool up = from < to;
    // Start is the lower limit whichever way the ramp runs: from 0xDF80 to 0x4E20 writes 0x4E20
    // here. Equal values count as down.
    writeRegister16(card, rampStartRegister, up ? from : to);
    writeRegister16(card, rampEndRegister, up ? to : from);
    // Comes last because clear stop bits set the ramp going, so both limits must already be in
    // place.
    writeRegister8(card, rampControlRegister, up ? rampUp : rampDown);
}

void silenceVoices(CardDriver& card, std::uint8_t count) {
    // Testing before the decrement makes count 0 a no-op; otherwise voice 0 is left selected.
    for (unsigned voice = count; voice-- > 0;) {
        selectVoice(card, static_cast<std::uint8_t>(voice));
        writeRegister8(card, voiceControlRegister, stopBits);
        writeRegister8(card, rampControlRegister, stopBits);
    }
}

} // namespace quandor
