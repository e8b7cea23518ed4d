/*
 * Builds an S3M file in one growing vector: header, orders, pointer tables, then instrument
 * records, patterns and sample data. The pointer tables are first reserved as zeros and filled in
 * as each part's position becomes known. The last pass reaches back into the instrument records to
 * store where their sample data went, so it must follow the pass that writes them. Parts start on
 * 16-byte boundaries because the file's pointers count 16-byte units.
 */
#include "module_writer/s3m_writer.h"

namespace quandor {

namespace {

void putText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0});
}

// Overwrites two bytes that must already exist, low byte first; bits above the sixteenth are
// dropped.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

// Rounds up with zero bytes: a size of 0x61 becomes 0x70, and 0x70 stays as it is.
void alignTo16(std::vector<std::uint8_t>& out) { out.resize((out.size() + 15) / 16 * 16, 0); }

std::vector<std::uint8_t> packPattern(const S3mPattern& pattern) {
    // The first two bytes hold the place of the size field, which is known only once the rows are
    // packed.
    std::vector<std::uint8_t> packed = {0, 0};
    for (unsigned r = 0; r < pattern.rowsStored && r < pattern.rows.size(); ++r) {
        for (const S3mEntry& entry : pattern.rows[r]) {
            // The low five bits are the channel and the top three tell which fields follow, in the
            // order appended below. Channel 3 with a note and a command gives 0xA3 and four more
            // bytes.
            packed.push_back(static_cast<std::uint8_t>((entry.channel & 0x1F) | (entry.hasNote ? 0x20 : 0) |
                                                       (entry.hasVolume ? 0x40 : 0) | (entry.hasCommand ? 0x80 : 0)));
            if (entry.hasNote) packed.insert(packed.end(), {entry.note, entry.instrument});
            if (entry.hasVolume) packed.push_back(entry.volume);
            if (entry.hasCommand) packed.insert(packed.end(), {entry.command, entry.info});
        }
        // A zero byte ends the row, so an empty row is this byte alone.
        packed.push_back(0);
    }
    // 64 empty rows make 66 bytes here: the field says 66 when it counts itself and 64 when it
    // does not.
    put16(packed, 0,
          pattern.packedSizeOverride >= 0
              ? static_cast<std::uint32_t>(pattern.packedSizeOverride)
              : static_cast<std::uint32_t>(packed.size() - (pattern.sizeCountsItself ? 0 : 2)));
    // Appended after the size is set, so these bytes stay outside it.
    packed.insert(packed.end(), pattern.after.begin(), pattern.after.end());
    return packed;
}

} // namespace

std::vector<std::uint8_t> writeS3m(const S3mDescription& module, S3mLayout* layout) {
    std::vector<std::uint8_t> out;
    putText(out, module.title, 28);
    // Zero-fills the rest of the fixed header, so the writes by offset below land on existing
    // bytes and fields not set stay 0.
    out.resize(0x60, 0);
    out[0x1C] = 0x1A;
    out[0x1D] = 16;
    put16(out, 0x20, static_cast<std::uint32_t>(module.orders.size()));
    put16(out, 0x22, static_cast<std::uint32_t>(module.instruments.size()));
    put16(out, 0x24, static_cast<std::uint32_t>(module.patterns.size()));
    put16(out, 0x26, module.flags);
    put16(out, 0x28, module.trackerVersion);
    put16(out, 0x2A, module.sampleFormat);
    out[0x2C] = 'S', out[0x2D] = 'C', out[0x2E] = 'R', out[0x2F] = 'M';
    out[0x30] = module.globalVolume;
    out[0x31] = module.speed;
    out[0x32] = module.tempo;
    out[0x33] = module.masterVolume;
    out[0x35] = module.panTable ? 252 : 0;
    for (std::size_t ch = 0; ch < 32; ++ch) out[0x40 + ch] = module.channelSettings[ch];
    out.insert(out.end(), module.orders.begin(), module.orders.end());

    // Positions are kept as offsets because the vector may move its storage as it grows.
    S3mLayout places;
    places.instrumentPointers = out.size();
    out.resize(out.size() + 2 * module.instruments.size(), 0);
    places.patternPointers = out.size();
    out.resize(out.size() + 2 * module.patterns.size(), 0);
    if (module.panTable) out.insert(out.end(), module.pans.begin(), module.pans.end());

    for (std::size_t i = 0; i < module.instruments.size(); ++i) {
        const S3mInstrument& instrument = module.instruments[i];
        alignTo16(out);
        // Parts that are not stored still get an entry, which keeps these lists in step with the
        // description's indexes. Their pointer keeps its reserved 0.
        places.instruments.push_back(instrument.stored ? out.size() : 0);
        if (!instrument.stored) continue;
        // With one order, one instrument, one pattern and no pan table, the tables end at 0x65,
        // the record starts at 0x70 and the pointer is 7.
        put16(out, places.instrumentPointers + 2 * i, static_cast<std::uint32_t>(out.size() / 16));
        const std::size_t at = out.size();
        out.push_back(instrument.type);
        putText(out, instrument.fileName, 12);
        // Extends the record to its full 0x50 bytes, so the fields below can be written by offset.
        out.resize(at + 0x50, 0);
        const std::size_t frameBytes = (instrument.flags & 4) != 0 ? 2 : 1;
        const std::size_t halves = (instrument.flags & 2) != 0 ? 2 : 1;
        // Counted in frames, not bytes: 400 bytes of 16-bit stereo are 400 / 2 / 2 = 100 frames.
        const auto length = instrument.lengthOverride >= 0
                                ? static_cast<std::uint32_t>(instrument.lengthOverride)
                                : static_cast<std::uint32_t>(instrument.data.size() / frameBytes / halves);
        put32(out, at + 0x10, length);
        put32(out, at + 0x14, instrument.loopBegin);
        put32(out, at + 0x18, instrument.loopEnd);
        out[at + 0x1C] = instrument.volume;
        out[at + 0x1E] = instrument.pack;
        out[at + 0x1F] = instrument.flags;
        put32(out, at + 0x20, instrument.c4Rate);
        for (std::size_t c = 0; c < 28 && c < instrument.name.size(); ++c)
            out[at + 0x30 + c] = static_cast<std::uint8_t>(instrument.name[c]);
        const char* mark = instrument.type >= 2 ? "SCRI" : "SCRS";
        for (std::size_t c = 0; c < 4; ++c) out[at + 0x4C + c] = static_cast<std::uint8_t>(mark[c]);
    }

    for (std::size_t p = 0; p < module.patterns.size(); ++p) {
        alignTo16(out);
        places.patterns.push_back(module.patterns[p].stored ? out.size() : 0);
        if (!module.patterns[p].stored) continue;
        put16(out, places.patternPointers + 2 * p, static_cast<std::uint32_t>(out.size() / 16));
        const auto packed = packPattern(module.patterns[p]);
        out.insert(out.end(), packed.begin(), packed.end());
    }

    for (std::size_t i = 0; i < module.instruments.size(); ++i) {
        const S3mInstrument& instrument = module.instruments[i];
        alignTo16(out);
        // Recorded even for an instrument without data, so unlike the other two lists this one
        // holds no 0 for a part left out.
        places.sampleData.push_back(out.size());
        // The stored test must come before the record's offset is used: that offset is 0 for a
        // record left out, and the writes below would land in the title.
        if (!instrument.stored || instrument.data.empty()) continue;
        const std::size_t at = places.instruments[i];
        const std::size_t paragraph = out.size() / 16;
        // The sample pointer is split, high byte first and then a little-endian low word: data at
        // 0x123450 is paragraph 0x12345, stored as 1 and 0x2345.
        out[at + 0x0D] = static_cast<std::uint8_t>(paragraph >> 16);
        put16(out, at + 0x0E, static_cast<std::uint32_t>(paragraph & 0xFFFF));
        out.insert(out.end(), instrument.data.begin(), instrument.data.end());
    }

    if (layout != nullptr) *layout = places;
    return out;
}

} // namespace quandor
