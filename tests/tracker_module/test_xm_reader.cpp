// The XM reader against modules the XM writer builds: each trap of the form
// written, read back, and the model compared with what the form means.
#include "module_writer/xm_writer.h"
#include "reader_checks.h"
#include "tracker_module/module_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quandor {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using tracker::Cell;
using tracker::LoopKind;
using tracker::Module;

// The frames are 16-bit numbers even for an 8-bit sample, so 8-bit callers keep to -128 to 127.
// Volume, pan, tuning and loop are left at the writer's defaults, and a test sets only those it is
// about.
XmSample sampleOf(std::vector<std::int16_t> frames, bool sixteenBit = false) {
    XmSample sample;
    sample.name = "a sample";
    sample.frames = std::move(frames);
    sample.sixteenBit = sixteenBit;
    return sample;
}

// Four channels, one pattern with a note, one instrument with one sample.
XmDescription smallModule() {
    XmDescription module;
    module.title = "small";
    XmPattern pattern;
    // Cells lie row after row, so row r, channel c is at r * 4 + c. Neither the row count nor the
    // channel count is set here: a test that changes the rows must resize the cells to match.
    pattern.cells.resize(64 * 4);
    // Note 49 with instrument 1 serves later tests as a landmark: finding it at row 0, channel 0
    // shows that the reader began the pattern at the right byte.
    pattern.cells[0] = {49, 1, 0, 0, 0};
    module.patterns = {pattern};
    XmInstrument instrument;
    instrument.name = "an instrument";
    // The length of 64 frames is counted on elsewhere: the loop cases cut a loop at 64, and the
    // truncation cases expect "of its 64 frames" in the notices.
    instrument.samples = {sampleOf(std::vector<std::int16_t>(64, 5))};
    module.instruments = {instrument};
    return module;
}

Module readBack(const std::vector<std::uint8_t>& bytes) { return tracker::test::readWith(tracker::readXm, bytes); }
std::string refusal(const std::vector<std::uint8_t>& bytes) { return tracker::test::refusalOf(tracker::readXm, bytes); }

// The model holds sample data as raw bytes, so expected frames are turned into bytes too. The cast
// keeps the low eight bits: -1 becomes 0xFF and -128 becomes 0x80.
std::vector<std::uint8_t> pcm8(const std::vector<std::int16_t>& frames) {
    std::vector<std::uint8_t> out;
    for (std::int16_t frame : frames) out.push_back(static_cast<std::uint8_t>(frame));
    return out;
}

// Gives two bytes a frame, low byte first. Going through the unsigned type keeps the shift free of
// sign bits: -2 is 0xFFFE and gives 0xFE, 0xFF.
std::vector<std::uint8_t> pcm16(const std::vector<std::int16_t>& frames) {
    std::vector<std::uint8_t> out;
    for (std::int16_t frame : frames) {
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(frame) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(frame) >> 8));
    }
    return out;
}

TEST(XmReader, HeaderSettings) {
    for (const bool linear : {true, false}) {
        // 276 is the 20 bytes of fields plus a table of 256 orders. 300 puts 24 more bytes before
        // the first pattern, which the reader has to skip by the stated size.
        for (const std::uint32_t headerSize : {276u, 300u}) {
            XmDescription description = smallModule();
            description.title = "the song";
            description.tracker = "MilkyTracker 1.00";
            description.channels = 6;
            description.orders = {0, 2, 1, 0};
            // Two empty patterns are added so that orders 1 and 2 name stored patterns; otherwise
            // the reader would fill them in, and the test would not show that they were read.
            description.patterns.resize(3, XmPattern{});
            // The restart is an index into the order list, not a pattern number. With four orders,
            // 2 is in range and must come back unchanged.
            description.restart = 2;
            description.linear = linear;
            description.speed = 3;
            description.tempo = 140;
            description.headerSize = headerSize;
            const Module module = readBack(writeXm(description));
            EXPECT_EQ(module.form, tracker::ModuleForm::xm);
            EXPECT_EQ(module.title, "the song");
            EXPECT_EQ(module.signature, "MilkyTracker 1.00");
            // The major version is in the high byte and the minor in the low one, so 0x0104 is
            // 1.04.
            EXPECT_EQ(module.trackerVersion, 0x0104);
            EXPECT_EQ(module.channels, 6u);
            EXPECT_THAT(module.orders, ElementsAreArray({0, 2, 1, 0}));
            EXPECT_EQ(module.restart, 2);
            EXPECT_EQ(module.linearFrequencies, linear);
            EXPECT_EQ(module.speed, 3);
            EXPECT_EQ(module.tempo, 140);
            EXPECT_EQ(module.patterns.size(), 3u);
            // Row 0, channel 0 is cell 0 whatever the channel count, so this lookup holds for six
            // channels though the small module was laid out for four.
            EXPECT_EQ(module.patterns[0].at(0, 0, 6).note, 49) << headerSize;
            // The streamed message is evaluated only when the check fails, that is, when there is
            // a notice, so front() is not called on an empty list.
            EXPECT_TRUE(module.notices.empty()) << module.notices.front();
        }
    }
}

// Two settings that point outside the song are mended rather than refused. With two orders,
// restart 2 is the first index past the end and falls back to 0 with a notice.
TEST(XmReader, RestartPastTheEndAndMissingPatterns) {
    XmDescription description = smallModule();
    description.orders = {0, 3};
    description.restart = 2;
    const Module module = readBack(writeXm(description));
    EXPECT_EQ(module.restart, 0);
    EXPECT_THAT(module.notices, Contains(HasSubstr("restart order 2")));
    // Order 3 names a pattern that is not stored, so the model grows from one pattern to four, and
    // the added ones are 64 blank rows. The assertion stops the test before pattern 3 is indexed.
    ASSERT_EQ(module.patterns.size(), 4u);
    EXPECT_EQ(module.patterns[3].rows, 64);
    EXPECT_EQ(module.patterns[3].cells.size(), 64u * 4);
}

// In the packed form a first byte with its high bit set is a mask of the fields that follow, while
// a cell with all five can be stored plain. Each case puts one cell through writer and reader;
// fields that were left out must come back as 0.
TEST(XmReader, PackedCells) {
    struct Case {
        const char* name;
        XmCell stored;
        Cell cell;
    };
    // Effects are numbered 0 to 9 and then A to Z, so 35 is Z and the last one kept. At 36 the
    // parameter is dropped along with the effect, as a parameter left alone would read as an
    // arpeggio.
    const Case cases[] = {
        {"all five fields, unpacked", {61, 2, 0x40, 0x0C, 0x20}, {61, 0, 2, 0x40, 0x0C, 0x20}},
        {"note alone", {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
        {"the highest note", {96, 0, 0, 0, 0}, {96, 0, 0, 0, 0, 0}},
        {"key off", {97, 0, 0, 0, 0}, {tracker::keyOff, 0, 0, 0, 0, 0}},
        {"instrument alone", {0, 128, 0, 0, 0}, {0, 0, 128, 0, 0, 0}},
        {"a portamento in the volume column", {0, 0, 0xFF, 0, 0}, {0, 0, 0, 0xFF, 0, 0}},
        {"effect without parameter", {0, 0, 0, 0x0F, 0}, {0, 0, 0, 0, 0x0F, 0}},
        {"parameter without effect (arpeggio)", {0, 0, 0, 0, 0x37}, {0, 0, 0, 0, 0, 0x37}},
        {"a letter effect", {0, 0, 0, 35, 1}, {0, 0, 0, 0, 35, 1}},
        {"an effect past Z", {0, 0, 0, 36, 1}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        XmDescription description = smallModule();
        description.patterns[0].rows = 3;
        description.patterns[0].cells.assign(3 * 4, XmCell{});
        // This is the last cell, row 2, channel 3, index 11. Packed cells vary in length, so it is
        // read rightly only if the reader took the right number of bytes for the eleven before it.
        description.patterns[0].cells[2 * 4 + 3] = c.stored;
        description.patterns[0].cells[0] = {49, 1, 0x10, 0, 0}; // keeps the pattern from being empty
        const Module module = readBack(writeXm(description));
        const tracker::Pattern& pattern = module.patterns[0];
        ASSERT_EQ(pattern.rows, 3) << c.name;
        ASSERT_EQ(pattern.cells.size(), 3u * 4) << c.name;
        const Cell& cell = pattern.at(2, 3, 4);
        EXPECT_EQ(cell.note, c.cell.note) << c.name;
        EXPECT_EQ(cell.instrument, c.cell.instrument) << c.name;
        EXPECT_EQ(cell.volume, c.cell.volume) << c.name;
        EXPECT_EQ(cell.effect, c.cell.effect) << c.name;
        EXPECT_EQ(cell.param, c.cell.param) << c.name;
        EXPECT_EQ(pattern.at(0, 0, 4).volume, 0x10) << c.name;
        // A blank cell between the two filled ones must stay blank, which shows that values are
        // not carried over from an earlier cell.
        EXPECT_EQ(pattern.at(1, 0, 4).note, tracker::noNote) << c.name;
    }
}

TEST(XmReader, NotesPastKeyOffAreDropped) {
    XmDescription description = smallModule();
    // Index 5 is row 1, channel 1. 98 is the first value past key off at 97; only the note is
    // dropped, and the instrument beside it is kept.
    description.patterns[0].cells[5] = {98, 1, 0, 0, 0};
    const Module module = readBack(writeXm(description));
    EXPECT_EQ(module.patterns[0].at(1, 1, 4).note, tracker::noNote);
    EXPECT_EQ(module.patterns[0].at(1, 1, 4).instrument, 1);
    EXPECT_THAT(module.notices, Contains("1 notes outside 1 to 97: dropped"));
}

TEST(XmReader, PatternRowCounts) {
    // An all-empty pattern is stored with packed size 0, no data.
    for (const std::uint16_t rows : {std::uint16_t{1}, std::uint16_t{32}, std::uint16_t{256}}) {
        XmDescription description = smallModule();
        XmPattern empty;
        empty.rows = rows;
        // The blank pattern goes in front of the one with the note, so that a reader taking data
        // for it would miss the start of the next pattern.
        description.patterns.insert(description.patterns.begin(), empty);
        description.orders = {0, 1};
        const Module module = readBack(writeXm(description));
        ASSERT_EQ(module.patterns.size(), 2u);
        EXPECT_EQ(module.patterns[0].rows, rows);
        EXPECT_EQ(module.patterns[0].cells.size(), rows * 4u);
        for (const Cell& cell : module.patterns[0].cells) EXPECT_EQ(cell.note, tracker::noNote);
        EXPECT_EQ(module.patterns[1].at(0, 0, 4).note, 49) << rows; // the next pattern found after it
    }
    XmDescription description = smallModule();
    // No rows at all is an error for the whole file, unlike a restart out of range, which is
    // mended with a notice.
    description.patterns[0].rows = 0;
    EXPECT_EQ(refusal(writeXm(description)), "pattern 0 has 0 rows, not 1 to 256");
}

TEST(XmReader, InstrumentWithSeveralSamplesAndAKeyMap) {
    XmDescription description = smallModule();
    XmInstrument& instrument = description.instruments[0];
    // A 16-bit sample stands between two 8-bit ones. The samples' data follow one another, so
    // misjudging the second's four bytes would spoil the third.
    instrument.samples = {sampleOf({1, 2, 3}), sampleOf({-1, -2}, true), sampleOf({7})};
    // The values sit at the ends of their ranges to catch a wrong sign: finetune and relative note
    // are signed bytes, while pan is unsigned and runs from 0 to 255.
    instrument.samples[0].finetune = -128;
    instrument.samples[0].relativeNote = -12;
    instrument.samples[0].pan = 0;
    instrument.samples[0].volume = 20;
    instrument.samples[1].finetune = 127;
    instrument.samples[1].relativeNote = 24;
    instrument.samples[1].pan = 255;
    instrument.samples[1].name = "the second";
    // 99 is over the loudest volume, 64, and is expected back as 64.
    instrument.samples[2].volume = 99;
    // The map holds sample numbers from 0: notes 0 to 31 use sample 0, 32 to 63 sample 1, and 64
    // to 95 sample 2.
    for (std::size_t note = 0; note < 96; ++note) instrument.keyMap[note] = note < 32 ? 0 : note < 64 ? 1 : 2;
    instrument.fadeout = 0x0800;
    instrument.vibratoType = 1;
    instrument.vibratoSweep = 2;
    instrument.vibratoDepth = 3;
    instrument.vibratoRate = 4;
    const Module module = readBack(writeXm(description));

    const tracker::Instrument& read = module.instruments.at(0);
    EXPECT_EQ(read.name, "an instrument");
    EXPECT_THAT(read.sampleForNote, ElementsAreArray(instrument.keyMap));
    ASSERT_EQ(read.samples.size(), 3u);
    EXPECT_THAT(read.samples[0].data, ElementsAreArray({1, 2, 3}));
    EXPECT_THAT(read.samples[1].data, ElementsAreArray(pcm16({-1, -2})));
    EXPECT_THAT(read.samples[2].data, ElementsAreArray({7}));
    // Lengths are in frames, not bytes: the 16-bit sample has four bytes of data but a length of
    // 2.
    const std::uint32_t lengths[] = {3, 2, 1};
    for (unsigned s = 0; s < 3; ++s) EXPECT_EQ(read.samples[s].length, lengths[s]) << s;
    EXPECT_EQ(read.samples[0].finetune, -128);
    EXPECT_EQ(read.samples[0].relativeNote, -12);
    EXPECT_EQ(read.samples[0].pan, 0);
    EXPECT_EQ(read.samples[0].volume, 20);
    EXPECT_EQ(read.samples[1].finetune, 127);
    EXPECT_EQ(read.samples[1].relativeNote, 24);
    EXPECT_EQ(read.samples[1].pan, 255);
    EXPECT_EQ(read.samples[1].name, "the second");
    EXPECT_TRUE(read.samples[1].sixteenBit);
    EXPECT_EQ(read.samples[2].volume, 64);
    EXPECT_EQ(read.fadeout, 0x0800);
    EXPECT_EQ(read.vibrato.waveform, 1);
    EXPECT_EQ(read.vibrato.sweep, 2);
    EXPECT_EQ(read.vibrato.depth, 3);
    EXPECT_EQ(read.vibrato.rate, 4);
}

TEST(XmReader, Envelopes) {
    struct Case {
        const char* name;
        XmEnvelope stored;
        std::size_t points;
        bool on, sustain, loop;
    };
    // The last number of each stored envelope is its flags: 1 is on, 2 sustain and 4 loop, so 7 is
    // all three. Before it come the sustain point, loop start and loop end, which are indexes of
    // points, not ticks.
    const Case cases[] = {
        {"on, sustain and loop", {{{0, 64}, {10, 32}, {20, 0}}, 1, 0, 2, 7}, 3, true, true, true},
        {"sustain alone", {{{0, 64}, {5, 40}}, 1, 0, 0, 1 | 2}, 2, true, true, false},
        {"loop alone", {{{0, 10}, {4, 60}, {8, 10}}, 0, 1, 2, 1 | 4}, 3, true, false, true},
        {"off, points kept", {{{0, 64}, {3, 0}}, 0, 0, 0, 0}, 2, false, false, false},
        {"more than 12 points: 12",
         {std::vector<std::pair<std::uint16_t, std::uint16_t>>(14, {1, 2}), 0, 0, 0, 1},
         12,
         true,
         false,
         false},
    };
    for (const Case& c : cases) {
        XmDescription description = smallModule();
        description.instruments[0].volume = c.stored;
        description.instruments[0].pan = c.stored;
        // The pan envelope gets mirrored values, 64 becoming 0 and 10 becoming 54, so that a
        // reader mixing up the two envelopes would be caught.
        for (auto& point : description.instruments[0].pan.points)
            point.second = static_cast<std::uint16_t>(64 - point.second);
        const Module module = readBack(writeXm(description));
        const tracker::Instrument& read = module.instruments.at(0);
        for (const tracker::Envelope* envelope : {&read.volumeEnvelope, &read.panEnvelope}) {
            const bool pan = envelope == &read.panEnvelope;
            EXPECT_EQ(envelope->on, c.on) << c.name;
            EXPECT_EQ(envelope->sustain, c.sustain) << c.name;
            EXPECT_EQ(envelope->loop, c.loop) << c.name;
            EXPECT_EQ(envelope->sustainPoint, c.stored.sustain) << c.name;
            EXPECT_EQ(envelope->loopStart, c.stored.loopStart) << c.name;
            EXPECT_EQ(envelope->loopEnd, c.stored.loopEnd) << c.name;
            // Fourteen points are given in the last case and 12 expected. The assertion also
            // guards the indexing below it.
            ASSERT_EQ(envelope->points.size(), c.points) << c.name;
            for (std::size_t i = 0; i < c.points; ++i) {
                EXPECT_EQ(envelope->points[i].tick, c.stored.points[i].first) << c.name << " " << i;
                const auto value = pan ? 64 - c.stored.points[i].second : c.stored.points[i].second;
                EXPECT_EQ(envelope->points[i].value, value) << c.name << " " << i;
            }
        }
    }
}

// Each stored value is the difference from the frame before, starting from 0, and sums wrap at the
// sample's width. From 127 to -128 is thus a difference of 1.
TEST(XmReader, DeltaDecoding) {
    struct Case {
        const char* name;
        bool sixteenBit;
        std::vector<std::int16_t> frames; // written delta-coded
        std::vector<std::uint8_t> stored; // or stored as given
        std::vector<std::uint8_t> data;
    };
    // Traced for the 8-bit deltas as stored: 0x10, then 0x10 + 0xF0 wraps to 0x00, then 0x80, then
    // 0x80 + 0x80 wraps to 0x00. In 16 bits, 0x0001 + 0xFFFF gives 0x0000, and adding 0x8000 gives
    // 0x8000.
    const Case cases[] = {
        {"8-bit, wrapping", false, {0, 127, -128, -1, 1, 100, -100}, {}, pcm8({0, 127, -128, -1, 1, 100, -100})},
        {"8-bit deltas as stored", false, {}, {0x10, 0xF0, 0x80, 0x80}, {0x10, 0x00, 0x80, 0x00}},
        {"16-bit, wrapping", true, {0, 32767, -32768, -1, 1, 1000}, {}, pcm16({0, 32767, -32768, -1, 1, 1000})},
        {"16-bit deltas as stored",
         true,
         {},
         {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80},
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {"16-bit with an odd byte: the whole frames", true, {}, {0x01, 0x02, 0x03}, {0x01, 0x02}},
    };
    for (const Case& c : cases) {
        XmDescription description = smallModule();
        XmSample sample = sampleOf(c.frames, c.sixteenBit);
        sample.stored = c.stored;
        // The 9 also shows that the running sum starts again at 0 for each sample. After the
        // odd-sized case the reader must move on by all three stored bytes, though it keeps only
        // two.
        description.instruments[0].samples = {sample, sampleOf({9})};
        const Module module = readBack(writeXm(description));
        const auto& samples = module.instruments.at(0).samples;
        ASSERT_EQ(samples.size(), 2u) << c.name;
        EXPECT_THAT(samples[0].data, ElementsAreArray(c.data)) << c.name;
        EXPECT_EQ(samples[0].length, c.data.size() / (c.sixteenBit ? 2 : 1)) << c.name;
        EXPECT_THAT(samples[1].data, ElementsAreArray({9})) << c.name; // found after the first's stored bytes
    }
}

// Loop positions are in frames in these cases and in the model, but in bytes in the file: start 8
// of a 16-bit sample is stored as 16 and must be halved on reading.
TEST(XmReader, Loops) {
    struct Case {
        const char* name;
        bool sixteenBit;
        std::uint8_t type;
        std::uint32_t start, length; // frames
        LoopKind loop;
        std::uint32_t loopStart, loopLength;
        const char* notice;
    };
    // The loop from 40 for 100 frames would end at 140, so it is cut to 64 - 40 = 24. A start of
    // 64 is already past the last frame, 63, which leaves no loop. A loop of length 0 is dropped
    // without a notice.
    const Case cases[] = {
        {"forward", false, 1, 8, 16, LoopKind::forward, 8, 16, nullptr},
        {"ping-pong", false, 2, 8, 16, LoopKind::pingPong, 8, 16, nullptr},
        {"type 3 as ping-pong", false, 3, 8, 16, LoopKind::pingPong, 8, 16, nullptr},
        {"16-bit: bytes halved", true, 1, 8, 16, LoopKind::forward, 8, 16, nullptr},
        {"length 0: no loop", false, 1, 8, 0, LoopKind::none, 0, 0, nullptr},
        {"no type: no loop", false, 0, 8, 16, LoopKind::none, 0, 0, nullptr},
        {"past the end: cut", false, 2, 40, 100, LoopKind::pingPong, 40, 24, "loop ends past"},
        {"starting past the end", false, 1, 64, 10, LoopKind::none, 0, 0, "loop starts past"},
    };
    for (const Case& c : cases) {
        XmDescription description = smallModule();
        XmSample& sample = description.instruments[0].samples[0];
        sample.sixteenBit = c.sixteenBit;
        sample.loopType = c.type;
        sample.loopStart = c.start;
        sample.loopLength = c.length;
        const Module module = readBack(writeXm(description));
        const tracker::Sample& read = module.instruments.at(0).samples.at(0);
        EXPECT_EQ(read.length, 64u) << c.name;
        EXPECT_EQ(read.loop, c.loop) << c.name;
        EXPECT_EQ(read.loopStart, c.loopStart) << c.name;
        EXPECT_EQ(read.loopLength, c.loopLength) << c.name;
        if (c.notice != nullptr) {
            EXPECT_THAT(module.notices, Contains(HasSubstr(c.notice))) << c.name;
        } else {
            // A case without an expected notice must give none at all, so a needless warning fails
            // here too.
            EXPECT_TRUE(module.notices.empty()) << c.name;
        }
    }
}

TEST(XmReader, RecordSizesAsStated) {
    XmDescription description = smallModule();
    XmInstrument empty;
    empty.name = "empty";
    // 29 bytes end right after the sample count, which is enough for an instrument without
    // samples. The reader must not look for a key map or envelopes there.
    empty.headerSize = 29;
    XmInstrument longer = description.instruments[0];
    longer.name = "longer";
    // The usual sizes are 263 for the instrument header and 40 for a sample header. The larger
    // ones leave 37 and 8 spare bytes, which must be skipped by the stated sizes.
    longer.headerSize = 300;
    longer.sampleHeaderSize = 48;
    longer.samples = {sampleOf({3, 4}), sampleOf({5})};
    XmInstrument emptyToo;
    emptyToo.name = "empty too";
    // The list on the right copies the old first instrument before the assignment replaces the
    // vector. The instruments after the odd-sized ones show whether the reader stayed in step.
    description.instruments = {empty, longer, emptyToo, description.instruments[0]};
    const Module module = readBack(writeXm(description));
    ASSERT_EQ(module.instruments.size(), 4u);
    EXPECT_EQ(module.instruments[0].name, "empty");
    EXPECT_TRUE(module.instruments[0].samples.empty());
    EXPECT_EQ(module.instruments[1].name, "longer");
    ASSERT_EQ(module.instruments[1].samples.size(), 2u);
    EXPECT_THAT(module.instruments[1].samples[0].data, ElementsAreArray({3, 4}));
    EXPECT_THAT(module.instruments[1].samples[1].data, ElementsAreArray({5}));
    EXPECT_EQ(module.instruments[2].name, "empty too");
    EXPECT_EQ(module.instruments[3].samples.at(0).length, 64u);
    EXPECT_TRUE(module.notices.empty()) << module.notices.front();
}

TEST(XmReader, DamagedFilesRefused) {
    XmLayout layout;
    const XmDescription description = smallModule();
    const std::vector<std::uint8_t> whole = writeXm(description, &layout);
    // Both helpers work from the intact file and give back a changed copy, so the cases do not
    // affect one another.
    const auto cut = [&](std::size_t size) { return tracker::test::cutTo(whole, size); };
    const auto patched = [&](std::size_t at, std::uint16_t value) { return tracker::test::withLe16(whole, at, value); };
    XmDescription old = description;
    old.version = 0x0102;
    XmDescription adpcm = description;
    adpcm.instruments[0].samples[0].reserved = 0xAD;
    std::vector<std::uint8_t> unmarked = whole;
    // Byte 9 is the "M" of "Extended Module: "; the mark is compared with regard to case.
    unmarked[9] = 'm';
    XmDescription patternsOnly = description;
    // Without instruments the file ends after pattern 0, so a count of 2 leaves nothing to read as
    // pattern 1's header. Otherwise instrument bytes would be taken for it.
    patternsOnly.instruments.clear();
    std::vector<std::uint8_t> morePatterns = writeXm(patternsOnly);
    morePatterns[70] = 2;
    // The fixed offsets are 16-bit header fields: 60 header size, 64 order count, 68 channels, 70
    // patterns, 72 instruments. The limits are tested one past the end, such as 33 channels. The
    // file does not hold 257 patterns, so that count has to be refused before patterns are read.
    const tracker::test::RefusalCase cases[] = {
        {"no mark", unmarked, "not an XM module: no \"Extended Module: \" at its start"},
        {"too short for the mark", cut(10), "not an XM module: no \"Extended Module: \" at its start"},
        {"inside the header's fields", cut(70), "the file ends inside the XM header"},
        {"inside the order table", cut(200), "the file ends inside the XM header"},
        {"a header too small for its orders", patched(60, 20), "the header's size 20 leaves no room for its 1 orders"},
        {"more samples than the key map names", patched(layout.instruments[0] + 27, 257),
         "instrument 1 names 257 samples, more than its key map can reach"},
        {"samples without headers", patched(layout.instruments[0] + 29, 0),
         "instrument 1 names 1 samples with headers of 0 bytes"},
        {"an older version", writeXm(old), "XM version 1.02 is not read: only 1.04 files are"},
        {"inside a pattern's header", cut(layout.patterns[0] + 5), "the file ends inside pattern 0's header"},
        {"inside a pattern's cells", cut(layout.patterns[0] + 12), "the file ends inside pattern 0"},
        {"a packed size short of the cells", patched(layout.patterns[0] + 7, 10),
         "pattern 0's cells run past its packed size"},
        {"a pattern count past the end", morePatterns, "the file ends inside pattern 1's header"},
        {"too many patterns", patched(70, 257), "the header names 257 patterns, more than 256"},
        {"too many instruments", patched(72, 129), "the header names 129 instruments, more than 128"},
        {"no channels", patched(68, 0), "the header names 0 channels, not 1 to 32"},
        {"33 channels", patched(68, 33), "the header names 33 channels, not 1 to 32"},
        {"no orders", patched(64, 0), "the order list names no pattern"},
        {"over 256 orders", patched(64, 257), "the song is 257 orders long, over 256"},
        {"4-bit ADPCM", writeXm(adpcm), "instrument 1's sample 1 is 4-bit ADPCM, a form this reader does not read"},
    };
    // The whole message is compared, so a change of wording in the reader needs the same change
    // here.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes), c.error) << c.name;
}

// Once the patterns are read, a file that ends early is no longer refused: what is there is kept,
// the rest is left empty, and a notice tells where the file ended.
TEST(XmReader, InstrumentsPastTheEndAreCut) {
    XmLayout layout;
    XmDescription description = smallModule();
    description.instruments.push_back(description.instruments[0]);
    description.instruments[1].name = "second";
    const std::vector<std::uint8_t> whole = writeXm(description, &layout);
    struct Case {
        const char* name;
        std::size_t size;
        std::uint32_t firstLength;
        const char* notice;
    };
    // The samples are 8-bit, so ten bytes past the start of the data are ten frames, and one byte
    // off the end of the file leaves 63. The 263 steps over the second instrument's header into
    // its first sample header.
    const Case cases[] = {
        {"inside the first's data", layout.sampleData[0] + 10, 10,
         "the file ends inside instrument 1's sample 1's data: 10 of its 64 frames are kept"},
        {"inside the second's header", layout.instruments[1] + 20, 64,
         "the file ends inside instrument 2's header: it and those after it are empty"},
        {"inside the second's sample headers", layout.instruments[1] + 263 + 20, 64,
         "the file ends inside instrument 2's sample headers: it and those after it are empty"},
        {"inside the second's data", whole.size() - 1, 64,
         "the file ends inside instrument 2's sample 1's data: 63 of its 64 frames are kept"},
    };
    for (const Case& c : cases) {
        const Module module =
            readBack(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.size)));
        ASSERT_EQ(module.instruments.size(), 2u) << c.name;
        EXPECT_EQ(module.instruments[0].samples.at(0).length, c.firstLength) << c.name;
        // The stored length keeps what the sample header states, while the length counts the
        // frames that were there, so a cut sample can be told from a short one.
        EXPECT_EQ(module.instruments[0].samples.at(0).storedLength, 64u) << c.name;
        EXPECT_THAT(module.notices, Contains(HasSubstr(c.notice))) << c.name;
    }

    // A count past the instruments stored: those missing are empty.
    auto counted = whole;
    // This is the low byte of the instrument count. Five are promised and two stored, so the model
    // still has five, and the notice names the third, the first one missing.
    counted[72] = 5;
    const Module module = readBack(counted);
    ASSERT_EQ(module.instruments.size(), 5u);
    EXPECT_EQ(module.instruments[1].name, "second");
    EXPECT_TRUE(module.instruments[2].samples.empty());
    EXPECT_THAT(module.notices, Contains(HasSubstr("instrument 3's header")));
}

} // namespace
} // namespace quandor
