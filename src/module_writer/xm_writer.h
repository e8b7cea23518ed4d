// Writes XM modules (version 0x0104) from a description, as the MOD writer
// does for its form: cells packed as FastTracker packs them, samples
// delta-coded, every size field written as given so that a description can
// hold longer records and damage a reader must meet.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quandor {

// A cell as stored; 0 in a field: not there.
struct XmCell {
    std::uint8_t note = 0; // 1-96, 97 key off
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0; // the volume column's byte
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
};

struct XmPattern {
    std::uint16_t rows = 64;
    std::vector<XmCell> cells; // rows x channels, row by row; missing cells are empty
};

struct XmEnvelope {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> points; // (tick, value)
    std::uint8_t sustain = 0;
    std::uint8_t loopStart = 0;
    std::uint8_t loopEnd = 0;
    std::uint8_t type = 0; // 1 on, 2 sustain, 4 loop
};

struct XmSample {
    std::string name;
    bool sixteenBit = false;
    std::vector<std::int16_t> frames; // plain signed PCM, delta-coded when written
    std::vector<std::uint8_t> stored; // when not empty: the data bytes as stored, instead of the frames'
    std::uint32_t loopStart = 0;      // frames
    std::uint32_t loopLength = 0;
    std::uint8_t loopType = 0; // 0 none, 1 forward, 2 ping-pong
    std::uint8_t volume = 64;
    std::int8_t finetune = 0;
    std::uint8_t pan = 128;
    std::int8_t relativeNote = 0;
    std::uint8_t reserved = 0;
    std::int64_t lengthBytesOverride = -1; // when set, the length field instead of the data's size
};

struct XmInstrument {
    std::string name;
    std::uint32_t headerSize = 263; // FastTracker's, padding included
    std::uint32_t sampleHeaderSize = 40;
    std::vector<XmSample> samples;
    std::array<std::uint8_t, 96> keyMap{};
    XmEnvelope volume;
    XmEnvelope pan;
    std::uint8_t vibratoType = 0;
    std::uint8_t vibratoSweep = 0;
    std::uint8_t vibratoDepth = 0;
    std::uint8_t vibratoRate = 0;
    std::uint16_t fadeout = 0;
};

struct XmDescription {
    std::string title;
    std::string tracker = "FastTracker v2.00";
    std::uint16_t version = 0x0104;
    std::uint32_t headerSize = 276;
    std::vector<std::uint8_t> orders = {0};
    std::uint16_t restart = 0;
    std::uint16_t channels = 4;
    bool linear = true;
    std::uint16_t speed = 6;
    std::uint16_t tempo = 125;
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

// Where the writer put each part, for tests that damage a file at a known place.
struct XmLayout {
    std::vector<std::size_t> patterns;
    std::vector<std::size_t> instruments;
    std::vector<std::size_t> sampleData; // each instrument's first sample's data
};

// The module's bytes: the header, the patterns (an all-empty one with packed
// size 0, as FastTracker stores it), the instruments with their samples.
std::vector<std::uint8_t> writeXm(const XmDescription& module, XmLayout* layout = nullptr);

} // namespace quandor
