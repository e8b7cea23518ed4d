// Where frames fall in emulated time: frame n after the grid starts is due
// at the same moment on every run, whatever happened before, and a change
// of the voice count starts a new grid at its moment.
#include "gus/card_rig.h"
#include "gus/frame_clock.h"
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace quandor::test {
namespace {

constexpr std::uint64_t second = 1'193'182;

TEST(CardFrameClock, FramesDueFollowTheRateExactly) {
    struct ClockCase {
        CardMode mode;
        int voices;
        std::uint64_t time;
        std::uint64_t frames;
    };
    const std::vector<ClockCase> cases = {
        {CardMode::authentic, 20, 1, 0},
        {CardMode::authentic, 20, 1193, 30}, // one interrupt: 30.865 frames
        {CardMode::authentic, 20, second, 30'870},
        {CardMode::authentic, 20, 60 * second, 1'852'200},
        {CardMode::authentic, 20, 60 * second - 1, 1'852'199},
        {CardMode::authentic, 32, second, 19'293}, // 19,293.75 per second
        {CardMode::authentic, 32, 4 * second, 77'175},
        {CardMode::authentic, 14, second, 44'100},
        {CardMode::authentic, 10, second, 44'100}, // fewer than 14 act as 14
        {CardMode::clean, 20, second, 44'100},
        {CardMode::clean, 32, 3 * second, 132'300},
    };
    for (const ClockCase& c : cases) {
        CardRig rig(c.mode);
        rig.start(c.voices);
        rig.card.advanceTo(c.time);
        ASSERT_EQ(rig.card.framesRendered(), c.frames)
            << (c.mode == CardMode::clean ? "clean" : "authentic") << ", " << c.voices << " voices, time " << c.time;
        ASSERT_EQ(rig.sink.frames(), c.frames);
    }
}

TEST(CardFrameClock, AdvancingInStepsRendersWhatOneJumpRenders) {
    CardRig stepped;
    stepped.start();
    for (std::uint64_t time = 0; time <= 10 * 1193; time += 7) {
        stepped.card.advanceTo(time);
    }
    stepped.card.advanceTo(10 * 1193);
    CardRig jumped;
    jumped.start();
    jumped.card.advanceTo(10 * 1193);
    EXPECT_EQ(stepped.card.framesRendered(), jumped.card.framesRendered());
    // time going back renders nothing
    stepped.card.advanceTo(5);
    EXPECT_EQ(stepped.card.framesRendered(), jumped.card.framesRendered());
}

TEST(CardFrameClock, FramesAfterARestartFallAlikeWhateverCameBefore) {
    const std::uint64_t hook = 3 * second + 517;
    CardRig early;
    early.start();
    early.card.advanceTo(hook - 1000);
    CardRig late;
    late.start();
    late.clock.time = hook - 3;
    late.read8(0x000); // an access renders up to its moment
    for (CardRig* rig : {&early, &late}) {
        rig->card.restartFrameClock(hook);
    }
    const std::uint64_t earlyBase = early.card.framesRendered();
    const std::uint64_t lateBase = late.card.framesRendered();
    for (std::uint64_t after : {std::uint64_t{1}, std::uint64_t{39}, std::uint64_t{1193}, second}) {
        early.card.advanceTo(hook + after);
        late.card.advanceTo(hook + after);
        ASSERT_EQ(early.card.framesRendered() - earlyBase, late.card.framesRendered() - lateBase)
            << after << " ticks after the restart";
        ASSERT_EQ(early.card.framesRendered() - earlyBase, after * 30'870 / second);
    }
}

TEST(CardFrameClock, ChangingTheVoiceCountStartsANewGridAtItsMoment) {
    CardRig rig;
    rig.start(20);
    const std::uint64_t change = second / 2 + 11;
    rig.clock.time = change;
    rig.writeRegister8(0x0E, 0xDF); // 32 voices
    const std::uint64_t before = change * 30'870 / second;
    EXPECT_EQ(rig.card.framesRendered(), before);
    EXPECT_DOUBLE_EQ(rig.card.frameRate(), 19'293.75);
    rig.card.advanceTo(change + second);
    EXPECT_EQ(rig.card.framesRendered(), before + 19'293);
    ASSERT_FALSE(rig.sink.rates().empty());
    EXPECT_DOUBLE_EQ(rig.sink.rates().front(), 30'870.0);
    EXPECT_DOUBLE_EQ(rig.sink.rates().back(), 19'293.75);
}

// What the card rendered waits for its taker in one run for each stretch at
// one rate, however many blocks the mix made of it, and is taken once.
TEST(CardFrameClock, FramesWaitForTheTakerInOneRunForEachRate) {
    CardRig rig;
    rig.start(20);
    const std::uint64_t change = second / 2 + 11;
    rig.clock.time = change;
    rig.writeRegister8(0x0E, 0xDF); // 32 voices
    rig.card.advanceTo(change + second);
    RenderedFrames taken;
    rig.card.takeFrames(taken);
    const std::uint64_t before = change * 30'870 / second;
    ASSERT_EQ(taken.runs.size(), 2u);
    EXPECT_EQ(taken.runs[0].frames, before);
    EXPECT_DOUBLE_EQ(taken.runs[0].frameRate, 30'870.0);
    EXPECT_EQ(taken.runs[1].frames, 19'293u);
    EXPECT_DOUBLE_EQ(taken.runs[1].frameRate, 19'293.75);
    EXPECT_EQ(taken.frames(), rig.card.framesRendered());
    rig.card.takeFrames(taken);
    EXPECT_EQ(taken.frames(), 0u);
    EXPECT_TRUE(taken.runs.empty());
}

TEST(CardFrameClock, CleanModeKeepsItsRateWhateverTheVoiceCount) {
    CardRig rig(CardMode::clean);
    rig.start(20);
    EXPECT_DOUBLE_EQ(rig.card.frameRate(), 44'100.0);
    rig.clock.time = second;
    rig.writeRegister8(0x0E, 0xDF);
    EXPECT_DOUBLE_EQ(rig.card.frameRate(), 44'100.0);
    rig.card.advanceTo(2 * second);
    EXPECT_EQ(rig.card.framesRendered(), 88'200u);
}

// The clock on its own: its answer, whether it comes from the last call's
// or is worked out afresh, is the grid's, at every tick and in either
// direction, also where a frame falls due exactly on a tick.
struct Grid {
    std::uint64_t numerator;
    std::uint64_t denominator;
    std::uint64_t origin;
    std::uint64_t base;
    std::uint64_t framesAt(std::uint64_t time) const {
        if (time <= origin) return base;
        return base + (time - origin) * numerator / (denominator * pitClockHz);
    }
};

TEST(FrameClock, EveryAnswerIsTheGridsWhateverWasAskedBefore) {
    const std::vector<Grid> grids = {
        {617'400, 20, 0, 0},      // 30,870 frames a second
        {617'400, 32, 5000, 123}, // 19,293.75, after a restart
        {44'100, 1, 77, 9},       // 44,100
        {pitClockHz, 3, 10, 4},   // a frame due exactly on every third tick
        {pitClockHz, 1, 1000, 0}, // a frame every tick
    };
    for (const Grid& grid : grids) {
        SCOPED_TRACE(::testing::Message() << grid.numerator << " / " << grid.denominator << " from " << grid.origin);
        gus::FrameClock clock;
        clock.setRate(grid.numerator, grid.denominator);
        clock.restart(grid.origin, grid.base);
        // From the origin, and around half a second on, where frame 15,435
        // at 30,870 Hz (22,050 at 44,100) falls due exactly on a tick.
        for (std::uint64_t from : {grid.origin > 3 ? grid.origin - 3 : 0, grid.origin + second / 2 - 100}) {
            const std::uint64_t to = from + 3 * 1193;
            for (std::uint64_t time = from; time <= to; ++time)
                ASSERT_EQ(clock.framesDueAt(time), grid.framesAt(time)) << "forward, at " << time;
            for (std::uint64_t time = to; time + 1 > from; --time)
                ASSERT_EQ(clock.framesDueAt(time), grid.framesAt(time)) << "back, at " << time;
        }
    }
}

TEST(FrameClock, ARateChangeAnswersAtTheNewRateAtOnce) {
    gus::FrameClock clock;
    clock.setRate(617'400, 20);
    clock.restart(0, 0);
    EXPECT_EQ(clock.framesDueAt(second), 30'870u);
    clock.setRate(617'400, 32); // the same moment asked again
    EXPECT_EQ(clock.framesDueAt(second), 19'293u);
    clock.setRate(44'100, 1);
    EXPECT_EQ(clock.framesDueAt(second), 44'100u);
}

} // namespace
} // namespace quandor::test
