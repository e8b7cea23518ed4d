/*
 * Checks what effect commands do at the moment a row is read, as opposed to the ticks that follow.
 * The first group of tests presets a channel, feeds a command and parameter through
 * EffectFixture::startRow or applyRowEffect, and compares the channel and song state with tables
 * of expected values. The second group encodes cells into a real pattern store and advances it
 * with playerTick, so that row effects run in sequence with the frequency refresh and the tick
 * countdown. Fields that must stay untouched are given recognizable values beforehand.
 */
#include "module_writer/module_writer.h"
#include "player/effect_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quandor {
namespace {

// Comparing these strings instead of the raw values makes a failure print in hex, and keeps
// uint8_t parameters from being shown as characters.
std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

TEST(RowEffects, ArpeggioTakesThreeNotesOfTheChannelsRow) {
    struct Case {
        std::uint16_t finetuneRow, period;
        std::uint8_t param;
        std::array<std::uint16_t, 3> periods;
    };
    // The high nibble gives the second note and the low nibble the third, as semitone steps from
    // the note found for the period. With row 0, period 428 is note 12, so 0x47 reads notes 16 and
    // 19: 339 and 285. The lookup searches the finetune-0 notes, while the resulting periods come
    // from the channel's own row; hence row 15 with 862 finds note 0 and yields 862, then 431
    // twelve notes up.
    const Case cases[] = {
        {0, 428, 0x47, {428, 339, 285}},  {0, 151, 0xF0, {151, 113, 151}}, // note 30 + 15 stops at note 35
        {0, 0, 0x00, {113, 113, 113}},                                     // no note yet: the lookup gives note 35
        {0, 0, 0x37, {113, 113, 113}},    {0, 500, 0x00, {508, 508, 508}}, // a slid period snaps to the note below it
        {8, 678, 0x47, {720, 570, 480}}, // row 8 lies below row 0: note 5 reads as note 4
        {8, 907, 0x37, {907, 762, 604}}, // above the finetune-0 notes: note 0
        {15, 862, 0x0C, {862, 862, 431}},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.channel.finetuneRow = c.finetuneRow;
        f.channel.period = c.period;
        f.channel.frequency = 0x1234;
        f.startRow(0x0, c.param);
        EXPECT_EQ(f.channel.arpeggioPeriods, c.periods)
            << "row " << c.finetuneRow << " period " << c.period << " param " << hex(c.param);
        // The row only prepares the three periods; neither the base period nor the sounding
        // frequency may move yet.
        EXPECT_EQ(f.channel.period, c.period);
        EXPECT_EQ(f.channel.frequency, 0x1234);
    }
}

// One channel through a run of rows: each nibble of a memory holds until a
// row gives a new one, and the parameter in force is written back.
TEST(RowEffects, PortamentoAndVibratoRememberTheirParameters) {
    struct Step {
        std::uint8_t command, param;
        std::uint8_t effectParam, portaSpeed, vibratoSpeed, vibratoDepth;
    };
    // Speed stays in the high nibble position. After 4A4 the memory is speed 0xA0 and depth 4; 480
    // then replaces the speed alone, so the parameter written back is 0x84. Command 3 remembers
    // its parameter as a whole byte.
    const Step steps[] = {
        {0x3, 0x00, 0x00, 0x00, 0x00, 0x00}, // nothing remembered yet
        {0x4, 0x05, 0x05, 0x00, 0x00, 0x05}, {0x3, 0x20, 0x20, 0x20, 0x00, 0x05},
        {0x3, 0x00, 0x20, 0x20, 0x00, 0x05}, {0x4, 0xA4, 0xA4, 0x20, 0xA0, 0x04},
        {0x4, 0x00, 0xA4, 0x20, 0xA0, 0x04}, {0x4, 0x80, 0x84, 0x20, 0x80, 0x04},
        {0x4, 0x02, 0x82, 0x20, 0x80, 0x02}, {0x3, 0xFF, 0xFF, 0xFF, 0x80, 0x02},
        {0x4, 0x00, 0x82, 0xFF, 0x80, 0x02}, // 3xx does not touch the vibrato
        {0x3, 0x01, 0x01, 0x01, 0x80, 0x02},
    };
    // One fixture serves all the steps, because each expectation depends on what the earlier rows
    // left in the channel. Reordering the steps changes the expected values.
    EffectFixture f;
    int index = 0;
    for (const Step& s : steps) {
        f.startRow(s.command, s.param);
        SCOPED_TRACE("step " + std::to_string(index++) + ": " + hex(s.command) + " " + hex(s.param));
        EXPECT_EQ(hex(f.channel.effectParam), hex(s.effectParam));
        EXPECT_EQ(hex(f.channel.portaSpeed), hex(s.portaSpeed));
        EXPECT_EQ(hex(f.channel.vibratoSpeed), hex(s.vibratoSpeed));
        EXPECT_EQ(hex(f.channel.vibratoDepth), hex(s.vibratoDepth));
    }
}

TEST(RowEffects, SampleOffsetStaysInsideTheSample) {
    struct Case {
        std::uint16_t sampleEnd;
        std::uint8_t param;
        std::uint16_t offset;
    };
    // The offset is the parameter times 256, limited to the last byte of the sample. For sampleEnd
    // 5000, 0x13 gives 4864, while 0x14 would give 5120 and becomes 4999. An end of 0 must not be
    // turned into 0 - 1, which would wrap in 16 bits.
    const Case cases[] = {
        {5000, 0x13, 4864}, {5000, 0x14, 4999},     {5000, 0x00, 0}, {256, 0x01, 255},
        {257, 0x01, 256},   {0xFFFF, 0xFF, 0xFF00}, {1, 0x05, 0},    {0, 0x10, 0}, // no sample: no offset
        {0, 0x00, 0},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.channel.sampleEnd = c.sampleEnd;
        // A stale offset shows whether the command really writes 0 in the cases that expect it.
        f.channel.sampleOffset = 0x7777;
        f.startRow(0x9, c.param);
        EXPECT_EQ(f.channel.sampleOffset, c.offset) << "sampleEnd " << c.sampleEnd << " param " << hex(c.param);
    }
}

TEST(RowEffects, SetVolumeAndFineVolumeClampTo0And63) {
    struct Case {
        std::uint16_t volume;
        std::uint8_t command, param;
        std::uint16_t expected;
    };
    // Volumes end at 63, so C40 gives 63 and not 64. EAx adds its low nibble (60 + 15 is held at
    // 63) and EBx subtracts it; 3 - 5 must stop at 0, since the field is unsigned.
    const Case cases[] = {
        {10, 0xC, 0x40, 63}, {10, 0xC, 0xFF, 63}, {10, 0xC, 0x00, 0},  {10, 0xC, 0x3F, 63},
        {10, 0xC, 0x20, 32}, {60, 0xE, 0xAF, 63}, {10, 0xE, 0xA3, 13}, {63, 0xE, 0xA0, 63},
        {3, 0xE, 0xB5, 0},   {10, 0xE, 0xB5, 5},  {5, 0xE, 0xB5, 0},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.channel.volume = c.volume;
        f.startRow(c.command, c.param);
        EXPECT_EQ(f.channel.volume, c.expected)
            << "volume " << c.volume << " effect " << hex(c.command) << " " << hex(c.param);
    }
}

TEST(RowEffects, PatternBreakReadsTwoDigits) {
    struct Case {
        std::uint8_t param;
        std::uint16_t breakRow;
    };
    // The row is high nibble * 10 + low nibble, and the low digit may exceed 9: 0x1A is 10 + 10 =
    // 20. The limit of 63 goes by the raw byte, so bytes above 0x63 give 63, while 0x5E and 0x5F
    // keep 64 and 65. Such rows are dealt with when the next pattern starts.
    const Case cases[] = {{0x00, 0},  {0x09, 9},  {0x10, 10}, {0x1A, 20}, {0x4F, 55},
                          {0x5E, 64}, {0x5F, 65}, {0x63, 63}, {0x64, 63}, {0xFF, 63}};
    for (const Case& c : cases) {
        EffectFixture f;
        f.player.state.row = 12;
        f.player.state.orderPosition = 7;
        f.startRow(0xD, c.param);
        EXPECT_EQ(f.player.state.breakRow, c.breakRow) << "D" << hex(c.param);
        // Setting row to 63 makes the current row the last one of its pattern; the order position
        // is left for the sequencer to advance.
        EXPECT_EQ(f.player.state.row, 63);
        EXPECT_EQ(f.player.state.orderPosition, 7);
    }
}

TEST(RowEffects, PositionJumpAndBreakInOneRowCombine) {
    EffectFixture f;
    f.player.state.channelCount = 4;
    f.player.state.row = 30;
    f.player.state.orderPosition = 2;
    Channel& jump = f.player.state.channels[1];
    jump.effectCommand = 0xB;
    jump.effectParam = 0x05;
    Channel& brk = f.player.state.channels[3];
    brk.effectCommand = 0xD;
    brk.effectParam = 0x10;

    // The break is applied before the jump to show that a jump keeps the break row already set:
    // playback goes to order 5 at row 10.
    applyRowEffect(f.player, brk);
    applyRowEffect(f.player, jump);
    EXPECT_EQ(f.player.state.row, 63);
    EXPECT_EQ(f.player.state.orderPosition, 5);
    EXPECT_EQ(f.player.state.breakRow, 10);

    jump.effectParam = 0xFF; // any order: the sequencer wraps one past the song
    applyRowEffect(f.player, jump);
    EXPECT_EQ(f.player.state.orderPosition, 0xFF);
}

TEST(RowEffects, SpeedSetsTheCurrentRowAndTempoSetsTheTickStep) {
    struct Case {
        std::uint8_t param;
        std::uint16_t speed, tickCountdown;
        std::uint32_t tickStep;
    };
    constexpr std::uint32_t oldStep = 214748364;
    // Parameters 0x01 to 0x1F set the speed and reload the countdown, 0 is ignored, and 0x20
    // upward sets the tempo. The expected step is 2^32 * n / 1000 with n = param * 2 / 5, both
    // rounded down: 0x20 is 32, n is 12, and the step 51539607.
    const Case cases[] = {
        {0x00, 6, 4, oldStep},  {0x01, 1, 1, oldStep},   {0x1F, 31, 31, oldStep},
        {0x20, 6, 4, 51539607}, {0x7D, 6, 4, 214748364}, {0xFF, 6, 4, 438086664},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.player.state.speed = 6;
        f.player.state.tickCountdown = 4;
        f.player.state.tickStep = oldStep;
        f.player.state.tickAccumulator = 0x1234;
        f.startRow(0xF, c.param);
        SCOPED_TRACE("F" + hex(c.param));
        EXPECT_EQ(f.player.state.speed, c.speed);
        EXPECT_EQ(f.player.state.tickCountdown, c.tickCountdown);
        EXPECT_EQ(f.player.state.tickStep, c.tickStep);
        // A new tempo keeps the fraction of a tick already accumulated.
        EXPECT_EQ(f.player.state.tickAccumulator, 0x1234u);
    }
}

TEST(RowEffects, FinePortamentoStaysWithinTheRowsBounds) {
    struct Case {
        std::uint16_t finetuneRow, period;
        std::uint8_t param;
        std::uint16_t expected;
    };
    // E1x lowers the period and E2x raises it, within the bounds of the channel's finetune row:
    // 113 to 856 for row 0, 120 to 907 for row 8. From 120, E1F would reach 105 and stops at 113.
    // E2x enforces just the upper bound, so period 0 with E23 becomes 3.
    const Case cases[] = {
        {0, 428, 0x11, 427}, {0, 120, 0x1F, 113}, {0, 113, 0x10, 113}, {0, 100, 0x10, 113}, // E10 lifts to minPeriod
        {0, 0, 0x15, 113},   {0, 10, 0x1F, 113}, // the subtraction would pass 0
        {8, 200, 0x1F, 185}, {8, 130, 0x1F, 120}, {0, 428, 0x23, 431}, {0, 0, 0x23, 3},
        {0, 850, 0x2F, 856}, {0, 907, 0x20, 856}, // above maxPeriod
        {8, 900, 0x2F, 907},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.channel.finetuneRow = c.finetuneRow;
        f.channel.period = c.period;
        f.channel.frequency = 0x1234;
        f.startRow(0xE, c.param);
        EXPECT_EQ(f.channel.period, c.expected)
            << "row " << c.finetuneRow << " period " << c.period << " E" << hex(c.param);
        EXPECT_EQ(f.channel.frequency, 0x1234) << "a fine step is heard from the next refresh on";
    }
}

// Commands whose work is on the effect ticks, or nowhere, must leave the
// channel and the song position alone on the row.
TEST(RowEffects, CommandsWithoutRowActionChangeNothing) {
    const std::uint8_t effects[][2] = {
        {0x1, 0x12}, {0x2, 0x12}, {0x5, 0x12}, {0x6, 0x12}, {0x7, 0x12}, {0x8, 0x12}, {0xA, 0x12},
        {0xE, 0x05}, {0xE, 0x35}, {0xE, 0x45}, {0xE, 0x55}, {0xE, 0x65}, {0xE, 0x75}, {0xE, 0x85},
        {0xE, 0x95}, {0xE, 0xC5}, {0xE, 0xD5}, {0xE, 0xE5}, {0xE, 0xF5},
    };
    for (const auto& effect : effects) {
        EffectFixture f;
        Channel& c = f.channel;
        // The values are nonzero where possible and differ from one another, so that a stray write
        // or reset shows up. The speed of 6 checked below comes from the fixture's constructor.
        c.finetuneRow = 0;
        c.period = 428;
        c.frequency = 0x1234;
        c.volume = 40;
        c.sampleEnd = 5000;
        c.arpeggioPeriods = {1, 2, 3};
        c.portaSpeed = 9;
        c.vibratoSpeed = 0x30;
        c.vibratoDepth = 3;
        c.vibratoPosition = 0x40;
        c.trigger = 1;
        f.player.state.row = 12;
        f.player.state.orderPosition = 3;
        f.player.state.breakRow = 5;
        f.player.state.tickStep = 77;
        f.startRow(effect[0], effect[1]);
        SCOPED_TRACE(hex(effect[0]) + " " + hex(effect[1]));
        EXPECT_EQ(c.effectParam, effect[1]);
        EXPECT_EQ(c.period, 428);
        EXPECT_EQ(c.frequency, 0x1234);
        EXPECT_EQ(c.volume, 40);
        EXPECT_EQ(c.sampleOffset, 0);
        EXPECT_EQ(c.arpeggioPeriods, (std::array<std::uint16_t, 3>{1, 2, 3}));
        EXPECT_EQ(c.portaSpeed, 9);
        EXPECT_EQ(c.vibratoSpeed, 0x30);
        EXPECT_EQ(c.vibratoDepth, 3);
        EXPECT_EQ(c.vibratoPosition, 0x40);
        EXPECT_EQ(c.trigger, 1);
        EXPECT_EQ(f.player.state.speed, 6);
        EXPECT_EQ(f.player.state.row, 12);
        EXPECT_EQ(f.player.state.orderPosition, 3);
        EXPECT_EQ(f.player.state.breakRow, 5);
        EXPECT_EQ(f.player.state.tickStep, 77u);
    }
}

// Rows played by the sequencer from a pattern of 4 channels, so that the row
// effects meet the frequency refresh and the tick countdown as they do in a
// song.
struct SequencedRows {
    // The store holds one zero-filled pattern of 64 rows, so rows beyond the given list are empty
    // cells. The player keeps a raw pointer into it, so the vector must not be resized after
    // construction.
    explicit SequencedRows(const std::vector<std::array<Cell, 4>>& rows) : store(64 * 4 * 4) {
        for (std::size_t row = 0; row < rows.size(); ++row)
            for (std::size_t ch = 0; ch < 4; ++ch) {
                const auto bytes = encodeCell(rows[row][ch]);
                // A cell takes 4 bytes and a row 16: row 1, channel 2 starts at byte 24.
                std::copy(bytes.begin(), bytes.end(), store.begin() + static_cast<std::ptrdiff_t>((row * 4 + ch) * 4));
            }
        PlayerState& state = f.player.state;
        state.channelCount = 4;
        state.songLength = 1;
        state.patternStore.bytes = store.data();
        state.patternStoreSize = static_cast<std::uint32_t>(store.size());
        resetSongPosition(f.player);
    }

    EffectFixture f;
    std::vector<std::uint8_t> store;
};

TEST(RowEffectsInASong, FineStepIsHeardFromTheNextRefreshOn) {
    const Cell fineUp{0, 0, 0xE, 0x11};
    SequencedRows song({{Cell{0, 428, 0xE, 0x11}}, {fineUp}, {fineUp}, {Cell{0, 0, 0x7, 0x00}}});
    // With one tick per row, every playerTick in the loop below reads a new row.
    song.f.player.state.speed = 1;
    struct Heard {
        std::uint16_t period, frequencyPeriod;
    };
    // The refresh runs before the row effect. Row 0 sounds 428 and then steps to 427; row 1 sounds
    // 427 and steps to 426. The last row's command 7 refreshes without stepping, so period and
    // frequency meet at 425.
    const Heard rows[] = {{427, 428}, {426, 427}, {425, 426}, {425, 425}};
    for (const Heard& expected : rows) {
        playerTick(song.f.player);
        const Channel& c = song.f.player.state.channels[0];
        SCOPED_TRACE("row " + std::to_string(song.f.player.state.rowShown));
        EXPECT_EQ(c.period, expected.period);
        EXPECT_EQ(hex(c.frequency), hex(EffectFixture::frequencyOf(expected.frequencyPeriod)));
    }
}

TEST(RowEffectsInASong, SpeedOfTheLaterChannelSetsTheRowsLength) {
    // Channels are handled in ascending order, so F08 in channel 3 overrides F04 in channel 1 for
    // the row that holds both.
    SequencedRows song({{Cell{}, Cell{0, 0, 0xF, 0x04}, Cell{}, Cell{0, 0, 0xF, 0x08}}});
    playerTick(song.f.player);
    EXPECT_EQ(song.f.player.state.speed, 8);
    int ticks = 1;
    // After row 0 is read, row already names row 1, and it moves on when row 1 is read. The limit
    // inside the loop ends the test if that never happens.
    while (song.f.player.state.row == 1) {
        playerTick(song.f.player);
        ++ticks;
        ASSERT_LT(ticks, 40);
    }
    EXPECT_EQ(ticks, 9) << "8 ticks of row 0, then the rowTick of row 1";
}

} // namespace
} // namespace quandor
