// A card with what it has rendered taken as it is asked for, driven through its ports as the driver
// does at the moment the rig's clock holds, plus helpers to lay out samples and to run time forward.
#pragma once

#include "gus/gus_card.h"
#include "platform/timing.h"

#include <cstdint>
#include <vector>

namespace quandor::test {

// Deterministic bytes with every value, extremes included.
inline std::vector<int> noise(std::size_t count, std::uint32_t seed) {
    std::vector<int> bytes(count);
    for (int& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<int>(seed >> 24);
    }
    return bytes;
}

// The emulated moment the accesses are made at, in timer input clock ticks.
struct TestClock {
    std::uint64_t time = 0;
};

// Every frame the card has rendered so far, in order, and the rate of each
// stretch at one rate: each look takes what the card rendered since the last.
class CardCapture {
public:
    explicit CardCapture(GusCard& card) : card_(card) {}
    const std::vector<std::int16_t>& samples() {
        take();
        return samples_;
    }
    const std::vector<double>& rates() {
        take();
        return rates_;
    }
    std::size_t frames() { return samples().size() / 2; }
    int left(std::size_t frame) { return samples()[2 * frame]; }
    int right(std::size_t frame) { return samples()[2 * frame + 1]; }

private:
    void take() {
        card_.takeFrames(taken_);
        samples_.insert(samples_.end(), taken_.samples.begin(), taken_.samples.end());
        for (const RenderedFrames::Run& run : taken_.runs) rates_.push_back(run.frameRate);
    }
    GusCard& card_;
    RenderedFrames taken_;
    std::vector<std::int16_t> samples_;
    std::vector<double> rates_;
};

struct Placement {
    std::uint32_t address;
    std::uint16_t fraction = 0; // 1/512 sample
};

class CardRig {
public:
    explicit CardRig(CardMode mode = CardMode::authentic, CardOutput output = CardOutput::dac,
                     gus::SimdPath path = gus::fastestSimdPath())
        : card(mode, output, path), sink(card), cardMode(mode) {
        if (mode == CardMode::clean) {
            setRate(44'100, 1);
        }
    }

    // Port accesses at the clock's moment, base 0.
    void write8(std::uint16_t offset, std::uint8_t value) { card.write8(clock.time, offset, value); }
    void write16(std::uint16_t offset, std::uint16_t value) { card.write16(clock.time, offset, value); }
    std::uint8_t read8(std::uint16_t offset) { return card.read8(clock.time, offset); }
    std::uint16_t read16(std::uint16_t offset) { return card.read16(clock.time, offset); }

    // Port traffic as the driver makes it.
    void selectVoice(int voice) { write8(0x102, static_cast<std::uint8_t>(voice)); }
    void writeRegister8(std::uint8_t number, std::uint8_t value) {
        write8(0x103, number);
        write8(0x105, value);
    }
    void writeRegister16(std::uint8_t number, std::uint16_t value) {
        write8(0x103, number);
        write16(0x104, value);
    }
    std::uint8_t readRegister8(std::uint8_t number) {
        write8(0x103, number);
        return read8(0x105);
    }
    std::uint16_t readRegister16(std::uint8_t number) {
        write8(0x103, number);
        return read16(0x104);
    }
    void writeMemory(std::uint32_t address, std::uint8_t value) {
        writeRegister16(0x43, static_cast<std::uint16_t>(address));
        writeRegister8(0x44, static_cast<std::uint8_t>(address >> 16));
        write8(0x107, value);
    }
    void writeSamples(std::uint32_t address, const std::vector<int>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            writeMemory(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(bytes[i]));
        }
    }
    // Address registers in the voice format: high = a >> 7, low = (a & 0x7F) << 9 | fraction.
    void writeAddress(std::uint8_t highRegister, Placement at) {
        writeRegister16(highRegister, static_cast<std::uint16_t>(at.address >> 7));
        writeRegister16(static_cast<std::uint8_t>(highRegister + 1),
                        static_cast<std::uint16_t>((at.address & 0x7F) << 9 | at.fraction));
    }
    // The live position in 1/512 sample, from 0x8A and 0x8B.
    std::uint32_t position() {
        std::uint32_t high = readRegister16(0x8A);
        std::uint32_t low = readRegister16(0x8B);
        return (high & 0x1FFF) << 16 | low;
    }

    // Reset lifted, DAC and interrupts on, 20 voices, line out on, all
    // voices stopped at volume 0; the frame grid starts at the current time.
    void start(int activeVoices = 20) {
        writeRegister8(0x4C, 0);
        writeRegister8(0x4C, 1);
        writeRegister8(0x4C, 7);
        writeRegister8(0x0E, static_cast<std::uint8_t>(0xC0 | (activeVoices - 1)));
        write8(0x000, 1);
        if (cardMode == CardMode::authentic) {
            setRate(617'400, activeVoices < 14 ? 14 : static_cast<std::uint64_t>(activeVoices));
        }
        card.restartFrameClock(clock.time);
        origin = clock.time;
        originFrames = card.framesRendered();
    }

    // A voice at pan 0 (full left) and volume V (12 bits), parked or playing.
    void setUpVoice(int voice, Placement position, std::uint16_t volume12, std::uint8_t pan = 0) {
        selectVoice(voice);
        writeAddress(0x0A, position);
        writeRegister16(0x09, static_cast<std::uint16_t>(volume12 << 4));
        writeRegister8(0x0C, pan);
    }

    // Runs emulated time to the moment frame n (counted from start()) is due.
    void runToFrame(std::uint64_t frame) {
        clock.time = timeOfFrame(frame);
        card.advanceTo(clock.time);
    }
    void runFrames(std::uint64_t count) { runToFrame(card.framesRendered() - originFrames + count); }
    std::uint64_t timeOfFrame(std::uint64_t frame) const {
        // ceil(frame * pitClockHz / rate), rate = 617400 / voices or 44100
        std::uint64_t numerator = frame * pitClockHz * rateDenominator;
        return origin + (numerator + rateNumerator - 1) / rateNumerator;
    }
    void setRate(std::uint64_t numerator, std::uint64_t denominator) {
        rateNumerator = numerator;
        rateDenominator = denominator;
    }

    TestClock clock;
    GusCard card;
    CardCapture sink;
    CardMode cardMode;
    std::uint64_t origin = 0;
    std::uint64_t originFrames = 0;
    std::uint64_t rateNumerator = 617'400;
    std::uint64_t rateDenominator = 20;
};

} // namespace quandor::test
