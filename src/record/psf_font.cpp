/*
 * Turns a font file into a bitmap array and a map from code points to glyph numbers, then answers
 * pixel queries from them. load unpacks the file and passes the bytes to parse, which reads either
 * header into the same few sizes, checks them, copies the bitmaps and walks the Unicode table
 * behind them. Later lookups go in two steps: glyphIndex picks a glyph, pixelOf reads one bit of
 * it. pixelOf depends on the size checks in parse, as it does not test the bitmap's length itself.
 */
#include "record/psf_font.h"

#include <zlib.h>

#include <array>
#include <filesystem>

namespace quandor::record {

namespace {

// Needs four bytes from at onward; parse checks for 32 before its first call. Each byte is widened
// before the shift, since a plain byte would become a signed int and could overflow at 24 bits.
std::uint32_t little32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A UTF-8 sequence's code point, or nothing for a malformed one; at moves past it.
std::optional<char32_t> decodeUtf8(std::span<const std::uint8_t> bytes, std::size_t& at) {
    const std::uint8_t lead = bytes[at++];
    int more = 0;
    char32_t value = 0;
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        value = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    // Each further byte adds six bits: E2 94 80 starts as 2, becomes 0x94, then 0x2500. A byte
    // that does not continue the sequence is left unread, so parse still sees an end mark that
    // follows a broken sequence.
    for (int i = 0; i < more; ++i) {
        if (at >= bytes.size() || (bytes[at] & 0xC0) != 0x80) return std::nullopt;
        value = value << 6 | (bytes[at++] & 0x3Fu);
    }
    return value;
}

} // namespace

std::optional<PsfFont> PsfFont::load(const std::string& path, std::string& error) {
    gzFile file = gzopen(path.c_str(), "rb"); // reads plain files as they are
    if (!file) {
        error = path + ": cannot be opened";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 16384> chunk{};
    int got = 0;
    while ((got = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    // gzread gives 0 at the end of the data and a negative count on failure, so the last count
    // tells the two apart once the file is closed.
    const bool failed = got < 0;
    gzclose(file);
    if (failed) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::optional<PsfFont> font = parse(bytes, error);
    if (!font) error = path + ": " + error;
    return font;
}

std::optional<PsfFont> PsfFont::parse(std::span<const std::uint8_t> bytes, std::string& error) {
    PsfFont font;
    std::size_t glyphBytes = 0;
    // Where the bitmaps begin, straight after the header; the Unicode table follows them.
    std::size_t tableAt = 0;
    bool psf2 = false;
    bool hasTable = false;
    if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
        // PSF1: mode (1: 512 glyphs, 2 or 4: a Unicode table), bytes per glyph.
        const std::uint8_t mode = bytes[2];
        font.width_ = 8;
        font.height_ = bytes[3];
        font.glyphCount_ = (mode & 0x01) ? 512 : 256;
        hasTable = (mode & 0x06) != 0;
        glyphBytes = bytes[3];
        tableAt = 4;
    } else if (bytes.size() >= 32 && little32(bytes, 0) == 0x864AB572u) {
        psf2 = true;
        const std::uint32_t headerSize = little32(bytes, 8);
        hasTable = (little32(bytes, 12) & 0x01) != 0;
        font.glyphCount_ = little32(bytes, 16);
        glyphBytes = little32(bytes, 20);
        font.height_ = static_cast<int>(little32(bytes, 24));
        font.width_ = static_cast<int>(little32(bytes, 28));
        tableAt = headerSize;
    } else {
        error = "not a PSF font";
        return std::nullopt;
    }
    // Rows are padded to whole bytes: a width of 8 takes 1 byte, 9 takes 2.
    font.rowBytes_ = static_cast<std::size_t>(font.width_ + 7) / 8;
    // These limits hold the bitmaps to 65536 * 512 bytes, so the products below stay small, and
    // the glyph size must match the rows exactly because pixelOf computes its offsets from width
    // and height alone.
    if (font.width_ <= 0 || font.height_ <= 0 || font.width_ > 64 || font.height_ > 64 || font.glyphCount_ == 0 ||
        font.glyphCount_ > 65536 || glyphBytes != font.rowBytes_ * static_cast<std::size_t>(font.height_)) {
        error = "a PSF header with sizes that do not fit together";
        return std::nullopt;
    }
    const std::size_t bitmapBytes = font.glyphCount_ * glyphBytes;
    // The start is tested first, as the unsigned subtraction would wrap if it lay past the end.
    if (tableAt > bytes.size() || bytes.size() - tableAt < bitmapBytes) {
        error = "shorter than its glyphs";
        return std::nullopt;
    }
    font.bitmaps_.assign(bytes.begin() + static_cast<long>(tableAt),
                         bytes.begin() + static_cast<long>(tableAt + bitmapBytes));
    std::size_t at = tableAt + bitmapBytes;
    if (hasTable) {
        // One entry per glyph: the code points it shows, then sequences
        // (which a cell of one code point never needs), then the end mark.
        for (std::size_t glyph = 0; glyph < font.glyphCount_ && at < bytes.size(); ++glyph) {
            bool inSequence = false;
            for (;;) {
                if (psf2) {
                    if (at >= bytes.size()) break;
                    if (bytes[at] == 0xFF) {
                        ++at;
                        break;
                    }
                    // Both marks are tested before decoding, as neither byte can occur in UTF-8.
                    // Once a sequence begins, the rest of the entry is skipped up to its end mark.
                    if (bytes[at] == 0xFE) {
                        inSequence = true;
                        ++at;
                        continue;
                    }
                    std::optional<char32_t> point = decodeUtf8(bytes, at);
                    // try_emplace keeps the first glyph when several claim the same code point.
                    if (point && !inSequence) font.glyphs_.try_emplace(*point, glyph);
                } else {
                    if (at + 2 > bytes.size()) {
                        // A leftover odd byte cannot form a value; moving to the end also stops
                        // the loop over the glyphs.
                        at = bytes.size();
                        break;
                    }
                    const auto value = static_cast<char32_t>(bytes[at] | bytes[at + 1] << 8);
                    at += 2;
                    if (value == 0xFFFF) break;
                    if (value == 0xFFFE) {
                        inSequence = true;
                        continue;
                    }
                    if (!inSequence) font.glyphs_.try_emplace(value, glyph);
                }
            }
        }
    }
    // The replacement character is preferred, then the question mark. Without a mapping the code
    // point itself must be a glyph number, so a font of 256 glyphs passes over 0xFFFD and takes
    // 63. If neither fits, glyph 0 stays the fallback.
    for (char32_t stand : {U'\uFFFD', U'?'}) {
        if (!font.glyphs_.empty() && font.glyphs_.count(stand) != 0) {
            font.fallback_ = font.glyphs_.at(stand);
            break;
        }
        if (font.glyphs_.empty() && stand < font.glyphCount_) {
            font.fallback_ = stand;
            break;
        }
    }
    return font;
}

std::size_t PsfFont::glyphIndex(char32_t codePoint) const {
    if (glyphs_.empty()) return codePoint < glyphCount_ ? codePoint : fallback_;
    if (auto found = glyphs_.find(codePoint); found != glyphs_.end()) return found->second;
    return codePoint == U' ' || codePoint == 0 ? glyphIndex(U' ') : fallback_;
}

bool PsfFont::pixelOf(std::size_t glyph, int x, int y) const {
    if (glyph >= glyphCount_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    // Glyphs lie one after another, the top bit of each byte leftmost: in an 8x16 font, glyph 2 at
    // x 5, y 3 is byte 2 * 16 + 3 = 35, bit 2.
    const std::size_t row = glyph * rowBytes_ * static_cast<std::size_t>(height_) +
                            static_cast<std::size_t>(y) * rowBytes_ + static_cast<std::size_t>(x / 8);
    return (bitmaps_[row] >> (7 - x % 8) & 1) != 0;
}

std::string findConsoleFont() {
    // Unicode-mapped VGA fonts with the PC's box drawing and block glyphs.
    static const char* const candidates[] = {
        "/usr/share/consolefonts/Uni2-VGA16.psf.gz",  "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
        "/usr/share/consolefonts/Lat15-VGA16.psf.gz", "/usr/share/kbd/consolefonts/default8x16.psf.gz",
        "/usr/share/consolefonts/default8x16.psf.gz", "/usr/share/kbd/consolefonts/lat9w-16.psfu.gz",
    };
    // The list's order is the preference. The error_code form of exists does not throw on a path
    // it cannot examine, so the search goes on to the next.
    for (const char* path : candidates) {
        std::error_code ignored;
        if (std::filesystem::exists(path, ignored)) return path;
    }
    return {};
}

} // namespace quandor::record
