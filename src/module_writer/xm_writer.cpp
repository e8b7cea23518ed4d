/*
 * Builds the module in one pass over a growing byte vector: header, order table, patterns, then
 * each instrument followed by its sample records and their data. The put helpers append fields in
 * sequence, so the order of calls in writeXm is the file layout. Header sizes come from the
 * description, and the headers built are cut or zero-padded to them. Offsets are noted as each
 * part begins and handed over if the caller passed a layout.
 */
#include "module_writer/xm_writer.h"

#include <algorithm>

namespace quandor {

namespace {

// Appends exactly size bytes: longer text is cut, with no terminator, and shorter text is filled
// with zeros.
void putText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0});
}

// Low byte first; bits above the sixteenth are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A cell with all five fields goes unpacked (its note byte first); any other
// takes a lead byte naming the fields that follow.
void packCell(std::vector<std::uint8_t>& out, const XmCell& cell) {
    // The array order is the bit order of the lead byte: bit 0 for the note up to bit 4 for the
    // parameter. Note 49 with instrument 1 alone packs to 0x83, 49, 1; an empty cell is the single
    // byte 0x80.
    const std::uint8_t fields[] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.param};
    std::uint8_t lead = 0x80;
    for (unsigned i = 0; i < 5; ++i)
        if (fields[i] != 0) lead = static_cast<std::uint8_t>(lead | 1u << i);
    // No lead byte is needed here: notes up to 97 leave the high bit clear, which tells a reader
    // the cell is unpacked.
    if (lead == 0x9F) {
        out.insert(out.end(), std::begin(fields), std::end(fields));
        return;
    }
    out.push_back(lead);
    for (unsigned i = 0; i < 5; ++i)
        if (fields[i] != 0) out.push_back(fields[i]);
}

std::vector<std::uint8_t> sampleData(const XmSample& sample) {
    if (!sample.stored.empty()) return sample.stored;
    std::vector<std::uint8_t> data;
    std::int32_t previous = 0;
    for (std::int16_t frame : sample.frames) {
        // The difference wraps, and a reader's wrapping sum undoes it: in 8 bits, 100 to -100 is
        // -200, stored as 56, and 100 + 56 wraps to -100.
        const std::uint32_t delta = static_cast<std::uint32_t>(frame - previous);
        previous = frame;
        data.push_back(static_cast<std::uint8_t>(delta & 0xFF));
        if (sample.sixteenBit) data.push_back(static_cast<std::uint8_t>((delta >> 8) & 0xFF));
    }
    return data;
}

// Always twelve slots of 4 bytes, 48 in all; slots without a point are zero.
void putEnvelopePoints(std::vector<std::uint8_t>& out, const XmEnvelope& envelope) {
    for (std::size_t i = 0; i < 12; ++i) {
        put16(out, i < envelope.points.size() ? envelope.points[i].first : 0);
        put16(out, i < envelope.points.size() ? envelope.points[i].second : 0);
    }
}

} // namespace

std::vector<std::uint8_t> writeXm(const XmDescription& module, XmLayout* layout) {
    std::vector<std::uint8_t> out;
    putText(out, "Extended Module: ", 17);
    putText(out, module.title, 20);
    out.push_back(0x1A);
    putText(out, module.tracker, 20);
    put16(out, module.version);
    put32(out, module.headerSize);
    put16(out, static_cast<std::uint32_t>(module.orders.size()));
    put16(out, module.restart);
    put16(out, module.channels);
    put16(out, static_cast<std::uint32_t>(module.patterns.size()));
    put16(out, static_cast<std::uint32_t>(module.instruments.size()));
    put16(out, module.linear ? 1 : 0);
    put16(out, module.speed);
    put16(out, module.tempo);
    const std::size_t ordersAt = out.size();
    out.insert(out.end(), module.orders.begin(), module.orders.end());
    // The order table fills 256 bytes; the header's size field says where
    // the patterns start, shorter or longer than that.
    out.resize(ordersAt + 256, 0);
    // The header size counts from its own field at offset 60. With the default 276 the end is 336,
    // just where the order table ends (80 + 256), so nothing changes.
    out.resize(60 + std::size_t{module.headerSize}, 0);

    XmLayout places;
    for (const XmPattern& pattern : module.patterns) {
        places.patterns.push_back(out.size());
        std::vector<std::uint8_t> packed;
        const std::size_t cells = std::size_t{pattern.rows} * module.channels;
        bool empty = true;
        for (std::size_t i = 0; i < cells; ++i) {
            const XmCell cell = i < pattern.cells.size() ? pattern.cells[i] : XmCell{};
            empty = empty && cell.note == 0 && cell.instrument == 0 && cell.volume == 0 && cell.effect == 0 &&
                    cell.param == 0;
            packCell(packed, cell);
        }
        // Otherwise an empty pattern of 64 rows and 4 channels would cost 256 bytes of 0x80. Its
        // row count is still written.
        if (empty) packed.clear();
        put32(out, 9);
        out.push_back(0);
        put16(out, pattern.rows);
        put16(out, static_cast<std::uint32_t>(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
    }

    for (const XmInstrument& instrument : module.instruments) {
        places.instruments.push_back(out.size());
        // Built apart from out so that the resize below counts from the instrument's own start.
        // The fields take 241 bytes; the default 263 adds 22 zeros.
        std::vector<std::uint8_t> header;
        put32(header, instrument.headerSize);
        putText(header, instrument.name, 22);
        header.push_back(0);
        put16(header, static_cast<std::uint32_t>(instrument.samples.size()));
        put32(header, instrument.sampleHeaderSize);
        header.insert(header.end(), instrument.keyMap.begin(), instrument.keyMap.end());
        putEnvelopePoints(header, instrument.volume);
        putEnvelopePoints(header, instrument.pan);
        header.push_back(static_cast<std::uint8_t>(instrument.volume.points.size()));
        header.push_back(static_cast<std::uint8_t>(instrument.pan.points.size()));
        header.insert(header.end(), {instrument.volume.sustain, instrument.volume.loopStart, instrument.volume.loopEnd,
                                     instrument.pan.sustain, instrument.pan.loopStart, instrument.pan.loopEnd,
                                     instrument.volume.type, instrument.pan.type, instrument.vibratoType,
                                     instrument.vibratoSweep, instrument.vibratoDepth, instrument.vibratoRate});
        put16(header, instrument.fadeout);
        header.resize(instrument.headerSize, 0);
        out.insert(out.end(), header.begin(), header.end());

        // Held back because all of an instrument's sample records precede the first sample's data.
        std::vector<std::vector<std::uint8_t>> data;
        for (const XmSample& sample : instrument.samples) {
            data.push_back(sampleData(sample));
            const std::uint32_t frameBytes = sample.sixteenBit ? 2 : 1;
            std::vector<std::uint8_t> record;
            // Zero counts as an override, only negative values do not. The data itself is written
            // whole either way.
            put32(record, sample.lengthBytesOverride >= 0 ? static_cast<std::uint32_t>(sample.lengthBytesOverride)
                                                          : static_cast<std::uint32_t>(data.back().size()));
            // Loop points are given in frames but stored in bytes: frame 100 of a 16-bit sample
            // becomes 200.
            put32(record, sample.loopStart * frameBytes);
            put32(record, sample.loopLength * frameBytes);
            record.push_back(sample.volume);
            record.push_back(static_cast<std::uint8_t>(sample.finetune));
            record.push_back(static_cast<std::uint8_t>(sample.loopType | (sample.sixteenBit ? 0x10 : 0)));
            record.push_back(sample.pan);
            record.push_back(static_cast<std::uint8_t>(sample.relativeNote));
            record.push_back(sample.reserved);
            putText(record, sample.name, 22);
            record.resize(instrument.sampleHeaderSize, 0);
            out.insert(out.end(), record.begin(), record.end());
        }
        // Noted even for an instrument without samples, so the indexes match those of
        // places.instruments.
        places.sampleData.push_back(out.size());
        for (const auto& bytes : data) out.insert(out.end(), bytes.begin(), bytes.end());
    }

    if (layout != nullptr) *layout = places;
    return out;
}

} // namespace quandor
