// 16-bit and backward-running voices render on every mix path as they do
// one frame at a time: the card advanced a frame per call, so that every
// run between events is one frame long and (on a vector path, whose
// kernels take runs of 8 frames and more) rendered by the voice loop's own
// frame-by-frame code, against the
// same voices rendered in long blocks, where loop turns, stops and ramp
// updates fall inside a block and the runs between them go to the kernels.
#include "gus/card_rig.h"
#include "gus/mix_kernels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quandor::test {
namespace {

using gus::SimdPath;

// 8-bit data at bytes 0x0000-0x1FFF; 16-bit data at words 0x1000-0x1FFF
// (bytes 0x2000-0x3FFF), across the end of the first 128K words (bytes
// 0x3F000-0x3FFFF wrap to byte 0) and at the top of memory.
void fillMemory(CardRig& rig) {
    rig.writeSamples(0, noise(0x4000, 3));
    rig.writeSamples(0x3F000, noise(0x1000, 4));
    rig.writeSamples(0xFF000, noise(0x1000, 5));
}

struct VoiceSetup {
    Placement start;
    Placement end;
    Placement position;
    std::uint16_t frequency;
    std::uint8_t control;
    std::uint8_t rampRate = 0;
    std::uint8_t rampControl = 0x03; // stopped
};

void setUp(CardRig& rig, int voice, const VoiceSetup& v) {
    rig.setUpVoice(voice, v.position, static_cast<std::uint16_t>(0x900 + 0x30 * voice),
                   static_cast<std::uint8_t>(voice % 16));
    rig.writeAddress(0x02, v.start);
    rig.writeAddress(0x04, v.end);
    rig.writeRegister16(0x01, v.frequency);
    rig.writeRegister8(0x06, v.rampRate);
    rig.writeRegister8(0x07, 0x30);
    rig.writeRegister8(0x08, 0xE0);
    rig.writeRegister8(0x0D, v.rampControl);
    rig.writeRegister8(0x00, v.control);
}

// Steps from tiny to past the vector windows' limits (2 samples a frame for
// 16-bit data, 4.13 and 4.67 for 8-bit, at 20 voices: frequency 1024 is
// about one sample a frame).
const std::vector<std::uint16_t> frequencies = {3, 300, 1024, 1500, 2040, 2048, 2056, 4232, 4790, 9000, 30000};

constexpr std::uint8_t sixteenBit = 0x04, loop = 0x08, pingPong = 0x18, backward = 0x40, irq = 0x20;

struct Case {
    const char* name;
    std::function<void(CardRig&)> setUp;
    std::vector<std::uint64_t> blocks; // frames between calls, cycled
};

// One voice a frequency, each with its own loop, all with the given control.
std::function<void(CardRig&)> everyRate(std::uint8_t control, std::uint32_t base, std::uint32_t length) {
    return [=](CardRig& rig) {
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            auto at = base + static_cast<std::uint32_t>(0x100 * i);
            auto fraction = static_cast<std::uint16_t>(61 * i % 512);
            setUp(rig, static_cast<int>(i),
                  {{at + 3, fraction}, {at + 3 + length, 0x1FF}, {at + length / 2, fraction}, frequencies[i], control});
        }
    };
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"16-bit forward loops", everyRate(sixteenBit | loop, 0x1000, 200), {256, 31, 7}},
        {"16-bit ping-pong loops", everyRate(sixteenBit | pingPong, 0x1000, 150), {256, 100, 1}},
        {"16-bit ping-pong loops started backward", everyRate(sixteenBit | pingPong | backward, 0x1000, 90), {64, 255}},
        {"16-bit backward loops", everyRate(sixteenBit | loop | backward, 0x1000, 120), {256, 17}},
        {"8-bit ping-pong loops", everyRate(pingPong | irq, 0x100, 170), {256, 33, 2}},
        {"8-bit backward loops", everyRate(loop | backward, 0x100, 60), {256, 9}},
        {"loops shorter than a block's groups",
         [](CardRig& rig) {
             const std::vector<std::uint32_t> lengths = {1, 2, 5, 9, 17, 40};
             for (std::size_t i = 0; i < lengths.size(); ++i) {
                 auto at = static_cast<std::uint32_t>(0x1200 + 0x80 * i);
                 setUp(rig, static_cast<int>(i),
                       {{at}, {at + lengths[i], 0x80}, {at + 1}, frequencies[i + 1], sixteenBit | pingPong});
                 setUp(rig, static_cast<int>(i + 6),
                       {{at}, {at + lengths[i], 0x80}, {at + 1}, frequencies[i + 2], pingPong});
             }
         },
         {256, 13}},
        {"16-bit runs over the end of 128K words and the top of memory",
         [](CardRig& rig) {
             setUp(rig, 0, {{0x1F900}, {0x20700}, {0x1FF00}, 1500, sixteenBit | loop});
             setUp(rig, 1, {{0x1FF80}, {0x20080}, {0x2007F}, 900, sixteenBit | pingPong | backward});
             setUp(rig, 2, {{0xFF900}, {0xFFFFF, 0x1FF}, {0xFFF00}, 2000, sixteenBit | pingPong});
             setUp(rig, 3, {{0x0}, {0x300}, {0x80}, 2040, sixteenBit | backward}); // down past word 0
         },
         {256, 40}},
        {"backward one-shots stop, rollover runs on",
         [](CardRig& rig) {
             for (int i = 0; i < 4; ++i) {
                 auto at = static_cast<std::uint32_t>(0x1100 + 0x200 * i);
                 auto control = static_cast<std::uint8_t>(backward | irq | (i % 2 ? sixteenBit : 0));
                 setUp(rig, i, {{at}, {at + 400}, {at + 300}, frequencies[static_cast<std::size_t>(i) + 2], control});
                 setUp(rig, i + 4,
                       {{at}, {at + 400}, {at + 100}, frequencies[static_cast<std::size_t>(i) + 3], control, 0, 0x07});
             }
         },
         {256, 31}},
        {"steady voices of every kind in one block",
         [](CardRig& rig) {
             // Long loops, so that most blocks hold every voice between its
             // ends; rates inside the kernels' windows and a few past them.
             const std::vector<std::uint16_t> rates = {300,  1024, 1500, 2040, 2048, 2056, 3000, 4232,
                                                       4790, 700,  1900, 2600, 100,  1333, 3900, 2047};
             const std::uint8_t kinds[] = {loop, loop | backward, sixteenBit | loop, sixteenBit | loop | backward};
             for (std::size_t i = 0; i < rates.size(); ++i) {
                 auto control = static_cast<std::uint8_t>(kinds[i % 4] | (i % 8 >= 4 ? pingPong : 0));
                 auto at = static_cast<std::uint32_t>((control & sixteenBit ? 0x1080 : 0x100) + 0x30 * i);
                 auto fraction = static_cast<std::uint16_t>(97 * i % 512);
                 setUp(rig, static_cast<int>(i),
                       {{at, fraction}, {at + 0xC00, 0x100}, {at + 0x600, fraction}, rates[i], control});
             }
         },
         {19, 44, 8, 37, 256, 12, 16, 17, 9}},
        {"backward voices down to the first byte and a run's first word",
         [](CardRig& rig) {
             setUp(rig, 0, {{0}, {0x300}, {0x100}, 4232, pingPong | backward});
             setUp(rig, 1, {{0}, {0x200}, {0x40, 0x1F0}, 1500, loop | backward});
             setUp(rig, 2, {{0x20000}, {0x20200}, {0x20100}, 2040, sixteenBit | loop | backward});
             setUp(rig, 3, {{0}, {0x180}, {0x90}, 2000, sixteenBit | pingPong | backward});
             setUp(rig, 4, {{0x1000, 0x20}, {0x1400}, {0x1010}, 1024, sixteenBit | backward | irq});
             setUp(rig, 5, {{0x20}, {0x1800}, {0x400}, 3500, loop});
         },
         {8, 19, 13, 44, 9, 23}},
        {"ramps over 16-bit and backward voices",
         [](CardRig& rig) {
             const std::vector<std::uint8_t> rates = {0x01, 0x3F, 0x45, 0x8A, 0x02, 0x10};
             const std::vector<std::uint8_t> rampControls = {0x00, 0x08, 0x18, 0x40, 0x58, 0x00};
             for (std::size_t i = 0; i < rates.size(); ++i) {
                 auto at = static_cast<std::uint32_t>(0x1000 + 0x180 * i);
                 setUp(rig, static_cast<int>(i),
                       {{at},
                        {at + 250},
                        {at + 20},
                        frequencies[i + 1],
                        sixteenBit | pingPong,
                        rates[i],
                        rampControls[i]});
                 setUp(rig, static_cast<int>(i + 6),
                       {{at}, {at + 250}, {at + 200}, frequencies[i + 2], loop | backward, rates[i], rampControls[i]});
             }
         },
         {256, 64, 3}},
    };
    return all;
}

// About 0.2 s in steps of the case's block lengths, in frames at 30,870 Hz
// (the grid's own rate decides the frames), or a frame at a time.
std::vector<std::int16_t> render(const Case& c, CardMode mode, SimdPath path, bool frameByFrame) {
    CardRig rig(mode, CardOutput::dac, path);
    rig.start(20);
    fillMemory(rig);
    c.setUp(rig);
    constexpr std::uint64_t ticksPerFrame = 39;
    const std::uint64_t end = rig.clock.time + 240'000;
    if (frameByFrame) {
        while (rig.timeOfFrame(rig.card.framesRendered() - rig.originFrames + 1) <= end) rig.runFrames(1);
        rig.clock.time = end;
        rig.card.advanceTo(end);
    } else {
        for (std::size_t block = 0; rig.clock.time < end; ++block) {
            rig.clock.time = std::min(end, rig.clock.time + c.blocks[block % c.blocks.size()] * ticksPerFrame);
            rig.card.advanceTo(rig.clock.time);
        }
    }
    return rig.sink.samples();
}

TEST(VoiceRuns, SixteenBitAndBackwardVoicesRenderAsFrameByFrameOnEveryPath) {
    for (const Case& c : cases()) {
        for (CardMode mode : {CardMode::authentic, CardMode::clean}) {
            const std::string what = std::string(c.name) + (mode == CardMode::clean ? ", clean" : ", authentic");
            const std::vector<std::int16_t> reference = render(c, mode, gus::fastestSimdPath(), true);
            ASSERT_GE(reference.size(), 2 * 5'000u) << what;
            for (SimdPath path : {SimdPath::scalar, SimdPath::avx2, SimdPath::avx512}) {
                if (!gus::simdPathAvailable(path)) continue;
                const std::vector<std::int16_t> blocks = render(c, mode, path, false);
                ASSERT_EQ(reference.size(), blocks.size()) << what << " on " << gus::simdPathName(path);
                for (std::size_t i = 0; i < reference.size(); ++i) {
                    ASSERT_EQ(reference[i], blocks[i])
                        << what << " on " << gus::simdPathName(path) << ": first difference at frame " << i / 2
                        << (i % 2 ? " right" : " left");
                }
            }
        }
    }
}

} // namespace
} // namespace quandor::test
