// Writes tracker modules from a description: the tests state a module in a
// few cells, and the song writer composes whole songs with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor {

struct Cell {
    std::uint8_t instrument = 0; // 0 none, 1 to 31 (up to 255 for damaged modules)
    std::uint16_t period = 0;    // 0 no note, up to 4095
    std::uint8_t command = 0;    // 0 to 15
    std::uint8_t param = 0;
};

struct SampleRecord {
    std::string name;
    std::vector<std::int8_t> data; // length in the record is data.size() / 2 words
    std::uint8_t finetune = 0;
    std::uint8_t volume = 64;
    std::uint16_t loopStart = 0;  // as stored: words (31 form) or bytes (15 form)
    std::uint16_t loopLength = 0; // as stored; 0 or 1 means no loop
    // When set, the record's length field is this value instead of data.size() / 2.
    int lengthWordsOverride = -1;
};

struct Pattern {
    // rows[row][channel]
    std::array<std::vector<Cell>, 64> rows;
};

struct ModuleDescription {
    std::string title;
    // Any four letters for 1 to 32 channels ("M.K.", "6CHN", "24CH", "TDZ3" ...);
    // empty: the 15-instrument form. "FLT8" writes each 8-channel pattern k as
    // the pair of 4-channel patterns 2k and 2k + 1, and each order entry k as 2k.
    std::string signature = "M.K.";
    int channels = 4;
    std::uint8_t songLength = 1;
    std::uint8_t restartPosition = 0x7F;
    std::array<std::uint8_t, 128> orders{};
    std::vector<Pattern> patterns;
    std::vector<SampleRecord> samples; // up to 31 (15 in the 15-instrument form); up to 131,070 bytes each
    // The trackers store the two or four bytes of a one- or two-word sample;
    // the launcher's player reads none for them, and its songs store none.
    bool tinySampleData = false;
};

// A pattern of empty cells for the given channel count.
Pattern emptyPattern(int channels);

// The module's bytes: header, the patterns that the order table names (0 to
// the highest entry; missing ones are empty), then the sample data.
std::vector<std::uint8_t> writeModule(const ModuleDescription& module);

// Encodes one cell in the file's four bytes.
std::array<std::uint8_t, 4> encodeCell(const Cell& cell);

} // namespace quandor
