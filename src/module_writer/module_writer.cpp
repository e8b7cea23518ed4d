/*
 * Builds a module front to back by appending to one byte vector: title, sample records, order
 * table, patterns, sample data. Nothing is patched later, so the order of the appends is the file
 * layout. An empty signature selects the short form, which changes the record count and leaves the
 * signature field out. Whatever the description lacks is filled with zeros or empty cells, so
 * later fields keep their offsets.
 */
#include "module_writer/module_writer.h"

#include "module_format/module_format.h"

#include <algorithm>

namespace quandor {

namespace {

// Appends exactly size bytes: longer text is cut, shorter text is padded with zeros, and text that
// fills the field has no terminator.
void putText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0});
}

void putWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Gives both the record's length field and the test for writing sample data, so an override can
// also switch the data on or off. An odd byte count rounds down: 7 bytes give 3 words, yet all 7
// are written.
std::uint16_t lengthWords(const SampleRecord& sample) {
    if (sample.lengthWordsOverride >= 0) return static_cast<std::uint16_t>(sample.lengthWordsOverride);
    return static_cast<std::uint16_t>(sample.data.size() / 2);
}

} // namespace

Pattern emptyPattern(int channels) {
    Pattern pattern;
    // A negative count would turn into a huge size in the cast, so it is raised to 0 first.
    for (auto& row : pattern.rows) row.assign(static_cast<std::size_t>(std::max(channels, 0)), Cell{});
    return pattern;
}

// Instrument 0x1F, period 0x1AC, command 0xC and param 0x20 give 11 AC FC 20. Period bits above
// the twelfth and command bits above the fourth are dropped.
std::array<std::uint8_t, 4> encodeCell(const Cell& cell) {
    return {
        static_cast<std::uint8_t>((cell.instrument & 0xF0) | ((cell.period >> 8) & 0x0F)),
        static_cast<std::uint8_t>(cell.period & 0xFF),
        static_cast<std::uint8_t>(((cell.instrument & 0x0F) << 4) | (cell.command & 0x0F)),
        cell.param,
    };
}

std::vector<std::uint8_t> writeModule(const ModuleDescription& module) {
    const bool thirtyOne = !module.signature.empty();
    const auto recordCount = static_cast<std::size_t>(thirtyOne ? longFormInstruments : shortFormInstruments);
    const std::size_t channels = static_cast<std::size_t>(std::max(module.channels, 0));

    std::vector<std::uint8_t> out;
    putText(out, module.title, titleLength);

    // Records past the described samples are all zero: instruments without data.
    const SampleRecord none{};
    for (std::size_t i = 0; i < recordCount; ++i) {
        const SampleRecord& sample = i < module.samples.size() ? module.samples[i] : none;
        putText(out, sample.name, recordNameLength);
        putWord(out, i < module.samples.size() ? lengthWords(sample) : 0);
        out.push_back(sample.finetune);
        // A default record has volume 64, so padding records need this explicit 0.
        out.push_back(i < module.samples.size() ? sample.volume : std::uint8_t{0});
        putWord(out, sample.loopStart);
        putWord(out, sample.loopLength);
    }

    const bool pairs = module.signature == "FLT8";
    out.push_back(module.songLength);
    out.push_back(module.restartPosition);
    for (std::uint8_t entry : module.orders) out.push_back(pairs ? static_cast<std::uint8_t>(entry * 2) : entry);
    if (thirtyOne) putText(out, module.signature, signatureLength);

    // Every pattern up to the highest order entry, entries past the song
    // length included; FLT8's as pairs of four channels each.
    const unsigned patternCount = 1u + *std::max_element(module.orders.begin(), module.orders.end());
    const std::size_t stored = pairs ? 4 : channels;
    for (unsigned p = 0; p < patternCount; ++p) {
        // An 8-channel FLT8 pattern takes two passes, 64 rows of channels 0 to 3 and then 64 rows
        // of channels 4 to 7. With 0 channels the body is not entered, so the step of 0 does no
        // harm.
        for (std::size_t first = 0; first < channels; first += stored) {
            for (std::size_t row = 0; row < rowsPerPattern; ++row) {
                for (std::size_t ch = first; ch < first + stored; ++ch) {
                    Cell cell{};
                    // A missing pattern or a short row yields empty cells, which keeps every
                    // stored pattern at its full size.
                    if (p < module.patterns.size()) {
                        const auto& cells = module.patterns[p].rows[row];
                        if (ch < cells.size()) cell = cells[ch];
                    }
                    auto bytes = encodeCell(cell);
                    out.insert(out.end(), bytes.begin(), bytes.end());
                }
            }
        }
    }

    // Only records longer than two words carry data (unless tinySampleData);
    // it is written as given.
    for (std::size_t i = 0; i < std::min(recordCount, module.samples.size()); ++i) {
        const SampleRecord& sample = module.samples[i];
        if (lengthWords(sample) <= 2 && !module.tinySampleData) continue;
        for (std::int8_t b : sample.data) out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

} // namespace quandor
