/*
 * Serializes small module descriptions with writeModule and compares sizes, offsets and bytes with
 * values worked out by hand, for a 31-record form with a signature and a 15-record form without
 * one.
 */
#include "module_writer/module_writer.h"

#include <gtest/gtest.h>

namespace quandor {
namespace {

TEST(ModuleWriter, ThirtyOneFormLaysOutHeaderPatternsAndSamples) {
    ModuleDescription module;
    module.signature = "6CHN";
    module.channels = 6;
    module.songLength = 2;
    module.orders[0] = 0;
    module.orders[1] = 1;
    module.orders[5] = 2; // beyond the song length, still written
    module.patterns.push_back(emptyPattern(6));
    module.patterns[0].rows[1][5] = Cell{0x1F, 0x358, 0xC, 0x40};
    SampleRecord sample;
    sample.data = {1, 2, 3, 4, 5, 6};
    sample.finetune = 0x0F;
    sample.volume = 0x30;
    sample.loopStart = 0x0102;
    sample.loopLength = 0x0304;
    module.samples = {sample, SampleRecord{"short", {7, 8, 9, 10}}};

    auto bytes = writeModule(module);
    // Order 5 names pattern 2, so three patterns are laid out although one was supplied: entries
    // past the song length count too.
    const std::size_t patternBytes = 3 * 64 * 6 * 4;
    ASSERT_EQ(bytes.size(), 1084 + patternBytes + 6);

    // Lengths and loop fields are big-endian, and the 6 data bytes are stored as 3 words.
    const std::uint8_t record[] = {0x00, 0x03, 0x0F, 0x30, 0x01, 0x02, 0x03, 0x04};
    for (std::size_t i = 0; i < sizeof record; ++i) EXPECT_EQ(bytes[20 + 22 + i], record[i]) << i;
    EXPECT_EQ(bytes[20 + 30 + 22], 0x00); // second record: 2 words
    EXPECT_EQ(bytes[20 + 30 + 23], 0x02);
    EXPECT_EQ(bytes[950], 2);
    EXPECT_EQ(bytes[951], 0x7F);
    EXPECT_EQ(bytes[957], 2);
    EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "6CHN");

    // Row 1, channel 5: instrument 0x1F splits into nibbles 1 and F, packed with period 0x358 and
    // command C as 13 58 FC.
    const std::size_t cell = 1084 + (1 * 6 + 5) * 4;
    EXPECT_EQ(bytes[cell + 0], 0x13);
    EXPECT_EQ(bytes[cell + 1], 0x58);
    EXPECT_EQ(bytes[cell + 2], 0xFC);
    EXPECT_EQ(bytes[cell + 3], 0x40);
    EXPECT_EQ(bytes[1084 + patternBytes], 1); // only the 3-word sample has data
    EXPECT_EQ(bytes.back(), 6);
}

TEST(ModuleWriter, FifteenFormHasNoSignatureAndFifteenRecords) {
    ModuleDescription module;
    module.signature = "";
    module.songLength = 1;
    module.orders[127] = 1;
    auto bytes = writeModule(module);
    // The header is 20 + 15 * 30 + 130 = 600 bytes; order 127 naming pattern 1 makes two patterns.
    ASSERT_EQ(bytes.size(), 600u + 2 * 1024);
    EXPECT_EQ(bytes[470], 1);
    EXPECT_EQ(bytes[599], 1);
}

} // namespace
} // namespace quandor
