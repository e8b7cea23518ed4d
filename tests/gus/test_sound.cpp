// The card heard through its frames: pitch, volume, pan, ramps, loops, the
// stopped voice's constant output, muting, reset and clipping, in both modes.
#include "gus/card_rig.h"
#include "gus/line_out.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace quandor::test {
namespace {

constexpr std::uint64_t second = 1'193'182;
constexpr std::uint32_t sineAddress = 0x1000;
constexpr int sineLength = 32;

// One cycle of a sine, and after it a copy of its first byte: the end
// address's byte is the last point's interpolation partner.
void writeSine(CardRig& rig) {
    std::vector<int> bytes;
    for (int i = 0; i <= sineLength; ++i) {
        bytes.push_back(static_cast<int>(std::lround(100 * std::sin(2 * M_PI * (i % sineLength) / sineLength))));
    }
    rig.writeSamples(sineAddress, bytes);
}

void playLoop(CardRig& rig, int voice, std::uint32_t start, std::uint32_t end, std::uint16_t frequency,
              std::uint16_t volume12 = 0xFFF, std::uint8_t pan = 0) {
    rig.setUpVoice(voice, {start}, volume12, pan);
    rig.writeAddress(0x02, {start});
    rig.writeAddress(0x04, {end});
    rig.writeRegister16(0x01, frequency);
    rig.writeRegister8(0x00, 0x08);
}

// The expected output of a sample value at a volume and a pan side.
double expectedLevel(int sample, std::uint16_t volume12, double side) {
    if (volume12 == 0) {
        return 0;
    }
    int exponent = volume12 >> 8;
    int mantissa = volume12 & 0xFF;
    return sample * (256 + mantissa) * std::ldexp(1.0, exponent) / (511 * 32768.0) * side;
}

TEST(CardSound, LoopedCycleSoundsAtTheRateTimesItsStep) {
    struct PitchCase {
        CardMode mode;
        int voices;
        std::uint16_t frequency;
        double expected; // Hz
    };
    const std::vector<PitchCase> cases = {
        {CardMode::authentic, 20, 276, 30'870.0 * 276 / 1024 / sineLength},
        {CardMode::authentic, 14, 276, 44'100.0 * 276 / 1024 / sineLength},
        {CardMode::authentic, 32, 552, 19'293.75 * 552 / 1024 / sineLength},
        {CardMode::authentic, 20, 130, 30'870.0 * 130 / 1024 / sineLength},
        // clean mode keeps the authentic pitch of the voice count
        {CardMode::clean, 20, 276, 30'870.0 * 276 / 1024 / sineLength},
        {CardMode::clean, 32, 552, 19'293.75 * 552 / 1024 / sineLength},
        {CardMode::clean, 20, 130, 30'870.0 * 130 / 1024 / sineLength},
    };
    for (const PitchCase& c : cases) {
        CardRig rig(c.mode);
        rig.start(c.voices);
        writeSine(rig);
        playLoop(rig, 0, sineAddress, sineAddress + sineLength, c.frequency);
        rig.card.advanceTo(3 * second);
        double rate = c.mode == CardMode::clean ? 44'100.0 : 617'400.0 / c.voices;
        double measured = testing::frequencyOfLeft(rig.sink.samples(), rate);
        double tolerance = c.mode == CardMode::clean ? 1e-4 : 5e-4;
        ASSERT_NEAR(measured / c.expected, 1.0, tolerance)
            << (c.mode == CardMode::clean ? "clean" : "authentic") << ", " << c.voices << " voices, FC " << c.frequency
            << ": " << measured << " Hz, expected " << c.expected;
    }
}

TEST(CardSound, VolumeFollowsTheLogarithmicGain) {
    const std::vector<std::uint16_t> volumes = {0x000, 0x001, 0x100, 0x1FF, 0x4E2, 0x98D, 0xD1A, 0xDF8, 0xF00, 0xFFF};
    std::vector<int> levels;
    for (std::uint16_t volume : volumes) {
        CardRig rig;
        rig.start();
        rig.writeSamples(0x300, {127, 127});
        rig.setUpVoice(0, {0x300}, volume);
        rig.runFrames(4);
        double expected = expectedLevel(127 * 256, volume, 1.0);
        ASSERT_NEAR(rig.sink.left(3), expected, 1.0) << "volume 0x" << std::hex << volume;
        ASSERT_EQ(rig.sink.right(3), 0) << "volume 0x" << std::hex << volume;
        levels.push_back(rig.sink.left(3));
    }
    // volume indexes 63 (0xDF80) and 32 (0xD1A0): 504 / 282 of each other
    EXPECT_NEAR(static_cast<double>(levels[7]) / levels[6], 504.0 / 282.0, 1e-3);
}

TEST(CardSound, PanSplitsBetweenTheSidesAtConstantPower) {
    for (std::uint8_t pan = 0; pan < 16; ++pan) {
        CardRig rig;
        rig.start();
        rig.writeSamples(0x300, {127, 127});
        rig.setUpVoice(0, {0x300}, 0xFFF, pan);
        rig.runFrames(2);
        double full = 127 * 256;
        ASSERT_NEAR(rig.sink.left(1), full * std::sqrt((15 - pan) / 15.0), 1.0) << "pan " << int{pan};
        ASSERT_NEAR(rig.sink.right(1), full * std::sqrt(pan / 15.0), 1.0) << "pan " << int{pan};
    }
}

TEST(CardSound, SampleUnderTheCursorIsInterpolatedWithTheNextByteInMemory) {
    struct CursorCase {
        Placement at;
        bool sixteenBit;
        int expected;
    };
    const std::vector<CursorCase> cases = {
        {{0x500, 0}, false, 40 * 256},
        {{0x500, 128}, false, 5120},
        {{0x500, 256}, false, 0},
        {{0x500, 511}, false, -10200},
        {{0x501, 0}, false, -40 * 256},
        {{0xFFFFF, 256}, false, 12800}, // the last byte's partner is byte 0
        // 16-bit: word address 0x40010 is byte 0x40020 of its bank
        {{0x40010, 0}, true, 0x1234},
        {{0x40010, 256}, true, (0x1234 + 0x2000) / 2},
    };
    for (const CursorCase& c : cases) {
        CardRig rig;
        rig.start();
        rig.writeSamples(0x500, {40, -40});
        rig.writeMemory(0xFFFFF, 100);
        rig.writeMemory(0x00000, 0);
        rig.writeSamples(0x40020, {0x34, 0x12, 0x00, 0x20});
        rig.setUpVoice(0, c.at, 0xFFF);
        if (c.sixteenBit) {
            rig.writeRegister8(0x00, 0x07);
        }
        rig.runFrames(2);
        ASSERT_NEAR(rig.sink.left(1), c.expected, 1)
            << "address 0x" << std::hex << c.at.address << " + " << std::dec << c.at.fraction << "/512";
    }
}

TEST(CardSound, StoppedVoiceHoldsTheSampleUnderItsCursor) {
    CardRig rig;
    rig.start();
    writeSine(rig);
    playLoop(rig, 0, sineAddress, sineAddress + sineLength, 1500);
    rig.runFrames(77);
    rig.selectVoice(0);
    rig.writeRegister8(0x00, 0x03);
    const std::uint32_t frozen = rig.position();
    rig.runFrames(500);
    EXPECT_EQ(rig.position(), frozen);
    const std::size_t stop = 77;
    int held = rig.sink.left(stop);
    EXPECT_NE(held, 0);
    for (std::size_t i = stop; i < rig.sink.frames(); ++i) {
        ASSERT_EQ(rig.sink.left(i), held) << "frame " << i;
    }
    // the held value is the interpolated sample at the frozen position
    int address = static_cast<int>(frozen >> 9) - static_cast<int>(sineAddress);
    int fraction = static_cast<int>(frozen & 0x1FF);
    double first = std::round(100 * std::sin(2 * M_PI * address / sineLength));
    double next = std::round(100 * std::sin(2 * M_PI * ((address + 1) % sineLength) / sineLength));
    EXPECT_NEAR(held, (first * (512 - fraction) + next * fraction) / 2, 1.0);
}

// Behind the line out's coupling a held level is a step that dies away: a
// voice looping over a plateau, then stopped on it, is DC from its start.
TEST(CardSound, OnTheLineOutAStoppedVoicesDcDiesWithinOneSecond) {
    for (CardMode mode : {CardMode::authentic, CardMode::clean}) {
        SCOPED_TRACE(mode == CardMode::clean ? "clean" : "authentic");
        CardRig dac(mode);
        CardRig line(mode, CardOutput::line);
        const double rate = mode == CardMode::clean ? 44'100 : 617'400.0 / 20;
        const auto oneSecond = static_cast<std::uint64_t>(rate);
        for (CardRig* rig : {&dac, &line}) {
            rig->start();
            rig->writeSamples(0x2000, std::vector<int>(33, 100));
            playLoop(*rig, 0, 0x2000, 0x2020, 1500);
            rig->runFrames(400);
            rig->selectVoice(0);
            rig->writeRegister8(0x00, 0x03);
            rig->runFrames(oneSecond + 100);
        }
        const int held = dac.sink.left(dac.sink.frames() - 1);
        ASSERT_GT(held, 10'000) << "the DAC holds the plateau";
        EXPECT_NEAR(line.sink.left(0), dac.sink.left(0), 1) << "the step passes at once";
        EXPECT_LT(line.sink.left(oneSecond / 4), held / 20) << "a quarter of a second later it has mostly gone";
        for (std::size_t i = oneSecond; i < line.sink.frames(); ++i) ASSERT_EQ(line.sink.left(i), 0) << "frame " << i;
    }
}

// A stopped voice at full volume and full left on a plateau of 64: a DC step
// of 64 * 256 on the DAC from the frame of the write on, which is returned.
constexpr int plateauLevel = 64 * 256;
std::size_t startPlateau(CardRig& rig) {
    rig.writeSamples(0x300, {64, 64});
    std::size_t step = rig.sink.frames();
    rig.setUpVoice(0, {0x300}, 0xFFF);
    return step;
}

// The line out's coupling decays by exp(-2 pi fc t): the level a step has
// left after t seconds, as a fraction of the step.
double lineOutLeft(double seconds) { return std::exp(-2 * M_PI * gus::lineOutCornerHz * seconds); }

// The line out's corner stays at 3 Hz in seconds when the card's rate
// changes with its active voices, up or down: a DC step after the change has
// decayed to the same fraction after a tenth of a second.
TEST(CardSound, TheLineOutFollowsTheCardsRateWhenTheActiveVoicesChange) {
    struct Case {
        int voicesBefore;
        int voicesAfter;
    };
    for (const Case& c : {Case{14, 32}, Case{32, 14}}) {
        SCOPED_TRACE(std::to_string(c.voicesBefore) + " to " + std::to_string(c.voicesAfter) + " voices");
        CardRig rig(CardMode::authentic, CardOutput::line);
        rig.start(c.voicesBefore);
        rig.runFrames(2'000);
        rig.writeRegister8(0x0E, static_cast<std::uint8_t>(0xC0 | (c.voicesAfter - 1)));
        rig.setRate(617'400, static_cast<std::uint64_t>(c.voicesAfter));
        rig.origin = rig.clock.time;
        rig.originFrames = rig.card.framesRendered();
        const double rate = 617'400.0 / c.voicesAfter;
        std::size_t step = startPlateau(rig);
        const auto tenth = static_cast<std::size_t>(std::lround(rate / 10));
        rig.runFrames(tenth + 10);
        ASSERT_EQ(rig.sink.rates().back(), rate);
        EXPECT_NEAR(rig.sink.left(step), plateauLevel, 2) << "the step passes at once";
        EXPECT_NEAR(rig.sink.left(step + tenth), plateauLevel * lineOutLeft(0.1), plateauLevel * 0.01);
    }
}

// Behind the line out, a DAC that gives nothing (the card held in reset, the
// DAC or the line out switched off) is a step down from whatever the line
// held, which then settles as any step does.
TEST(CardSound, OnTheLineOutSilenceSettlesFromWhereTheLineWas) {
    struct Case {
        const char* name;
        bool mixPort;
        std::uint8_t mute;
    };
    for (const Case& c :
         {Case{"held in reset", false, 0x00}, Case{"DAC off", false, 0x05}, Case{"line out off", true, 0x03}}) {
        SCOPED_TRACE(c.name);
        CardRig rig(CardMode::authentic, CardOutput::line);
        rig.start();
        startPlateau(rig);
        rig.runFrames(3'087); // a tenth of a second: the line holds about 15 % of the step
        const int held = rig.sink.left(rig.sink.frames() - 1);
        ASSERT_NEAR(held, plateauLevel * lineOutLeft(0.1), plateauLevel * 0.01);
        if (c.mixPort) rig.write8(0x000, c.mute);
        else rig.writeRegister8(0x4C, c.mute);
        const std::size_t muted = rig.sink.frames();
        rig.runFrames(3'200);
        // A reset also puts the card back to 14 active voices, 44.1 kHz.
        const auto tenth = static_cast<std::size_t>(std::lround(rig.sink.rates().back() / 10));
        EXPECT_NEAR(rig.sink.left(muted), held - plateauLevel, 2) << "the step down from where the line was";
        EXPECT_NEAR(rig.sink.left(muted + tenth), (held - plateauLevel) * lineOutLeft(0.1), plateauLevel * 0.01);
    }
}

struct PathCase {
    const char* name;
    std::uint8_t control;
    std::uint16_t frequency;
    Placement position;
    std::vector<std::uint32_t> expected; // position after each frame, in 1/512 sample
    bool stopsAtLast;
};

TEST(CardSound, CursorPathsThroughEndsAndLoops) {
    constexpr std::uint32_t start = 0x100 * 512;
    auto at = [](double samples) { return start + static_cast<std::uint32_t>(samples * 512); };
    const std::vector<PathCase> cases = {
        // 3.5 samples a frame through a 16-sample loop, overshoot kept
        {"loop",
         0x08,
         3584,
         {0x100},
         {at(3.5), at(7), at(10.5), at(14), at(1.5), at(5), at(8.5), at(12), at(15.5), at(3), at(6.5)},
         false},
        // bidirectional: the overshoot mirrored at both ends
        {"bidirectional",
         0x18,
         3584,
         {0x100},
         {at(3.5), at(7), at(10.5), at(14), at(14.5), at(11), at(7.5), at(4), at(0.5), at(3), at(6.5)},
         false},
        // backward loop from the end
        {"backward loop", 0x48, 3584, {0x110}, {at(12.5), at(9), at(5.5), at(2), at(14.5), at(11)}, false},
        // play once: stopped where the step that passed the end put it
        {"once, exact", 0x00, 1024, {0x10C}, {at(13), at(14), at(15), at(16), at(16), at(16)}, true},
        {"once, overshoot", 0x00, 3584, {0x108}, {at(11.5), at(15), at(18.5), at(18.5)}, true},
    };
    for (const PathCase& c : cases) {
        CardRig rig;
        rig.start();
        rig.setUpVoice(0, c.position, 0);
        rig.writeAddress(0x02, {0x100});
        rig.writeAddress(0x04, {0x110});
        rig.writeRegister16(0x01, c.frequency);
        rig.writeRegister8(0x00, c.control);
        for (std::size_t frame = 0; frame < c.expected.size(); ++frame) {
            rig.runFrames(1);
            std::uint32_t position = rig.position();
            ASSERT_EQ(position, c.expected[frame]) << c.name << ", frame " << frame + 1 << ": 0x" << std::hex
                                                   << position << ", expected 0x" << c.expected[frame];
        }
        bool stopped = (rig.readRegister8(0x80) & 0x01) != 0;
        EXPECT_EQ(stopped, c.stopsAtLast) << c.name;
    }
}

TEST(CardSound, DegenerateLoopsKeepTheCursorInsideThem) {
    struct DegenerateCase {
        const char* name;
        std::uint32_t start;
        std::uint32_t end;
        std::uint16_t frequency;
        std::uint8_t control;
    };
    const std::vector<DegenerateCase> cases = {
        {"end before start", 0x300, 0x200, 1024, 0x08},
        {"end at start", 0x300, 0x300, 1024, 0x08},
        {"end before start, backward", 0x300, 0x200, 1024, 0x48},
        {"fastest step over one sample", 0x300, 0x301, 0xFFFF, 0x08},
        {"fastest step, bidirectional", 0x300, 0x302, 0xFFFF, 0x18},
    };
    for (const DegenerateCase& c : cases) {
        CardRig rig;
        rig.start();
        rig.setUpVoice(0, {c.start}, 0xFFF);
        rig.writeAddress(0x02, {c.start});
        rig.writeAddress(0x04, {c.end});
        rig.writeRegister16(0x01, c.frequency);
        rig.writeRegister8(0x00, c.control);
        for (int frame = 0; frame < 50; ++frame) {
            rig.runFrames(1);
            std::uint32_t address = rig.position() >> 9;
            std::uint32_t low = std::min(c.start, c.end);
            std::uint32_t high = std::max(c.start, c.end);
            ASSERT_TRUE(address >= low && address <= high)
                << c.name << ", frame " << frame << ": address 0x" << std::hex << address;
        }
    }
}

TEST(CardSound, BackwardPastAddressZeroWrapsAndMissesTheStart) {
    CardRig rig;
    rig.start();
    rig.setUpVoice(0, {0x00002}, 0);
    rig.writeAddress(0x02, {0x00000});
    rig.writeAddress(0x04, {0x00100});
    rig.writeRegister16(0x01, 1024);
    rig.writeRegister8(0x00, 0x48);
    rig.runFrames(3);
    EXPECT_EQ(rig.readRegister16(0x8A), 0x1FFF);
    EXPECT_EQ(rig.readRegister16(0x8B), 0xFE00);
    EXPECT_EQ(rig.readRegister8(0x80) & 0x01, 0);
}

TEST(CardSound, OneShotStopsAndThenHoldsItsLastPoint) {
    CardRig rig;
    rig.start();
    // a ramp of bytes, its last byte repeated at the end address
    std::vector<int> bytes;
    for (int i = 0; i < 16; ++i) {
        bytes.push_back(8 * i);
    }
    bytes.push_back(8 * 15);
    rig.writeSamples(0x200, bytes);
    rig.setUpVoice(0, {0x200}, 0xFFF);
    rig.writeAddress(0x04, {0x210});
    rig.writeRegister16(0x01, 1024);
    rig.writeRegister8(0x00, 0x00);
    rig.runFrames(100);
    EXPECT_EQ(rig.readRegister8(0x80) & 0x01, 0x01);
    for (std::size_t i = 0; i < 16; ++i) {
        ASSERT_EQ(rig.sink.left(i), 8 * static_cast<int>(i) * 256) << "frame " << i;
    }
    for (std::size_t i = 16; i < 100; ++i) {
        ASSERT_EQ(rig.sink.left(i), 8 * 15 * 256) << "frame " << i;
    }
}

struct RampCase {
    const char* name;
    std::uint16_t volume;   // 12-bit, at the start
    std::uint8_t rampStart; // the lower limit
    std::uint8_t rampEnd;   // the upper limit
    std::uint8_t rate;
    std::uint8_t control;
    std::uint64_t frames;
    std::uint16_t expectedVolume;
    std::uint8_t expectedControl;
};

TEST(CardSound, RampsMoveAtTheirRateAndStopAtTheirLimit) {
    const std::vector<RampCase> cases = {
        // the driver's ramp up from the floor: 63 a frame, 37 updates to 0xDF0
        {"up, 36 frames", 0x4E2, 0x4E, 0xDF, 0x3F, 0x00, 36, 0x4E2 + 36 * 63, 0x00},
        {"up, 37 frames", 0x4E2, 0x4E, 0xDF, 0x3F, 0x00, 37, 0xDF0, 0x01},
        {"up, long after", 0x4E2, 0x4E, 0xDF, 0x3F, 0x00, 1000, 0xDF0, 0x01},
        {"down, 36 frames", 0xDF8, 0x4E, 0xDF, 0x3F, 0x40, 36, 0xDF8 - 36 * 63, 0x40},
        {"down, 37 frames", 0xDF8, 0x4E, 0xDF, 0x3F, 0x40, 37, 0x4E0, 0x41},
        // landing on the limit exactly ends the ramp on that update, not one later
        {"down onto its limit, a step before", 0x4E0 + 36 * 63, 0x4E, 0xDF, 0x3F, 0x40, 35, 0x4E0 + 63, 0x40},
        {"down onto its limit exactly", 0x4E0 + 36 * 63, 0x4E, 0xDF, 0x3F, 0x40, 36, 0x4E0, 0x41},
        {"up onto its limit exactly", 0xDF0 - 36 * 63, 0x4E, 0xDF, 0x3F, 0x00, 36, 0xDF0, 0x01},
        {"every 8 frames", 0x4E2, 0x4E, 0xDF, 0x41, 0x00, 80, 0x4E2 + 10, 0x00},
        {"every 64 frames", 0x4E2, 0x4E, 0xDF, 0x82, 0x00, 640, 0x4E2 + 20, 0x00},
        {"every 512 frames", 0x4E2, 0x4E, 0xDF, 0xC3, 0x00, 1024, 0x4E2 + 6, 0x00},
        {"loop restarts from the lower limit", 0x4E2, 0x4E, 0x50, 0x3F, 0x08, 1, 0x4E0, 0x08},
        {"bidirectional turns at the upper limit", 0x4E2, 0x4E, 0x50, 0x3F, 0x18, 1, 0x500, 0x58},
        {"bidirectional turns back at the lower", 0x4E2, 0x4E, 0x50, 0x3F, 0x18, 2, 0x4E0, 0x18},
        {"stopped ramp holds", 0x4E2, 0x4E, 0xDF, 0x3F, 0x03, 100, 0x4E2, 0x03},
        {"already past its limit: one step and a stop", 0xDF8, 0x4E, 0xC6, 0x3F, 0x00, 5, 0xC60, 0x01},
    };
    for (const RampCase& c : cases) {
        CardRig rig;
        rig.start();
        rig.selectVoice(0);
        rig.writeRegister8(0x06, c.rate);
        rig.writeRegister16(0x09, static_cast<std::uint16_t>(c.volume << 4));
        rig.writeRegister16(0x07, static_cast<std::uint16_t>(c.rampStart << 8));
        rig.writeRegister16(0x08, static_cast<std::uint16_t>(c.rampEnd << 8));
        rig.writeRegister8(0x0D, c.control);
        rig.runFrames(c.frames);
        std::uint16_t volume = rig.readRegister16(0x89) >> 4;
        std::uint8_t control = rig.readRegister8(0x8D);
        ASSERT_EQ(volume, c.expectedVolume) << c.name << ": volume 0x" << std::hex << volume;
        ASSERT_EQ(control, c.expectedControl) << c.name << ": ramp control 0x" << std::hex << int{control};
    }
}

// The emulated time at which the driver's ramp up (floor to index 63)
// reaches its limit, in seconds.
double rampEndTime(CardMode mode) {
    CardRig rig(mode);
    rig.start();
    rig.selectVoice(0);
    rig.writeRegister8(0x06, 0x3F);
    rig.writeRegister16(0x09, 0x4E20);
    rig.writeRegister16(0x07, 0x4E20);
    rig.writeRegister16(0x08, 0xDF80);
    rig.writeRegister8(0x0D, 0x00);
    for (std::uint64_t frame = 1; frame < 1000; ++frame) {
        rig.runToFrame(frame);
        if (rig.readRegister8(0x8D) & 0x01) {
            return static_cast<double>(frame) * static_cast<double>(rig.rateDenominator) /
                   static_cast<double>(rig.rateNumerator);
        }
    }
    return -1;
}

TEST(CardSound, CleanModeKeepsPositionsAndRampsInTime) {
    EXPECT_NEAR(rampEndTime(CardMode::clean), rampEndTime(CardMode::authentic), 1.0 / 30'870);

    std::vector<std::uint32_t> positions;
    for (CardMode mode : {CardMode::authentic, CardMode::clean}) {
        CardRig rig(mode);
        rig.start();
        rig.setUpVoice(0, {0x1000}, 0);
        rig.writeAddress(0x04, {0xF0000});
        rig.writeRegister16(0x01, 276);
        rig.writeRegister8(0x00, 0x00);
        rig.clock.time = 2 * second;
        positions.push_back(rig.position());
    }
    // 2 s at 30,870 x 138 / 512 samples a second; within one authentic step
    const double travelled = (positions[0] - 0x1000 * 512) / 512.0;
    EXPECT_NEAR(travelled, 2 * 30'870 * 138 / 512.0, 138 / 512.0);
    EXPECT_NEAR(static_cast<double>(positions[1]), static_cast<double>(positions[0]), 138.0);
}

// A ramp counts its update interval afresh from each write of its control,
// in emulated time in both modes: rewritten 40 frames into a 64-frame
// interval, it makes its first step 64 frames after the write, not 24.
TEST(CardSound, RampControlWriteRestartsTheUpdateCount) {
    for (CardMode mode : {CardMode::authentic, CardMode::clean}) {
        SCOPED_TRACE(mode == CardMode::clean ? "clean" : "authentic");
        CardRig rig(mode);
        rig.start();
        // one authentic frame at 20 voices, in clock ticks
        const double frame = static_cast<double>(second) * 20 / 617'400;
        const auto at = [&](double frames) {
            return rig.origin + static_cast<std::uint64_t>(std::lround(frames * frame));
        };
        rig.selectVoice(0);
        rig.writeRegister8(0x06, 0x81); // one step every 64 frames
        rig.writeRegister16(0x09, 0x8000);
        rig.writeRegister16(0x07, 0x4000);
        rig.writeRegister16(0x08, 0xDF00);
        rig.writeRegister8(0x0D, 0x00);
        rig.clock.time = at(40);
        ASSERT_EQ(rig.readRegister16(0x89) >> 4, 0x800);
        rig.writeRegister8(0x0D, 0x00);
        const std::pair<double, int> expected[] = {
            {40 + 30, 0x800}, {40 + 60, 0x800}, {40 + 68, 0x801}, {40 + 124, 0x801}, {40 + 132, 0x802}};
        for (const auto& [frames, volume] : expected) {
            rig.clock.time = at(frames);
            EXPECT_EQ(rig.readRegister16(0x89) >> 4, volume) << "frame " << frames;
        }
    }
}

// A voice panned full right is heard on the right only from its very first
// frame, in both modes: no frame of it reaches the left.
TEST(CardSound, FullRightVoiceIsOnTheRightFromItsFirstFrame) {
    for (CardMode mode : {CardMode::authentic, CardMode::clean}) {
        SCOPED_TRACE(mode == CardMode::clean ? "clean" : "authentic");
        CardRig rig(mode);
        rig.start();
        writeSine(rig);
        // from the sine's crest: its first frame is loud
        playLoop(rig, 0, sineAddress + 8, sineAddress + sineLength, 512, 0xFFF, 15);
        rig.runFrames(64);
        ASSERT_EQ(rig.sink.frames(), 64u);
        EXPECT_NEAR(rig.sink.right(0), 100 * 256, 1.0);
        int heardRight = 0;
        for (std::size_t i = 0; i < rig.sink.frames(); ++i) {
            ASSERT_EQ(rig.sink.left(i), 0) << "frame " << i;
            heardRight = std::max(heardRight, std::abs(rig.sink.right(i)));
        }
        EXPECT_GT(heardRight, 90 * 256);
    }
}

// Card memory is 1 MB around: the byte after the last address is address 0,
// both as the last byte's interpolation partner and for the memory ports.
TEST(CardSound, ByteAfterTheLastAddressIsAddressZero) {
    const struct {
        std::uint16_t fraction;
        int expected;
    } cases[] = {{0, 100 * 256}, {256, (100 - 60) * 128}, {384, (100 * 128 - 60 * 384) / 2}};
    for (const auto& c : cases) {
        CardRig rig;
        rig.start();
        rig.writeMemory(0xFFFFF, 100);
        rig.writeMemory(0x00000, static_cast<std::uint8_t>(-60));
        rig.setUpVoice(0, {0xFFFFF, c.fraction}, 0xFFF);
        rig.runFrames(2);
        EXPECT_NEAR(rig.sink.left(1), c.expected, 1) << "fraction " << c.fraction << "/512";
    }
    CardRig rig;
    rig.start();
    rig.writeMemory(0x00000, 0x5A);
    rig.writeRegister16(0x43, 0x0000);
    rig.writeRegister8(0x44, 0x10); // address 0x100000
    EXPECT_EQ(rig.read8(0x107), 0x5A);
}

TEST(CardSound, NoteStartLandsOnTheFrameOfItsMoment) {
    for (std::uint64_t moment :
         {std::uint64_t{1193 * 5}, std::uint64_t{1193 * 5 + 600}, std::uint64_t{123'457}, second - 1}) {
        CardRig rig;
        rig.start();
        std::vector<int> bytes(0x100, 100);
        rig.writeSamples(0x2000, bytes);
        rig.setUpVoice(0, {0x0800}, 0xFFF);
        rig.writeAddress(0x02, {0x2000});
        rig.writeAddress(0x04, {0x20F0});
        rig.writeRegister16(0x01, 1024);
        rig.clock.time = moment;
        rig.writeAddress(0x0A, {0x2000});
        rig.writeRegister8(0x00, 0x08);
        rig.card.advanceTo(moment + 1193);
        std::size_t first = 0;
        while (first < rig.sink.frames() && rig.sink.left(first) == 0) {
            ++first;
        }
        double due = static_cast<double>(moment) * 30'870 / second;
        ASSERT_NEAR(static_cast<double>(first), due, 2.0) << "written at " << moment;
    }
}

TEST(CardSound, MutedOutputIsSilentWhileTheSynthesizerRunsOn) {
    struct MuteCase {
        const char* name;
        bool mixPort;
        std::uint8_t mute;
        std::uint8_t unmute;
    };
    const std::vector<MuteCase> cases = {
        {"line out off", true, 0x03, 0x01},
        {"DAC off", false, 0x05, 0x07},
    };
    for (const MuteCase& c : cases) {
        CardRig reference;
        CardRig muted;
        for (CardRig* rig : {&reference, &muted}) {
            rig->start();
            writeSine(*rig);
            playLoop(*rig, 0, sineAddress, sineAddress + sineLength, 700);
            rig->runToFrame(100);
        }
        if (c.mixPort) {
            muted.write8(0x000, c.mute);
        } else {
            muted.writeRegister8(0x4C, c.mute);
        }
        muted.runToFrame(300);
        if (c.mixPort) {
            muted.write8(0x000, c.unmute);
        } else {
            muted.writeRegister8(0x4C, c.unmute);
        }
        for (CardRig* rig : {&reference, &muted}) {
            rig->runToFrame(400);
        }
        for (std::size_t i = 100; i < 300; ++i) {
            ASSERT_EQ(muted.sink.samples()[2 * i], 0) << c.name << ", frame " << i;
        }
        for (std::size_t i = 300; i < 400; ++i) {
            ASSERT_EQ(muted.sink.left(i), reference.sink.left(i)) << c.name << ", frame " << i;
        }
    }
}

TEST(CardSound, HeldInResetTheCardIsSilentAndStandsStill) {
    CardRig rig;
    rig.start();
    writeSine(rig);
    playLoop(rig, 0, sineAddress, sineAddress + sineLength, 700);
    rig.runToFrame(50);
    rig.writeRegister8(0x4C, 0x00);
    rig.runToFrame(150);
    for (std::size_t i = 50; i < 150; ++i) {
        ASSERT_EQ(rig.sink.left(i), 0) << "frame " << i;
    }
    rig.writeRegister8(0x4C, 0x01);
    rig.writeRegister8(0x4C, 0x07);
    rig.selectVoice(0);
    EXPECT_EQ(rig.position(), 0u);
    EXPECT_EQ(rig.readRegister8(0x80), 0x03);
}

TEST(CardSound, VoicesBeyondTheActiveCountAreSilent) {
    CardRig rig;
    rig.start(20);
    rig.writeSamples(0x300, {127, 127});
    rig.setUpVoice(25, {0x300}, 0xFFF);
    rig.runToFrame(10);
    EXPECT_EQ(rig.sink.left(9), 0);
    rig.writeRegister8(0x0E, 0xDF);
    rig.card.advanceTo(rig.clock.time + 1193);
    EXPECT_EQ(rig.sink.left(rig.sink.frames() - 1), 127 * 256);
}

TEST(CardSound, SumOfVoicesClipsHard) {
    struct ClipCase {
        int byte;
        int expected;
    };
    for (const ClipCase& c : std::vector<ClipCase>{{127, 32767}, {-128, -32768}, {64, 32768 - 1}}) {
        CardRig rig;
        rig.start();
        rig.writeSamples(0x300, {c.byte, c.byte});
        rig.setUpVoice(0, {0x300}, 0xFFF);
        rig.setUpVoice(1, {0x300}, 0xFFF);
        rig.runFrames(2);
        ASSERT_EQ(rig.sink.left(1), c.expected) << "two voices on byte " << c.byte;
    }
}

TEST(CardSound, OutputDependsOnTheAccessesOnlyNotOnHowTimeIsAdvanced) {
    CardRig whole;
    CardRig pieces;
    for (CardRig* rig : {&whole, &pieces}) {
        rig->start();
        writeSine(*rig);
        playLoop(*rig, 0, sineAddress, sineAddress + sineLength, 333, 0x4E2, 4);
        rig->writeRegister16(0x07, 0x4E00);
        rig->writeRegister16(0x08, 0xE000);
        rig->writeRegister8(0x06, 0x41);
        rig->writeRegister8(0x0D, 0x18);
        playLoop(*rig, 1, sineAddress, sineAddress + 16, 2900, 0xC00, 11);
        // a one-shot rolling over past its end, and a still voice placed beyond its end
        playLoop(*rig, 2, sineAddress, sineAddress + 8, 3000, 0xD00, 2);
        rig->writeRegister8(0x0D, 0x07);
        rig->writeRegister8(0x00, 0x00);
        playLoop(*rig, 3, sineAddress + 20, sineAddress + 4, 0, 0xD00, 13);
        rig->writeRegister8(0x00, 0x00);
    }
    whole.card.advanceTo(second);
    for (std::uint64_t time = 0; time < second; time += 997) {
        pieces.card.advanceTo(time);
    }
    pieces.card.advanceTo(second);
    ASSERT_EQ(whole.sink.samples().size(), pieces.sink.samples().size());
    for (std::size_t i = 0; i < whole.sink.samples().size(); ++i) {
        ASSERT_EQ(whole.sink.samples()[i], pieces.sink.samples()[i]) << "sample " << i;
    }
}

} // namespace
} // namespace quandor::test
