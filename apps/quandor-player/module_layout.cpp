/*
 * Works out from a module's header how many bytes its patterns and samples should fill, and how
 * far the real file falls short. layoutOf uses just the header bytes already in memory, looking
 * for a known signature to tell the long header from the short one. missingBytes sets that layout
 * against the file's size, with patterns lying before samples, and truncationNotice turns a
 * shortfall into one line, or empty text when there is none.
 */
#include "module_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace quandor::tool {

namespace {
constexpr std::size_t signatureOffset = 1080;
constexpr std::size_t longHeaderSize = 1084;
constexpr std::size_t longOrderOffset = 952;
constexpr std::size_t shortOrderOffset = 472;
constexpr std::size_t firstRecordOffset = 20;
constexpr std::size_t recordSize = 30;
constexpr std::size_t nameLength = 22;
constexpr std::uint64_t bytesPerPatternChannel = 64 * 4;

struct Form {
    const char* signature;
    int channels;
};
constexpr Form forms[] = {{"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"OCTA", 8}};

std::uint8_t at(const ModuleFile& file, std::size_t offset) {
    return offset < file.header.size() ? file.header[offset] : 0; // what a short file lacks reads as 0
}
} // namespace

ModuleLayout layoutOf(const ModuleFile& file) {
    ModuleLayout layout;
    int channels = 4;
    if (file.header.size() >= longHeaderSize) {
        // Without a match, or with too few bytes to hold a long header, the layout keeps its
        // initial values and 4 channels.
        for (const Form& form : forms)
            if (std::memcmp(file.header.data() + signatureOffset, form.signature, 4) == 0) {
                layout.instruments = 31;
                layout.headerBytes = longHeaderSize;
                channels = form.channels;
            }
    }
    const std::size_t orders = layout.instruments == 31 ? longOrderOffset : shortOrderOffset;
    unsigned highest = 0;
    // All 128 entries count, whatever the song's length, so a pattern named only past the song's
    // end still takes up space.
    for (std::size_t i = 0; i < 128; ++i) highest = std::max<unsigned>(highest, at(file, orders + i));
    // Patterns are numbered from 0: a highest entry of 3 with 4 channels gives 4 * 4 * 256 = 4096
    // bytes.
    layout.patternBytes = (highest + 1ull) * static_cast<unsigned>(channels) * bytesPerPatternChannel;
    for (int i = 1; i <= layout.instruments; ++i) {
        const std::size_t record = firstRecordOffset + static_cast<std::size_t>(i - 1) * recordSize;
        SampleSlot slot{i, {}, 0};
        for (std::size_t c = 0; c < nameLength && at(file, record + c) != 0; ++c)
            slot.name += static_cast<char>(at(file, record + c));
        // The length is stored high byte first and in words: bytes 1 and 0 make 256 words, 512
        // bytes.
        const std::uint32_t words = (static_cast<std::uint32_t>(at(file, record + 22)) << 8) | at(file, record + 23);
        if (words > 2) slot.fileBytes = 2 * words; // the loader reads no data for one or two words
        layout.sampleBytes += slot.fileBytes;
        layout.samples.push_back(slot);
    }
    return layout;
}

MissingBytes missingBytes(const ModuleLayout& layout, std::uint64_t fileSize) {
    const std::uint64_t patternsEnd = layout.headerBytes + layout.patternBytes;
    const std::uint64_t samplesEnd = patternsEnd + layout.sampleBytes;
    MissingBytes missing;
    // The max keeps each part to its own bytes. With a header of 1084, patterns of 1024 and
    // samples of 2000, a file of 1500 lacks 608 and 2000; one of 3000 lacks 0 and 1108.
    if (fileSize < patternsEnd) missing.patterns = patternsEnd - std::max(fileSize, layout.headerBytes);
    if (fileSize < samplesEnd) missing.samples = samplesEnd - std::max(fileSize, patternsEnd);
    return missing;
}

std::string truncationNotice(const ModuleFile& file) {
    const MissingBytes missing = missingBytes(layoutOf(file), file.size);
    if (missing.patterns == 0 && missing.samples == 0) return {};
    return fmt::format("{}: the file ends early: {} bytes of patterns and {} bytes of samples are missing "
                       "(played as silence)",
                       file.path, missing.patterns, missing.samples);
}

} // namespace quandor::tool
