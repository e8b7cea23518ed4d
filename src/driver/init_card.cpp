/*
 * Brings the card from any state to a known one and supplies the period and volume tables.
 * initCard fills the frequency table, cycles the reset, clears the global controls, stops the
 * voices, and only then enables output and interrupts. Last, it gives the active voices their ramp
 * rate and floor volume.
 */
#include "driver/card.h"

namespace quandor {

const std::array<std::uint16_t, 64> volumeTable = {
    0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0, 0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0,
    0xC0D0, 0xC1E0, 0xC300, 0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0, 0xCBC0, 0xCCE0,
    0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150, 0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480,
    0xD4E0, 0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890, 0xD900, 0xD990, 0xD9D0, 0xDA50,
    0xDAD0, 0xDB20, 0xDBB0, 0xDBF0, 0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80,
};

namespace {

constexpr std::uint32_t periodClock = 3579364; // samples per second at period 1
constexpr std::uint32_t stepDivisor = 3030;
constexpr std::uint16_t lowestPeriod = 108;
constexpr std::uint16_t highestPeriod = 908;

// The reads clear whatever interrupt condition the card holds; their values are of no use.
void acknowledgeCardInterrupts(CardDriver& card) {
    readRegister8(card, dmaControlRegister);
    readRegister8(card, samplingControlRegister);
    readRegister8(card, irqSourceRead);
}

} // namespace

// Entries below period 108 are left untouched. Period 108 gives rate 33142, scaled 3314200,
// quotient 1093 with remainder 2410, which rounds up to 1094.
void fillFrequencyTable(FrequencyTable& table) {
    for (std::uint32_t period = lowestPeriod; period <= highestPeriod; ++period) {
        const std::uint32_t rate = periodClock / period;
        const std::uint32_t scaled = rate * 100;
        std::uint32_t value = scaled / stepDivisor;
        if (scaled % stepDivisor >= stepDivisor / 2) ++value;
        table[period] = static_cast<std::uint16_t>(value);
    }
}

void initCard(CardDriver& card) { initCard(card, activeVoiceCount); }

void initCard(CardDriver& card, std::uint8_t voices) {
    fillFrequencyTable(card.frequencyTable);

    writeRegister8(card, resetRegister, resetHold);
    cardDelay(card);
    // The emulated card ignores the output and interrupt bits in the write that lifts reset, so
    // they need the later write.
    writeRegister8(card, resetRegister, resetRun);
    cardDelay(card);

    writeRegister8(card, dmaControlRegister, 0);
    writeRegister8(card, timerControlRegister, 0);
    writeRegister8(card, samplingControlRegister, 0);
    // 20 voices give 0xC0 | 19 = 0xD3.
    writeRegister8(card, activeVoicesRegister, static_cast<std::uint8_t>(activeVoicesBase | (voices - 1)));

    readIrqStatus(card);
    acknowledgeCardInterrupts(card);
    // Covers all 32 voices, not just the active ones. The second acknowledgement follows so that
    // conditions raised before the stop are read off before interrupts are enabled.
    silenceVoices(card, cardVoiceCount);
    acknowledgeCardInterrupts(card);

    // Run, with the output stage enabled.
    writeRegister8(card, resetRegister, resetRunWithOutput);

    for (std::uint8_t voice = 0; voice < voices; ++voice) {
        selectVoice(card, voice);
        writeRegister8(card, rampRateRegister, rampEveryFrame);
        writeRegister16(card, currentVolumeRegister, volumeTable[0]);
    }
}

} // namespace quandor
