#include "bench_songs.h"

#include "module_writer/module_writer.h"

#include <array>
#include <cstddef>
#include <string>

namespace quandor::bench {

namespace {

// Octaves 1 to 3 of the tracker's period scale, finetune 0.
constexpr std::array<std::uint16_t, 36> notePeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// A fixed pseudo-random sequence: the same song on every run.
class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next(std::uint32_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }

private:
    std::uint32_t state_;
};

// Looped waveforms of a few KB: saw, square, triangle and a noisy one, each
// at its own length so that the loops end at different moments.
std::vector<SampleRecord> makeSamples(Sequence& random) {
    std::vector<SampleRecord> samples;
    const std::array<std::size_t, 6> lengths = {2048, 3072, 4096, 2560, 5120, 3584};
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        SampleRecord sample;
        sample.name = "wave " + std::to_string(s + 1);
        sample.volume = static_cast<std::uint8_t>(48 + 4 * s);
        sample.finetune = static_cast<std::uint8_t>(s % 3 == 2 ? 15 : s % 3);
        sample.data.resize(lengths[s]);
        for (std::size_t i = 0; i < lengths[s]; ++i) {
            int phase = static_cast<int>(i % 64);
            int value = 0;
            switch (s % 4) {
            case 0: value = phase * 4 - 128; break;
            case 1: value = phase < 32 ? 100 : -100; break;
            case 2: value = phase < 32 ? phase * 8 - 128 : 383 - phase * 8; break;
            default: value = static_cast<int>(random.next(200)) - 100; break;
            }
            sample.data[i] = static_cast<std::int8_t>(value);
        }
        sample.loopStart = static_cast<std::uint16_t>(lengths[s] / 8); // words
        sample.loopLength = static_cast<std::uint16_t>(lengths[s] / 2 - lengths[s] / 8);
        samples.push_back(sample);
    }
    return samples;
}

// An effect for a cell with a note, chosen to keep the tick effects busy.
Cell effectCell(Sequence& random) {
    Cell cell;
    switch (random.next(10)) {
    case 0:
        cell.command = 0x0;
        cell.param = 0x37;
        break; // arpeggio
    case 1:
        cell.command = 0x4;
        cell.param = 0x46;
        break; // vibrato
    case 2:
        cell.command = 0x1;
        cell.param = 0x03;
        break; // slide up
    case 3:
        cell.command = 0x2;
        cell.param = 0x02;
        break; // slide down
    case 4:
        cell.command = 0xA;
        cell.param = 0x02;
        break; // volume slide down
    case 5:
        cell.command = 0xE;
        cell.param = 0x93;
        break; // retrigger every 3 ticks
    case 6:
        cell.command = 0x0;
        cell.param = 0x47;
        break; // arpeggio
    case 7:
        cell.command = 0xC;
        cell.param = static_cast<std::uint8_t>(32 + random.next(32));
        break;
    default: break; // the plain note
    }
    return cell;
}

// An effect for a cell without a note: carries the channel's sound on.
Cell continueCell(Sequence& random) {
    Cell cell;
    switch (random.next(6)) {
    case 0:
        cell.command = 0x3;
        cell.param = 0x08;
        break; // tone portamento
    case 1:
        cell.command = 0x4;
        cell.param = 0x00;
        break; // vibrato, remembered
    case 2:
        cell.command = 0xA;
        cell.param = 0x20;
        break; // volume slide up
    case 3:
        cell.command = 0x6;
        cell.param = 0x01;
        break; // vibrato with volume slide
    case 4:
        cell.command = 0x5;
        cell.param = 0x10;
        break; // tone portamento with volume slide
    default:
        cell.command = 0x0;
        cell.param = 0x0C;
        break; // arpeggio
    }
    return cell;
}

ModuleDescription busySong(int channels, const char* signature, std::uint32_t seed) {
    Sequence random(seed);
    ModuleDescription module;
    module.title = std::string("bench ") + signature;
    module.signature = signature;
    module.channels = channels;
    module.samples = makeSamples(random);

    constexpr int patternCount = 4;
    for (int p = 0; p < patternCount; ++p) {
        Pattern pattern = emptyPattern(channels);
        for (std::size_t row = 0; row < pattern.rows.size(); ++row) {
            for (int ch = 0; ch < channels; ++ch) {
                bool note = random.next(8) < 6; // three rows in four carry a note
                Cell cell = note ? effectCell(random) : continueCell(random);
                if (note) {
                    cell.instrument =
                        static_cast<std::uint8_t>(1 + random.next(static_cast<std::uint32_t>(module.samples.size())));
                    cell.period = notePeriods[random.next(notePeriods.size())];
                }
                pattern.rows[row][static_cast<std::size_t>(ch)] = cell;
            }
        }
        module.patterns.push_back(pattern);
    }
    // A little over a minute at the default speed and tempo, then round again.
    const std::array<std::uint8_t, 10> orders = {0, 1, 2, 3, 1, 2, 0, 3, 2, 1};
    for (std::size_t i = 0; i < orders.size(); ++i) module.orders[i] = orders[i];
    module.songLength = static_cast<std::uint8_t>(orders.size());
    module.restartPosition = 0;
    return module;
}

} // namespace

std::vector<std::uint8_t> busyFourChannelSong() { return writeModule(busySong(4, "M.K.", 0x4D2E4B2Eu)); }
std::vector<std::uint8_t> busyEightChannelSong() { return writeModule(busySong(8, "8CHN", 0x3843484Eu)); }

} // namespace quandor::bench
