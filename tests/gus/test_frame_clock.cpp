// Where frames fall in emulated time: frame n after the grid starts is due
// at the same moment on every run, whatever happened before, and a change
// of the voice count starts a new grid at its moment.
#include "gus/card_rig.h"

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
    late.card.read8(0x000); // an access renders up to its moment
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
    ASSERT_FALSE(rig.sink.rates.empty());
    EXPECT_DOUBLE_EQ(rig.sink.rates.front(), 30'870.0);
    EXPECT_DOUBLE_EQ(rig.sink.rates.back(), 19'293.75);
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

} // namespace
} // namespace quandor::test
