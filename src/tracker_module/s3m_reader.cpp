// The S3M form (ScreamTracker 3 and the trackers that write its files): the
// header with the song's settings, the channel settings and default pans, the
// order list, the parapointers (16-byte paragraphs from the file's start) to
// the instruments and the packed patterns of 64 rows, and the sample data.
// Channels keep the file's numbering: disabled, unused and AdLib channels
// below the highest used one stay in place, muted.
#include "tracker_module/byte_reader.h"
#include "tracker_module/module_reader.h"

#include <algorithm>
#include <string>

namespace quandor::tracker {

namespace {

constexpr std::size_t headerBytes = 0x60;
constexpr std::size_t instrumentHeaderBytes = 0x50;
constexpr std::size_t channelSettingsAt = 0x40;
constexpr unsigned patternRows = 64;
constexpr std::uint8_t channelUnused = 255;
constexpr std::uint8_t defaultPanTable = 252;
constexpr std::uint8_t orderMarker = 254;
constexpr std::uint8_t orderEnd = 255;

// The 0..15 pan scale onto the model's 0..255: 15 is full right.
std::int16_t panOf(unsigned nibble) { return static_cast<std::int16_t>(nibble * 17); }

std::string hexVersion(unsigned value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text += digits[(value >> 8) & 0xF];
    text += '.';
    text += digits[(value >> 4) & 0xF];
    text += digits[value & 0xF];
    return text;
}

// The tracker that wrote the file, from Cwt/v.
std::string trackerName(std::uint16_t version) {
    static const char* const names[] = {"",       "ScreamTracker", "Imago Orpheus", "Impulse Tracker", "Schism Tracker",
                                        "OpenMPT"};
    const unsigned kind = version >> 12;
    const std::string name = kind < std::size(names) && kind != 0 ? names[kind] : "tracker " + std::to_string(kind);
    return name + " " + hexVersion(version & 0x0FFF);
}

// "3, 5 and 9" for a notice.
std::string listOf(const std::vector<unsigned>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

struct SampleSetting {
    bool signedData = false;
};

// One instrument record and its sample data. False (with the reason) only for
// a record the file does not hold; what the sample lacks is cut with a notice.
bool readInstrument(const ByteReader& file, std::size_t at, unsigned number, SampleSetting setting,
                    Instrument& instrument, Module& module, std::vector<unsigned>& adlib, std::string& error) {
    instrument.samples.assign(1, Sample{});
    Sample& sample = instrument.samples[0];
    if (at == 0) return true; // parapointer 0: no record, an empty instrument
    if (!file.holds(at, instrumentHeaderBytes))
        return refuse(error, "the file ends inside instrument " + std::to_string(number) + "'s header");

    const std::uint8_t type = file.byte(at);
    sample.fileName = file.text(at + 0x01, 12);
    sample.name = file.text(at + 0x30, 28);
    instrument.name = sample.name;
    if (type == 0) return true;
    if (type >= 2 && type <= 7) {
        adlib.push_back(number);
        return true;
    }
    const std::string which = "instrument " + std::to_string(number);
    if (type != 1) {
        module.notices.push_back(which + " has type " + std::to_string(type) + ", no sample: kept empty");
        return true;
    }

    const std::uint32_t frames = file.le32(at + 0x10);
    const std::uint32_t loopBegin = file.le32(at + 0x14);
    const std::uint32_t loopEnd = file.le32(at + 0x18);
    sample.volume = std::min<std::uint8_t>(file.byte(at + 0x1C), 64);
    const std::uint8_t pack = file.byte(at + 0x1E);
    const std::uint8_t flags = file.byte(at + 0x1F);
    // ScreamTracker itself takes the low 16 bits; later trackers write whole
    // rates above 65535, kept as written.
    sample.c4Rate = file.le32(at + 0x20);
    sample.sixteenBit = (flags & 4) != 0;
    sample.storedLength = frames;

    if (pack != 0) {
        module.notices.push_back(which + "'s sample is packed (pack " + std::to_string(pack) + "): kept silent");
        return true;
    }
    if ((flags & 2) != 0) module.remarks.push_back(which + "'s sample is stereo: its left half is played");

    const std::size_t frameBytes = sample.sixteenBit ? 2 : 1;
    const std::size_t dataAt =
        (static_cast<std::size_t>(file.byte(at + 0x0D)) << 16 | file.le16(at + 0x0E)) * std::size_t{16};
    const auto data = file.part(dataAt, static_cast<std::size_t>(frames) * frameBytes);
    const auto kept = static_cast<std::uint32_t>(data.size() / frameBytes);
    if (kept < frames)
        module.notices.push_back(which + "'s sample is cut: " + std::to_string(kept) + " of its " +
                                 std::to_string(frames) + " frames are in the file");
    sample.length = kept;
    sample.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kept * frameBytes));
    // The card plays signed data: unsigned samples have their sign bit (the
    // high byte's, for 16-bit frames) flipped.
    if (!setting.signedData)
        for (std::size_t i = frameBytes - 1; i < sample.data.size(); i += frameBytes) sample.data[i] ^= 0x80;

    if ((flags & 1) != 0 && loopEnd > loopBegin) {
        if (loopBegin >= kept) {
            module.notices.push_back(which + "'s loop starts past its sample's end: not looped");
        } else {
            const std::uint32_t end = std::min(loopEnd, kept);
            if (end < loopEnd && kept == frames)
                module.notices.push_back(which + "'s loop ends past its sample's end: cut at the end");
            sample.loop = LoopKind::forward;
            sample.loopStart = loopBegin;
            sample.loopLength = end - loopBegin;
        }
    }
    return true;
}

struct PatternCounts {
    unsigned dropped = 0;       // entries in channels not in use
    unsigned badNotes = 0;      // notes outside the scale
    unsigned shortPatterns = 0; // patterns whose data end before row 64

    void add(const PatternCounts& more) {
        dropped += more.dropped;
        badNotes += more.badNotes;
        shortPatterns += more.shortPatterns;
    }
};

// The rows of one packed pattern from the bytes from `from` up to `end`:
// entries, each a lead byte saying its channel and which fields follow, a
// row ended by a 0. True when all 64 rows end inside; the rows the bytes do
// not reach are left empty.
bool unpackRows(const ByteReader& file, std::size_t from, std::size_t end, const std::array<bool, 32>& used,
                unsigned channels, Pattern& pattern, PatternCounts& counts) {
    pattern.cells.assign(static_cast<std::size_t>(patternRows) * channels, Cell{});
    ByteCursor cursor{ByteReader(file.part(0, end)), from};
    for (unsigned row = 0; row < patternRows; ++row) {
        for (std::uint8_t lead = cursor.next(); lead != 0; lead = cursor.next()) {
            Cell cell;
            if ((lead & 0x20) != 0) {
                const std::uint8_t note = cursor.next();
                cell.instrument = cursor.next();
                if (note == orderEnd) {
                    cell.note = noNote;
                } else if (note == 254) {
                    cell.note = keyOff;
                } else if ((note & 0x0F) < 12 && (note >> 4) * 12 + (note & 0x0F) + 1 <= highestNote) {
                    cell.note = static_cast<std::uint8_t>((note >> 4) * 12 + (note & 0x0F) + 1);
                } else {
                    ++counts.badNotes;
                }
            }
            if ((lead & 0x40) != 0) cell.volume = std::min<std::uint8_t>(cursor.next(), 64);
            if ((lead & 0x80) != 0) {
                cell.effect = cursor.next();
                cell.param = cursor.next();
                if (cell.effect > 26) cell.effect = cell.param = 0;
            }
            if (cursor.overrun) return false; // an entry cut off: not one
            const unsigned channel = lead & 0x1F;
            if (channel < channels && used[channel]) pattern.cells[row * channels + channel] = cell;
            else ++counts.dropped;
        }
        if (cursor.overrun) return false;
    }
    return true;
}

bool readPattern(const ByteReader& file, std::size_t at, unsigned number, const std::array<bool, 32>& used,
                 Pattern& pattern, unsigned channels, PatternCounts& counts, std::string& error) {
    pattern.rows = patternRows;
    pattern.cells.assign(static_cast<std::size_t>(patternRows) * channels, Cell{});
    if (at == 0) return true; // parapointer 0: an empty pattern
    const std::string ends = "the file ends inside pattern " + std::to_string(number);
    if (!file.holds(at, 2)) return refuse(error, ends);
    const std::uint16_t packedSize = file.le16(at);
    PatternCounts tried;
    if (packedSize < 2) {
        // A size that bounds nothing: the rows end themselves.
        if (!unpackRows(file, at + 2, file.size(), used, channels, pattern, tried)) return refuse(error, ends);
        counts.add(tried);
        return true;
    }
    // The documents differ on whether the packed size counts its own two
    // bytes, and so do the files: ScreamTracker's and Impulse Tracker's count
    // them, some other writers' do not. The rows are read inside the smaller
    // span, then inside the larger; a pattern whose rows end in neither was
    // stored short (Impulse Tracker stores its shorter patterns so, with other
    // bytes after them): its rows past the smaller span are empty.
    const std::size_t counted = at + packedSize;
    const std::size_t uncounted = counted + 2;
    if (counted > file.size()) return refuse(error, ends);
    if (unpackRows(file, at + 2, counted, used, channels, pattern, tried)) {
        counts.add(tried);
        return true;
    }
    tried = {};
    if (uncounted <= file.size() && unpackRows(file, at + 2, uncounted, used, channels, pattern, tried)) {
        counts.add(tried);
        return true;
    }
    tried = {};
    unpackRows(file, at + 2, counted, used, channels, pattern, tried);
    ++tried.shortPatterns;
    counts.add(tried);
    return true;
}

} // namespace

bool readS3m(std::span<const std::uint8_t> bytes, Module& module, std::string& error) {
    const ByteReader file(bytes);
    if (!file.holds(0, headerBytes))
        return refuse(error, "not an S3M module: " + std::to_string(bytes.size()) + " bytes, shorter than its header");
    if (file.text(0x2C, 4) != "SCRM") return refuse(error, "not an S3M module: no SCRM mark at offset 44");

    Module out;
    out.form = ModuleForm::s3m;
    out.title = file.text(0, 28);
    out.trackerVersion = file.le16(0x28);
    out.signature = trackerName(out.trackerVersion);
    out.flags = file.le16(0x26);
    const std::uint16_t orderCount = file.le16(0x20);
    const std::uint16_t instrumentCount = file.le16(0x22);
    const std::uint16_t patternCount = file.le16(0x24);
    const std::uint16_t sampleFormat = file.le16(0x2A);
    out.globalVolume = file.byte(0x30);
    out.speed = file.byte(0x31);
    out.tempo = file.byte(0x32);
    out.stereo = (file.byte(0x33) & 0x80) != 0;
    out.masterVolume = file.byte(0x33) & 0x7F;
    const bool panTable = file.byte(0x35) == defaultPanTable;
    // Cells name instruments in a byte and orders name patterns in one: more
    // than those can reach is a damaged count (and would take memory for
    // nothing).
    if (instrumentCount > 255)
        return refuse(error, "the header names " + std::to_string(instrumentCount) + " instruments, more than 255");
    if (patternCount > 256)
        return refuse(error, "the header names " + std::to_string(patternCount) + " patterns, more than 256");
    if (sampleFormat != 1 && sampleFormat != 2)
        out.notices.push_back("sample format " + std::to_string(sampleFormat) + " is neither 1 nor 2: read unsigned");
    const SampleSetting format{sampleFormat == 1};

    // Channels: the highest used one sets the count.
    std::array<bool, 32> used{};
    std::vector<unsigned> adlibChannels;
    unsigned channels = 0;
    for (unsigned ch = 0; ch < 32; ++ch) {
        const std::uint8_t setting = file.byte(channelSettingsAt + ch);
        used[ch] = setting != channelUnused;
        if (used[ch]) channels = ch + 1;
    }
    if (channels == 0) return refuse(error, "the module has no channels in use");
    out.channels = channels;

    const std::size_t ordersAt = headerBytes;
    const std::size_t instrumentPointersAt = ordersAt + orderCount;
    const std::size_t patternPointersAt = instrumentPointersAt + std::size_t{2} * instrumentCount;
    const std::size_t panTableAt = patternPointersAt + std::size_t{2} * patternCount;
    if (!file.holds(ordersAt, orderCount)) return refuse(error, "the file ends inside the order list");
    if (!file.holds(instrumentPointersAt, panTableAt - instrumentPointersAt))
        return refuse(error, "the file ends inside the parapointers");
    if (panTable && !file.holds(panTableAt, 32)) return refuse(error, "the file ends inside the default pans");

    for (unsigned ch = 0; ch < 32; ++ch) {
        const std::uint8_t setting = file.byte(channelSettingsAt + ch);
        const unsigned type = setting & 0x7F;
        std::int16_t pan = 128;
        if (out.stereo && type < 8) pan = panOf(3);
        if (out.stereo && type >= 8 && type < 16) pan = panOf(12);
        if (out.stereo && panTable && (file.byte(panTableAt + ch) & 0x20) != 0)
            pan = panOf(file.byte(panTableAt + ch) & 0x0F);
        out.channelPan[ch] = static_cast<std::uint8_t>(pan);
        out.channelMuted[ch] = !used[ch] || (setting & 0x80) != 0 || type >= 16;
        if (used[ch] && type >= 16 && type <= 29) adlibChannels.push_back(ch + 1);
    }
    if (!adlibChannels.empty())
        out.notices.push_back("channel" + std::string(adlibChannels.size() > 1 ? "s " : " ") + listOf(adlibChannels) +
                              (adlibChannels.size() > 1 ? " are" : " is") + " AdLib: kept silent");

    // The order list: markers dropped, the song ends at the first end mark.
    // A position's entry is the one it holds or, for a marker, the next one:
    // the count of entries before it either way.
    bool ended = false;
    for (unsigned position = 0; position < orderCount; ++position) {
        const std::uint8_t entry = file.byte(ordersAt + position);
        if (entry == orderEnd) ended = true;
        out.orderAtPosition.push_back(static_cast<std::uint16_t>(out.orders.size()));
        if (!ended && entry != orderMarker) out.orders.push_back(entry);
    }
    if (out.orders.empty()) return refuse(error, "the order list names no pattern");

    std::vector<unsigned> adlib;
    out.instruments.resize(instrumentCount);
    for (unsigned i = 0; i < instrumentCount; ++i) {
        const std::size_t at = std::size_t{16} * file.le16(instrumentPointersAt + 2 * i);
        if (!readInstrument(file, at, i + 1, format, out.instruments[i], out, adlib, error)) return false;
    }
    if (!adlib.empty())
        out.notices.push_back("instrument" + std::string(adlib.size() > 1 ? "s " : " ") + listOf(adlib) +
                              (adlib.size() > 1 ? " are" : " is") + " AdLib: kept silent");

    PatternCounts counts;
    out.patterns.resize(patternCount);
    for (unsigned p = 0; p < patternCount; ++p) {
        const std::size_t at = std::size_t{16} * file.le16(patternPointersAt + 2 * p);
        if (!readPattern(file, at, p, used, out.patterns[p], channels, counts, error)) return false;
    }
    if (counts.dropped > 0)
        out.remarks.push_back(std::to_string(counts.dropped) + " cells in unused channels: dropped");
    if (counts.badNotes > 0)
        out.notices.push_back(std::to_string(counts.badNotes) + " notes outside the scale: dropped");
    if (counts.shortPatterns > 0)
        out.remarks.push_back(std::to_string(counts.shortPatterns) +
                              " patterns' data end before row 64: the rows after are empty");

    // An order naming a pattern the file lacks plays an empty one.
    const unsigned highest = *std::max_element(out.orders.begin(), out.orders.end());
    if (highest >= out.patterns.size()) {
        out.remarks.push_back("the order list names pattern " + std::to_string(highest) + " of " +
                              std::to_string(out.patterns.size()) + ": the missing ones are empty");
        Pattern empty;
        empty.rows = patternRows;
        empty.cells.assign(static_cast<std::size_t>(patternRows) * channels, Cell{});
        out.patterns.resize(highest + 1, empty);
    }

    module = std::move(out);
    return true;
}

} // namespace quandor::tracker
