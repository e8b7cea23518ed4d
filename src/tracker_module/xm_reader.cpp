// The XM form (FastTracker 2's version 0x0104): the header with its order
// table, the packed patterns, then the instruments, each with its key map,
// envelopes and auto-vibrato, its sample headers and their delta-coded data.
// Every size the file states is followed (the header's, each pattern's and
// instrument's, the sample headers'), so longer records than FastTracker's
// read as well. A file that ends in its instruments keeps what came before.
#include "tracker_module/byte_reader.h"
#include "tracker_module/module_reader.h"

#include <algorithm>
#include <string>

namespace quandor::tracker {

namespace {

// The text is 17 characters with its closing space, so the title field that readXm takes follows
// it at byte 17.
constexpr char mark[] = "Extended Module: ";
constexpr std::size_t markLength = sizeof mark - 1;
// The header's stated size counts from this offset and includes its own four bytes. A size of 276
// puts the first pattern at 60 + 276 = 336.
constexpr std::size_t headerSizeAt = 60;
constexpr std::size_t ordersAt = 80;
constexpr std::uint16_t readVersion = 0x0104;
constexpr unsigned maxPatterns = 256;
constexpr unsigned maxInstruments = 128;
constexpr unsigned maxRows = 256;
// An envelope's table has room for 12 points of 4 bytes, 48 in all: the volume table runs from 129
// to 176 and the pan table starts at 177.
constexpr unsigned envelopePoints = 12;
constexpr std::uint8_t xmKeyOff = 97;
constexpr std::uint8_t lastEffect = 35; // Z
constexpr std::uint8_t adpcmMark = 0xAD;

// The high byte's low nibble is the major number and the low byte's two nibbles are the minor:
// 0x0104 gives "1.04".
std::string versionText(std::uint16_t version) {
    static const char digits[] = "0123456789abcdef";
    return std::string{digits[(version >> 8) & 0xF], '.', digits[(version >> 4) & 0xF], digits[version & 0xF]};
}

// A cell with nothing in it: an empty volume column is 0 in XM (its 0xFF is
// a tone portamento).
Cell emptyCell() {
    Cell cell;
    cell.volume = 0;
    return cell;
}

// Reads the pattern that starts at `at` and moves `at` to the one after it. The step comes from
// the stated sizes, not from where the cells end, so bytes left over after the last cell are
// skipped. badNotes runs on from pattern to pattern, and a false return has error set.
bool readPattern(const ByteReader& file, std::size_t& at, unsigned number, unsigned channels, Pattern& pattern,
                 unsigned& badNotes, std::string& error) {
    const std::string which = "pattern " + std::to_string(number);
    // The nine bytes are the header length (4), a byte not looked at here, the row count (2) and
    // the packed size (2).
    if (!file.holds(at, 9)) return refuse(error, "the file ends inside " + which + "'s header");
    const std::uint32_t headerLength = file.le32(at);
    const unsigned rows = file.le16(at + 5);
    const std::uint16_t packedSize = file.le16(at + 7);
    // The length counts from the pattern's start, so one under 9 would place the cell data on top
    // of the fields just read.
    if (headerLength < 9)
        return refuse(error, which + "'s header is " + std::to_string(headerLength) + " bytes, under 9");
    if (rows == 0 || rows > maxRows)
        return refuse(error, which + " has " + std::to_string(rows) + " rows, not 1 to " + std::to_string(maxRows));
    const std::size_t dataAt = at + headerLength;
    if (!file.holds(dataAt, packedSize)) return refuse(error, "the file ends inside " + which);
    at = dataAt + packedSize;

    pattern.rows = static_cast<std::uint16_t>(rows);
    // Each cell is set to empty first, so the decoding below needs to write just the fields that
    // are stored.
    pattern.cells.assign(static_cast<std::size_t>(rows) * channels, emptyCell());
    if (packedSize == 0) return true; // an empty pattern, no data stored

    // A lead byte with bit 7 set says which of the five fields follow (note,
    // instrument, volume column, effect, parameter); any other byte is the
    // note, with all four others after it.
    ByteCursor cursor{ByteReader(file.part(dataAt, packedSize))};
    // Cells are stored row by row with the channels in order inside a row, the order Pattern::at
    // counts in.
    for (Cell& cell : pattern.cells) {
        const std::uint8_t lead = cursor.next();
        // Lead 0x83 has bits 0 and 1 set, so a note and an instrument follow; 0x80 alone is an
        // empty cell. Lead 49 is itself the note, and the mask 0x1F makes the four other fields
        // follow.
        const unsigned fields = (lead & 0x80) != 0 ? lead & 0x1F : 0x1F;
        std::uint8_t note = (lead & 0x80) != 0 ? 0 : lead;
        // Bit 7 is tested again because a plain note's mask also has bit 0 set; without the test
        // its instrument byte would be taken as a second note.
        if ((lead & 0x80) != 0 && (fields & 1) != 0) note = cursor.next();
        if ((fields & 2) != 0) cell.instrument = cursor.next();
        cell.volume = (fields & 4) != 0 ? cursor.next() : std::uint8_t{0};
        if ((fields & 8) != 0) cell.effect = cursor.next();
        if ((fields & 16) != 0) cell.param = cursor.next();
        // One check after the cell's reads is enough: a refusal here ends readXm before anything
        // reaches its caller.
        if (cursor.overrun) return refuse(error, which + "'s cells run past its packed size");
        // XM's 97 becomes the module's common keyOff, 254. A 0 stays noNote, and 98 to 255 are
        // counted and leave the cell without a note, its other fields kept.
        if (note == xmKeyOff) cell.note = keyOff;
        else if (note <= 96) cell.note = note;
        else ++badNotes;
        // The parameter goes with the effect, since effect 0 with a parameter left standing would
        // play as an arpeggio.
        if (cell.effect > lastEffect) cell.effect = cell.param = 0;
    }
    return true;
}

// The two envelopes' fields are interleaved in the instrument header (both point tables, both
// counts, both index triples, both type bytes), so the caller passes each offset separately.
void readEnvelope(const ByteReader& header, std::size_t pointsAt, std::size_t countAt, std::size_t indicesAt,
                  std::size_t typeAt, Envelope& envelope) {
    const std::uint8_t type = header.byte(typeAt);
    envelope.on = (type & 1) != 0;
    envelope.sustain = (type & 2) != 0;
    envelope.loop = (type & 4) != 0;
    // A larger count would run from the volume points into the pan points, or from those into the
    // counts.
    const unsigned count = std::min<unsigned>(header.byte(countAt), envelopePoints);
    // Each point is a 16-bit tick and a 16-bit value. For the volume envelope, i = 2 reads its
    // tick at 137 and its value at 139; values over 64 become 64.
    for (unsigned i = 0; i < count; ++i)
        envelope.points.push_back({header.le16(pointsAt + 4 * i), static_cast<std::uint8_t>(std::min<unsigned>(
                                                                      header.le16(pointsAt + 4 * i + 2), 64))});
    envelope.sustainPoint = header.byte(indicesAt);
    envelope.loopStart = header.byte(indicesAt + 1);
    envelope.loopEnd = header.byte(indicesAt + 2);
}

// Delta-coded data into plain signed PCM: each stored value is added to a
// running value, which wraps, and is the frame.
void decodeDeltas(std::span<const std::uint8_t> stored, bool sixteenBit, std::vector<std::uint8_t>& out) {
    out.resize(stored.size());
    if (sixteenBit) {
        std::uint16_t value = 0;
        for (std::size_t i = 0; i + 1 < stored.size(); i += 2) {
            // The sum is cut to 16 bits, and that wrap is part of the coding: a step down is
            // stored as a large unsigned number.
            value = static_cast<std::uint16_t>(value + (stored[i] | stored[i + 1] << 8));
            out[i] = static_cast<std::uint8_t>(value & 0xFF);
            out[i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    } else {
        std::uint8_t value = 0;
        // Stored 0x10, 0x05, 0xF0 gives 0x10, 0x15, 0x05: the last sum, 0x105, loses its carry.
        for (std::size_t i = 0; i < stored.size(); ++i) out[i] = value = static_cast<std::uint8_t>(value + stored[i]);
    }
}

// What has to be kept from each sample header until its data is reached, since the data of all
// samples comes after the last header. Sizes stay in bytes, as stored, until they are divided by
// the frame size.
struct SampleHeader {
    std::uint32_t lengthBytes = 0;
    std::uint32_t loopStartBytes = 0;
    std::uint32_t loopLengthBytes = 0;
    std::uint8_t type = 0;
};

// whole: `at` stands at the next instrument. fileEnded: a notice was added, `at` was not moved,
// and readXm stops there but keeps the module. refused: error is set and readXm fails.
enum class InstrumentEnd : std::uint8_t { whole, fileEnded, refused };

// One instrument: its header, its sample headers, their data. Where the file
// ends the instrument keeps what was read and the reading stops.
InstrumentEnd readInstrument(const ByteReader& file, std::size_t& at, unsigned number, Instrument& instrument,
                             Module& module, std::string& error) {
    const std::string which = "instrument " + std::to_string(number);
    // Size (4), name (22), type (1) and sample count (2) make 29 bytes, the part read before the
    // header's own size is known.
    if (!file.holds(at, 29)) {
        module.notices.push_back("the file ends inside " + which + "'s header: it and those after it are empty");
        return InstrumentEnd::fileEnded;
    }
    const std::uint32_t headerSize = file.le32(at);
    // Taken from the file and not from the header view below, so it is read even where the stated
    // size is under 29.
    const unsigned sampleCount = file.le16(at + 27);
    // The fields past the header's stated size read as 0.
    const ByteReader header(file.part(at, headerSize));
    instrument.name = header.text(4, 22);
    // An instrument without samples needs no fields past the count, so its header may be of any
    // size; the name is already kept.
    if (sampleCount == 0) {
        if (!file.holds(at, headerSize)) {
            module.notices.push_back("the file ends inside " + which + "'s header: those after it are empty");
            return InstrumentEnd::fileEnded;
        }
        at += headerSize;
        return InstrumentEnd::whole;
    }
    // The sample header size lies at 29 to 32, so a header that has samples must reach at least
    // byte 33.
    if (headerSize < 33) {
        error = which + "'s header is " + std::to_string(headerSize) + " bytes, too short for its samples";
        return InstrumentEnd::refused;
    }
    if (!file.holds(at, headerSize)) {
        module.notices.push_back("the file ends inside " + which + "'s header: it and those after it are empty");
        return InstrumentEnd::fileEnded;
    }
    // The key map names samples in a byte: more than it can reach is a
    // damaged count.
    if (sampleCount > 256) {
        error = which + " names " + std::to_string(sampleCount) + " samples, more than its key map can reach";
        return InstrumentEnd::refused;
    }
    const std::uint32_t sampleHeaderSize = header.le32(29);
    // With a size of 0 the loop below would not advance, and each sample would be read from an
    // empty record.
    if (sampleHeaderSize == 0) {
        error = which + " names " + std::to_string(sampleCount) + " samples with headers of 0 bytes";
        return InstrumentEnd::refused;
    }
    // The 96 bytes at 33 to 128 end where the volume envelope's points begin. They are kept as
    // stored, 0-based.
    for (unsigned note = 0; note < 96; ++note) instrument.sampleForNote[note] = header.byte(33 + note);
    readEnvelope(header, 129, 225, 227, 233, instrument.volumeEnvelope);
    readEnvelope(header, 177, 226, 230, 234, instrument.panEnvelope);
    // The file's order (waveform, sweep, depth, rate) is the member order of AutoVibrato, which
    // this list relies on.
    instrument.vibrato = {header.byte(235), header.byte(236), header.byte(237), header.byte(238)};
    instrument.fadeout = header.le16(239);

    std::size_t sampleAt = at + headerSize;
    if (!file.holds(sampleAt, static_cast<std::size_t>(sampleCount) * sampleHeaderSize)) {
        module.notices.push_back("the file ends inside " + which +
                                 "'s sample headers: it and those after it are empty");
        // Clears the name, key map and envelopes already read, so that no key map is left naming
        // samples that do not exist.
        instrument = Instrument{};
        return InstrumentEnd::fileEnded;
    }
    std::vector<SampleHeader> headers(sampleCount);
    instrument.samples.resize(sampleCount);
    // When the loop is done sampleAt has passed the last header, which is where the first sample's
    // data starts.
    for (unsigned s = 0; s < sampleCount; ++s, sampleAt += sampleHeaderSize) {
        const ByteReader record(file.part(sampleAt, sampleHeaderSize));
        Sample& sample = instrument.samples[s];
        headers[s] = {record.le32(0), record.le32(4), record.le32(8), record.byte(14)};
        sample.volume = std::min<std::uint8_t>(record.byte(12), 64);
        sample.finetune = static_cast<std::int8_t>(record.byte(13));
        sample.sixteenBit = (headers[s].type & 0x10) != 0;
        // The byte gives 0 to 255, so a sample read here has a pan of its own and not the -1 that
        // means none.
        sample.pan = record.byte(15);
        sample.relativeNote = static_cast<std::int8_t>(record.byte(16));
        sample.name = record.text(18, 22);
        // ADPCM data is not deltas of whole frames, and decodeDeltas would turn it into noise, so
        // the whole module is refused.
        if (record.byte(17) == adpcmMark) {
            error = which + "'s sample " + std::to_string(s + 1) + " is 4-bit ADPCM, a form this reader does not read";
            return InstrumentEnd::refused;
        }
    }

    // The data of each sample in turn, lengths and loops in bytes.
    std::size_t dataAt = sampleAt;
    for (unsigned s = 0; s < sampleCount; ++s) {
        Sample& sample = instrument.samples[s];
        const SampleHeader& h = headers[s];
        const std::size_t frameBytes = sample.sixteenBit ? 2 : 1;
        // The length the header states, kept apart from length, which counts the frames the file
        // really has.
        sample.storedLength = static_cast<std::uint32_t>(h.lengthBytes / frameBytes);
        const auto stored = file.part(dataAt, h.lengthBytes);
        const bool cut = stored.size() < h.lengthBytes;
        // Steps by bytes, not frames: a 16-bit sample of 7 bytes gives 3 frames from 6 bytes, and
        // the odd byte is still passed over so the next sample starts in the right place.
        dataAt += stored.size();
        sample.length = static_cast<std::uint32_t>(stored.size() / frameBytes);
        decodeDeltas(stored.first(sample.length * frameBytes), sample.sixteenBit, sample.data);

        const std::uint32_t loopStart = static_cast<std::uint32_t>(h.loopStartBytes / frameBytes);
        const std::uint32_t loopLength = static_cast<std::uint32_t>(h.loopLengthBytes / frameBytes);
        // Type bits 0-1: 1 forward, 2 ping-pong; 3, which FastTracker never
        // writes, is taken as ping-pong (bit 1 set). A zero length is no loop.
        const unsigned loopType = h.type & 3;
        const std::string sampleName = which + "'s sample " + std::to_string(s + 1);
        if (loopType != 0 && loopLength > 0) {
            // In a sample cut by the file's end the loop may be lost for that reason alone, and
            // the notice on the cut covers it.
            if (loopStart >= sample.length) {
                if (!cut) module.notices.push_back(sampleName + "'s loop starts past its end: not looped");
            } else {
                sample.loop = (loopType & 2) != 0 ? LoopKind::pingPong : LoopKind::forward;
                sample.loopStart = loopStart;
                // With 1000 frames and a loop of 200 from 900, the loop becomes 100 long. Taking
                // the start from the length cannot wrap, as the start is known to be smaller;
                // adding start and loop length could pass 32 bits.
                sample.loopLength = std::min(loopLength, sample.length - loopStart);
                if (sample.loopLength < loopLength && !cut)
                    module.notices.push_back(sampleName + "'s loop ends past its end: cut at the end");
            }
        }
        if (cut) {
            module.notices.push_back("the file ends inside " + sampleName + "'s data: " +
                                     std::to_string(sample.length) + " of its " + std::to_string(sample.storedLength) +
                                     " frames are kept, the samples and instruments after it are empty");
            // The later samples keep their names, volumes and tuning from the headers already
            // read. storedLength is filled in so the tools can still tell how long each should
            // have been.
            for (unsigned rest = s + 1; rest < sampleCount; ++rest) {
                instrument.samples[rest].data.clear();
                instrument.samples[rest].length = 0;
                instrument.samples[rest].loop = LoopKind::none;
                instrument.samples[rest].storedLength =
                    headers[rest].lengthBytes / (instrument.samples[rest].sixteenBit ? 2u : 1u);
            }
            return InstrumentEnd::fileEnded;
        }
    }
    // Moved only now that every sample is complete; the next instrument's header follows the last
    // sample's data directly.
    at = dataAt;
    return InstrumentEnd::whole;
}

} // namespace

// Fills a local Module and hands it over at the end, so a refusal leaves the caller's module as it
// was. Faults in the header or a pattern refuse the file, while a file that ends among the
// instruments is accepted with a notice.
bool readXm(std::span<const std::uint8_t> bytes, Module& module, std::string& error) {
    const ByteReader file(bytes);
    // The length is checked first because std::equal reads 17 bytes from the start whatever the
    // file's size.
    if (!file.holds(0, markLength) || !std::equal(mark, mark + markLength, bytes.begin()))
        return refuse(error, "not an XM module: no \"Extended Module: \" at its start");
    if (!file.holds(0, ordersAt)) return refuse(error, "the file ends inside the XM header");
    const std::uint16_t version = file.le16(58);
    if (version != readVersion)
        return refuse(error, "XM version " + versionText(version) + " is not read: only 1.04 files are");

    Module out;
    out.form = ModuleForm::xm;
    out.title = file.text(17, 20);
    out.signature = file.text(38, 20);
    out.trackerVersion = version;
    const std::uint32_t headerSize = file.le32(headerSizeAt);
    const unsigned songLength = file.le16(64);
    const unsigned restart = file.le16(66);
    const unsigned channels = file.le16(68);
    const unsigned patternCount = file.le16(70);
    const unsigned instrumentCount = file.le16(72);
    out.linearFrequencies = (file.le16(74) & 1) != 0;
    const unsigned speed = file.le16(76);
    const unsigned tempo = file.le16(78);

    // 32 is also the size of Module's channelPan and channelMuted arrays.
    if (channels == 0 || channels > 32)
        return refuse(error, "the header names " + std::to_string(channels) + " channels, not 1 to 32");
    if (patternCount > maxPatterns)
        return refuse(error, "the header names " + std::to_string(patternCount) + " patterns, more than 256");
    if (instrumentCount > maxInstruments)
        return refuse(error, "the header names " + std::to_string(instrumentCount) + " instruments, more than 128");
    // The search for the highest order further down dereferences max_element's result, which needs
    // at least one order.
    if (songLength == 0) return refuse(error, "the order list names no pattern");
    if (songLength > 256) return refuse(error, "the song is " + std::to_string(songLength) + " orders long, over 256");
    // 20 bytes lie between the size field at 60 and the order table at 80, so a song of 10 orders
    // needs a size of at least 30.
    if (headerSize < 20 + songLength)
        return refuse(error, "the header's size " + std::to_string(headerSize) + " leaves no room for its " +
                                 std::to_string(songLength) + " orders");
    if (!file.holds(headerSizeAt, headerSize)) return refuse(error, "the file ends inside the XM header");
    out.channels = channels;
    // Takes the song's own entries; the rest of the table is passed over through headerSize.
    for (unsigned i = 0; i < songLength; ++i) out.orders.push_back(file.byte(ordersAt + i));
    out.restart = static_cast<std::uint16_t>(restart);
    // Orders count from 0, so a restart equal to the song length is already past the end.
    if (restart >= songLength) {
        out.notices.push_back("the restart order " + std::to_string(restart) + " is past the song's end: 0 is used");
        out.restart = 0;
    }
    if (speed > 255 || tempo > 255) out.notices.push_back("the default speed or tempo is over 255: 255 is used");
    out.speed = static_cast<std::uint8_t>(std::min(speed, 255u));
    out.tempo = static_cast<std::uint8_t>(std::min(tempo, 255u));
    // 128 is the middle: no channel pan is read from the header.
    out.channelPan.fill(128);

    std::size_t at = headerSizeAt + headerSize;
    unsigned badNotes = 0;
    out.patterns.resize(patternCount);
    for (unsigned p = 0; p < patternCount; ++p)
        if (!readPattern(file, at, p, channels, out.patterns[p], badNotes, error)) return false;
    // One notice for the whole song, not one for each pattern.
    if (badNotes > 0) out.notices.push_back(std::to_string(badNotes) + " notes outside 1 to 97: dropped");

    // Sized in full before reading, so instruments after a break exist as empty ones and the
    // numbers in the cells keep their meaning.
    out.instruments.resize(instrumentCount);
    for (unsigned i = 0; i < instrumentCount; ++i) {
        const InstrumentEnd end = readInstrument(file, at, i + 1, out.instruments[i], out, error);
        if (end == InstrumentEnd::refused) return false;
        if (end == InstrumentEnd::fileEnded) break;
    }

    // An order naming a pattern the file lacks plays an empty one of 64 rows.
    const unsigned highest = *std::max_element(out.orders.begin(), out.orders.end());
    // With 3 patterns and a highest order of 7, the list grows to 8 and patterns 3 to 7 are empty.
    // Orders are bytes, so it cannot pass 256.
    if (highest >= out.patterns.size()) {
        out.remarks.push_back("the order list names pattern " + std::to_string(highest) + " of " +
                              std::to_string(out.patterns.size()) + ": the missing ones are empty");
        Pattern empty;
        // 64 matches the default of Pattern::rows, which is left unset here; the two must agree
        // for Pattern::at to stay inside cells.
        empty.cells.assign(std::size_t{64} * channels, emptyCell());
        out.patterns.resize(highest + 1, empty);
    }

    module = std::move(out);
    return true;
}

} // namespace quandor::tracker
