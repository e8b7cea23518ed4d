/*
 * Checks how the loader reads the 31- and 15-instrument module forms: header values, patterns,
 * sample placement, loops and files cut short. Each test describes a module, has writeModule turn
 * it into bytes and loads these through a rig, then compares player state and card memory with the
 * description or with the bytes themselves. The offsets carry the argument: patterns start at
 * 1,084 in the 31-instrument form and at 600 in the other, and sample data follows the last
 * pattern, so a wrong pattern count also shows up as wrong sample bytes. Values planted before a
 * load tell fields that are kept from fields that are overwritten.
 */
#include "module/loader_rig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quandor {
namespace {

TEST(LoaderHeader, SignatureDecidesFormChannelsAndVolume) {
    struct Case {
        const char* signature;
        unsigned channels;
        unsigned masterVolume;
        unsigned thirtyOne;
        std::vector<std::uint8_t> pans;
    };
    // The signature has to match exactly: a lower-case letter or a trailing space in its place
    // selects the 15-instrument form with 4 channels and volume 64. In each row channels times
    // master volume is at most 288, and the pan list has one entry per channel.
    const Case cases[] = {
        {"M.K.", 4, 64, 1, {6, 9, 9, 6}},
        {"FLT4", 4, 64, 1, {6, 9, 9, 6}},
        {"6CHN", 6, 48, 1, {6, 6, 9, 9, 9, 6}},
        {"8CHN", 8, 32, 1, {6, 6, 9, 9, 9, 9, 6, 6}},
        {"OCTA", 8, 32, 1, {6, 6, 9, 9, 9, 9, 6, 6}},
        {"m.K.", 4, 64, 0, {6, 9, 9, 6}},
        {"M.K ", 4, 64, 0, {6, 9, 9, 6}},
        {"8chn", 4, 64, 0, {6, 9, 9, 6}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.signature);
        LoaderRig rig;
        // Outside the 6CHN case both values are wrong for the song, so a load that left them alone
        // would fail.
        rig.state().channelCount = 6; // left by an earlier song
        rig.state().masterVolume = 48;
        ModuleDescription module;
        module.signature = test.signature;
        module.channels = static_cast<int>(test.thirtyOne ? test.channels : 4);
        ASSERT_TRUE(rig.load(module));
        EXPECT_EQ(rig.state().channelCount, test.channels);
        EXPECT_EQ(rig.state().masterVolume, test.masterVolume);
        EXPECT_EQ(rig.loader.hasThirtyOneInstruments, test.thirtyOne);
        // One pattern has 64 rows of 4 bytes per channel, so 256 bytes a channel: 1,024 for 4
        // channels and 2,048 for 8.
        EXPECT_EQ(rig.state().patternStoreSize, test.channels * 256);
        std::vector<std::uint8_t> pans;
        for (std::size_t v = 0; v < rig.ports.pans.size(); ++v) {
            // Voices must be set in ascending order from 0, once each.
            EXPECT_EQ(rig.ports.pans[v].first, v);
            pans.push_back(rig.ports.pans[v].second);
        }
        EXPECT_EQ(pans, test.pans);
    }
}

TEST(LoaderHeader, SongValuesComeFromEachFormsOwnOffsets) {
    for (const char* signature : {"M.K.", ""}) {
        SCOPED_TRACE(*signature ? signature : "15 instruments");
        LoaderRig rig;
        ModuleDescription module;
        module.signature = signature;
        module.songLength = 3;
        module.restartPosition = 0x7F;
        module.orders[0] = 1;
        module.orders[1] = 0;
        module.orders[2] = 1;
        ASSERT_TRUE(rig.load(module));
        EXPECT_EQ(rig.state().songLength, 3);
        EXPECT_EQ(rig.state().restartPosition, 0x7F);
        EXPECT_EQ(rig.state().orderTable, module.orders);
        // The highest order entry is 1, so two patterns of 1,024 bytes are stored, although the
        // song has three positions.
        EXPECT_EQ(rig.state().patternStoreSize, 2048u);
    }
}

TEST(LoaderHeader, SongLengthAbove128IsTakenAs128) {
    // 128 and 129 are the two sides of the limit. The restart position gets no such limit and
    // keeps 0xFF.
    const std::pair<unsigned, unsigned> cases[] = {{0, 0}, {1, 1}, {128, 128}, {129, 128}, {255, 128}};
    for (auto [stored, loaded] : cases) {
        LoaderRig rig;
        ModuleDescription module;
        module.songLength = static_cast<std::uint8_t>(stored);
        module.restartPosition = 0xFF;
        ASSERT_TRUE(rig.load(module));
        EXPECT_EQ(rig.state().songLength, loaded) << "stored " << stored;
        EXPECT_EQ(rig.state().restartPosition, 0xFF);
    }
}

// The 15-instrument form's whole order table: its last entry is the last
// byte of the 600-byte header, and the patterns start right after it.
TEST(LoaderHeader, FifteenInstrumentSongOfLength128UsesTheWholeOrderTable) {
    LoaderRig rig;
    ModuleDescription module;
    module.signature = "";
    module.songLength = 128;
    module.restartPosition = 0x78;
    // These entries stay within 0 to 2, so only the entry at 127 raises the pattern count to 4. A
    // loader that stopped one entry early would store 3 patterns and take pattern bytes for sample
    // data.
    for (std::size_t i = 0; i < module.orders.size(); ++i) module.orders[i] = static_cast<std::uint8_t>(i % 3);
    module.orders[127] = 3; // the highest entry, and the last
    module.patterns.assign(4, emptyPattern(4));
    // Fills the last cell of the last pattern, so the end of the store is compared against
    // something other than an empty cell.
    module.patterns[3].rows[63][3] = Cell{1, 0x123, 0xF, 0x06};
    module.samples = {sampleOf(sampleBytes(8, 1))};
    const auto bytes = writeModule(module);

    ASSERT_TRUE(rig.load(bytes));
    EXPECT_EQ(rig.loader.hasThirtyOneInstruments, 0);
    EXPECT_EQ(rig.state().songLength, 128);
    EXPECT_EQ(rig.state().restartPosition, 0x78);
    EXPECT_EQ(rig.state().orderTable, module.orders);
    ASSERT_EQ(rig.state().patternStoreSize, 4u * 1024);
    EXPECT_EQ(std::memcmp(rig.state().patternStore.bytes, bytes.data() + 600, 4 * 1024), 0);
    // The sample starts at 600 + 4,096 = 4,696 in the file.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(rig.ports.memory[i], bytes[600 + 4 * 1024 + i]) << i;
}

TEST(LoaderPatterns, EveryOrderEntryCountsAndTheStoreHoldsEachPattern) {
    LoaderRig rig;
    ModuleDescription module;
    module.songLength = 3;
    module.orders[0] = 0;
    module.orders[1] = 1;
    module.orders[2] = 2;
    module.orders[77] = 5; // past the song length
    module.patterns.assign(6, emptyPattern(4));
    // Each pattern gets its own note and period in its last cell, so patterns stored in the wrong
    // order or cut short are noticed.
    for (int p = 0; p < 6; ++p)
        module.patterns[static_cast<std::size_t>(p)].rows[63][3] =
            Cell{static_cast<std::uint8_t>(p + 1), static_cast<std::uint16_t>(0x100 + p), 0xC, 0x20};
    module.samples = {sampleOf(sampleBytes(8, 1))};
    const auto bytes = writeModule(module);

    ASSERT_TRUE(rig.load(bytes));
    // Entry 77 names pattern 5, which makes 6 patterns of 1,024 bytes. Counting only the three
    // song positions would give 3,072.
    ASSERT_EQ(rig.state().patternStoreSize, 6144u);
    ASSERT_GE(rig.state().patternStore.paragraphs * 16, 6144u);
    EXPECT_EQ(std::memcmp(rig.state().patternStore.bytes, bytes.data() + 1084, 6144), 0);
    // The sample data follows the last pattern, at 1,084 + 6,144.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(rig.ports.memory[i], bytes[7228 + i]) << i;
}

TEST(LoaderSamples, PlacementRepeatedByteAndShortRecords) {
    LoaderRig rig;
    rig.state().instruments[1].cardStart = 0x777; // kept by records without data
    rig.state().instruments[2].cardStart = 0x888;
    ModuleDescription module;
    const auto first = sampleBytes(10, 3);
    const auto second = sampleBytes(6, 4);
    // Samples of 2 and 4 bytes count as having no data: they get length 0, take no card memory and
    // keep their old cardStart. The 6-byte sample is loaded.
    module.samples = {sampleOf(sampleBytes(2, 1)), sampleOf(sampleBytes(4, 2)), sampleOf(first), sampleOf(second)};
    module.samples[2].finetune = 0x1F; // stored as is
    module.samples[2].volume = 0x50;
    ASSERT_TRUE(rig.load(module));

    struct Expect {
        unsigned cardStart, length;
    };
    // The third sample is the first to reach the card, at 0. Its 10 bytes and the repeated one
    // fill 0 to 10, so the fourth starts at 11.
    const Expect expect[] = {{0x777, 0}, {0x888, 0}, {0, 10}, {11, 6}};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(rig.instrument(i).cardStart, expect[i - 1].cardStart) << "instrument " << i;
        EXPECT_EQ(rig.instrument(i).length, expect[i - 1].length) << "instrument " << i;
    }
    EXPECT_EQ(rig.instrument(3).finetune, 0x1F);
    EXPECT_EQ(rig.instrument(3).volume, 0x50);

    // Expected card contents: each sample followed by a second copy of its last byte, 11 + 7 = 18
    // bytes in all.
    std::vector<std::uint8_t> image(first.begin(), first.end());
    image.push_back(image.back());
    image.insert(image.end(), second.begin(), second.end());
    image.push_back(image.back());
    for (std::size_t a = 0; a < image.size(); ++a)
        ASSERT_EQ(rig.ports.memory[a], image[a]) << std::hex << "address 0x" << a;
    // With the addresses checked above, 18 writes mean that each was written exactly once.
    EXPECT_EQ(rig.ports.memoryWrites, image.size());
}

TEST(LoaderSamples, LoopClampInBothForms) {
    struct Case {
        const char* signature;
        unsigned lengthWords, loopStart, loopLength; // as stored
        unsigned length, wantStart, wantLength;      // bytes
    };
    // With M.K. the loop fields count words, in the other form bytes. The start is cut to the
    // sample length first, then the loop length to what remains: start 10 and length 0xFFFF in 300
    // bytes give 20 and 300 - 20 = 280. Start 200 is byte 400, past the end, so it becomes 300
    // with length 0. The 2-word row has no sample data, so its loop is 0 as well.
    const Case cases[] = {
        {"M.K.", 150, 100, 100, 300, 200, 100},
        {"M.K.", 150, 0, 150, 300, 0, 300},
        {"M.K.", 150, 10, 0xFFFF, 300, 20, 280},
        {"M.K.", 150, 200, 4, 300, 300, 0},
        {"M.K.", 2, 5, 5, 0, 0, 0},
        {"", 100, 100, 50, 200, 100, 50},
        {"", 100, 150, 100, 200, 150, 50},
        {"", 100, 0xFFFF, 0xFFFF, 200, 200, 0},
        {"", 100, 1, 0xFFFF, 200, 1, 199},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << (*test.signature ? "31" : "15") << " form, " << test.lengthWords
                                          << " words, loop " << test.loopStart << "+" << test.loopLength);
        LoaderRig rig;
        ModuleDescription module;
        module.signature = test.signature;
        // The sample gets as many bytes as its length in words asks for, so the clamp is tested
        // against complete data.
        SampleRecord sample = sampleOf(sampleBytes(test.lengthWords * 2, 5));
        sample.loopStart = static_cast<std::uint16_t>(test.loopStart);
        sample.loopLength = static_cast<std::uint16_t>(test.loopLength);
        module.samples = {sample};
        ASSERT_TRUE(rig.load(module));
        EXPECT_EQ(rig.instrument(1).length, test.length);
        EXPECT_EQ(rig.instrument(1).loopStart, test.wantStart);
        EXPECT_EQ(rig.instrument(1).loopLength, test.wantLength);
    }
}

TEST(LoaderSamples, FifteenAfterThirtyOneKeepsTheUpperInstruments) {
    LoaderRig rig;
    ModuleDescription octa;
    octa.signature = "OCTA";
    octa.channels = 8;
    for (int i = 0; i < 31; ++i) {
        octa.samples.push_back(sampleOf(sampleBytes(8, i)));
        // A different volume for each instrument makes a kept record recognisable below.
        octa.samples.back().volume = static_cast<std::uint8_t>(i + 1);
    }
    ASSERT_TRUE(rig.load(octa));
    freePatternStore(rig.loader);
    // A copy, because the next load changes the player's own table.
    const auto before = rig.state().instruments;

    ModuleDescription old;
    old.signature = "";
    const auto data = sampleBytes(20, 99);
    old.samples = {sampleOf(data)};
    ASSERT_TRUE(rig.load(old));

    EXPECT_EQ(rig.state().channelCount, 4);
    EXPECT_EQ(rig.state().masterVolume, 64);
    EXPECT_EQ(rig.instrument(1).cardStart, 0u); // each load uploads from address 0
    EXPECT_EQ(rig.instrument(1).length, 20);
    EXPECT_EQ(rig.ports.memory[19], static_cast<std::uint8_t>(data[19]));
    // Address 20 holds the repeated last byte of the 20-byte sample.
    EXPECT_EQ(rig.ports.memory[20], static_cast<std::uint8_t>(data[19]));
    EXPECT_EQ(rig.instrument(2).length, 0);
    // An empty record within the first 15 sets the length to 0 but leaves cardStart as the earlier
    // song had it.
    EXPECT_EQ(rig.instrument(2).cardStart, before[2].cardStart);
    // The 15-instrument form has no records for 16 to 31, so these keep all three values from the
    // earlier song.
    for (std::size_t i = 16; i <= 31; ++i) {
        EXPECT_EQ(rig.state().instruments[i].cardStart, before[i].cardStart) << i;
        EXPECT_EQ(rig.state().instruments[i].length, before[i].length) << i;
        EXPECT_EQ(rig.state().instruments[i].volume, before[i].volume) << i;
    }
}

// Every prefix of a small module loads; what the file does not deliver reads as 0.
TEST(LoaderTruncation, EveryLengthLoadsAndMissingBytesReadAsZero) {
    ModuleDescription module;
    module.patterns = {emptyPattern(4)};
    module.patterns[0].rows[0][0] = Cell{1, 428, 0xF, 0x06};
    module.patterns[0].rows[63][3] = Cell{2, 214, 0xA, 0x0F};
    module.samples = {sampleOf(sampleBytes(12, 1)), sampleOf(sampleBytes(8, 2))};
    const auto full = writeModule(module);
    // 1,084 header bytes and one 4-channel pattern put the first sample at 2,108.
    const std::size_t patternsEnd = 1084 + 1024;

    // One rig for all lengths: each load must stand on its own, and give back all it took.
    LoaderRig rig;
    const std::uint32_t freeAtStart = rig.platform.freeParagraphs();
    // Runs from an empty file up to and including the complete one.
    for (std::size_t size = 0; size <= full.size(); ++size) {
        SCOPED_TRACE(::testing::Message() << "file of " << size << " bytes");
        // The store of the previous round is still held, and without this the free count checked
        // next would be short. The first round has none to free.
        if (rig.state().patternStore.bytes) freePatternStore(rig.loader);
        ASSERT_EQ(rig.platform.freeParagraphs(), freeAtStart);
        std::vector<std::uint8_t> file(full.begin(), full.begin() + static_cast<long>(size));
        ASSERT_TRUE(rig.load(file));
        ASSERT_EQ(rig.platform.openHandles(), 0);
        ASSERT_EQ(rig.ports.outOfRangeWrites, 0u);
        // The signature is the last 4 bytes of the 1,084-byte header, so a shorter file cannot
        // show a whole one and is read as the 15-instrument form.
        if (size < 1084) {
            ASSERT_EQ(rig.loader.hasThirtyOneInstruments, 0);
            ASSERT_EQ(rig.state().channelCount, 4);
            continue;
        }
        // Gives the byte the loader should have seen: the real one if the cut file reaches that
        // far, otherwise 0.
        auto fileByte = [&](std::size_t offset) { return offset < size ? full[offset] : std::uint8_t{0}; };
        ASSERT_EQ(rig.loader.hasThirtyOneInstruments, 1);
        for (std::size_t i = 0; i < 1024; ++i)
            ASSERT_EQ(rig.state().patternStore.bytes[i], fileByte(1084 + i)) << "store byte " << i;
        // Lengths and card addresses come from the header, so they stay the same when the sample
        // data is cut off. The second sample starts at 12 + 1 = 13.
        ASSERT_EQ(rig.instrument(1).length, 12);
        ASSERT_EQ(rig.instrument(2).cardStart, 13u);
        for (std::size_t i = 0; i < 12; ++i) ASSERT_EQ(rig.ports.memory[i], fileByte(patternsEnd + i)) << i;
        for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(rig.ports.memory[13 + i], fileByte(patternsEnd + 12 + i)) << i;
        // The repeated byte of the second sample lies at 13 + 8 = 21 and copies its last byte,
        // offset 12 + 7 = 19 in the sample data. If that byte is cut off, the copy is 0 too.
        ASSERT_EQ(rig.ports.memory[21], fileByte(patternsEnd + 19));
    }
}

} // namespace
} // namespace quandor
