/*
 * Checks the exact port traffic, and the channel fields left behind, when a player's voices are
 * updated. A test fills in channel fields, queues any voice position the card is to answer, runs
 * rampDownVoices, updateVoices or both in that order, then compares the lines the fixture's ports
 * recorded. The two passes share the channel's lastVolume: the first fades a voice about to move
 * and sets it to 0, the second brings the volume up from there. Register selects go to 0323,
 * 16-bit data to 0324 and 8-bit data to 0325.
 */
#include "driver/trace_compare.h"
#include "player/player_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quandor {
namespace {

using F = PlayerFixture;

// Expected trace lines; "delay" stands for the six status reads of cardDelay.
std::vector<std::string> trace(std::initializer_list<const char*> lines) {
    std::vector<std::string> out;
    for (const char* line : lines) {
        // The std::string makes this a comparison of text; two const char pointers would compare
        // by address.
        if (std::string(line) == "delay") out.insert(out.end(), 6, "in8 0220 00");
        else out.emplace_back(line);
    }
    return out;
}

// The card holds a voice address as bits 19..7 in the high word and 6..0 at
// the top of the low word.
void answerPosition(F& f, std::uint32_t address) {
    // High word first, because the player reads register 8a before 8b and takes the answers in
    // queue order. For 0x10123, 0x0123 >> 7 is 2 and 1 << 9 is 0x200, which gives 0x0202.
    f.ports.readValues.push_back(static_cast<std::uint16_t>(((address & 0xFFFF) >> 7) | ((address >> 16) << 9)));
    // The cast drops everything above bit 15, so just address bits 6..0 survive: 0x10123 gives
    // 0x4600.
    f.ports.readValues.push_back(static_cast<std::uint16_t>(address << 9));
}

// The address written to the register pair at highRegister, if any.
std::optional<std::uint32_t> addressWritten(const std::vector<std::string>& lines, std::uint8_t highRegister) {
    char select[16];
    std::snprintf(select, sizeof select, "out8 0323 %02x", highRegister);
    const auto at = std::find(lines.begin(), lines.end(), std::string(select));
    // A full write is four lines: select high, its data, select low, its data. With fewer left
    // after the match, at[3] would lie past the end. The first match is the one decoded.
    if (at == lines.end() || lines.end() - at < 4) return std::nullopt;
    // The prefix "out16 0324 " is 11 characters long, so the hex value starts at index 11.
    const auto high = static_cast<std::uint32_t>(std::stoul(at[1].substr(11), nullptr, 16));
    const auto low = static_cast<std::uint32_t>(std::stoul(at[3].substr(11), nullptr, 16));
    // Undoes the split into two words: 0x0402 and 0x4600 give 0x20100 | 0x23, which is 0x20123.
    return ((high & 0x1FFF) << 7) | (low >> 9);
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One channel in use, so a trace shows exactly one voice.
struct VoiceFixture : F {
    VoiceFixture() : F(1, 1) {}
    Channel& channel = state.channels[0];
};

// A note of instrument 2 at 0x12345, sample end 0x0F00, loop start 0x0101,
// volume 40 from the floor that rampDownVoices left.
void prepareNote(Channel& c) {
    // In these tests trigger 2 is a note, 1 an instrument given without a note, and 0 neither.
    c.trigger = 2;
    c.instrument = 2;
    c.previousInstrument = 1;
    c.sampleStart = 0x12345;
    c.sampleEnd = 0x0F00;
    c.loopStart = 0x0101;
    c.loopMode = 8;
    c.volume = 40;
    c.lastVolume = 0;
    c.frequency = 0x1234;
}

TEST(VoiceOutput, NoteStartTraffic) {
    // The voice is stopped with control 03 before its position registers 0a and 0b are set to the
    // sample start: 0x12345 splits into 0246 and 8a00.
    const auto start = trace({"out8 0322 00", "out8 0323 00", "out8 0325 03", "delay", "out8 0323 0a",
                              "out16 0324 0246", "out8 0323 0b", "out16 0324 8a00", "delay"});
    // End and loop start are offsets from sampleStart. Registers 04 and 05 get 0x12345 + 0x0F00 =
    // 0x13245, as 0264 and 8a00; 02 and 03 get 0x12345 + 0x0101 = 0x12446, as 0248 and 8c00.
    const auto addresses =
        trace({"out8 0323 04", "out16 0324 0264", "out8 0323 05", "out16 0324 8a00", "out8 0323 02", "out16 0324 0248",
               "out8 0323 03", "out16 0324 8c00", "out8 0323 00", "out8 0325 03"});
    // The volume ramps up from the floor 4e20 to d550, the value for 40, and the frequency
    // follows. The voice is started by a second loop over the channels, which selects it again and
    // writes loopMode 8 to its control register.
    const auto rest = trace({"out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 4e20", "out8 0323 08",
                             "out16 0324 d550", "out8 0323 0d", "out8 0325 00", "out8 0323 01", "out16 0324 1234",
                             "out8 0322 00", "out8 0323 00", "out8 0325 08", "delay"});
    struct Case {
        const char* name;
        std::uint16_t previousInstrument;
        bool addressesLoaded;
        bool writesAddresses;
    };
    // The address registers are skipped when the instrument is the same and voiceAddressesLoaded
    // is set. The third case shows that a clear flag forces the write even for the same
    // instrument.
    const Case cases[] = {
        {"new instrument", 1, true, true},
        {"same instrument", 2, true, false},
        {"same instrument, first note since the load", 2, false, true},
    };
    for (const auto& c : cases) {
        VoiceFixture f;
        prepareNote(f.channel);
        f.channel.previousInstrument = c.previousInstrument;
        f.channel.voiceAddressesLoaded = c.addressesLoaded;
        updateVoices(f.player);
        std::vector<std::string> expected = start;
        if (c.writesAddresses) expected.insert(expected.end(), addresses.begin(), addresses.end());
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_TRUE(sameTrace(f.ports.lines, expected)) << c.name;
        EXPECT_TRUE(f.channel.voiceAddressesLoaded) << c.name;
        EXPECT_EQ(f.channel.trigger, 0) << c.name;
        EXPECT_EQ(f.channel.volumeShown, 40) << c.name;
    }
}

// Instrument 1 at 0x10000 was playing; instrument 2 at 0x20000, 0x800 bytes
// with its loop from 0x100, takes over where the voice has got to.
void prepareSwitch(F& f, Channel& c) {
    // The old sample's start comes from the instrument table through previousInstrument; the
    // distance already played is measured from it.
    f.state.instruments[1].cardStart = 0x10000;
    c.trigger = 1;
    c.instrument = 2;
    c.previousInstrument = 1;
    c.sampleStart = 0x20000;
    c.sampleEnd = 0x800;
    c.loopStart = 0x100;
    c.loopMode = 0;
    c.volume = 40;
    c.lastVolume = 0;
    c.frequency = 0x1234;
}

TEST(VoiceOutput, SampleSwitchTraffic) {
    VoiceFixture f;
    prepareSwitch(f, f.channel);
    answerPosition(f, 0x10123);
    updateVoices(f.player);
    // The voice was 0x123 bytes into the old sample, so it is placed at 0x20000 + 0x123 = 0x20123,
    // written as 0402 and 4600. Unlike a note, a switch writes no stop first, and the control
    // register gets loopMode in the first loop, so the second loop adds just its select.
    const auto expected =
        trace({"out8 0322 00",    "out8 0323 8a",    "in16 0324 0202",  "out8 0323 8b",    "in16 0324 4600",
               "out8 0323 0a",    "out16 0324 0402", "out8 0323 0b",    "out16 0324 4600", "delay",
               "out8 0323 04",    "out16 0324 0410", "out8 0323 05",    "out16 0324 0000", "out8 0323 02",
               "out16 0324 0402", "out8 0323 03",    "out16 0324 0000", "out8 0323 00",    "out8 0325 00",
               "delay",           "out8 0323 0d",    "out8 0325 03",    "out8 0323 07",    "out16 0324 4e20",
               "out8 0323 08",    "out16 0324 d550", "out8 0323 0d",    "out8 0325 00",    "out8 0323 01",
               "out16 0324 1234", "out8 0322 00"});
    EXPECT_TRUE(sameTrace(f.ports.lines, expected));
    EXPECT_TRUE(f.channel.voiceAddressesLoaded);
    EXPECT_EQ(f.channel.sampleOffset, 0);
    EXPECT_EQ(f.channel.trigger, 0);
}

TEST(VoiceOutput, SampleSwitchPosition) {
    struct Case {
        const char* name;
        std::uint16_t previousInstrument;
        std::uint32_t oldStart, voiceAt;
        std::uint16_t sampleEnd, rowOffset;
        std::uint32_t placedAt;
    };
    // The new place is sampleStart plus the distance played, held below sampleEnd: 0x900 played
    // against an end of 0x800 gives 0x7FF. Across 64 KB, 0x20010 - 0x1FF00 is 0x110. A row offset
    // replaces the distance, and without a previous instrument the distance is 0. An empty sample
    // has no last byte, so the voice goes to its start, not one byte before it.
    const Case cases[] = {
        {"carried over", 1, 0x10000, 0x10123, 0x800, 0, 0x20123},
        {"at the new end: last byte", 1, 0x10000, 0x10800, 0x800, 0, 0x207FF},
        {"past the new end: last byte", 1, 0x10000, 0x10900, 0x800, 0, 0x207FF},
        {"old sample across 64 KB", 1, 0x1FF00, 0x20010, 0x800, 0, 0x20110},
        {"row offset wins", 1, 0x10000, 0x10123, 0x800, 0x400, 0x20400},
        {"no instrument before", 0, 0x10000, 0x10123, 0x800, 0, 0x20000},
        {"no instrument before, row offset", 0, 0x10000, 0x10123, 0x800, 0x400, 0x20400},
        {"new sample without data", 1, 0x10000, 0x10123, 0, 0, 0x20000},
    };
    for (const auto& c : cases) {
        VoiceFixture f;
        prepareSwitch(f, f.channel);
        f.state.instruments[1].cardStart = c.oldStart;
        f.channel.previousInstrument = c.previousInstrument;
        f.channel.sampleEnd = c.sampleEnd;
        f.channel.sampleOffset = c.rowOffset;
        answerPosition(f, c.voiceAt);
        updateVoices(f.player);
        EXPECT_TRUE(contains(f.ports.lines, "out8 0323 8a")) << c.name << ": position not read";
        const auto placed = addressWritten(f.ports.lines, 0x0A);
        // ASSERT, because the next line dereferences the optional. A failure here ends the whole
        // test, so the remaining cases do not run.
        ASSERT_TRUE(placed.has_value()) << c.name;
        EXPECT_EQ(*placed, c.placedAt) << std::hex << c.name << ": placed at 0x" << *placed;
        EXPECT_EQ(addressWritten(f.ports.lines, 0x04), 0x20000u + c.sampleEnd) << c.name;
        EXPECT_EQ(f.channel.sampleOffset, 0) << c.name;
    }
}

TEST(VoiceOutput, SameInstrumentWithoutNoteLeavesTheVoiceAndDropsTheOffset) {
    VoiceFixture f;
    prepareSwitch(f, f.channel);
    f.channel.previousInstrument = 2;
    f.channel.lastVolume = 40;
    f.channel.sampleOffset = 0x400;
    // No fade is due, since the voice will not be moved; the pass selects the voice and keeps
    // lastVolume.
    rampDownVoices(f.player);
    EXPECT_EQ(f.ports.lines, (std::vector<std::string>{"out8 0322 00"}));
    EXPECT_EQ(f.channel.lastVolume, 40);
    updateVoices(f.player);
    // The lines of both passes are still recorded here, so these checks cover the two together.
    EXPECT_FALSE(contains(f.ports.lines, "out8 0323 8a"));
    EXPECT_FALSE(addressWritten(f.ports.lines, 0x0A).has_value());
    EXPECT_EQ(f.channel.sampleOffset, 0);
    EXPECT_EQ(f.channel.trigger, 0);
}

TEST(VoiceOutput, AnOffsetWithoutNoteMovesThePlayingVoiceAfterARampDown) {
    VoiceFixture f;
    prepareSwitch(f, f.channel);
    // With trigger 0 the offset alone moves the voice, although the instrument numbers still
    // differ: no position is read and no sample addresses are written.
    f.channel.trigger = 0;
    f.channel.lastVolume = 40;
    f.channel.sampleOffset = 0x400;
    rampDownVoices(f.player);
    EXPECT_TRUE(sameTrace(f.ports.lines,
                          trace({"out8 0322 00", "out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 4e20",
                                 "out8 0323 08", "out16 0324 d550", "out8 0323 0d", "out8 0325 40"})));
    // Cleared so that the next comparison sees the traffic of updateVoices alone.
    f.ports.lines.clear();
    updateVoices(f.player);
    EXPECT_TRUE(sameTrace(
        f.ports.lines,
        trace({"out8 0322 00", "out8 0323 0a", "out16 0324 0408", "out8 0323 0b", "out16 0324 0000", "delay",
               "out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 4e20", "out8 0323 08", "out16 0324 d550",
               "out8 0323 0d", "out8 0325 00", "out8 0323 01", "out16 0324 1234", "out8 0322 00"})));
    EXPECT_EQ(f.channel.sampleOffset, 0);
}

TEST(VoiceOutput, RampDownPicksTheVoicesAboutToMove) {
    struct Case {
        const char* name;
        std::uint16_t trigger;
        bool newInstrument;
        std::uint16_t sampleOffset;
        bool ramps;
    };
    // Trigger 2 ramps in both note cases, trigger 1 just when the instrument changes, and trigger
    // 0 just when an offset is set. With trigger 1 and the same instrument even an offset causes
    // no ramp, as updateVoices drops it.
    const Case cases[] = {
        {"note, same instrument", 2, false, 0, true},
        {"note, new instrument", 2, true, 0, true},
        {"switch", 1, true, 0, true},
        {"same instrument, offset", 1, false, 0x400, false},
        {"same instrument", 1, false, 0, false},
        {"offset alone", 0, false, 0x400, true},
        {"nothing", 0, false, 0, false},
    };
    for (const auto& c : cases) {
        VoiceFixture f;
        f.state.masterVolume = 48; // 40 scales to 30
        f.channel.trigger = c.trigger;
        f.channel.instrument = 3;
        f.channel.previousInstrument = c.newInstrument ? 1 : 3;
        f.channel.sampleOffset = c.sampleOffset;
        // Differs from lastVolume so that the trace tells them apart: the ramp starts at d0c0,
        // from 40 scaled to 30, while 50 would scale to 38.
        f.channel.volume = 50;
        f.channel.lastVolume = 40;
        rampDownVoices(f.player);
        const auto expected =
            c.ramps ? trace({"out8 0322 00", "out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 4e20",
                             "out8 0323 08", "out16 0324 d0c0", "out8 0323 0d", "out8 0325 40"})
                    : trace({"out8 0322 00"});
        EXPECT_TRUE(sameTrace(f.ports.lines, expected)) << c.name;
        EXPECT_EQ(f.channel.lastVolume, c.ramps ? 0 : 40) << c.name;
        // The ramp pass must leave the trigger for updateVoices, which acts on it and clears it.
        EXPECT_EQ(f.channel.trigger, c.trigger) << c.name;
    }
}

TEST(VoiceOutput, VolumeIsSetAtOnceWithinAHighByteAndRampedOtherwise) {
    struct Case {
        const char* name;
        std::uint16_t masterVolume;
        bool audible;
        std::uint16_t lastVolume, volume;
        std::vector<std::string> lines;
        std::uint16_t volumeShown;
    };
    // Lies outside the volume range 0 to 63, so finding it afterwards proves that volumeShown was
    // not written.
    const std::uint16_t unchanged = 0x55;
    // Volumes 18 and 19 share high byte c6, so register 09 takes the value directly; 20 is c7e0
    // and needs a ramp. Registers 07 and 08 hold the lower and upper ends whichever way the ramp
    // runs, and control 40 instead of 00 makes it go down. A muted channel has the floor as its
    // target and shows 0.
    const Case cases[] = {
        {"19 to 18: same high byte", 64, true, 19, 18,
         trace({"out8 0323 0d", "out8 0325 03", "out8 0323 09", "out16 0324 c610"}), 18},
        {"18 to 20: ramp up", 64, true, 18, 20,
         trace({"out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 c610", "out8 0323 08", "out16 0324 c7e0",
                "out8 0323 0d", "out8 0325 00"}),
         20},
        {"20 to 18: ramp down", 64, true, 20, 18,
         trace({"out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 c610", "out8 0323 08", "out16 0324 c7e0",
                "out8 0323 0d", "out8 0325 40"}),
         18},
        {"unchanged", 64, true, 40, 40, trace({"out8 0323 0d", "out8 0325 03", "out8 0323 09", "out16 0324 d550"}),
         unchanged},
        {"master 32: 63 scales to 32", 32, true, 63, 63,
         trace({"out8 0323 0d", "out8 0325 03", "out8 0323 09", "out16 0324 d1a0"}), unchanged},
        {"master 48: 63 scales to 47", 48, true, 63, 63,
         trace({"out8 0323 0d", "out8 0325 03", "out8 0323 09", "out16 0324 d890"}), unchanged},
        {"muted: down to the floor", 64, false, 40, 40,
         trace({"out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 4e20", "out8 0323 08", "out16 0324 d550",
                "out8 0323 0d", "out8 0325 40"}),
         0},
        {"muted from the floor", 64, false, 0, 40,
         trace({"out8 0323 0d", "out8 0325 03", "out8 0323 09", "out16 0324 4e20"}), 0},
    };
    for (const auto& c : cases) {
        VoiceFixture f;
        f.state.masterVolume = c.masterVolume;
        // Bit 0 stands for channel 0, and a clear bit mutes it.
        f.state.channelMask = c.audible ? 0x00FF : 0x00FE;
        f.channel.lastVolume = c.lastVolume;
        f.channel.volume = c.volume;
        f.channel.volumeShown = unchanged;
        f.channel.frequency = 0x0ABC;
        updateVoices(f.player);
        // Between the voice select and the frequency write, then the second loop's select.
        std::vector<std::string> expected = {"out8 0322 00"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.insert(expected.end(), {"out8 0323 01", "out16 0324 0abc", "out8 0322 00"});
        EXPECT_TRUE(sameTrace(f.ports.lines, expected)) << c.name;
        EXPECT_EQ(f.channel.volumeShown, c.volumeShown) << c.name;
        // updateVoices reads lastVolume but does not move it on to the new volume.
        EXPECT_EQ(f.channel.lastVolume, c.lastVolume) << c.name;
    }
}

TEST(VoiceOutput, ScaleVolumeRoundsHalvesUp) {
    PlayerState state;
    struct Case {
        std::uint16_t masterVolume, volume, scaled;
    };
    // The result is volume * master / 64, rounded to nearest: 63 at 48 is 47.25 and gives 47, 63
    // at 32 is 31.5 and gives 32, and 1 at 32 is 0.5 and gives 1, so the quietest volume stays
    // above 0 there.
    const Case cases[] = {{64, 63, 63}, {48, 63, 47}, {32, 63, 32}, {48, 1, 1}, {32, 1, 1},
                          {48, 2, 2},   {48, 3, 2},   {32, 3, 2},   {48, 0, 0}, {32, 62, 31}};
    for (const auto& c : cases) {
        state.masterVolume = c.masterVolume;
        EXPECT_EQ(scaleVolume(state, c.volume), c.scaled) << "master " << c.masterVolume << " volume " << c.volume;
    }
    state.masterVolume = 64;
    for (std::uint16_t v = 0; v < 64; ++v) ASSERT_EQ(scaleVolume(state, v), v);
}

TEST(VoiceOutput, EachPassCoversTheChannelsInUseAndLeavesTheTickCountAbove5) {
    // The expected count after both passes is 2 to the power of the channel count, for example 64
    // for 6 channels.
    const std::pair<int, std::uint16_t> cases[] = {{4, 16}, {6, 64}, {8, 256}};
    for (const auto& [channels, left] : cases) {
        F f(channels, 1);
        f.state.channelMask = 0x00FB; // channel 2 muted
        for (int i = 0; i < channels; ++i) {
            Channel& channel = f.state.channels[static_cast<std::size_t>(i)];
            channel.volume = 40;
            channel.lastVolume = 40;
            // A different frequency for each channel, so that its line in the trace identifies the
            // voice.
            channel.frequency = static_cast<std::uint16_t>(0x100 + i);
            channel.volumeShown = 0x55;
        }
        rampDownVoices(f.player);
        updateVoices(f.player);
        EXPECT_EQ(f.state.msSinceTick, left) << channels << " channels";
        for (int voice = 0; voice < maxChannels; ++voice) {
            char select[16], frequency[20];
            std::snprintf(select, sizeof select, "out8 0322 %02x", voice);
            std::snprintf(frequency, sizeof frequency, "out16 0324 %04x", 0x100 + voice);
            const auto selects = std::count(f.ports.lines.begin(), f.ports.lines.end(), std::string(select));
            // One select comes from rampDownVoices and two from the two loops of updateVoices;
            // voices beyond the channels in use are not selected at all.
            EXPECT_EQ(selects, voice < channels ? 3 : 0) << channels << " channels, voice " << voice;
            EXPECT_EQ(contains(f.ports.lines, frequency), voice < channels) << channels << " channels, voice " << voice;
        }
        for (int i = 0; i < channels; ++i)
            EXPECT_EQ(f.state.channels[static_cast<std::size_t>(i)].volumeShown, i == 2 ? 0 : 0x55)
                << channels << " channels, channel " << i;
        // Only the muted voice ramps; the others hold their volume with one write.
        EXPECT_EQ(std::count(f.ports.lines.begin(), f.ports.lines.end(), std::string("out8 0325 40")), 1);
    }
}

} // namespace
} // namespace quandor
