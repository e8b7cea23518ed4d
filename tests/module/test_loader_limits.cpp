#include "module/loader_rig.h"

#include <gtest/gtest.h>

namespace quandor {
namespace {

// A sample longer than 65,534 bytes keeps its first 65,534; the rest of its data is passed over.
TEST(LoaderLimits, OverlongSampleIsCutAndTheNextReadFromItsOwnPlace) {
    for (std::size_t words : {32768u, 65535u}) {
        SCOPED_TRACE(::testing::Message() << words << " words");
        LoaderRig rig;
        ModuleDescription module;
        const auto big = sampleBytes(words * 2, 1);
        const auto next = sampleBytes(6, 2);
        module.samples = {sampleOf(big), sampleOf(next)};
        ASSERT_TRUE(rig.load(module));

        EXPECT_EQ(rig.instrument(1).length, 65534);
        EXPECT_EQ(rig.instrument(2).cardStart, 65535u);
        EXPECT_EQ(rig.instrument(2).length, 6);
        for (std::size_t a = 0; a < 65534; ++a)
            ASSERT_EQ(rig.ports.memory[a], static_cast<std::uint8_t>(big[a])) << std::hex << "address 0x" << a;
        EXPECT_EQ(rig.ports.memory[65534], static_cast<std::uint8_t>(big[65533]));
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(rig.ports.memory[65535 + i], static_cast<std::uint8_t>(next[i])) << i;
        EXPECT_EQ(rig.ports.memoryWrites, 65535u + 7u);
    }
}

// An order entry of 255 gives 256 patterns; 8 channels make the store 512 KB, read in
// pieces of at most 65,535 bytes across each 64 KB boundary.
TEST(LoaderLimits, OrderEntry255Gives256Patterns) {
    LoaderRig rig;
    ModuleDescription module;
    module.signature = "8CHN";
    module.channels = 8;
    module.orders[0] = 255;
    module.patterns.assign(256, emptyPattern(8));
    module.patterns[31].rows[63][7] = Cell{0x12, 0x345, 0x6, 0x78}; // store bytes 65532..65535
    module.patterns[32].rows[0][0] = Cell{0x9A, 0xBCD, 0xE, 0xF1};  // store bytes 65536..65539
    module.patterns[255].rows[63][7] = Cell{0x1F, 0xFFF, 0xF, 0xFF};
    module.samples = {sampleOf(sampleBytes(4, 3))};
    const auto bytes = writeModule(module);
    ASSERT_TRUE(rig.load(bytes));

    const std::uint32_t size = 256u * 8 * 256;
    ASSERT_EQ(rig.state().patternStoreSize, size);
    ASSERT_EQ(rig.state().patternStore.paragraphs, size / 16);
    for (std::uint32_t i = 0; i < size; ++i)
        ASSERT_EQ(rig.state().patternStore.bytes[i], bytes[1084 + i]) << std::hex << "store byte 0x" << i;
    EXPECT_EQ(rig.ports.memory[0], bytes[1084 + size]);
}

// The card holds 1 MB: a sample whose last address (its repeated byte) would pass 0xFFFFF is
// loaded without data, and its file data is passed over.
TEST(LoaderLimits, SamplePastTheEndOfCardMemoryIsLoadedWithoutData) {
    LoaderRig rig;
    rig.state().instruments[18].cardStart = 0xABCDE;
    rig.state().instruments[20].cardStart = 0x12345;
    ModuleDescription module;
    for (int i = 0; i < 16; ++i) module.samples.push_back(sampleOf(sampleBytes(65534, i))); // to 0xFFFEF
    module.samples.push_back(sampleOf(sampleBytes(6, 16)));                                 // 17: 0xFFFF0..0xFFFF6
    module.samples.push_back(sampleOf(sampleBytes(10, 17)));                                // 18: would end at 0x100001
    const auto last = sampleBytes(8, 18);
    module.samples.push_back(sampleOf(last));               // 19: ends exactly at 0xFFFFF
    module.samples.push_back(sampleOf(sampleBytes(6, 19))); // 20: no room left
    module.samples.back().loopStart = 1;
    module.samples.back().loopLength = 2;
    ASSERT_TRUE(rig.load(module));

    struct Expect {
        int instrument;
        std::uint32_t cardStart;
        unsigned length;
    };
    const Expect expect[] = {
        {16, 15u * 65535, 65534}, {17, 0xFFFF0, 6}, {18, 0xABCDE, 0}, {19, 0xFFFF7, 8}, {20, 0x12345, 0}};
    for (const Expect& e : expect) {
        EXPECT_EQ(rig.instrument(e.instrument).cardStart, e.cardStart) << "instrument " << e.instrument;
        EXPECT_EQ(rig.instrument(e.instrument).length, e.length) << "instrument " << e.instrument;
    }
    EXPECT_EQ(rig.instrument(20).loopStart, 0);
    EXPECT_EQ(rig.instrument(20).loopLength, 0);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(rig.ports.memory[0xFFFF7 + i], static_cast<std::uint8_t>(last[i])) << i;
    EXPECT_EQ(rig.ports.memory[0xFFFFF], static_cast<std::uint8_t>(last[7]));
    EXPECT_EQ(rig.ports.outOfRangeWrites, 0u);
    EXPECT_EQ(rig.ports.memoryWrites, 0x100000u);
}

} // namespace
} // namespace quandor
