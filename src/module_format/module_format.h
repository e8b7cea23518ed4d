// The tracker module's file layout, as the loader, the row sequencer and the
// tools read it: the header of either form, the five signatures, the sample
// records, the patterns and the four bytes of a cell.
//
//   31-instrument form: title (20), 31 records (30 each), song length,
//     restart position, 128 order entries, signature (4) = 1,084 bytes;
//   15-instrument form: title, 15 records, song length, restart position,
//     128 order entries = 600 bytes, no signature.
// The patterns follow the header, then the sample data in record order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quandor {

inline constexpr std::size_t moduleHeaderSize = 1084; // the 31-instrument form's
inline constexpr std::size_t shortHeaderSize = 600;   // the 15-instrument form's
inline constexpr std::size_t signatureOffset = 1080;
inline constexpr std::size_t signatureLength = 4;
inline constexpr std::size_t titleOffset = 0;
inline constexpr std::size_t titleLength = 20;

// The order table; the song length and the restart position are the two
// bytes before it.
inline constexpr std::size_t longOrderOffset = 952;
inline constexpr std::size_t shortOrderOffset = 472;
inline constexpr std::size_t orderTableSize = 128;
inline constexpr std::uint8_t maxSongLength = 128;
inline constexpr std::size_t songLengthOffset(std::size_t orderOffset) { return orderOffset - 2; }
inline constexpr std::size_t restartOffset(std::size_t orderOffset) { return orderOffset - 1; }

// Sample records, numbered from 1; the words are big-endian.
inline constexpr int longFormInstruments = 31;
inline constexpr int shortFormInstruments = 15;
inline constexpr std::size_t firstRecordOffset = 20;
inline constexpr std::size_t recordSize = 30;
inline constexpr std::size_t recordNameLength = 22;  // at the record's start
inline constexpr std::size_t recordLengthWords = 22; // length in words
inline constexpr std::size_t recordFinetune = 24;    // low nibble
inline constexpr std::size_t recordVolume = 25;      // 0 to 64
inline constexpr std::size_t recordLoopStart = 26;   // words (31 form) or bytes (15 form)
inline constexpr std::size_t recordLoopLength = 28;  // the same
inline constexpr std::size_t recordOffset(int instrument) {
    return firstRecordOffset + static_cast<std::size_t>(instrument - 1) * recordSize;
}

// Patterns: 64 rows of one cell per channel.
inline constexpr std::uint16_t rowsPerPattern = 64;
inline constexpr std::uint32_t cellSize = 4;
inline constexpr std::uint32_t bytesPerPatternChannel = rowsPerPattern * cellSize;
// Where a row of a pattern starts in the patterns, for a song of this many channels.
inline constexpr std::uint32_t patternRowOffset(std::uint32_t pattern, std::uint32_t row, std::uint32_t channels) {
    return (pattern * rowsPerPattern + row) * channels * cellSize;
}

struct ModuleSignature {
    char text[signatureLength];
    std::uint8_t channelCount;
    std::uint8_t masterVolume; // the player's volume for the form: fewer channels, more each
};

inline constexpr std::array<ModuleSignature, 5> moduleSignatures = {{
    {{'M', '.', 'K', '.'}, 4, 64},
    {{'F', 'L', 'T', '4'}, 4, 64},
    {{'6', 'C', 'H', 'N'}, 6, 48},
    {{'8', 'C', 'H', 'N'}, 8, 32},
    {{'O', 'C', 'T', 'A'}, 8, 32},
}};

// The signature whose four bytes are at text, exactly (case counts), or null.
inline const ModuleSignature* findSignature(const std::uint8_t* text) {
    for (const ModuleSignature& signature : moduleSignatures) {
        if (std::equal(std::begin(signature.text), std::end(signature.text), text,
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            return &signature;
    }
    return nullptr;
}

inline std::uint16_t bigEndianWord(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

struct DecodedCell {
    std::uint16_t instrument = 0; // 0 none; 8 bits, so up to 255 in a damaged file
    std::uint16_t period = 0;     // 0 no note; 12 bits
    std::uint8_t command = 0;     // 4 bits
    std::uint8_t param = 0;
};

// Byte 0: instrument high nibble, period bits 11-8; byte 1: period bits 7-0;
// byte 2: instrument low nibble, command; byte 3: parameter.
inline DecodedCell decodeCell(const std::uint8_t* bytes) {
    DecodedCell cell;
    cell.instrument = static_cast<std::uint16_t>((bytes[0] & 0xF0) | (bytes[2] >> 4));
    cell.period = static_cast<std::uint16_t>(((bytes[0] & 0x0F) << 8) | bytes[1]);
    cell.command = static_cast<std::uint8_t>(bytes[2] & 0x0F);
    cell.param = bytes[3];
    return cell;
}

} // namespace quandor
