/*
 * Checks what effects do on the ticks between two rows, one channel at a time. A test sets up the
 * channel, usually lets startRow enter a command with its parameter, then calls runEffectTick once
 * per tick and compares period, frequency, volume or trigger. Slides change the stored period and
 * the frequency follows it, while arpeggio and vibrato bend only the frequency and leave the
 * period alone. The fixture's frequencies are 0x8000 plus the period, so a sounding pitch can be
 * read back exactly.
 */
#include "player/effect_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quandor {
namespace {

// Gives both sides of a comparison as text, so that a failure shows frequencies in hexadecimal.
std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Builds the usual three-digit name for failure messages: command 0xE with parameter 0x93 becomes
// E93.
std::string effectName(std::uint8_t command, std::uint8_t param) {
    char text[8];
    std::snprintf(text, sizeof text, "%X%02X", command, param);
    return text;
}

// Frequencies of the effect ticks 1 to n of a row, turned back into the
// periods they were taken from (0 for a silent one).
std::vector<std::uint16_t> heardPeriods(EffectFixture& f, int ticks) {
    std::vector<std::uint16_t> periods;
    for (int tick = 1; tick <= ticks; ++tick) {
        f.runEffectTick();
        // Silence must be caught before the subtraction, as 0 - 0x8000 would come out as period
        // 0x8000 in 16 bits.
        periods.push_back(f.channel.frequency == 0 ? 0 : static_cast<std::uint16_t>(f.channel.frequency - 0x8000));
    }
    return periods;
}

// For effects that move the stored period. Besides collecting the periods it checks on each tick
// that the frequency was brought in line, which arpeggio and vibrato would fail by design.
std::vector<std::uint16_t> periodsAfterTicks(EffectFixture& f, int ticks) {
    std::vector<std::uint16_t> periods;
    for (int tick = 1; tick <= ticks; ++tick) {
        f.runEffectTick();
        EXPECT_EQ(f.channel.frequency, EffectFixture::frequencyOf(f.channel.period)) << "tick " << tick;
        periods.push_back(f.channel.period);
    }
    return periods;
}

TEST(TickEffects, ArpeggioPlaysPlusXPlusYThenTheNote) {
    EffectFixture f;
    f.channel.period = 428;
    f.startRow(0x0, 0x47);
    // 428 is note 12 of finetune row 0; 4 notes up is 339 and 7 notes up is 285. The cycle is
    // three ticks long, so ticks 4 and 5 repeat ticks 1 and 2.
    EXPECT_EQ(heardPeriods(f, 5), (std::vector<std::uint16_t>{339, 285, 428, 339, 285}));
    EXPECT_EQ(f.channel.period, 428);

    // 000 runs no tick action: the last arpeggio frequency holds.
    f.startRow(0x0, 0x00);
    EXPECT_EQ(heardPeriods(f, 2), (std::vector<std::uint16_t>{285, 285}));
}

TEST(TickEffects, FrequencyOfAPeriodPastTheTableIsThatOf908) {
    EffectFixture f;
    // The fields are filled by hand because these periods lie at or past the table's end. All
    // three must be read as 908, so the order in which they play does not matter.
    f.channel.effectCommand = 0x0;
    f.channel.effectParam = 0x47;
    f.channel.arpeggioPeriods = {1000, 0xFFFF, 908};
    EXPECT_EQ(heardPeriods(f, 3), (std::vector<std::uint16_t>{908, 908, 908}));
}

TEST(TickEffects, PortamentoUpAndDownStopAtTheRowsBounds) {
    struct Case {
        std::uint16_t finetuneRow, period;
        std::uint8_t command, param;
        std::uint16_t expected;
    };
    // Each direction checks only its own bound. Sliding up stops at minPeriod but leaves 907 - 1 =
    // 906 above row 0's maximum of 856; sliding down stops at maxPeriod but leaves 0 + 0x20 = 32
    // far below the minimum. A parameter of 0 moves nothing yet still applies the bound, so 100
    // becomes 113. In 10 - 255 the result is below 0 and must end at 113, not wrap to a large
    // period.
    const Case cases[] = {
        {0, 428, 0x1, 0x10, 412}, {0, 120, 0x1, 0x10, 113},
        {0, 0, 0x1, 0x05, 113}, // from no note: minPeriod
        {0, 100, 0x1, 0x00, 113}, {0, 428, 0x1, 0x00, 428},
        {0, 907, 0x1, 0x01, 906}, // above maxPeriod: slides from there
        {8, 130, 0x1, 0x20, 120}, {0, 10, 0x1, 0xFF, 113},
        {0, 850, 0x2, 0x14, 856}, {0, 0, 0x2, 0x20, 0x20}, // below 108: silent
        {0, 428, 0x2, 0x00, 428}, {0, 907, 0x2, 0x01, 856},
        {8, 900, 0x2, 0x10, 907}, {8, 800, 0x2, 0xFF, 907},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.channel.finetuneRow = c.finetuneRow;
        f.channel.period = c.period;
        // A value no period in these cases gives, so the frequency check fails if the tick leaves
        // the frequency unwritten, even where the period stays the same.
        f.channel.frequency = 0x1234;
        f.startRow(c.command, c.param);
        EXPECT_EQ(periodsAfterTicks(f, 1), std::vector<std::uint16_t>{c.expected})
            << "row " << c.finetuneRow << " period " << c.period << " " << effectName(c.command, c.param);
    }
}

TEST(TickEffects, TonePortamentoStopsOnItsTarget) {
    struct Case {
        std::uint16_t period, target, portaSpeed;
        std::uint8_t command, param;
        std::vector<std::uint16_t> periods;
    };
    // The step goes towards the target from either side and is cut off there: 428 falls by 20 to
    // 408, 388 and 368, and the next step, to 348, ends on 360. Lists that repeat the target show
    // that the channel then rests on it.
    const Case cases[] = {
        {428, 360, 0, 0x3, 0x14, {408, 388, 368, 360, 360}},
        {360, 428, 0, 0x3, 0x30, {408, 428, 428}},
        {0, 428, 0, 0x3, 0xFF, {255, 428}},           // climbs from a cut note
        {10, 5, 0, 0x3, 0x20, {5}},                   // the step would pass below 0
        {428, 360, 0x20, 0x3, 0x00, {396, 364, 360}}, // 300 goes on at the remembered speed
        {428, 360, 0, 0x3, 0x00, {428, 428}},         // no speed yet: only the frequency is set
        {428, 428, 0, 0x3, 0x10, {428}},
        {400, 360, 0x10, 0x5, 0x00, {384, 368, 360}}, // 5xy steps at portaSpeed
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.channel.period = c.period;
        f.channel.portaTarget = c.target;
        f.channel.portaSpeed = c.portaSpeed;
        f.channel.frequency = 0x1234;
        f.startRow(c.command, c.param);
        // The length of the expected list decides how many ticks are run.
        EXPECT_EQ(periodsAfterTicks(f, static_cast<int>(c.periods.size())), c.periods)
            << c.period << " to " << c.target << " with " << effectName(c.command, c.param);
    }
}

TEST(TickEffects, VibratoAdvancesThenOffsetsThePeriod) {
    struct Case {
        std::uint16_t finetuneRow, period, position;
        std::uint8_t command, param;
        std::vector<std::uint16_t> periods;
        std::uint16_t positionAfter;
    };
    // Each tick first adds four times x to the position, then takes sine entry (position / 4)
    // modulo 32, times depth, divided by 128 and rounded down. With 0x88 the first tick moves to
    // 32, entry 8: 180 * 8 / 128 = 11, so 428 sounds as 417. From position 128 on the offset is
    // added instead. The result is held within the finetune row's bounds, and 0 - 11 wraps to
    // 65525 and therefore ends at 856, not at 113.
    const Case cases[] = {
        {0, 428, 0, 0x4, 0x88, {417, 413, 417, 428, 439, 443, 439, 428}, 0},
        {0, 428, 0, 0x4, 0x1F, {426}, 4},
        {0, 428, 60, 0x4, 0x1F, {399}, 64},                                // depth 15 at the crest: offset 29
        {0, 428, 224, 0x4, 0x1F, {446}, 228},                              // second half raises the period
        {0, 428, 0xF0, 0x4, 0x88, {422}, 0x10},                            // the position wraps within 8 bits
        {0, 0, 0, 0x4, 0x88, {856, 856, 856, 113, 113, 113, 113, 113}, 0}, // the difference wraps high
        {0, 850, 160, 0x4, 0x8F, {856}, 192},
        {8, 900, 160, 0x4, 0x8F, {907}, 192},
        {0, 120, 32, 0x4, 0x8F, {113}, 64},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.channel.finetuneRow = c.finetuneRow;
        f.channel.period = c.period;
        f.channel.vibratoPosition = c.position;
        f.startRow(c.command, c.param);
        SCOPED_TRACE("period " + std::to_string(c.period) + " position " + std::to_string(c.position) + " " +
                     effectName(c.command, c.param));
        EXPECT_EQ(heardPeriods(f, static_cast<int>(c.periods.size())), c.periods);
        EXPECT_EQ(f.channel.vibratoPosition, c.positionAfter);
        // The offset must not build up in the stored period, or each tick would bend an already
        // bent note.
        EXPECT_EQ(f.channel.period, c.period);
    }
}

TEST(TickEffects, VibratoOfSpeed0HoldsItsOffset) {
    EffectFixture f;
    f.channel.period = 428;
    f.channel.vibratoPosition = 64;
    f.startRow(0x4, 0x0F); // no speed remembered yet
    // Position 64 is the crest, so depth 15 gives 255 * 15 / 128 = 29 and every tick plays 428 -
    // 29 = 399. The zero speed stops the movement, not the offset.
    EXPECT_EQ(heardPeriods(f, 3), (std::vector<std::uint16_t>{399, 399, 399}));
    EXPECT_EQ(f.channel.vibratoPosition, 64);
}

// 6xy runs the vibrato that 4xy left and slides the volume; it changes no
// memory.
TEST(TickEffects, VibratoAndVolumeSlideUsesTheRememberedVibrato) {
    EffectFixture f;
    f.channel.period = 428;
    f.channel.volume = 10;
    f.startRow(0x4, 0x88);
    EXPECT_EQ(heardPeriods(f, 2), (std::vector<std::uint16_t>{417, 413}));
    f.startRow(0x6, 0x52);
    // The position carries on from the row before, from 64 to 96 and 128, which gives 417 and then
    // the plain 428. The 5 and 2 of the new parameter go to the volume alone, adding 3 on each
    // tick, so two ticks lift it from 10 to 16.
    EXPECT_EQ(heardPeriods(f, 2), (std::vector<std::uint16_t>{417, 428}));
    EXPECT_EQ(f.channel.volume, 16);
    EXPECT_EQ(f.channel.vibratoSpeed, 0x80);
    EXPECT_EQ(f.channel.vibratoDepth, 8);
    EXPECT_EQ(f.channel.effectParam, 0x52);
}

TEST(TickEffects, VolumeSlidesClampTo0And63) {
    struct Case {
        std::uint16_t volume;
        std::uint8_t command, param;
        std::vector<std::uint16_t> volumes;
    };
    // Axy uses one direction at a time, so 0x52 adds 5. 5xy and 6xy apply x minus y: the same
    // parameter adds 3, and 0x1F takes off 14, which brings 10 down to 0. The clamp has to work on
    // a signed result, since 3 - 5 would wrap to a huge volume in 16 bits.
    const Case cases[] = {
        {10, 0xA, 0x52, {15, 20}}, {10, 0xA, 0x05, {5, 0, 0}}, {10, 0xA, 0x00, {10}}, {60, 0xA, 0xF0, {63, 63}},
        {3, 0xA, 0x05, {0}},       {10, 0xA, 0x5F, {15}}, // x given: y ignored
        {10, 0x5, 0x52, {13, 16}}, {60, 0x5, 0xF0, {63}},      {3, 0x5, 0x0F, {0}},   {10, 0x5, 0x1F, {0}},
        {10, 0x6, 0x52, {13, 16}}, {10, 0x6, 0xA3, {17, 24}},  {62, 0x6, 0xF1, {63}},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.channel.volume = c.volume;
        f.channel.period = 428;
        // With the target equal to the period, the portamento half of 5xy has nothing to do and
        // only the volume can move.
        f.channel.portaTarget = 428;
        f.startRow(c.command, c.param);
        std::vector<std::uint16_t> volumes;
        for (std::size_t tick = 0; tick < c.volumes.size(); ++tick) {
            f.runEffectTick();
            volumes.push_back(f.channel.volume);
        }
        EXPECT_EQ(volumes, c.volumes) << "volume " << c.volume << " " << effectName(c.command, c.param);
    }
}

// The ticks of one row on which retrigger, cut and delay act: the tick is
// seen as a note start (trigger 2, cleared again after each tick as the
// voice update does) or as a change of period.
TEST(TickEffects, TimedEventsFireOnTheirTick) {
    struct Case {
        std::uint8_t param;
        std::uint16_t speed;
        std::vector<int> ticks;
    };
    // Retrigger starts its count over each time it fires, so E93 acts at ticks 3 and 6 when the
    // speed is 7. Cut and delay act once, when the tick equals the parameter. A parameter that
    // reaches the speed comes too late: at speed 6 the last effect tick is 5, so EC6 and ED6 do
    // nothing. A parameter of 0 does not fire on these ticks either.
    const Case cases[] = {
        {0x93, 6, {3}},    {0x93, 7, {3, 6}}, {0x91, 6, {1, 2, 3, 4, 5}},
        {0x92, 6, {2, 4}}, {0x90, 6, {}},     {0xC3, 6, {3}},
        {0xC1, 3, {1}},    {0xC6, 6, {}},     {0xC0, 6, {}},
        {0xD2, 6, {2}},    {0xD5, 6, {5}},    {0xD6, 6, {}},
        {0xD0, 6, {}},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.player.state.speed = c.speed;
        f.channel.period = 428;
        // The target differs from the current period, so a delayed note also shows as a change of
        // period.
        f.channel.portaTarget = 360;
        f.startRow(0xE, c.param);
        std::vector<int> fired;
        // Tick 0 is the row itself, which leaves speed - 1 effect ticks.
        for (int tick = 1; tick < c.speed; ++tick) {
            const std::uint16_t before = f.channel.period;
            f.runEffectTick();
            if (f.channel.trigger == 2 || f.channel.period != before) fired.push_back(tick);
            // Without this the trigger of one tick would be counted again on all later ones.
            f.channel.trigger = 0;
        }
        EXPECT_EQ(fired, c.ticks) << effectName(0xE, c.param) << " at speed " << c.speed;
    }
}

TEST(TickEffects, RetriggerKeepsPitchAndVolume) {
    EffectFixture f;
    f.channel.period = 428;
    f.channel.frequency = EffectFixture::frequencyOf(428);
    f.channel.volume = 40;
    f.startRow(0xE, 0x92);
    f.runEffectTick();
    f.runEffectTick();
    EXPECT_EQ(f.channel.trigger, 2);
    // The tick count goes back to 0 when the note restarts, which is what makes the retrigger
    // repeat at the same distance within the row.
    EXPECT_EQ(f.channel.tickInRow, 0);
    EXPECT_EQ(f.channel.period, 428);
    EXPECT_EQ(f.channel.frequency, EffectFixture::frequencyOf(428));
    EXPECT_EQ(f.channel.volume, 40);
}

TEST(TickEffects, NoteCutSilencesThroughTheFrequencyOnly) {
    EffectFixture f;
    f.channel.period = 428;
    f.channel.frequency = EffectFixture::frequencyOf(428);
    f.channel.volume = 40;
    f.startRow(0xE, 0xC2);
    f.runEffectTick();
    EXPECT_EQ(f.channel.period, 428);
    f.runEffectTick();
    EXPECT_EQ(f.channel.period, 0);
    EXPECT_EQ(f.channel.frequency, 0);
    // The volume survives the cut, and trigger stays 0 because no note is started. Silence comes
    // from period and frequency both being 0.
    EXPECT_EQ(f.channel.volume, 40);
    EXPECT_EQ(f.channel.trigger, 0);
}

TEST(TickEffects, NoteDelayStartsTheLastNoteAsARowWould) {
    EffectFixture f;
    f.channel.period = 428;
    f.channel.frequency = EffectFixture::frequencyOf(428);
    f.channel.portaTarget = 360;
    f.channel.vibratoPosition = 0x60;
    f.startRow(0xE, 0xD2);
    f.runEffectTick();
    // Until the delay is over the old note keeps sounding untouched; neither its pitch nor the
    // trigger may change early.
    EXPECT_EQ(f.channel.trigger, 0);
    EXPECT_EQ(f.channel.period, 428);
    f.runEffectTick();
    EXPECT_EQ(f.channel.trigger, 2);
    // The note to start is taken from portaTarget, and the vibrato position goes back to 0 with
    // it, so the new note begins without an offset.
    EXPECT_EQ(f.channel.period, 360);
    EXPECT_EQ(f.channel.frequency, EffectFixture::frequencyOf(360));
    EXPECT_EQ(f.channel.vibratoPosition, 0);
}

// Commands whose work is on the row (or nowhere) must not act again on the
// effect ticks: a fine slide repeated per tick would be a plain slide.
TEST(TickEffects, CommandsWithoutTickActionChangeNothing) {
    const std::uint8_t effects[][2] = {
        {0x7, 0x12}, {0x8, 0x12}, {0x9, 0x12}, {0xB, 0x12}, {0xC, 0x12}, {0xD, 0x12}, {0xF, 0x12},
        {0xE, 0x01}, {0xE, 0x11}, {0xE, 0x21}, {0xE, 0x31}, {0xE, 0x41}, {0xE, 0x51}, {0xE, 0x61},
        {0xE, 0x71}, {0xE, 0x81}, {0xE, 0xA1}, {0xE, 0xB1}, {0xE, 0xE1}, {0xE, 0xF1},
    };
    for (const auto& effect : effects) {
        EffectFixture f;
        Channel& c = f.channel;
        c.period = 428;
        c.frequency = 0x1234;
        c.volume = 40;
        c.portaTarget = 360;
        c.portaSpeed = 9;
        c.vibratoSpeed = 0x30;
        c.vibratoDepth = 3;
        c.vibratoPosition = 0x40;
        c.sampleOffset = 0;
        // Command and parameter are written directly instead of through startRow, so any change
        // seen afterwards can only come from the effect ticks.
        c.effectCommand = effect[0];
        c.effectParam = effect[1];
        // Speed and row hold values that 0xF12, 0xB12 or 0xD12 would alter if they acted here.
        f.player.state.speed = 6;
        f.player.state.row = 12;
        for (int tick = 1; tick <= 3; ++tick) f.runEffectTick();
        SCOPED_TRACE(effectName(effect[0], effect[1]));
        EXPECT_EQ(c.period, 428);
        EXPECT_EQ(hex(c.frequency), hex(0x1234));
        EXPECT_EQ(c.volume, 40);
        EXPECT_EQ(c.vibratoPosition, 0x40);
        EXPECT_EQ(c.trigger, 0);
        // The tick count still advances for commands with no tick action, so it shows that all
        // three ticks really ran.
        EXPECT_EQ(c.tickInRow, 3);
        EXPECT_EQ(c.sampleOffset, 0);
        EXPECT_EQ(f.player.state.speed, 6);
        EXPECT_EQ(f.player.state.row, 12);
    }
}

} // namespace
} // namespace quandor
