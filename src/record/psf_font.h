// A console font in the PC Screen Font format (PSF1 or PSF2, plain or
// gzipped, as Debian's console fonts ship), with its Unicode table: a glyph
// for each code point the font maps, and a stand-in glyph for the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quandor::record {

class PsfFont {
public:
    // Null with error naming the file and what is wrong with it.
    static std::optional<PsfFont> load(const std::string& path, std::string& error);
    static std::optional<PsfFont> parse(std::span<const std::uint8_t> bytes, std::string& error);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t glyphCount() const { return glyphCount_; }
    // Whether the pixel at (x, y) of the glyph for the code point is set.
    bool pixel(char32_t codePoint, int x, int y) const { return pixelOf(glyphIndex(codePoint), x, y); }
    bool pixelOf(std::size_t glyph, int x, int y) const;
    std::size_t glyphIndex(char32_t codePoint) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::size_t glyphCount_ = 0;
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> bitmaps_;
    std::unordered_map<char32_t, std::size_t> glyphs_; // empty: code point = glyph
    std::size_t fallback_ = 0;
};

// The 8x16 VGA-style console font of Debian's console-setup or kbd, the
// first found; empty when none is installed.
std::string findConsoleFont();

} // namespace quandor::record
