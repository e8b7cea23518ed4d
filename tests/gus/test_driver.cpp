// The card driver's operations against the emulated card on the port bus:
// the effects that the system relies on, from reset to silence.
#include "gus/card_rig.h"

#include "driver/card.h"
#include "support/port_bus.h"

#include <gtest/gtest.h>

namespace quandor::test {
namespace {

// Sends the driver's calls over a port bus into the emulated card and checks the outcome from two
// sides: registers read back through the same ports, and the card's own view of its voices and
// captured output. Each test builds a fresh rig and starts with initCard. Tests move time by hand,
// in ticks of which 1,193,182 make a second.
constexpr std::uint64_t second = 1'193'182;

struct DriverRig {
    DriverRig() {
        bus.attach(device, 0x240, cardPortSpan);
        driver.cardPort = 0x240;
    }
    TestClock clock;
    GusCard gus{CardMode::authentic};
    CardCapture sink{gus};
    CardDevice device{gus, clock.time};
    PortBus bus;
    CardDriver driver{bus};
};

// Checks all 32 voices although only 20 are active, the count that gives 617,400 / 20 = 30,870
// frames a second. The floor 0x4E2 is the top 12 bits of 0x4E20.
TEST(CardUnderDriver, InitCardLeavesTwentyStoppedVoicesOnTheRampFloor) {
    DriverRig rig;
    initCard(rig.driver);
    EXPECT_EQ(readRegister8(rig.driver, 0x4C), 0x07);
    EXPECT_DOUBLE_EQ(rig.gus.frameRate(), 30'870.0);
    for (unsigned voice = 0; voice < 32; ++voice) {
        VoiceView view = rig.gus.voice(voice);
        ASSERT_FALSE(view.playing) << "voice " << voice;
        ASSERT_EQ(view.ramp, VoiceView::Ramp::still) << "voice " << voice;
        selectVoice(rig.driver, static_cast<std::uint8_t>(voice));
        ASSERT_EQ(readRegister8(rig.driver, 0x80) & 0x03, 0x03) << "voice " << voice;
        ASSERT_EQ(readRegister8(rig.driver, 0x8D) & 0x03, 0x03) << "voice " << voice;
        if (voice < 20) {
            ASSERT_EQ(readRegister8(rig.driver, 0x86), 0x3F) << "voice " << voice;
            ASSERT_EQ(view.volume, 0x4E2) << "voice " << voice;
        }
    }
}

// The bound registers hold one byte each, so a ramp towards 0xDF80 ends at 0xDF00. A hundredth of
// a second gives it about 308 frames.
TEST(CardUnderDriver, RampVolumeMovesBetweenTheHighBytesOfItsBounds) {
    DriverRig rig;
    initCard(rig.driver);
    selectVoice(rig.driver, 0);
    rampVolume(rig.driver, 0x4E20, 0xDF80);
    rig.clock.time = second / 100;
    EXPECT_EQ(readRegister16(rig.driver, 0x89), 0xDF00);
    EXPECT_EQ(readRegister8(rig.driver, 0x8D) & 0x01, 0x01);
    rampVolume(rig.driver, 0xDF80, 0x4E20);
    rig.clock.time = 2 * second / 100;
    EXPECT_EQ(readRegister16(rig.driver, 0x89), 0x4E00);
}

TEST(CardUnderDriver, PlayedVoiceReadsBackItsLiveAddressAndFallsSilentOnStop) {
    DriverRig rig;
    initCard(rig.driver);
    for (std::uint32_t i = 0; i <= 0x8000; ++i) {
        writeCardMemory(rig.driver, 0x10000 + i, static_cast<std::uint8_t>(i & 0x40 ? 60 : -60));
    }
    // Starts the frame grid at this moment, so that exactly 30,870 frames fall due in the next
    // second.
    rig.gus.restartFrameClock(rig.clock.time);
    setMixControl(rig.driver, 1);
    selectVoice(rig.driver, 0);
    writeVoiceAddress(rig.driver, 0x0A, 0x10000);
    writeVoiceAddress(rig.driver, 0x04, 0x18000);
    writeVoiceAddress(rig.driver, 0x02, 0x10000);
    writeRegister16(rig.driver, 0x09, volumeTable[63]);
    writeRegister16(rig.driver, 0x01, 276);
    writeRegister8(rig.driver, 0x00, 0x00);
    rig.clock.time = second;
    // one second: 30,870 frames of 276/1024 sample
    const std::uint32_t expected = 0x10000 + 30'870 * 138 / 512;
    // 30,870 * 138 / 512 is 8,320 whole samples, so the voice stands at 0x12080, short of its end
    // at 0x18000, and the low word reads 0x2080.
    EXPECT_EQ(readVoicePosition(rig.driver), expected & 0xFFFF);
    EXPECT_NE(rig.sink.left(rig.sink.frames() - 1), 0);

    setMixControl(rig.driver, 3);
    silenceVoices(rig.driver, 20);
    rig.gus.advanceTo(second + second / 10);
    EXPECT_EQ(rig.sink.left(rig.sink.frames() - 1), 0);
}

} // namespace
} // namespace quandor::test
