/*
 * Drives the player's timer interrupt by hand through a fake platform and checks what each
 * interrupt does: run a tick, touch the voices, or chain to the BIOS handler. PlayerFixture holds
 * the player, its state and logs of port writes and platform calls, which the tests read after
 * starting, firing interrupts or stopping. Time passes only as interrupts are fired, so every
 * expected moment is an interrupt number. Tests that need another tempo or speed set it after the
 * song is started, because starting puts both back to their defaults.
 */
#include "player/player_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quandor {
namespace {

// Which job each interrupt ran, told apart by what it leaves behind: a player
// tick sets msSinceTick to 0, each voice pass selects every voice in use, and
// updateVoices leaves msSinceTick at 16 for four channels.
struct Timeline {
    // Interrupt numbers, counted from 1 in each run. One interrupt can stand in two lists: 165 is
    // both a ramp-down and a chain.
    std::vector<int> ticks, rampDowns, updates, chains;
};

Timeline runInterrupts(PlayerFixture& f, int count) {
    Timeline timeline;
    for (int n = 1; n <= count; ++n) {
        const std::size_t linesBefore = f.ports.lines.size();
        const std::uint64_t biosBefore = f.platform.biosTicks;
        f.platform.fireTimer();
        const bool cardUsed = f.ports.lines.size() != linesBefore;
        if (f.state.msSinceTick == 0) timeline.ticks.push_back(n);
        // msSinceTick alone does not prove a voice pass, so the port log must have grown during
        // the same interrupt. At the default tempo the value climbs from 0 to 4 after a tick, then
        // the update puts it at 16 instead of 5.
        if (cardUsed && f.state.msSinceTick == 4) timeline.rampDowns.push_back(n);
        if (cardUsed && f.state.msSinceTick == 16) timeline.updates.push_back(n);
        if (f.platform.biosTicks != biosBefore) timeline.chains.push_back(n);
    }
    return timeline;
}

// The last value is included only when a step lands on it: every(55, 55, 330) ends with 330,
// every(21, 20, 330) with 321. The step must be positive or the loop does not end.
std::vector<int> every(int first, int step, int last) {
    std::vector<int> values;
    for (int n = first; n <= last; n += step) values.push_back(n);
    return values;
}

// The position is set first because startPlayback hooks the timer, and from then on an interrupt
// may read a row from that position.
void startSong(PlayerFixture& f) {
    resetSongPosition(f.player);
    startPlayback(f.player);
}

TEST(Scheduler, StartPlaybackTakesTheTimerAndClearsThePitchOfChannelsInUse) {
    PlayerFixture f(4);
    // Every channel gets the same values, also those beyond the four in use, so that a clear
    // reaching too far shows up below.
    for (auto& channel : f.state.channels) {
        channel.frequency = 0x1234;
        channel.volume = 40;
        channel.period = 428;
    }
    const TimerHandler bios = f.platform.readTimerVector();
    startPlayback(f.player);

    // The handler goes in before the rate is raised. Divisor 1193 turns the PC timer's input of
    // 1193182 Hz into about 1000 interrupts a second, so one interrupt counts as a millisecond.
    EXPECT_EQ(f.platform.log, (std::vector<std::string>{"hook", "divisor 1193"}));
    EXPECT_TRUE(f.platform.interruptsEnabled);
    EXPECT_EQ(f.state.savedTimerHandler, bios);
    EXPECT_TRUE(f.state.timerHooked);
    EXPECT_EQ(f.platform.readTimerVector(), (TimerHandler{&timerInterruptEntry, &f.player}));
    EXPECT_EQ(f.ports.lines, (std::vector<std::string>{"out8 0220 01"}));
    EXPECT_EQ(f.state.tickStep, 214748364u);
    EXPECT_EQ(f.state.tickAccumulator, 0u);
    // A start value of 20 lies beyond the fourth and fifth interrupt after a tick, where the voice
    // passes fall, so no pass runs before the first tick.
    EXPECT_EQ(f.state.msSinceTick, 20);
    EXPECT_EQ(f.state.msCounter, 0u);
    // 55 interrupts come close to the BIOS timer's own period of about 54.9 ms, which keeps its
    // clock nearly right while the player owns the vector.
    EXPECT_EQ(f.state.clockDivider, 55);
    for (int i = 0; i < maxChannels; ++i) {
        const bool inUse = i < 4;
        const Channel& channel = f.state.channels[static_cast<std::size_t>(i)];
        EXPECT_EQ(channel.frequency, inUse ? 0 : 0x1234) << "channel " << i;
        EXPECT_EQ(channel.volume, inUse ? 0 : 40) << "channel " << i;
        EXPECT_EQ(channel.period, 428) << "channel " << i;
    }
}

TEST(Scheduler, TicksVoicePassesAndChainsFallOnTheirInterrupts) {
    PlayerFixture f(4);
    startSong(f);
    const int count = 330;
    const Timeline timeline = runInterrupts(f, count);
    // The first tick comes at 21, not 20: twenty steps of 214748364 add up to 4294967280, 16 short
    // of 2^32, so the accumulator wraps one interrupt later. The shortfall grows by 16 every 20
    // interrupts, far too slowly to move a tick within this run.
    EXPECT_EQ(timeline.ticks, every(21, 20, count));
    EXPECT_EQ(timeline.rampDowns, every(25, 20, count));
    EXPECT_EQ(timeline.updates, every(26, 20, count));
    // 165 carries a ramp-down and 330 nothing: the chain does not care.
    EXPECT_EQ(timeline.chains, every(55, 55, count));
    EXPECT_EQ(f.state.msCounter, static_cast<std::uint32_t>(count));
    // The first tick read order 0, row 0.
    EXPECT_EQ(f.state.orderShown, 1);
}

TEST(Scheduler, TheFastestTempoStillFitsBothVoicePassesBetweenTicks) {
    PlayerFixture f(4);
    startSong(f);
    setTempo(f.player, 255);
    const Timeline timeline = runInterrupts(f, 1000);
    ASSERT_GT(timeline.ticks.size(), 90u);
    ASSERT_EQ(timeline.rampDowns.size(), timeline.ticks.size());
    ASSERT_EQ(timeline.updates.size(), timeline.ticks.size());
    for (std::size_t i = 0; i < timeline.ticks.size(); ++i) {
        EXPECT_EQ(timeline.rampDowns[i], timeline.ticks[i] + 4);
        EXPECT_EQ(timeline.updates[i], timeline.ticks[i] + 5);
        if (i > 0) {
            // Tempo 255 gives 102 ticks a second, or about 9.8 interrupts per tick, so the
            // whole-numbered gaps alternate between 9 and 10. Even the shorter one leaves room for
            // the passes at 4 and 5.
            const int gap = timeline.ticks[i] - timeline.ticks[i - 1];
            EXPECT_TRUE(gap == 9 || gap == 10) << "tick " << i << " after " << gap << " interrupts";
        }
    }
}

TEST(Scheduler, SetTempoGivesTheExactFloorOfTheTickRate) {
    PlayerFixture f;
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {125, 214748364}, {126, 214748364}, {127, 214748364}, {128, 219043332}, {32, 51539607}, {255, 438086664},
    };
    for (const auto& [value, step] : cases) {
        setTempo(f.player, value);
        EXPECT_EQ(f.state.tickStep, step) << "tempo " << int{value};
    }
    for (unsigned value = 32; value <= 255; ++value) {
        // Fractions are dropped twice, in the rate and in the step. Tempo 127 gives 254 / 5 = 50
        // Hz, the same as 125, while 128 gives 51. The 64-bit type keeps the shift by 32 from
        // overflowing.
        const std::uint64_t hz = 2 * value / 5;
        setTempo(f.player, static_cast<std::uint8_t>(value));
        ASSERT_EQ(f.state.tickStep, (hz << 32) / 1000) << "tempo " << value;
    }
    // A tempo change must keep the part of a tick already elapsed, or the tick under way would be
    // stretched or cut short.
    f.state.tickAccumulator = 0x12345678;
    setTempo(f.player, 200);
    EXPECT_EQ(f.state.tickAccumulator, 0x12345678u);
}

// Said before each interrupt, checked by whether the interrupt read a row
// (the row pointer moves only then), at speeds and tempos where the row
// reads fall on different interrupts; false once the handler is gone. The
// interrupts before the next row, counted after a row, are exactly those
// that pass before the next one is read.
TEST(Scheduler, NextInterruptReadsRowForetellsEveryRowRead) {
    struct Case {
        std::uint16_t speed;
        std::uint8_t tempo; // 0: the default 50 ticks a second
    };
    for (const Case c : {Case{6, 0}, Case{1, 0}, Case{3, 255}, Case{2, 33}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << c.speed << " tempo " << int(c.tempo));
        PlayerFixture f(4);
        startSong(f);
        f.state.speed = c.speed;
        if (c.tempo != 0) setTempo(f.player, c.tempo);
        int reads = 0;
        std::uint64_t quiet = interruptsBeforeNextRow(f.state);
        std::uint64_t gap = 0;
        for (int n = 1; n <= 2000; ++n) {
            // The forecast has to be taken before the timer fires, since the interrupt itself
            // changes the state it is worked out from.
            const bool foretold = nextInterruptReadsRow(f.state);
            const std::uint32_t pointerBefore = f.state.rowPointer;
            f.platform.fireTimer();
            const bool read = f.state.rowPointer != pointerBefore;
            ASSERT_EQ(foretold, read) << "interrupt " << n;
            if (read) {
                // The row-reading interrupt itself is not counted. With the default tempo the
                // first row is read at interrupt 21, so both numbers are 20 there.
                ASSERT_EQ(gap, quiet) << "the interrupts before the row read at interrupt " << n;
                quiet = interruptsBeforeNextRow(f.state);
                gap = 0;
            } else {
                ++gap;
            }
            reads += read;
        }
        EXPECT_GT(reads, 10);
        stopPlayback(f.player);
        EXPECT_FALSE(nextInterruptReadsRow(f.state));
        EXPECT_EQ(interruptsBeforeNextRow(f.state), 0u);
    }
}

TEST(Scheduler, StopPlaybackWithoutStartLeavesTheVectorAndSilencesAllVoices) {
    PlayerFixture f;
    const TimerHandler bios = f.platform.readTimerVector();
    stopPlayback(f.player);
    // Divisor 0 means 65536 to the PC timer, its slowest rate. It is set even when nothing was
    // hooked, but no unhook is logged.
    EXPECT_EQ(f.platform.log, (std::vector<std::string>{"divisor 0"}));
    EXPECT_EQ(f.platform.readTimerVector(), bios);
    EXPECT_TRUE(f.platform.interruptsEnabled);

    std::vector<std::string> expected = {"out8 0220 03"};
    // Voices are silenced from 19 down to 0, and the comparison is exact, so the order of voices
    // and of the five writes for each is part of the expectation.
    for (int voice = 19; voice >= 0; --voice) {
        char select[16];
        std::snprintf(select, sizeof select, "out8 0322 %02x", voice);
        expected.insert(expected.end(), {select, "out8 0323 00", "out8 0325 03", "out8 0323 0d", "out8 0325 03"});
    }
    EXPECT_EQ(f.ports.lines, expected);
}

TEST(Scheduler, StopPlaybackGivesTheVectorBackOnce) {
    PlayerFixture f;
    const TimerHandler bios = f.platform.readTimerVector();
    startSong(f);
    f.state.row = 5;
    f.state.channels[0].period = 300;
    stopPlayback(f.player);
    EXPECT_EQ(f.platform.readTimerVector(), bios);
    EXPECT_FALSE(f.state.timerHooked);
    // The second stop sees timerHooked cleared and only sets the divisor again. A second unhook
    // would put a stale handler into a vector the player no longer owns.
    stopPlayback(f.player);
    EXPECT_EQ(f.platform.log, (std::vector<std::string>{"hook", "divisor 1193", "divisor 0", "unhook", "divisor 0"}));
    EXPECT_EQ(f.state.row, 5);
    EXPECT_EQ(f.state.channels[0].period, 300);
}

TEST(Scheduler, ANewStartBeginsAtTheDefaultTempoAndAFreshChainCount) {
    PlayerFixture f;
    startSong(f);
    setTempo(f.player, 255);
    // 30 interrupts leave the chain count part way through its 55. If it carried over, the next
    // run would chain after 25 interrupts instead of 55.
    runInterrupts(f, 30);
    stopPlayback(f.player);
    startSong(f);
    EXPECT_EQ(f.state.clockDivider, 55);
    EXPECT_EQ(f.state.tickStep, 214748364u);
    const Timeline timeline = runInterrupts(f, 110);
    EXPECT_EQ(timeline.chains, (std::vector<int>{55, 110}));
    EXPECT_EQ(timeline.ticks.front(), 21);
}

TEST(Scheduler, ResetSongPositionTouchesOnlyThePosition) {
    PlayerFixture f;
    f.state.row = 12;
    f.state.orderPosition = 7;
    f.state.speed = 3;
    f.state.tickCountdown = 2;
    f.state.breakRow = 20;
    f.state.tickStep = 1234;
    resetSongPosition(f.player);
    // Row 64 together with a countdown of 1 makes the very first tick read a row, and that row is
    // order 0, row 0.
    EXPECT_EQ(f.state.row, 64);
    EXPECT_EQ(f.state.orderPosition, 0);
    EXPECT_EQ(f.state.speed, 6);
    EXPECT_EQ(f.state.tickCountdown, 1);
    EXPECT_EQ(f.state.breakRow, 20);
    EXPECT_EQ(f.state.tickStep, 1234u);
}

} // namespace
} // namespace quandor
