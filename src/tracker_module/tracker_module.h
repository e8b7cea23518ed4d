// A tracker module as its tracker saw it, whatever form the file had: the
// order list, the patterns as rows of cells, the instruments with their
// samples. The readers (one a form) fill it from the file's bytes; the
// tracker-compatible players play it; the tools show it. Each cell keeps the
// effect in its own form's numbering: a player interprets the effects of the
// form it plays (form says which).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::tracker {

enum class ModuleForm : std::uint8_t { mod, s3m, xm };

// Notes are numbered from 1: 1 is C of octave 0, 12 per octave. MOD notes
// are the period table's (its octaves 1 to 3 are notes 37 to 72, C-1 .. B-3
// in ProTracker's naming).
inline constexpr std::uint8_t noNote = 0;
inline constexpr std::uint8_t highestNote = 120;
inline constexpr std::uint8_t keyOff = 254;   // XM's note 97, S3M's 254 (note cut)
inline constexpr std::uint8_t noVolume = 255; // the cell sets no volume

struct Cell {
    std::uint8_t note = noNote;
    std::uint16_t period = 0;       // MOD: the period as written (0: none); the note is its nearest table note
    std::uint8_t instrument = 0;    // 0: none, else 1-based; may name a slot past the module's instruments
                                    // (MOD: 16-31 in a 15-instrument module), an instrument without samples
    std::uint8_t volume = noVolume; // S3M: 0-64; XM: the volume column's byte as stored, 0 when empty (its
                                    // 0xFF is a portamento, not noVolume); MOD: none
    std::uint8_t effect = 0;        // MOD/XM: 0x0-0xF, E-commands as 0xE with the sub-command in param's high
                                    // nibble; XM's letters G.. as 16.. ; S3M: 'A' = 1 .. 'Z' = 26, 0 none
    std::uint8_t param = 0;
};

struct Pattern {
    std::uint16_t rows = 64;
    std::vector<Cell> cells; // rows x the module's channel count, row by row
    const Cell& at(unsigned row, unsigned channel, unsigned channels) const { return cells[row * channels + channel]; }
};

enum class LoopKind : std::uint8_t { none, forward, pingPong };

struct Sample {
    std::string name;
    bool sixteenBit = false;
    // Signed PCM as the card plays it: one byte a frame, or two (little-endian).
    std::vector<std::uint8_t> data;
    std::uint32_t length = 0; // frames (data.size() / bytes a frame)
    LoopKind loop = LoopKind::none;
    std::uint32_t loopStart = 0; // frames
    std::uint32_t loopLength = 0;
    std::uint8_t volume = 64;       // 0-64
    std::int8_t finetune = 0;       // MOD: -8..7; XM: -128..127 (1/128 semitone)
    std::int8_t relativeNote = 0;   // XM
    std::uint32_t c4Rate = 8363;    // S3M: the rate of C-4 (MOD and XM derive theirs)
    std::int16_t pan = -1;          // 0-255 where the form sets one, -1 where it does not
    std::uint32_t storedLength = 0; // frames in the file's record, before any cut (MOD: a one-word sample's
                                    // 2, with no data: ProTracker's empty sample)
    std::string fileName;           // S3M: the DOS file name the sample came from
};

struct EnvelopePoint {
    std::uint16_t tick = 0;
    std::uint8_t value = 0; // 0-64
};

struct Envelope {
    bool on = false;
    bool sustain = false;
    bool loop = false;
    std::vector<EnvelopePoint> points;
    std::uint8_t sustainPoint = 0;
    std::uint8_t loopStart = 0;
    std::uint8_t loopEnd = 0;
};

struct AutoVibrato {
    std::uint8_t waveform = 0;
    std::uint8_t sweep = 0;
    std::uint8_t depth = 0;
    std::uint8_t rate = 0;
};

struct Instrument {
    std::string name;
    // MOD and S3M: one sample, every note mapped to it. XM: the key map
    // names a sample for each of the 96 notes (0-based into samples).
    std::vector<Sample> samples;
    std::array<std::uint8_t, 96> sampleForNote{};
    Envelope volumeEnvelope;
    Envelope panEnvelope;
    std::uint16_t fadeout = 0;
    AutoVibrato vibrato;
};

struct Module {
    ModuleForm form = ModuleForm::mod;
    std::string title;
    std::string signature; // MOD: the four bytes at 1080 ("" for the 15-instrument form); S3M/XM: the tracker's id
    unsigned channels = 4; // 1 to 32
    std::vector<std::uint8_t> orders; // pattern numbers; S3M's 254 and 255 markers dropped when read
    std::uint16_t restart = 0;        // the order a song that ends goes on at
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments; // index 0 is instrument 1
    std::uint8_t speed = 6;
    std::uint8_t tempo = 125;
    std::uint8_t globalVolume = 64;
    std::array<std::uint8_t, 32> channelPan{}; // 0 left .. 255 right, the form's defaults
    bool linearFrequencies = false;            // XM's flag
    // The channels a player leaves silent: S3M's disabled channels, its
    // unused ones below the highest used, and its AdLib channels.
    std::array<bool, 32> channelMuted{};
    // S3M: for each position of the file's order list (Bxx counts them, 254
    // markers included), the entry of orders play goes on at: a marker's is
    // the entry after it, a position at or past the end marker's is
    // orders.size(). Empty where positions and entries are one (MOD, XM).
    std::vector<std::uint16_t> orderAtPosition;
    std::uint16_t trackerVersion = 0; // S3M: Cwt/v as stored (0x1320 = ScreamTracker 3.20); XM: the version (0x0104)
    std::uint16_t flags = 0;          // S3M: the header's flags as stored (s3mFlag... below)
    bool stereo = true;               // S3M: the master volume's stereo bit
    std::uint8_t masterVolume = 0x30; // S3M: the master volume's bits 6-0 (the mix volume)
    // What the reader had to cut or mend (a short file, a sample past the
    // file's end), one line each, for the tools to say.
    std::vector<std::string> notices;
    // What the reader noticed of the file that is no fault to warn of
    // (cells in channels it leaves unused, patterns stored short, orders
    // naming patterns it lacks, a stereo sample of which the left half
    // plays): for a description of the file.
    std::vector<std::string> remarks;
};

// S3M's header flags (Module::flags).
inline constexpr std::uint16_t s3mFlagZeroVolumeOff = 8; // a looping note at volume 0 for over 2 rows stops
inline constexpr std::uint16_t s3mFlagAmigaLimits = 16;  // periods kept inside the Amiga's range
inline constexpr std::uint16_t s3mFlagFastSlides = 64;   // volume slides on every tick (as Cwt/v 0x1300 does)
inline constexpr std::uint16_t s3mFlagSpecialData = 128; // a parapointer at 0x3E names special data

} // namespace quandor::tracker
