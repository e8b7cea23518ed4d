// The MOD reader. Every multi-byte field is big-endian. The layout:
//
//   31-instrument form: title (20), 31 sample records (30 each), song
//     length, restart byte, 128 order entries, signature (4) = 1,084 bytes;
//   15-instrument form: title, 15 records, song length, a tempo byte, 128
//     order entries = 600 bytes, no signature.
//
// Then the patterns (64 rows of one 4-byte cell a channel), then each
// record's sample data in record order, two bytes a word of its length.
#include "tracker_module/module_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace quandor::tracker {

namespace {

constexpr std::size_t titleLength = 20;
constexpr std::size_t firstRecord = 20;
constexpr std::size_t recordSize = 30;
constexpr std::size_t recordNameLength = 22;
constexpr std::size_t longOrders = 952; // the song length and the restart byte are the two before
constexpr std::size_t shortOrders = 472;
constexpr std::size_t orderEntries = 128;
constexpr std::size_t signatureAt = 1080;
constexpr std::size_t longHeader = 1084;
constexpr std::size_t shortHeader = 600;
constexpr unsigned rowsPerPattern = 64;
constexpr std::size_t cellBytes = 4;

struct Form {
    const char* signature;
    unsigned channels;
};

// The signatures with a fixed channel count; "xCHN" and "xxCH" are read by
// their digits (channelsOf).
constexpr std::array<Form, 12> fixedForms = {{
    {"M.K.", 4},
    {"M!K!", 4},
    {"M&K!", 4},
    {"N.T.", 4},
    {"FLT4", 4},
    {"FLT8", 8},
    {"CD81", 8},
    {"OCTA", 8},
    {"OKTA", 8},
    {"TDZ1", 1},
    {"TDZ2", 2},
    {"TDZ3", 3},
}};

bool digit(char c) { return c >= '0' && c <= '9'; }

// The channels a signature stands for, or 0 for a signature of no known form.
unsigned channelsOf(std::string_view s) {
    for (const Form& form : fixedForms)
        if (s == form.signature) return form.channels;
    if (digit(s[0]) && s.substr(1) == "CHN" && s[0] != '0') return static_cast<unsigned>(s[0] - '0');
    if (digit(s[0]) && digit(s[1]) && s.substr(2) == "CH") {
        const auto n = static_cast<unsigned>((s[0] - '0') * 10 + (s[1] - '0'));
        if (n >= 10 && n <= 32) return n;
    }
    return 0;
}

unsigned word(std::span<const std::uint8_t> b, std::size_t at) { return b[at] * 256u + b[at + 1]; }

// A text field up to its first NUL.
std::string text(std::span<const std::uint8_t> b, std::size_t at, std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length && b[at + i] != 0; ++i) s.push_back(static_cast<char>(b[at + i]));
    return s;
}

unsigned highestOrder(std::span<const std::uint8_t> b, std::size_t orders) {
    return *std::max_element(b.begin() + static_cast<std::ptrdiff_t>(orders),
                             b.begin() + static_cast<std::ptrdiff_t>(orders + orderEntries));
}

// The finetune-0 periods of octaves 0 to 4 (notes 25 to 84): octaves 1 to 3
// are ProTracker's table, octave 0 doubles octave 1 and octave 4 halves
// octave 3 (rounded down), as the PC trackers that reach them do.
constexpr std::array<std::uint16_t, 12> octaveOne = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
constexpr std::array<std::uint16_t, 12> octaveTwo = {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226};
constexpr std::array<std::uint16_t, 12> octaveThree = {214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
constexpr std::uint8_t noteOfC0 = 25;

constexpr std::array<std::uint16_t, 60> periodTable = [] {
    std::array<std::uint16_t, 60> t{};
    for (std::size_t i = 0; i < 12; ++i) {
        t[i] = static_cast<std::uint16_t>(octaveOne[i] * 2);
        t[12 + i] = octaveOne[i];
        t[24 + i] = octaveTwo[i];
        t[36 + i] = octaveThree[i];
        t[48 + i] = static_cast<std::uint16_t>(octaveThree[i] / 2);
    }
    return t;
}();

// The table note nearest in pitch (the period's logarithm) to the period.
std::uint8_t noteOfPeriod(std::uint16_t period) {
    if (period == 0) return noNote;
    const double pitch = std::log2(period);
    std::size_t best = 0;
    double distance = 1e9;
    for (std::size_t i = 0; i < periodTable.size(); ++i) {
        const double d = std::fabs(std::log2(periodTable[i]) - pitch);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(noteOfC0 + best);
}

Cell decodeCell(const std::uint8_t* b) {
    Cell cell;
    cell.period = static_cast<std::uint16_t>(((b[0] & 0x0F) << 8) | b[1]);
    cell.note = noteOfPeriod(cell.period);
    // Five bits: ProTracker keeps only the lowest of the first byte's high nibble.
    cell.instrument = static_cast<std::uint8_t>((b[0] & 0x10) | (b[2] >> 4));
    cell.effect = static_cast<std::uint8_t>(b[2] & 0x0F);
    cell.param = b[3];
    return cell;
}

// Reads the channels x 64 rows of one stored pattern into channels
// [first, first + stored) of a pattern of `channels`.
void readCells(const std::uint8_t* at, unsigned stored, unsigned first, unsigned channels, Pattern& pattern) {
    for (unsigned row = 0; row < rowsPerPattern; ++row)
        for (unsigned ch = 0; ch < stored; ++ch)
            pattern.cells[row * channels + first + ch] = decodeCell(at + (row * stored + ch) * cellBytes);
}

std::string sampleName(std::size_t i) { return "sample " + std::to_string(i + 1); }

// A 15-instrument header that makes sense: the same judgement as the song
// layer's (a song length of 1 to 128, no volume above 64, room in the file for
// every pattern the order table names). False with the reason.
bool plausibleShortForm(std::span<const std::uint8_t> b, std::string& reason) {
    const std::string notModule = "not a module (no known signature, and ";
    if (b.size() < shortHeader) {
        reason = notModule + "too short for a 15-instrument module)";
        return false;
    }
    const unsigned songLength = b[shortOrders - 2];
    if (songLength == 0 || songLength > orderEntries) {
        reason = notModule + "a 15-instrument song length of " + std::to_string(songLength) + ")";
        return false;
    }
    for (std::size_t i = 0; i < 15; ++i) {
        const unsigned volume = b[firstRecord + i * recordSize + 25];
        if (volume > 64) {
            reason = notModule + sampleName(i) + " has volume " + std::to_string(volume) + ")";
            return false;
        }
    }
    const std::size_t patterns = highestOrder(b, shortOrders) + 1u;
    if (b.size() < shortHeader + patterns * 4 * rowsPerPattern * cellBytes) {
        reason = notModule + "too short for its " + std::to_string(patterns) + " patterns)";
        return false;
    }
    return true;
}

// Four printable letters at the signature's place and 31 volumes of at most
// 64: a 31-instrument module whose form is not known.
bool looksLikeUnknownForm(std::span<const std::uint8_t> b) {
    if (b.size() < longHeader) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (b[signatureAt + i] <= 0x20 || b[signatureAt + i] >= 0x7F) return false;
    for (std::size_t i = 0; i < 31; ++i)
        if (b[firstRecord + i * recordSize + 25] > 64) return false;
    return true;
}

void readSampleRecord(std::span<const std::uint8_t> b, std::size_t i, bool loopInBytes, Instrument& instrument,
                      Module& module) {
    const std::size_t at = firstRecord + i * recordSize;
    instrument.name = text(b, at, recordNameLength);
    Sample& sample = instrument.samples.emplace_back();
    sample.name = instrument.name;
    sample.storedLength = 2 * word(b, at + 22);
    sample.finetune = static_cast<std::int8_t>(((b[at + 24] & 0x0F) ^ 0x08) - 8);
    sample.volume = b[at + 25];
    if (sample.volume > 64) {
        module.notices.push_back(sampleName(i) + ": volume " + std::to_string(sample.volume) + " read as 64");
        sample.volume = 64;
    }
    // The 15-instrument form gives the loop's start in bytes; its length is
    // in words in both forms. A length of 0 or 1 word is no loop.
    sample.loopStart = loopInBytes ? word(b, at + 26) : 2 * word(b, at + 26);
    const unsigned loopWords = word(b, at + 28);
    sample.loopLength = loopWords > 1 ? 2 * loopWords : 0;
}

// The sample's data from the file's bytes at `at` (what the file holds of
// it), its loop clamped to the data. Returns the bytes its record takes.
std::size_t readSampleData(std::span<const std::uint8_t> b, std::size_t at, std::size_t i, Sample& sample,
                           Module& module) {
    const std::size_t stored = sample.storedLength;
    const std::size_t present = at < b.size() ? std::min(stored, b.size() - at) : 0;
    if (present < stored)
        module.notices.push_back(sampleName(i) + ": cut to " + std::to_string(present) + " of its " +
                                 std::to_string(stored) + " bytes, where the file ends");
    // One word alone is ProTracker's empty sample: no sound.
    if (stored > 2)
        sample.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                           b.begin() + static_cast<std::ptrdiff_t>(at + present));
    sample.length = static_cast<std::uint32_t>(sample.data.size());

    if (sample.loopLength > 0 && sample.loopStart >= sample.length) {
        if (sample.length > 0) module.notices.push_back(sampleName(i) + ": its loop starts past its end: no loop");
        sample.loopLength = 0;
    } else if (sample.loopLength > 0 && sample.loopStart + sample.loopLength > sample.length) {
        module.notices.push_back(sampleName(i) + ": its loop ends past its end: cut to the sample");
        sample.loopLength = sample.length - sample.loopStart;
    }
    if (sample.loopLength == 0) sample.loopStart = 0;
    sample.loop = sample.loopLength > 0 ? LoopKind::forward : LoopKind::none;
    return stored;
}

} // namespace

bool readMod(std::span<const std::uint8_t> bytes, Module& module, std::string& error) {
    module = Module{};
    module.form = ModuleForm::mod;

    unsigned channels = 0;
    std::string signature;
    if (bytes.size() >= longHeader) {
        signature.assign(bytes.begin() + signatureAt, bytes.begin() + signatureAt + 4);
        channels = channelsOf(signature);
    }
    const bool longForm = channels > 0;
    if (!longForm) {
        // No known signature: the 15-instrument form if its header makes
        // sense; else a 31-instrument module of an unknown form is named as
        // such, anything else is not a module.
        std::string reason;
        if (!plausibleShortForm(bytes, reason)) {
            if (looksLikeUnknownForm(bytes))
                error = "signature \"" + signature + "\" is not a MOD form this player knows";
            else error = reason;
            return false;
        }
        channels = 4;
        signature.clear();
    }

    const std::size_t orders = longForm ? longOrders : shortOrders;
    const std::size_t records = longForm ? 31 : 15;
    const bool pairs = signature == "FLT8";
    module.signature = signature;
    module.channels = channels;
    module.title = text(bytes, 0, titleLength);

    unsigned songLength = bytes[orders - 2];
    if (songLength == 0) {
        error = "not a module (a song length of 0)";
        return false;
    }
    if (songLength > orderEntries) {
        module.notices.push_back("song length " + std::to_string(songLength) + " read as 128");
        songLength = orderEntries;
    }
    for (std::size_t i = 0; i < songLength; ++i) {
        const std::uint8_t entry = bytes[orders + i];
        module.orders.push_back(pairs ? static_cast<std::uint8_t>(entry / 2) : entry);
    }
    // The restart byte: NoiseTracker's restart order where it is one; 127
    // (ProTracker's) and anything past the song mean the start. The
    // 15-instrument form's byte is a tempo value and restarts nothing.
    const unsigned restart = bytes[orders - 1];
    module.restart = static_cast<std::uint16_t>(longForm && restart < songLength ? restart : 0);

    // As many patterns as the highest of all 128 order entries names, the
    // entries past the song length included, as trackers save them. FLT8
    // stores each 8-channel pattern as two 4-channel ones, its orders naming
    // the first of each pair.
    const unsigned highest = highestOrder(bytes, orders);
    const unsigned patterns = pairs ? highest / 2 + 1 : highest + 1;
    const unsigned storedChannels = pairs ? 4 : channels;
    const std::size_t storedPattern = storedChannels * rowsPerPattern * cellBytes;
    const std::size_t patternBytes = storedPattern * (pairs ? 2 * patterns : patterns);
    const std::size_t header = longForm ? longHeader : shortHeader;
    if (bytes.size() < header + patternBytes) {
        error = "too short for its " + std::to_string(patterns) + " patterns (they end at byte " +
                std::to_string(header + patternBytes) + ", the file has " + std::to_string(bytes.size()) + ")";
        return false;
    }
    module.patterns.resize(patterns);
    const std::uint8_t* stored = bytes.data() + header;
    for (Pattern& pattern : module.patterns) {
        pattern.rows = rowsPerPattern;
        pattern.cells.assign(rowsPerPattern * channels, Cell{});
        for (unsigned first = 0; first < channels; first += storedChannels, stored += storedPattern)
            readCells(stored, storedChannels, first, channels, pattern);
    }

    std::size_t at = header + patternBytes;
    module.instruments.resize(records);
    for (std::size_t i = 0; i < records; ++i) {
        Instrument& instrument = module.instruments[i];
        readSampleRecord(bytes, i, !longForm, instrument, module);
        at += readSampleData(bytes, at, i, instrument.samples[0], module);
    }

    // The Amiga's left, right, right, left for each group of four channels.
    for (std::size_t ch = 0; ch < module.channelPan.size(); ++ch)
        module.channelPan[ch] = (ch % 4 == 0 || ch % 4 == 3) ? 0 : 255;
    module.speed = 6;
    module.tempo = 125;
    return true;
}

} // namespace quandor::tracker
