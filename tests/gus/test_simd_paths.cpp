// Every vector path of the mix gives the scalar path's frames bit for bit:
// crafted voice set-ups through the card's ports in both modes, and the
// bundled songs rendered by quandor-player at the card's rate, 44.1 and
// 48 kHz. A path this processor lacks is skipped, and the skip says so.
#include "gus/card_rig.h"
#include "gus/mix_kernels.h"
#include "tools/run_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quandor::test {
namespace {

using gus::SimdPath;

// Plays the same voice set-ups on two fresh cards, one mixing on the scalar path and one on the
// vector path under test, and compares the 16-bit output sample by sample. A scenario supplies the
// voices, the block lengths that cut up the time and sometimes a change made midway; everything
// but the path must be equal in both renders. The song test does the same with whole files written
// by the player. This constant is the last byte address of the card's 1 MB.
constexpr std::uint32_t topOfMemory = 0xFFFFF;

// Noise makes a wrongly fetched or weighted sample show up in the output. It covers 0 to 0x3FFF
// and the last 0x800 bytes, 0xFF800 to 0xFFFFF, where most scenarios place their voices.
void fillMemory(CardRig& rig) {
    rig.writeSamples(0, noise(0x4000, 1));
    rig.writeSamples(topOfMemory - 0x7FF, noise(0x800, 2));
}

// The scenarios fill this by position and leave the tail to its defaults, so the order of the
// fields matters. Volume is a 12-bit value, while the ramp bounds are its upper 8 bits: 0xF0
// stands for 0xF00.
struct VoiceSetup {
    Placement start;
    Placement end;
    Placement position;
    std::uint16_t frequency;
    std::uint8_t control; // voice control
    std::uint16_t volume12 = 0xC00;
    std::uint8_t pan = 5;
    std::uint8_t rampRate = 0;
    std::uint8_t rampStart = 0x10;
    std::uint8_t rampEnd = 0xF0;
    std::uint8_t rampControl = 0x03; // stopped
};

// setUpVoice also selects the voice, which the register writes after it rely on. Voice control
// comes last, so the voice starts only once its addresses, frequency and ramp are in place.
void setUp(CardRig& rig, int voice, const VoiceSetup& v) {
    rig.setUpVoice(voice, v.position, v.volume12, v.pan);
    rig.writeAddress(0x02, v.start);
    rig.writeAddress(0x04, v.end);
    rig.writeRegister16(0x01, v.frequency);
    rig.writeRegister8(0x06, v.rampRate);
    rig.writeRegister8(0x07, v.rampStart);
    rig.writeRegister8(0x08, v.rampEnd);
    rig.writeRegister8(0x0D, v.rampControl);
    rig.writeRegister8(0x00, v.control);
}

// Steps around the windows' limits (4.13 and 4.67 samples a frame at 20
// voices), tiny ones, and the largest.
const std::vector<std::uint16_t> frequencies = {1,    37,   276,  1023, 1024, 2049, 4228,
                                                4232, 4236, 4776, 4780, 9000, 65535};

// One set-up to render. An empty change means that the voices play on untouched.
struct Scenario {
    const char* name;
    int activeVoices;
    std::function<void(CardRig&)> setUp;
    // Between blocks of these lengths (cycled), the change is applied once.
    std::vector<std::uint64_t> blocks;
    std::function<void(CardRig&)> change = nullptr;
};

// Built on the first call and shared by later ones; the set-up functions hold no state, so each
// render can run them again.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"forward loops at every step",
         20,
         [](CardRig& rig) {
             // Thirteen voices, one for each frequency, start 7 samples ahead of their loop so
             // that the lead-in is mixed too. Start and end fractions differ by voice: voice 3 has
             // 111 and 400 of 512. The register drops its lowest bit, so frequency 1 is a step of
             // 0 and that voice stands still.
             for (std::size_t i = 0; i < frequencies.size(); ++i) {
                 auto base = static_cast<std::uint32_t>(0x100 + 0x300 * i);
                 auto fraction = static_cast<std::uint16_t>(37 * i % 512);
                 setUp(rig, static_cast<int>(i),
                       {{base + 7, fraction},
                        {base + 700, static_cast<std::uint16_t>(511 - fraction)},
                        {base, fraction},
                        frequencies[i],
                        0x08,
                        static_cast<std::uint16_t>(0xA00 + 0x40 * i),
                        static_cast<std::uint8_t>(i % 16)});
             }
         },
         {1, 7, 31, 256, 300, 16, 17}},
        {"short loops shorter than a step",
         20,
         [](CardRig& rig) {
             // Each end lies half a sample further on, so the loops are 1.5 to 17.5 samples long.
             // Voice 3 moves 4232 / 1024 = 4.13 samples a frame through 5.5 and so wraps in about
             // three frames of four.
             const std::vector<std::uint32_t> lengths = {1, 2, 3, 5, 16, 17};
             for (std::size_t i = 0; i < lengths.size(); ++i) {
                 auto base = static_cast<std::uint32_t>(0x200 + 0x40 * i);
                 setUp(rig, static_cast<int>(i),
                       {{base}, {base + lengths[i], 0x100}, {base}, frequencies[i * 2 + 1], 0x08});
             }
         },
         {31, 255, 4}},
        {"one-shots stop and hold",
         20,
         [](CardRig& rig) {
             // The ends fall at different places within the blocks. At one sample a frame voice 1
             // needs 91 frames and stops in the third block; voice 3, at 4.13, covers its 93
             // samples in about 23 and stops in the first. The rest of the render mixes them
             // holding still.
             for (int i = 0; i < 6; ++i) {
                 auto base = static_cast<std::uint32_t>(0x800 + 0x100 * i);
                 setUp(rig, i,
                       {{base},
                        {base + 90 + static_cast<std::uint32_t>(i)},
                        {base},
                        frequencies[static_cast<std::size_t>(i) + 3],
                        0x00});
             }
         },
         {31}},
        {"rollover past the end",
         20,
         [](CardRig& rig) {
             // Ramp control 0x07 is a stopped ramp plus the rollover bit 0x04, which lets a voice
             // run on past its end. Voice 0 gets there after 64 / 2.93, about 22 frames, with its
             // wave interrupt enabled; voice 1 does so without.
             setUp(rig, 0, {{0x900}, {0x940}, {0x900}, 3000, 0x20, 0xC00, 3, 0, 0x10, 0xF0, 0x07});
             setUp(rig, 1, {{0x900}, {0x920}, {0x900}, 500, 0x00, 0xC00, 12, 0, 0x10, 0xF0, 0x07});
         },
         {31, 64}},
        {"backward and bidirectional loops",
         20,
         [](CardRig& rig) {
             // In voice control 0x08 loops, 0x10 makes the loop bidirectional and 0x40 plays
             // backward. Voice 2 combines all three in a loop of 5 samples with a step of 8.8,
             // longer than the loop itself.
             setUp(rig, 0, {{0xA00}, {0xA80}, {0xA70}, 700, 0x48});
             setUp(rig, 1, {{0xB00, 0x40}, {0xB33, 0x1C0}, {0xB10}, 2100, 0x18});
             setUp(rig, 2, {{0xC00}, {0xC05}, {0xC02}, 9000, 0x58});
             // At 3.9 samples a frame the fifth step from 0x10 would take the address below zero.
             setUp(rig, 3, {{0x0}, {0x40}, {0x10}, 4000, 0x40}); // backward past address 0
         },
         {31, 200}},
        {"ramps over moving and parked voices",
         20,
         [](CardRig& rig) {
             // The low six bits of a rate are the volume step and the top two how seldom it is
             // taken: every 1, 8, 64 or 512 frames. Voice 0 rises by 1 a frame from 0x400 to
             // 0xE00, so it needs 2,560 frames and meets its bound well within the render. Voice 5
             // is stopped, yet its volume still ramps over the sample it holds.
             const std::vector<std::uint8_t> rates = {0x01, 0x3F, 0x45, 0x8A, 0xC3, 0x07};
             const std::vector<std::uint8_t> controls = {0x00, 0x40, 0x08, 0x18, 0x48, 0x00};
             for (std::size_t i = 0; i < rates.size(); ++i) {
                 auto base = static_cast<std::uint32_t>(0x1000 + 0x200 * i);
                 setUp(rig, static_cast<int>(i),
                       {{base},
                        {base + 300},
                        {base + 3},
                        frequencies[i + 2],
                        i == 5 ? std::uint8_t{0x03} : std::uint8_t{0x08},
                        static_cast<std::uint16_t>(0x400 + 0x100 * i),
                        static_cast<std::uint8_t>(15 - i),
                        rates[i],
                        0x20,
                        0xE0,
                        controls[i]});
             }
         },
         {31, 100, 1, 256}},
        {"16-bit loops",
         20,
         [](CardRig& rig) {
             // Control bit 0x04 selects 16-bit samples, here with plain loops and, in voice 2, a
             // bidirectional one. Voice 1 lies above 0x40000, in the second 256 KB bank.
             setUp(rig, 0, {{0x300}, {0x800, 0x55}, {0x300}, 1100, 0x0C});
             setUp(rig, 1, {{0x40100}, {0x40180}, {0x40100}, 5000, 0x0C});
             setUp(rig, 2, {{0x1000}, {0x1100}, {0x1050}, 800, 0x1C});
         },
         {31, 256}},
        {"the top of memory and the guard byte",
         20,
         [](CardRig& rig) {
             // With an end fraction past the last address, interpolation there needs a neighbour
             // one byte beyond memory. Voice 2 has rollover set and starts 5 samples below the
             // top; at 0.29 samples a frame it crosses after about 17 frames, inside the first
             // block.
             setUp(rig, 0, {{topOfMemory - 0x300}, {topOfMemory, 0x1FF}, {topOfMemory - 0x300}, 1500, 0x08});
             setUp(rig, 1, {{topOfMemory - 0x10}, {topOfMemory, 0x100}, {topOfMemory - 2}, 4232, 0x08});
             setUp(rig, 2, {{0}, {topOfMemory}, {topOfMemory - 5}, 300, 0x00, 0xC00, 7, 0, 0, 0, 0x07});
         },
         {31, 256, 3}},
        {"stopped voices, clipping both ways",
         32,
         [](CardRig& rig) {
             // Sixteen voices sit hard on each side at full volume, enough for their sum to pass
             // the 16-bit range. Every third voice is stopped and holds its sample.
             for (int i = 0; i < 32; ++i) {
                 auto at = static_cast<std::uint32_t>(0x40 * i);
                 setUp(rig, i,
                       {{at},
                        {at + 200},
                        {at + 5, static_cast<std::uint16_t>(i * 13)},
                        2000,
                        i % 3 == 0 ? std::uint8_t{0x03} : std::uint8_t{0x08},
                        0xFFF,
                        static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 15)});
             }
         },
         {31, 256}},
        {"clean mode steps at 14 and 32 voices",
         14,
         [](CardRig& rig) {
             // The change raises the count from 14 voices to 32 during play. In authentic mode
             // that also drops the rate from 44,100 to 19,293.75 frames a second; clean mode stays
             // at 44,100.
             for (std::size_t i = 0; i < 10; ++i) {
                 auto base = static_cast<std::uint32_t>(0x2000 + 0x200 * i);
                 setUp(rig, static_cast<int>(i), {{base}, {base + 333, 0x77}, {base}, frequencies[i + 3], 0x08});
             }
         },
         {31, 256, 5},
         [](CardRig& rig) { rig.writeRegister8(0x0E, 0xC0 | 31); }},
        {"notes restarted between blocks",
         20,
         [](CardRig& rig) {
             for (int i = 0; i < 8; ++i) {
                 auto base = static_cast<std::uint32_t>(0x400 * i);
                 setUp(rig, i,
                       {{base + 10},
                        {base + 900},
                        {base},
                        frequencies[static_cast<std::size_t>(i) + 2],
                        0x08,
                        0xE00,
                        static_cast<std::uint8_t>(2 * i)});
             }
         },
         {29, 31, 33},
         [](CardRig& rig) {
             // Moves playing voices to a new position and frequency without touching voice
             // control. Whatever a path keeps of a voice from one block to the next has to give
             // way to these writes.
             for (int i = 0; i < 8; ++i) {
                 rig.selectVoice(i);
                 rig.writeAddress(0x0A, {static_cast<std::uint32_t>(0x400 * i + 50), 0x123});
                 rig.writeRegister16(0x01, frequencies[static_cast<std::size_t>(i) + 4]);
             }
         }},
    };
    return all;
}

// Time runs in steps of about the scenario's block lengths in frames at
// 30,870 Hz (the grid's own rate decides the frames), for 0.4 s.
std::vector<std::int16_t> render(const Scenario& scenario, CardMode mode, SimdPath path) {
    // A new card for each render, so nothing carries over from the path before. The card starts
    // held in reset, so start comes before the memory and the voices.
    CardRig rig(mode, CardOutput::dac, path);
    rig.start(scenario.activeVoices);
    fillMemory(rig);
    scenario.setUp(rig);
    // 1,193,182 / 30,870 is 38.65 ticks, rounded up.
    constexpr std::uint64_t ticksPerFrame = 39;
    const std::uint64_t end = rig.clock.time + 477'273;
    for (std::size_t block = 0; rig.clock.time < end; ++block) {
        // True once, after five full cycles of the block lengths. The clock still stands at the
        // end of the last block, so the change falls exactly on a block boundary.
        if (block == scenario.blocks.size() * 5 && scenario.change) {
            scenario.change(rig);
        }
        rig.clock.time += scenario.blocks[block % scenario.blocks.size()] * ticksPerFrame;
        rig.card.advanceTo(rig.clock.time);
    }
    return rig.sink.samples();
}

// A failed assertion leaves only this function, so each scenario reports its first difference and
// the caller goes on to the next. Samples alternate left and right: index 7 is frame 3, right.
void expectSameFrames(const std::vector<std::int16_t>& expected, const std::vector<std::int16_t>& actual,
                      const std::string& what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i], actual[i])
            << what << ": first difference at frame " << i / 2 << (i % 2 ? " right" : " left");
    }
}

// Skipping in SetUp keeps the test body from running, so a path is not asked to mix on a processor
// without it.
class SimdPathIdentity : public ::testing::TestWithParam<SimdPath> {
protected:
    void SetUp() override {
        if (!gus::simdPathAvailable(GetParam())) {
            GTEST_SKIP() << "this processor has no " << gus::simdPathName(GetParam()) << " path";
        }
    }
};

TEST_P(SimdPathIdentity, CraftedVoicesGiveTheScalarFrames) {
    for (const Scenario& scenario : scenarios()) {
        for (CardMode mode : {CardMode::authentic, CardMode::clean}) {
            std::string what = std::string(scenario.name) + (mode == CardMode::clean ? ", clean" : ", authentic");
            std::vector<std::int16_t> scalar = render(scenario, mode, SimdPath::scalar);
            // Guards against two short or empty renders that agree. The slowest grid, 32 voices,
            // yields about 7,717 frames in 0.4 s, and each frame is two samples.
            ASSERT_GE(scalar.size(), 2 * 7'000u) << what;
            expectSameFrames(scalar, render(scenario, mode, GetParam()), what);
        }
    }
}

// Covers 3 songs, 3 rates, 2 card modes and 2 output stages, which is 36 comparisons of two
// renders each. Without the build directory in the environment it fails rather than skips.
TEST_P(SimdPathIdentity, BundledSongsRenderToTheScalarFiles) {
    const char* buildDir = std::getenv("QUANDOR_BUILD_DIR");
    ASSERT_NE(buildDir, nullptr);
    // The process id keeps test processes running side by side out of each other's files.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("quandor-simd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    for (const char* song : {"part10.", "part11.", "part12."}) {
        for (const char* rate : {"native", "44100", "48000"}) {
            for (const char* card : {"authentic", "clean"}) {
                // The line out's stage, and the raw DAC stream through the clamp kernels.
                for (const char* stage : {"line", "dac"}) {
                    std::string what = std::string(song) + " at " + rate + ", " + card + ", " + stage;
                    // Each path has one output file, overwritten for every combination, so its
                    // bytes are read back before the next render. The exit code is checked with
                    // EXPECT because ASSERT cannot be used in a function that returns a value.
                    auto renderWith = [&](SimdPath path) {
                        std::string out = (scratch / (std::string(gus::simdPathName(path)) + ".wav")).string();
                        testing::ToolRun run = testing::runTool(scratch.string(),
                                                                {"render", testing::bundledSong(song), "-o", out,
                                                                 "--rate", rate, "--card", card, "--force"},
                                                                {std::string("QUANDOR_SIMD=") + gus::simdPathName(path),
                                                                 std::string("QUANDOR_OUTPUT=") + stage});
                        EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
                        return testing::slurp(out);
                    };
                    std::string scalar = renderWith(SimdPath::scalar);
                    // A plain WAV header takes 44 bytes, so the file must hold audio too; two
                    // empty results would otherwise count as equal.
                    ASSERT_GT(scalar.size(), 44u) << what;
                    // Comparing inside ASSERT_TRUE keeps a failure from printing both files whole.
                    ASSERT_TRUE(scalar == renderWith(GetParam())) << what << ": the files differ";
                }
            }
        }
    }
    // Reached only when all files matched; a failed assertion returns earlier and leaves the last
    // pair in place.
    std::filesystem::remove_all(scratch);
}

// The scalar path is the reference and so not a parameter. The path's name becomes part of the
// test's name, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, SimdPathIdentity, ::testing::Values(SimdPath::avx2, SimdPath::avx512),
                         [](const ::testing::TestParamInfo<SimdPath>& path) {
                             return std::string(gus::simdPathName(path.param));
                         });

} // namespace
} // namespace quandor::test
