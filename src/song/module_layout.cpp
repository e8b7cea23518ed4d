/*
 * Works out from the header alone how many bytes the header, patterns and samples should take, and
 * compares that with what is there. layoutOf gives the expected sizes; missingBytes sets them
 * against the file's real size, and truncationNotice turns the difference into a message.
 * cutSamples instead sets the same layout against the player's state after a load, to find samples
 * that were shortened or dropped.
 */
#include "song/module_layout.h"

#include "module/loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace quandor::song {

namespace {
std::uint8_t at(const ModuleFile& file, std::size_t offset) {
    return offset < file.header.size() ? file.header[offset] : 0; // what a short file lacks reads as 0
}

// Names are bytes; a zero ends them.
std::string text(const ModuleFile& file, std::size_t offset, std::size_t length) {
    std::string bytes;
    for (std::size_t c = 0; c < length && at(file, offset + c) != 0; ++c)
        bytes += static_cast<char>(at(file, offset + c));
    return bytes;
}
} // namespace

// Starts from the 15-instrument form with four channels and changes to the long form only when the
// header is full and its signature known. The instrument count then decides which order table is
// read.
ModuleLayout layoutOf(const ModuleFile& file) {
    ModuleLayout layout;
    layout.title = text(file, titleOffset, titleLength);
    unsigned channels = 4;
    layout.instruments = shortFormInstruments;
    layout.headerBytes = shortHeaderSize;
    if (file.header.size() >= moduleHeaderSize) {
        if (const ModuleSignature* signature = findSignature(file.header.data() + signatureOffset)) {
            layout.signature = signature;
            layout.instruments = longFormInstruments;
            layout.headerBytes = moduleHeaderSize;
            channels = signature->channelCount;
        }
    }
    const std::size_t orders = layout.instruments == longFormInstruments ? longOrderOffset : shortOrderOffset;
    unsigned highest = 0;
    for (std::size_t i = 0; i < orderTableSize; ++i) highest = std::max<unsigned>(highest, at(file, orders + i));
    // Counted past 8 bits, as the loader does: an entry of 255 means 256 patterns.
    layout.patternBytes = (highest + 1ull) * channels * bytesPerPatternChannel;
    for (int i = 1; i <= layout.instruments; ++i) {
        const std::size_t record = recordOffset(i);
        SampleSlot slot{i, text(file, record, recordNameLength), 0};
        // The length is stored as a big-endian count of words, high byte first.
        const std::uint8_t words[2] = {at(file, record + recordLengthWords), at(file, record + recordLengthWords + 1)};
        slot.fileBytes = sampleFileBytes(bigEndianWord(words));
        layout.sampleBytes += slot.fileBytes;
        layout.samples.push_back(slot);
    }
    return layout;
}

// The state must come from a load of the same module, since slots and loaded instruments are
// matched by number alone.
std::vector<CutSample> cutSamples(const ModuleLayout& layout, const PlayerState& state) {
    std::vector<CutSample> cut;
    for (const SampleSlot& slot : layout.samples) {
        const Instrument& entry = state.instruments[static_cast<std::size_t>(slot.number)];
        // Tested before the size limit: a sample over the limit that also got no data is reported
        // as the card's case, not as cut by the format.
        if (slot.fileBytes > 0 && entry.length == 0)
            cut.push_back({slot.number, slot.fileBytes, 0, CutSample::Limit::card});
        else if (slot.fileBytes > largestKeptSample)
            cut.push_back({slot.number, slot.fileBytes, entry.length, CutSample::Limit::format});
    }
    return cut;
}

// With a 600-byte header, 4096 bytes of patterns and 10000 of samples, the parts end at 4696 and
// 14696. A file of 3000 bytes then lacks 1696 of patterns and all 10000 of samples; one of 5000
// lacks only 9696 of samples.
MissingBytes missingBytes(const ModuleLayout& layout, std::uint64_t fileSize) {
    const std::uint64_t patternsEnd = layout.headerBytes + layout.patternBytes;
    const std::uint64_t samplesEnd = patternsEnd + layout.sampleBytes;
    MissingBytes missing;
    // The larger of the two keeps missing header bytes from being counted as patterns; the next
    // line does the same for patterns and samples.
    if (fileSize < patternsEnd) missing.patterns = patternsEnd - std::max(fileSize, layout.headerBytes);
    if (fileSize < samplesEnd) missing.samples = samplesEnd - std::max(fileSize, patternsEnd);
    return missing;
}

namespace {

// An S3M or XM module by its marks: laid out otherwise, its own reader
// tells what of it is missing.
bool otherForm(const ModuleFile& file) {
    auto has = [&](std::size_t at, std::string_view mark) {
        return file.header.size() >= at + mark.size() &&
               std::equal(mark.begin(), mark.end(), file.header.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    return has(44, "SCRM") || has(0, "Extended Module: ");
}

} // namespace

std::string truncationNotice(const ModuleFile& file) {
    // The offsets used below would be meaningless for these forms, so they get no notice.
    if (otherForm(file)) return {};
    const MissingBytes missing = missingBytes(layoutOf(file), file.size);
    if (missing.patterns == 0 && missing.samples == 0) return {};
    return fmt::format("{}: the file ends early: {} bytes of patterns and {} bytes of samples are missing "
                       "(played as silence)",
                       file.path, missing.patterns, missing.samples);
}

} // namespace quandor::song
