// The console font reader on small fonts made here: both headers, their
// Unicode tables, rows wider than a byte, and files it must refuse.
#include "record/psf_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quandor::record {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// 256 glyphs of 8x2: glyph g's first row is g, its second 0; the table maps
// 'A' and U+2588 to glyph 1, '?' to glyph 2, a sequence to glyph 3.
std::vector<std::uint8_t> psf1() {
    std::vector<std::uint8_t> font = {0x36, 0x04, 0x02, 2};
    for (int g = 0; g < 256; ++g) {
        font.push_back(static_cast<std::uint8_t>(g));
        font.push_back(0);
    }
    for (int g = 0; g < 256; ++g) {
        auto add = [&](std::uint16_t v) {
            font.push_back(static_cast<std::uint8_t>(v));
            font.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        if (g == 1) {
            add('A');
            add(0x2588);
        }
        if (g == 2) add('?');
        if (g == 3) {
            add(0xFFFE);
            add('e');
            add(0x0301);
        }
        add(0xFFFF);
    }
    return font;
}

// 3 glyphs of 10x1 (two bytes a row): glyph g has pixel g set; UTF-8 table
// with 'x' on glyph 2 and U+FFFD on glyph 0.
std::vector<std::uint8_t> psf2() {
    std::vector<std::uint8_t> font;
    put32(font, 0x864AB572u);
    put32(font, 0);
    put32(font, 32);
    put32(font, 1);
    put32(font, 3);
    put32(font, 2);
    put32(font, 1);
    put32(font, 10);
    for (int g = 0; g < 3; ++g) {
        const int bit = g == 2 ? 9 : g;
        std::uint16_t row = static_cast<std::uint16_t>(0x8000 >> bit);
        font.push_back(static_cast<std::uint8_t>(row >> 8));
        font.push_back(static_cast<std::uint8_t>(row));
    }
    font.insert(font.end(), {0xEF, 0xBF, 0xBD, 0xFF, 0xFF, 'x', 0xFF});
    return font;
}

TEST(PsfFont, FindsEachCodePointsGlyphThroughTheTable) {
    std::string error;
    std::optional<PsfFont> one = PsfFont::parse(psf1(), error);
    ASSERT_TRUE(one) << error;
    EXPECT_EQ(one->width(), 8);
    EXPECT_EQ(one->height(), 2);
    EXPECT_EQ(one->glyphIndex('A'), 1u);
    EXPECT_EQ(one->glyphIndex(U'\u2588'), 1u);
    EXPECT_EQ(one->glyphIndex('e'), 2u) << "a code point only in a sequence is not the sequence's glyph";
    EXPECT_EQ(one->glyphIndex(U'\u4E00'), 2u) << "unknown: '?'";
    EXPECT_TRUE(one->pixel('A', 7, 0)); // glyph 1's first row is 0x01
    EXPECT_FALSE(one->pixel('A', 0, 0));
    EXPECT_FALSE(one->pixel('A', 7, 1));

    std::optional<PsfFont> two = PsfFont::parse(psf2(), error);
    ASSERT_TRUE(two) << error;
    EXPECT_EQ(two->width(), 10);
    EXPECT_EQ(two->glyphIndex('x'), 2u);
    EXPECT_EQ(two->glyphIndex('y'), 0u) << "unknown: U+FFFD";
    EXPECT_TRUE(two->pixel('x', 9, 0)) << "the second byte of a row";
    EXPECT_FALSE(two->pixel('x', 1, 0));
    EXPECT_TRUE(two->pixelOf(1, 1, 0));
}

TEST(PsfFont, RefusesWhatIsNoFontOrTooShort) {
    std::vector<std::uint8_t> shortOne = psf1();
    shortOne.resize(100);
    std::vector<std::uint8_t> badSizes = psf2();
    badSizes[20] = 3; // bytes per glyph that do not match 2x1
    for (const auto& bytes : {std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}, shortOne, badSizes}) {
        std::string error;
        EXPECT_FALSE(PsfFont::parse(bytes, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PsfFont, TheInstalledConsoleFontIsEightBySixteen) {
    const std::string path = findConsoleFont();
    ASSERT_FALSE(path.empty()) << "scripts/setup installs console-setup-linux";
    std::string error;
    std::optional<PsfFont> font = PsfFont::load(path, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->width(), 8);
    EXPECT_EQ(font->height(), 16);
    // The full block is all ink; the space none.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_TRUE(font->pixel(U'\u2588', x, y));
            EXPECT_FALSE(font->pixel(U' ', x, y));
        }
}

} // namespace
} // namespace quandor::record
