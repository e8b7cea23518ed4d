#include "seed_modules.h"

#include "module_writer/module_writer.h"

namespace quandor {

namespace {

SampleRecord sampleOf(std::size_t bytes, int seed, std::uint16_t loopStart, std::uint16_t loopLength) {
    SampleRecord sample;
    for (std::size_t i = 0; i < bytes; ++i)
        sample.data.push_back(static_cast<std::int8_t>((i * 37 + static_cast<std::size_t>(seed)) & 0xFF));
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    sample.finetune = static_cast<std::uint8_t>(seed & 0x0F);
    sample.volume = static_cast<std::uint8_t>(32 + seed);
    return sample;
}

// Notes on every channel, a different effect command on each row.
ModuleDescription effectsSong(const std::string& signature, int channels, std::uint8_t firstCommand) {
    ModuleDescription song;
    song.signature = signature;
    song.channels = channels;
    song.songLength = 2;
    song.orders[0] = 0;
    song.orders[1] = 1;
    song.samples = {sampleOf(256, 1, 0, 64), sampleOf(200, 2, 0, 0), sampleOf(512, 3, 16, 100)};
    const std::uint16_t periods[] = {856, 428, 214, 113, 1712, 0, 380, 302};
    for (int p = 0; p < 2; ++p) {
        Pattern pattern = emptyPattern(channels);
        for (int row = 0; row < 64; ++row) {
            for (int ch = 0; ch < channels; ++ch) {
                Cell& cell = pattern.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(ch)];
                const int k = row + ch + p * 7;
                cell.period = periods[k % 8];
                cell.instrument = static_cast<std::uint8_t>(k % 4);
                cell.command = static_cast<std::uint8_t>((firstCommand + k) % 16);
                cell.param = static_cast<std::uint8_t>(k * 29);
                // Keep the jumps and breaks within the song so that it plays on.
                if (cell.command == 0x0B) cell.param = static_cast<std::uint8_t>(p);
                if (cell.command == 0x0D) cell.param = 0x10;
                if (cell.command == 0x0F && cell.param == 0) cell.param = 3;
            }
        }
        song.patterns.push_back(pattern);
    }
    return song;
}

// Every E command with its parameter at a few values.
ModuleDescription extendedSong() {
    ModuleDescription song = effectsSong("M.K.", 4, 0);
    song.songLength = 1;
    Pattern& pattern = song.patterns[0];
    for (int row = 0; row < 64; ++row) {
        Cell& cell = pattern.rows[static_cast<std::size_t>(row)][0];
        cell.command = 0x0E;
        cell.param = static_cast<std::uint8_t>(((row % 16) << 4) | (row / 16 * 5 + 1));
    }
    return song;
}

ModuleDescription oldForm() {
    ModuleDescription song = effectsSong("", 4, 3);
    song.samples[0].loopStart = 10; // bytes in this form
    return song;
}

// The data of the last sample cut off halfway: the tracker module's reader
// keeps what is there.
std::vector<std::uint8_t> cutSampleSong() {
    std::vector<std::uint8_t> bytes = writeModule(effectsSong("M.K.", 4, 7));
    bytes.resize(bytes.size() - 256);
    return bytes;
}

} // namespace

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> trackerSeedModules() {
    return {
        {"mk-bang-effects", writeModule(effectsSong("M!K!", 4, 1))},
        {"1chn-effects", writeModule(effectsSong("1CHN", 1, 4))},
        {"5chn-effects", writeModule(effectsSong("5CHN", 5, 6))},
        {"12ch-effects", writeModule(effectsSong("12CH", 12, 8))},
        {"32ch-effects", writeModule(effectsSong("32CH", 32, 10))},
        {"tdz3-effects", writeModule(effectsSong("TDZ3", 3, 11))},
        {"cd81-effects", writeModule(effectsSong("CD81", 8, 13))},
        {"flt8-effects", writeModule(effectsSong("FLT8", 8, 14))},
        {"mk-cut-sample", cutSampleSong()},
    };
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seedModules() {
    return {
        {"mk-effects", writeModule(effectsSong("M.K.", 4, 0))},
        {"flt4-effects", writeModule(effectsSong("FLT4", 4, 5))},
        {"6chn-effects", writeModule(effectsSong("6CHN", 6, 9))},
        {"8chn-effects", writeModule(effectsSong("8CHN", 8, 12))},
        {"octa-effects", writeModule(effectsSong("OCTA", 8, 2))},
        {"mk-extended", writeModule(extendedSong())},
        {"fifteen-instruments", writeModule(oldForm())},
    };
}

} // namespace quandor
