// The shared cell decoder and signature lookup, against bytes written out by
// hand (not through the module writer, whose encoder is tested on its own).
#include "module_format/module_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quandor {
namespace {

TEST(ModuleFormat, CellsDecodeFromTheirFourBytes) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        unsigned instrument, period, command, param;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0, 0, 0x0, 0x00},
        {{0x01, 0xAC, 0x10, 0x00}, 1, 428, 0x0, 0x00},     // C-2 with instrument 1
        {{0x13, 0x58, 0xFC, 0x40}, 31, 856, 0xC, 0x40},    // high and low nibbles of the instrument
        {{0x10, 0x00, 0x00, 0x00}, 16, 0, 0x0, 0x00},      // the high nibble alone
        {{0xFF, 0xFF, 0xFF, 0xFF}, 255, 0xFFF, 0xF, 0xFF}, // every bit set: 12-bit period, 8-bit number
        {{0x0F, 0x00, 0x0E, 0xD3}, 0, 0xF00, 0xE, 0xD3},   // period bits 11-8 only
        {{0x00, 0x71, 0x0B, 0x05}, 0, 113, 0xB, 0x05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.bytes[0]) << ' ' << int(c.bytes[1]) << ' '
                                          << int(c.bytes[2]) << ' ' << int(c.bytes[3]));
        const DecodedCell cell = decodeCell(c.bytes.data());
        EXPECT_EQ(cell.instrument, c.instrument);
        EXPECT_EQ(cell.period, c.period);
        EXPECT_EQ(cell.command, c.command);
        EXPECT_EQ(cell.param, c.param);
    }
}

TEST(ModuleFormat, SignaturesMatchExactlyAndNameTheirForm) {
    struct Case {
        const char* text;
        int channels; // 0: no signature
        int masterVolume;
    };
    const Case cases[] = {
        {"M.K.", 4, 64}, {"FLT4", 4, 64}, {"6CHN", 6, 48}, {"8CHN", 8, 32}, {"OCTA", 8, 32},
        {"m.k.", 0, 0},  {"M.K ", 0, 0},  {"FLT8", 0, 0},  {"6CH\0", 0, 0}, {"\0\0\0\0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto* text = reinterpret_cast<const std::uint8_t*>(c.text);
        const ModuleSignature* signature = findSignature(text);
        if (c.channels == 0) {
            EXPECT_EQ(signature, nullptr);
            continue;
        }
        ASSERT_NE(signature, nullptr);
        EXPECT_EQ(signature->channelCount, c.channels);
        EXPECT_EQ(signature->masterVolume, c.masterVolume);
    }
}

} // namespace
} // namespace quandor
