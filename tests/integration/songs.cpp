/*
 * Builds small modules in memory from computed waveforms and arithmetic note patterns, with no
 * random source but a fixed seed, so the same arguments give the same song. The waveform functions
 * make signed 8-bit data, which is wrapped into sample records; note and effect make the cells
 * that fill the patterns. A cell names its instrument by the sample's place in the song's list,
 * counted from 1, so that order and the numbers in fillChannel must change together. songNamed
 * picks a finished song by name.
 */
#include "integration/songs.h"

#include <array>
#include <cstdint>

namespace quandor::integration {

namespace {

// The note periods of finetune 0, C-1 to B-3.
constexpr std::array<std::uint16_t, 36> notePeriods{856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                                    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                                    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// One rising cycle: length 64 climbs from -128 to 124 in steps of 4.
std::vector<std::int8_t> saw(int length) {
    std::vector<std::int8_t> data;
    for (int i = 0; i < length; ++i) data.push_back(static_cast<std::int8_t>(i * 256 / length - 128));
    return data;
}

std::vector<std::int8_t> square(int length, int amplitude) {
    std::vector<std::int8_t> data;
    for (int i = 0; i < length; ++i) data.push_back(static_cast<std::int8_t>(i < length / 2 ? amplitude : -amplitude));
    return data;
}

std::vector<std::int8_t> triangle(int length) {
    std::vector<std::int8_t> data;
    for (int i = 0; i < length; ++i) {
        // The two halves meet at phases 255 and 256, both giving 127, and phase 511 returns to
        // -128, so the cycle loops without a jump.
        int phase = i * 512 / length; // 0 to 511
        int value = phase < 256 ? phase - 128 : 383 - phase;
        data.push_back(static_cast<std::int8_t>(value));
    }
    return data;
}

// A decaying noise burst, played once.
std::vector<std::int8_t> drum(int length) {
    std::vector<std::int8_t> data;
    std::uint32_t seed = 0x1234567u;
    for (int i = 0; i < length; ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on every machine.
        seed = seed * 1103515245u + 12345u;
        int noise = static_cast<int>((seed >> 16) & 0xFF) - 128;
        // The factor falls linearly from 1 towards 0: halfway through, a noise value of 100
        // becomes 50.
        data.push_back(static_cast<std::int8_t>(noise * (length - i) / length));
    }
    return data;
}

SampleRecord looped(std::string name, std::vector<std::int8_t> data, std::uint8_t volume, std::uint8_t finetune = 0) {
    SampleRecord sample;
    sample.name = std::move(name);
    sample.loopStart = 0;
    // Counted in 16-bit words, so 64 bytes give 32, and the loop covers the whole sample. It must
    // be read before the move below empties data.
    sample.loopLength = static_cast<std::uint16_t>(data.size() / 2);
    sample.data = std::move(data);
    sample.volume = volume;
    sample.finetune = finetune;
    return sample;
}

Cell note(std::uint8_t instrument, int noteIndex, std::uint8_t command = 0, std::uint8_t param = 0) {
    return Cell{instrument, notePeriods[static_cast<std::size_t>(noteIndex % 36)], command, param};
}

Cell effect(std::uint8_t command, std::uint8_t param) { return Cell{0, 0, command, param}; }

// One channel's line through a pattern; its role comes from the channel's
// number, its melody from the pattern's.
void fillChannel(Pattern& pattern, int channel, int patternIndex) {
    const int role = channel % 4;
    // Moves the melody per pattern and per group of four channels. In pattern 2, channel 0 has
    // shift 10 and channel 4 has 17, so their first bass notes are indexes 10 and 5.
    const int shift = patternIndex * 5 + channel / 4 * 7;
    for (int row = 0; row < 64; ++row) {
        Cell& cell = pattern.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(channel)];
        switch (role) {
        case 0: // bass on the saw, sliding down its volume between notes
            // Parameter 0x20 slides the volume up and 0x02 down, so row 2 of each eight gives back
            // what row 1 took.
            cell = row % 4 == 0 ? note(1, (row / 4 + shift) % 12) : effect(0xA, row % 8 == 2 ? 0x20 : 0x02);
            break;
        case 1: // melody on the square, arpeggios in between
            // Notes fall on even rows only, so the set volume runs from 20 to 58, within the
            // format's limit of 64.
            cell = row % 2 == 0 ? note(2, 12 + (row * 3 + shift) % 17, 0xC, static_cast<std::uint8_t>(20 + row % 40))
                                : effect(0x0, row % 4 == 1 ? 0x47 : 0x37);
            break;
        case 2: // glides: tone portamento to each new note, vibrato while it holds
            // Command 0x3 makes the note on row 4 a target to glide to, not a new start; on rows 5
            // to 7 its parameter 0 keeps the speed already set.
            if (row % 8 == 0) cell = note(3, 24 + (row / 8 + shift) % 10);
            else if (row % 8 == 4) cell = note(3, 20 + (row / 8 + shift) % 12, 0x3, 0x18);
            else cell = effect(row % 8 < 4 ? 0x4 : 0x3, row % 8 < 4 ? 0x46 : 0x00);
            break;
        default: // drums, some from an offset into the sample, some cut short
            // Offset parameter 0x02 starts 512 bytes into the 2048-byte drum. On the rows between
            // hits, 0xEC3 cuts the sound at tick 3.
            if (row % 4 == 0) cell = note(4, 18 + row % 3, row % 8 == 4 ? 0x9 : 0x0, row % 8 == 4 ? 0x02 : 0x00);
            else if (row % 4 == 2) cell = effect(0xE, 0xC3);
            break;
        }
    }
}

} // namespace

ModuleDescription busySong(int channels, const std::string& signature) {
    ModuleDescription song;
    song.title = "busy";
    song.signature = signature;
    song.channels = channels;
    // Finetune is a signed four-bit value in this format, so 14 means -2.
    song.samples = {looped("saw", saw(64), 64), looped("square", square(32, 90), 48, 3),
                    looped("triangle", triangle(128), 56, 14)};
    SampleRecord hit;
    hit.name = "drum";
    hit.data = drum(2048);
    hit.volume = 60;
    song.samples.push_back(hit);

    for (int p = 0; p < 3; ++p) {
        Pattern pattern = emptyPattern(channels);
        for (int c = 0; c < channels; ++c) fillChannel(pattern, c, p);
        song.patterns.push_back(pattern);
    }
    // A faster speed and tempo for the last pattern, set on its first row.
    song.patterns[2].rows[0][0].command = 0xF;
    // Command 0xF sets ticks per row below 0x20 and tempo from there up, so 0x04 is a speed and
    // 0x9C a tempo of 156. Both replace only the cell's command and parameter: the notes stay, but
    // the melody's first one loses its volume setting.
    song.patterns[2].rows[0][0].param = 0x04;
    const auto second = static_cast<std::size_t>(1 % channels);
    song.patterns[2].rows[0][second].command = 0xF;
    song.patterns[2].rows[0][second].param = 0x9C;
    song.songLength = 4;
    song.orders[0] = 0;
    song.orders[1] = 1;
    song.orders[2] = 2;
    // Pattern 1 returns after pattern 2 and so plays at the changed speed and tempo, which last
    // until set again.
    song.orders[3] = 1;
    return song;
}

ModuleDescription steadyTone() {
    ModuleDescription song;
    song.title = "steady";
    song.channels = 4;
    song.samples = {looped("triangle", triangle(64), 48)};
    Pattern start = emptyPattern(4);
    start.rows[0][0] = note(1, 12);
    Pattern hold = emptyPattern(4);
    // The jump's parameter is a position in the order table, not a pattern number; position 1
    // holds this same pattern.
    hold.rows[0][0] = effect(0xB, 0x01);
    song.patterns = {start, hold};
    song.songLength = 2;
    song.orders[0] = 0;
    song.orders[1] = 1;
    return song;
}

// An unknown name leaves song untouched.
bool songNamed(const std::string& name, ModuleDescription& song) {
    if (name == "busy4") song = busySong(4, "M.K.");
    else if (name == "busy8") song = busySong(8, "8CHN");
    else if (name == "steady") song = steadyTone();
    else return false;
    return true;
}

} // namespace quandor::integration
