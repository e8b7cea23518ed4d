// The register file as a driver sees it through the ports: what each write
// leaves for a read, the reset register, card memory and the reads that the
// driver makes only for their side effects.
#include "gus/card_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace quandor::test {
namespace {

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

struct RegisterCase {
    std::uint8_t number;
    bool wide; // written as a word at +0x104
    std::uint16_t written;
    std::uint8_t readNumber;
    std::uint16_t expected;
};

TEST(CardRegisters, WritesReadBackAsTheCardHoldsThem) {
    const std::vector<RegisterCase> cases = {
        {0x00, false, 0x08, 0x80, 0x08},
        {0x01, true, 0x0114, 0x81, 0x0114},
        {0x02, true, 0xFFFF, 0x82, 0x1FFF}, // address bits 19-7 only
        {0x03, true, 0xFFFF, 0x83, 0xFFE0}, // fraction held to b8-5
        {0x04, true, 0x0246, 0x84, 0x0246},
        {0x05, true, 0x8A00, 0x85, 0x8A00},
        {0x06, false, 0x3F, 0x86, 0x3F},
        {0x07, true, 0x4E20, 0x87, 0x4E}, // a word to an 8-bit register: its high byte
        {0x08, true, 0xDF80, 0x88, 0xDF},
        {0x09, true, 0xDF8F, 0x89, 0xDF80}, // low four bits are not held
        {0x0A, true, 0x0246, 0x8A, 0x0246},
        {0x0B, true, 0x8BE0, 0x8B, 0x8BE0},
        {0x0C, false, 0x1F, 0x8C, 0x0F},
        {0x0D, false, 0x03, 0x8D, 0x03},
        {0x0E, false, 0xD3, 0x8E, 0xD3},
        {0x43, true, 0xBEEF, 0x43, 0xBEEF},
        {0x44, false, 0x1F, 0x44, 0x0F}, // address bits 19-16
        {0x45, false, 0x00, 0x45, 0x00},
        {0x41, false, 0x00, 0x41, 0x00},
        {0x49, false, 0x00, 0x49, 0x00},
    };
    for (const RegisterCase& c : cases) {
        CardRig rig;
        rig.start();
        rig.selectVoice(5);
        if (c.wide) {
            rig.writeRegister16(c.number, c.written);
        } else {
            rig.writeRegister8(c.number, static_cast<std::uint8_t>(c.written));
        }
        // 8-bit registers are read at +0x105
        bool wideRead = c.wide && c.number != 0x07 && c.number != 0x08;
        std::uint16_t read = wideRead ? rig.readRegister16(c.readNumber) : rig.readRegister8(c.readNumber);
        ASSERT_EQ(read, c.expected) << "register " << hex(c.number) << " written " << hex(c.written) << " read "
                                    << hex(read);
    }
}

TEST(CardRegisters, VoiceRegistersBelongToTheSelectedVoice) {
    CardRig rig;
    rig.start();
    rig.selectVoice(3);
    rig.writeRegister16(0x01, 0x0116);
    rig.writeRegister8(0x0C, 12);
    rig.selectVoice(4);
    EXPECT_EQ(rig.readRegister16(0x81), 0);
    EXPECT_EQ(rig.readRegister8(0x8C), 7);
    rig.selectVoice(3);
    EXPECT_EQ(rig.readRegister16(0x81), 0x0116);
    EXPECT_EQ(rig.readRegister8(0x8C), 12);
    EXPECT_EQ(rig.card.voice(3).step, 0x0116 >> 1);
    EXPECT_EQ(rig.card.voice(3).pan, 12);
}

// A display reads a voice as decoded fields: which way it plays, where, how
// fast, how loud (the gain law's amplitude and its dB), its ramp and pan.
TEST(CardRegisters, AVoiceIsOfferedToDisplaysDecoded) {
    using Ramp = VoiceView::Ramp;
    struct Case {
        std::uint8_t voiceControl;
        std::uint8_t rampControl;
        bool playing, looping, bidirectional, backward;
        Ramp ramp;
    };
    const Case cases[] = {
        {0x00, 0x00, true, false, false, false, Ramp::up},  {0x08, 0x40, true, true, false, false, Ramp::down},
        {0x18, 0x01, true, true, true, false, Ramp::still}, {0x48, 0x02, true, true, false, true, Ramp::still},
        {0x01, 0x00, false, false, false, false, Ramp::up}, {0x02, 0x03, false, false, false, false, Ramp::still},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.voiceControl) + " " + hex(c.rampControl));
        CardRig rig;
        rig.start();
        rig.setUpVoice(2, {0x1234, 0x1FF}, 0xF00, 12);
        rig.writeAddress(0x02, {0x1000, 0x40});
        rig.writeAddress(0x04, {0x2345});
        rig.writeRegister16(0x01, 0x0401);
        rig.writeRegister8(0x0D, c.rampControl);
        rig.writeRegister8(0x00, c.voiceControl);
        const VoiceView view = rig.card.voice(2);
        EXPECT_EQ(view.playing, c.playing);
        EXPECT_EQ(view.looping, c.looping);
        EXPECT_EQ(view.bidirectional, c.bidirectional);
        EXPECT_EQ(view.backward, c.backward);
        EXPECT_EQ(view.ramp, c.ramp);
        EXPECT_EQ(view.position, 0x1234u);
        EXPECT_EQ(view.loopStart, 0x1000u);
        EXPECT_EQ(view.loopEnd, 0x2345u);
        EXPECT_EQ(view.step, 0x0200);
        EXPECT_EQ(view.volume, 0xF00);
        EXPECT_DOUBLE_EQ(view.gain, 256.0 / 511);
        EXPECT_NEAR(view.decibels, -6.0036, 1e-4);
        EXPECT_EQ(view.pan, 12);
    }
    CardRig rig;
    rig.start();
    rig.setUpVoice(0, {0}, 0xFFF);
    EXPECT_DOUBLE_EQ(rig.card.voice(0).gain, 1.0);
    EXPECT_DOUBLE_EQ(rig.card.voice(0).decibels, 0.0);
    rig.writeRegister16(0x09, 0);
    EXPECT_EQ(rig.card.voice(0).gain, 0.0);
    EXPECT_EQ(rig.card.voice(0).decibels, -std::numeric_limits<double>::infinity());
}

TEST(CardRegisters, DataPortsLatchAsTheCardDoes) {
    CardRig rig;
    rig.start();
    rig.selectVoice(0);
    // a 16-bit register takes its value when the high byte arrives
    rig.write8(0x103, 0x01);
    rig.write8(0x104, 0x34);
    EXPECT_EQ(rig.card.voice(0).step, 0);
    rig.write8(0x105, 0x02);
    EXPECT_EQ(rig.card.voice(0).step, 0x0234 >> 1);
    // an 8-bit register answers at +0x104 too
    rig.write8(0x103, 0x0C);
    rig.write8(0x104, 0x09);
    EXPECT_EQ(rig.card.voice(0).pan, 9);
    EXPECT_EQ(rig.read8(0x104), 9);
}

TEST(CardRegisters, RegisterSelectReadsTheLastDataByte) {
    CardRig rig;
    rig.start();
    rig.write8(0x103, 0x0C);
    EXPECT_EQ(rig.read8(0x103), 0x0C);
    rig.write8(0x105, 0x05);
    EXPECT_EQ(rig.read8(0x103), 0x05);
    rig.write8(0x103, 0x89);
    rig.read16(0x104); // volume 0: the last byte read is 0x00
    EXPECT_EQ(rig.read8(0x103), 0x00);
}

TEST(CardRegisters, ResetRegisterKeepsOnlyItsThreeBitsAndIgnoresTheLiftingWrite) {
    struct ResetCase {
        std::vector<std::uint8_t> writes;
        std::uint8_t expected;
    };
    const std::vector<ResetCase> cases = {
        {{0x00, 0x07}, 0x01},       {{0x00, 0x07, 0x07}, 0x07},
        {{0x00, 0x01, 0x07}, 0x07}, {{0x0F}, 0x01}, // the card starts held in reset
        {{0x00, 0x01, 0xFF}, 0x07}, {{0x00, 0x01, 0x07, 0x06}, 0x06},
    };
    for (const ResetCase& c : cases) {
        CardRig rig;
        for (std::uint8_t value : c.writes) {
            rig.writeRegister8(0x4C, value);
        }
        std::uint8_t read = rig.readRegister8(0x4C);
        ASSERT_EQ(read, c.expected) << "after " << c.writes.size() << " writes, last " << hex(c.writes.back())
                                    << ": read " << hex(read);
    }
}

TEST(CardRegisters, ResetStopsEveryVoiceAndKeepsCardMemory) {
    CardRig rig;
    rig.start(32);
    rig.writeMemory(0x12345, 0x5A);
    rig.selectVoice(31);
    rig.writeRegister8(0x00, 0x08);
    rig.writeRegister16(0x09, 0xFFF0);
    rig.writeRegister8(0x0D, 0x00);
    rig.writeRegister8(0x4C, 0x00);
    EXPECT_EQ(rig.readRegister8(0x80), 0x03);
    EXPECT_EQ(rig.readRegister8(0x8D), 0x03);
    EXPECT_EQ(rig.readRegister16(0x89), 0);
    EXPECT_EQ(rig.readRegister8(0x8E), 0xCD); // 14 voices
    rig.writeRegister16(0x43, 0x2345);
    rig.writeRegister8(0x44, 0x01);
    EXPECT_EQ(rig.read8(0x107), 0x5A);
}

TEST(CardRegisters, CardMemoryTakesTheAddressOfRegisters43And44) {
    CardRig rig;
    rig.start();
    const std::vector<std::uint32_t> addresses = {0x00000, 0x0FFFF, 0x10000, 0x1FFFF, 0x40000, 0xFFFFF};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        rig.writeMemory(addresses[i], static_cast<std::uint8_t>(0xA0 + i));
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        rig.writeRegister16(0x43, static_cast<std::uint16_t>(addresses[i]));
        rig.writeRegister8(0x44, static_cast<std::uint8_t>(addresses[i] >> 16));
        ASSERT_EQ(rig.read8(0x107), 0xA0 + i) << "address " << hex(addresses[i]);
        // no auto-increment: the same byte again
        ASSERT_EQ(rig.read8(0x107), 0xA0 + i) << "address " << hex(addresses[i]);
    }
}

TEST(CardRegisters, ReadsThatDriversDiscardAnswerAsTheCardWould) {
    CardRig rig;
    rig.start();
    EXPECT_EQ(rig.read8(0x000), 0xFF); // mix control is write-only
    EXPECT_EQ(rig.read8(0x006), 0x00); // nothing pending
    EXPECT_EQ(rig.readRegister8(0x41), 0x00);
    EXPECT_EQ(rig.readRegister8(0x49), 0x00);
    EXPECT_EQ(rig.readRegister8(0x8F) & 0xC0, 0xC0);
}

TEST(CardRegisters, VoiceInterruptsShowInStatusAndAreAcknowledgedOneVoicePerRead) {
    CardRig rig;
    rig.start();
    // voice 2 loops over 4 bytes at one sample per frame with its wave
    // interrupt enabled; voice 6 ramps to its limit with its ramp interrupt
    rig.selectVoice(2);
    rig.writeAddress(0x02, {0x100});
    rig.writeAddress(0x04, {0x104});
    rig.writeAddress(0x0A, {0x100});
    rig.writeRegister16(0x01, 1024);
    rig.writeRegister8(0x00, 0x28);
    rig.selectVoice(6);
    rig.writeRegister8(0x06, 0x3F);
    rig.writeRegister16(0x09, 0x4E20);
    rig.writeRegister16(0x07, 0x4E00);
    rig.writeRegister16(0x08, 0x5000);
    rig.writeRegister8(0x0D, 0x20);
    rig.runFrames(8);
    EXPECT_EQ(rig.read8(0x006), 0x60);
    EXPECT_EQ(rig.readRegister8(0x8F), 0x62); // voice 2, wave pending (b7 low)
    EXPECT_EQ(rig.readRegister8(0x8F), 0xA6); // voice 6, ramp pending (b6 low)
    EXPECT_EQ(rig.readRegister8(0x8F), 0xFF);
    EXPECT_EQ(rig.read8(0x006), 0x00);
}

} // namespace
} // namespace quandor::test
