// Writes S3M modules from a description, as the MOD writer does for its form:
// the tests state a module in a few entries and read it back. Every field is
// written as given (orders with their markers, the sample bytes as stored), so
// a description can hold the traps and the damage a reader must meet.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor {

// One entry of a packed row: its channel and the fields it carries.
struct S3mEntry {
    std::uint8_t channel = 0;
    bool hasNote = false;    // the note and instrument bytes follow
    std::uint8_t note = 255; // octave << 4 | semitone; 254 note cut, 255 none
    std::uint8_t instrument = 0;
    bool hasVolume = false;
    std::uint8_t volume = 0;
    bool hasCommand = false;
    std::uint8_t command = 0; // 1 = A .. 26 = Z
    std::uint8_t info = 0;
};

struct S3mPattern {
    std::array<std::vector<S3mEntry>, 64> rows;
    bool stored = true;                   // false: parapointer 0, nothing stored (an empty pattern)
    unsigned rowsStored = 64;             // rows written (Impulse Tracker stores its shorter patterns so)
    std::int32_t packedSizeOverride = -1; // when set, the size field instead of the data's
    bool sizeCountsItself = true;         // the size field counts its own two bytes (ScreamTracker's way)
    std::vector<std::uint8_t> after;      // bytes written after the packed data, outside its size
};

struct S3mInstrument {
    std::uint8_t type = 1; // 0 empty, 1 sample, 2-7 AdLib
    std::string fileName;
    std::string name;
    std::vector<std::uint8_t> data; // the sample's bytes as stored (a stereo sample's left block, then its right)
    std::uint32_t loopBegin = 0;
    std::uint32_t loopEnd = 0;
    std::uint8_t volume = 64;
    std::uint8_t pack = 0;
    std::uint8_t flags = 0; // 1 loop, 2 stereo, 4 16-bit
    std::uint32_t c4Rate = 8363;
    // When set, the length field is this many frames instead of the data's.
    std::int64_t lengthOverride = -1;
    bool stored = true; // false: parapointer 0
};

struct S3mDescription {
    std::string title;
    std::vector<std::uint8_t> orders = {0}; // as stored, 254 and 255 markers included
    std::vector<S3mInstrument> instruments;
    std::vector<S3mPattern> patterns;
    std::uint16_t flags = 0;
    std::uint16_t trackerVersion = 0x1320;
    std::uint16_t sampleFormat = 2; // 1 signed, 2 unsigned
    std::uint8_t globalVolume = 64;
    std::uint8_t speed = 6;
    std::uint8_t tempo = 125;
    std::uint8_t masterVolume = 0x80 | 48; // bit 7 stereo
    // L1 R1 R2 L2 (0, 8, 9, 1), the rest unused (255).
    std::array<std::uint8_t, 32> channelSettings = {0,   8,   9,   1,   255, 255, 255, 255, 255, 255, 255,
                                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    bool panTable = false; // writes 252 and the table below
    std::array<std::uint8_t, 32> pans{};
};

// Where the writer put each part, for tests that damage a file at a known place.
struct S3mLayout {
    std::size_t instrumentPointers = 0;
    std::size_t patternPointers = 0;
    std::vector<std::size_t> instruments; // each record's offset (0 where not stored)
    std::vector<std::size_t> patterns;
    std::vector<std::size_t> sampleData;
};

// The module's bytes: the header, orders, parapointers, the default pans when
// asked, then the instrument records, the patterns and the sample data, each
// at a 16-byte boundary.
std::vector<std::uint8_t> writeS3m(const S3mDescription& module, S3mLayout* layout = nullptr);

} // namespace quandor
