// The S3M reader against modules the S3M writer builds: each trap of the form
// written, read back, and the model compared with what the form means.
#include "module_writer/s3m_writer.h"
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
using tracker::Module;

// Gives a sample instrument with valid settings, so that a test changes only the field it is
// about. The data is stored as given; how it is read depends on the module's sample format and the
// instrument's flags.
S3mInstrument sampleInstrument(std::vector<std::uint8_t> data) {
    S3mInstrument instrument;
    instrument.name = "a sample";
    instrument.fileName = "SAMPLE.SMP";
    instrument.data = std::move(data);
    return instrument;
}

// Four channels, one pattern with a note, one instrument of 64 frames.
S3mDescription smallModule() {
    S3mDescription module;
    module.title = "small";
    module.instruments = {sampleInstrument(std::vector<std::uint8_t>(64, 0x90))};
    S3mPattern pattern;
    // The note byte holds the octave in its high nibble and the semitone in its low one. 0x40 is C
    // in octave 4 and reads back as 4 * 12 + 0 + 1 = 49.
    pattern.rows[0] = {S3mEntry{0, true, 0x40, 1}};
    module.patterns = {pattern};
    return module;
}

// Calls the S3M reader directly, so the choice of a reader by the file's marks plays no part in
// these tests.
Module readBack(const std::vector<std::uint8_t>& bytes) { return tracker::test::readWith(tracker::readS3m, bytes); }
std::string refusal(const std::vector<std::uint8_t>& bytes) {
    return tracker::test::refusalOf(tracker::readS3m, bytes);
}

TEST(S3mReader, HeaderSettingsAndChannels) {
    S3mDescription description = smallModule();
    description.title = "the song";
    description.speed = 4;
    description.tempo = 150;
    description.globalVolume = 48;
    description.flags = 16 | 64;
    description.trackerVersion = 0x1320;
    // Bit 7 selects stereo and the lower seven bits are the volume, so 0xB0 reads back as stereo
    // with 0x30.
    description.masterVolume = 0x80 | 0x30;
    // L1, R1, unused, L2 disabled, unused, an AdLib melody channel; the rest unused.
    description.channelSettings.fill(255);
    description.channelSettings[0] = 0;
    description.channelSettings[1] = 8;
    description.channelSettings[3] = 0x80 | 1;
    description.channelSettings[5] = 16;
    const Module module = readBack(writeS3m(description));

    EXPECT_EQ(module.form, tracker::ModuleForm::s3m);
    EXPECT_EQ(module.title, "the song");
    // The top hex digit of the version names the tracker and the other three its number: 0x1320 is
    // tracker 1, version 3.20.
    EXPECT_EQ(module.signature, "ScreamTracker 3.20");
    EXPECT_EQ(module.trackerVersion, 0x1320);
    EXPECT_EQ(module.speed, 4);
    EXPECT_EQ(module.tempo, 150);
    EXPECT_EQ(module.globalVolume, 48);
    EXPECT_EQ(module.flags, tracker::s3mFlagAmigaLimits | tracker::s3mFlagFastSlides);
    EXPECT_TRUE(module.stereo);
    EXPECT_EQ(module.masterVolume, 0x30);
    // The count runs up to the highest channel in use, index 5. The unused channels 2 and 4 below
    // it stay in the model, muted, so that the channel numbers in the patterns still fit.
    EXPECT_EQ(module.channels, 6u);
    const bool muted[] = {false, false, true, true, true, true};
    for (unsigned ch = 0; ch < 6; ++ch) EXPECT_EQ(module.channelMuted[ch], muted[ch]) << ch;
    // Pan positions 0 to 15 are spread over 0 to 255 by a factor of 17. The left default 3 gives
    // 51 and the right default 12 gives 204.
    EXPECT_EQ(module.channelPan[0], 51);
    EXPECT_EQ(module.channelPan[1], 204);
    EXPECT_EQ(module.channelPan[3], 51); // a disabled channel keeps its side
    // An AdLib channel belongs to neither side and gets the centre.
    EXPECT_EQ(module.channelPan[5], 128);
    EXPECT_THAT(module.notices, Contains(HasSubstr("channel 6 is AdLib")));
    EXPECT_EQ(module.patterns[0].cells.size(), 64u * 6);
}

TEST(S3mReader, DefaultPans) {
    struct Case {
        const char* name;
        bool stereo;
        bool table;
        std::uint8_t left, right; // the table's bytes for L1 and R1
        std::uint8_t panLeft, panRight;
    };
    // Bit 5 marks a table byte as set: 0x20 | 2 gives 2 * 17 = 34 and 0x20 | 15 gives 255. Without
    // that bit the low nibble is ignored, so 0x0F leaves the left channel at 51. Mono outranks the
    // table and puts both channels at 128.
    const Case cases[] = {
        {"mono: every channel centre", false, false, 0, 0, 128, 128},
        {"stereo: L at 3, R at 12", true, false, 0, 0, 51, 204},
        {"table bytes with bit 5 set their low nibble", true, true, 0x20 | 2, 0x20 | 15, 34, 255},
        {"table bytes without bit 5 leave the default", true, true, 0x0F, 0x00, 51, 204},
        {"mono ignores the table", false, true, 0x20 | 2, 0x20 | 15, 128, 128},
    };
    for (const Case& c : cases) {
        S3mDescription description = smallModule();
        // 0xB0 and 0x30 hold the same volume and differ only in the stereo bit.
        description.masterVolume = c.stereo ? 0xB0 : 0x30;
        description.panTable = c.table;
        description.pans[0] = c.left;
        description.pans[1] = c.right;
        const Module module = readBack(writeS3m(description));
        EXPECT_EQ(module.channelPan[0], c.panLeft) << c.name;
        EXPECT_EQ(module.channelPan[1], c.panRight) << c.name;
    }
}

TEST(S3mReader, OrderMarkers) {
    struct Case {
        std::vector<std::uint8_t> stored;
        std::vector<std::uint8_t> orders;
        std::vector<std::uint16_t> atPosition;
    };
    // 254 is skipped and 255 ends the song. The third list gives, for each stored position, the
    // index in orders where play goes on from there. In {0, 254, 1} the marker at position 1 leads
    // to index 1, the same as position 2. From an end marker on, each position gets the number of
    // orders, as in {0, 1, 255, 2, 254}, where positions 2 to 4 give 2 and the pattern named after
    // the end is not played.
    const Case cases[] = {
        {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, {{0, 254, 1}, {0, 1}, {0, 1, 1}},
        {{254, 0, 255}, {0}, {0, 0, 1}},   {{0, 1, 255, 2, 254}, {0, 1}, {0, 1, 2, 2, 2}},
        {{0, 254, 254}, {0}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        S3mDescription description = smallModule();
        description.orders = c.stored;
        // Patterns 0 to 2 must exist, or orders 1 and 2 would name missing ones and test something
        // else.
        description.patterns.resize(3);
        const Module module = readBack(writeS3m(description));
        EXPECT_THAT(module.orders, ElementsAreArray(c.orders));
        EXPECT_THAT(module.orderAtPosition, ElementsAreArray(c.atPosition));
    }
}

TEST(S3mReader, OrdersNamingMissingPatternsGetEmptyOnes) {
    S3mDescription description = smallModule();
    description.orders = {0, 5};
    const Module module = readBack(writeS3m(description));
    // One pattern is stored, but order 5 needs index 5 to exist, so the list is filled up to six
    // with patterns of the normal size.
    ASSERT_EQ(module.patterns.size(), 6u);
    EXPECT_EQ(module.patterns[5].rows, 64);
    EXPECT_EQ(module.patterns[5].cells.size(), 64u * 4);
    EXPECT_THAT(module.remarks, Contains(HasSubstr("names pattern 5 of 1")));

    // The end marker comes first, so the 0 behind it does not count and nothing is left to play.
    description.orders = {255, 0};
    EXPECT_EQ(refusal(writeS3m(description)), "the order list names no pattern");
}

TEST(S3mReader, PackedEntries) {
    struct Case {
        S3mEntry entry;
        Cell cell;
    };
    const std::uint8_t none = tracker::noVolume;
    // A note becomes octave * 12 + semitone + 1: 0x5B is 5 * 12 + 11 + 1 = 72. 255 means no note
    // and 254 a cut. A stored volume of 0 must stay distinct from no volume, and 90 is lowered to
    // 64. Commands run from 1 to 26, for A to Z; with 27 the parameter is dropped along with the
    // command.
    const Case cases[] = {
        {{0, true, 0x40, 1}, {49, 0, 1, none, 0, 0}},                           // C-4
        {{1, true, 0x5B, 99}, {72, 0, 99, none, 0, 0}},                         // B-5
        {{2, true, 0x00, 0}, {1, 0, 0, none, 0, 0}},                            // C-0, the lowest
        {{3, true, 254, 0}, {tracker::keyOff, 0, 0, none, 0, 0}},               // note cut
        {{0, true, 255, 3}, {0, 0, 3, none, 0, 0}},                             // instrument alone
        {{1, false, 0, 0, true, 40}, {0, 0, 0, 40, 0, 0}},                      // volume alone
        {{2, false, 0, 0, true, 90}, {0, 0, 0, 64, 0, 0}},                      // past 64: 64
        {{3, false, 0, 0, false, 0, true, 1, 6}, {0, 0, 0, none, 1, 6}},        // A06
        {{0, true, 0x31, 2, true, 0, true, 26, 0xFF}, {38, 0, 2, 0, 26, 0xFF}}, // all three
        {{1, false, 0, 0, false, 0, true, 27, 5}, {0, 0, 0, none, 0, 0}},       // no command past Z
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        S3mDescription description = smallModule();
        // The note in row 0 has to go, since every cell except the tested one is compared with an
        // empty cell.
        description.patterns[0].rows[0].clear();
        // The last row is reached only after 63 empty rows have been stepped over, so a miscounted
        // row end puts the entry elsewhere or loses it.
        description.patterns[0].rows[63] = {cases[i].entry};
        const Module module = readBack(writeS3m(description));
        for (unsigned row = 0; row < 64; ++row) {
            for (unsigned ch = 0; ch < 4; ++ch) {
                // Every cell of the pattern is compared, so an entry that lands in a second place
                // fails as surely as one that is missing.
                const Cell expected = row == 63 && ch == cases[i].entry.channel ? cases[i].cell : Cell{};
                const Cell& cell = module.patterns[0].at(row, ch, 4);
                EXPECT_EQ(cell.note, expected.note) << i << " row " << row << " channel " << ch;
                EXPECT_EQ(cell.instrument, expected.instrument) << i;
                EXPECT_EQ(cell.volume, expected.volume) << i;
                EXPECT_EQ(cell.effect, expected.effect) << i;
                EXPECT_EQ(cell.param, expected.param) << i;
            }
        }
    }
}

TEST(S3mReader, EntriesOutsideTheChannelsAndNotesOutsideTheScaleAreDropped) {
    S3mDescription description = smallModule();
    // Channels 7 and 31 lie beyond the four in use, so both entries are dropped, yet their bytes
    // must be read past to reach the third one. 0x4C has semitone 12, and a scale ends at 11.
    description.patterns[0].rows[1] = {S3mEntry{7, true, 0x40, 1}, S3mEntry{31, false, 0, 0, true, 10},
                                       S3mEntry{2, true, 0x4C, 1}};
    const Module module = readBack(writeS3m(description));
    EXPECT_THAT(module.remarks, Contains("2 cells in unused channels: dropped"));
    EXPECT_THAT(module.notices, Contains("1 notes outside the scale: dropped"));
    EXPECT_EQ(module.patterns[0].at(1, 2, 4).note, tracker::noNote);
    // Only the note is dropped; the instrument in the same entry is kept.
    EXPECT_EQ(module.patterns[0].at(1, 2, 4).instrument, 1);
    // The valid note in row 0 shows that dropping entries leaves the other rows alone.
    EXPECT_EQ(module.patterns[0].at(0, 0, 4).note, 49);
}

TEST(S3mReader, PatternWithoutParapointerIsEmpty) {
    S3mDescription description = smallModule();
    description.patterns.resize(2);
    // A pattern that is not stored still keeps its place. If it were left out, pattern 1 would
    // move to index 0 and order 1 would name nothing.
    description.patterns[0].stored = false;
    description.patterns[1].rows[5] = {S3mEntry{1, true, 0x40, 1}};
    description.orders = {0, 1};
    const Module module = readBack(writeS3m(description));
    ASSERT_EQ(module.patterns.size(), 2u);
    for (const Cell& cell : module.patterns[0].cells) EXPECT_EQ(cell.note, tracker::noNote);
    EXPECT_EQ(module.patterns[0].cells.size(), 64u * 4);
    EXPECT_EQ(module.patterns[1].at(5, 1, 4).note, 49);
}

TEST(S3mReader, PatternDataBoundedByPackedSize) {
    struct Case {
        const char* name;
        unsigned rowsStored;
        std::int32_t packedSize; // -1 the data's, counting itself; -2 the data's, not counting itself
        std::vector<std::uint8_t> after;
        bool shortNotice;
    };
    // After the data: an entry for channel 1 (a note), then one for channel 2 (a volume).
    const std::vector<std::uint8_t> stray = {0x21, 0x40, 0x01, 0x42, 0x20, 0x00};
    // With 61 rows stored, the size has to stop the reader before the stray bytes, which would
    // otherwise become row 61. A size that leaves out its own two bytes looks two short; cutting
    // there would lose the end of row 63, so all 64 rows must still come through without a remark.
    const Case cases[] = {
        {"all 64 rows, the size counting itself", 64, -1, stray, false},
        {"61 rows stored, stray bytes after", 61, -1, stray, true},
        {"a size of 0 bounds nothing", 64, 0, {}, false},
        {"a size not counting itself", 64, -2, stray, false},
    };
    for (const Case& c : cases) {
        S3mDescription description = smallModule();
        S3mPattern& pattern = description.patterns[0];
        pattern.rows[60] = {S3mEntry{3, true, 0x40, 1}};
        pattern.rows[63] = {S3mEntry{2, true, 0x41, 1}};
        pattern.rowsStored = c.rowsStored;
        // -2 is this test's own code. The writer gets -1, its sign to work out the size, and the
        // next line tells it whether to count the two size bytes.
        pattern.packedSizeOverride = c.packedSize == -2 ? -1 : c.packedSize;
        pattern.sizeCountsItself = c.packedSize != -2;
        pattern.after = c.after;
        const Module module = readBack(writeS3m(description));
        const auto& cells = module.patterns[0];
        EXPECT_EQ(cells.at(60, 3, 4).note, 49) << c.name;
        // 0x41 is 4 * 12 + 1 + 1 = 50. With 61 rows stored, row 63 was not written and has to read
        // as empty.
        EXPECT_EQ(cells.at(63, 2, 4).note, c.rowsStored == 64 ? 50 : 0) << c.name;
        for (unsigned row = 0; row < 64; ++row) {
            // The stray entries are the only ones with a note in channel 1 or a volume in channel
            // 2, so either of them in any row means that the reader ran past the data.
            EXPECT_EQ(cells.at(row, 1, 4).note, tracker::noNote) << c.name << " row " << row;
            EXPECT_EQ(cells.at(row, 2, 4).volume, tracker::noVolume) << c.name << " row " << row;
        }
        // The remark has to be present for short data and absent otherwise, so it is searched for
        // and compared with the case's flag.
        const bool noticed =
            std::find(module.remarks.begin(), module.remarks.end(),
                      "1 patterns' data end before row 64: the rows after are empty") != module.remarks.end();
        EXPECT_EQ(noticed, c.shortNotice) << c.name;
    }
}

TEST(S3mReader, SampleData) {
    struct Case {
        const char* name;
        std::uint16_t format;
        std::uint8_t flags;
        std::vector<std::uint8_t> stored;
        std::vector<std::uint8_t> data;
        std::uint32_t length;
    };
    // Unsigned data becomes signed by flipping the top bit of each frame: 0x00 turns into 0x80 and
    // 0xFF into 0x7F. In 16 bits the low byte comes first and only the high byte changes, so 0x34
    // 0x92 becomes 0x34 0x12. Stereo data holds the whole left channel before the right, so the
    // first half is kept. Length counts frames: six bytes of 16-bit data are 3.
    const Case cases[] = {
        {"unsigned 8-bit", 2, 0, {0x00, 0x80, 0xFF, 0x7F}, {0x80, 0x00, 0x7F, 0xFF}, 4},
        {"signed 8-bit", 1, 0, {0x00, 0x80, 0xFF, 0x7F}, {0x00, 0x80, 0xFF, 0x7F}, 4},
        {"unsigned 16-bit", 2, 4, {0x00, 0x00, 0x34, 0x92, 0xFF, 0xFF}, {0x00, 0x80, 0x34, 0x12, 0xFF, 0x7F}, 3},
        {"signed 16-bit", 1, 4, {0x00, 0x00, 0x34, 0x92, 0xFF, 0xFF}, {0x00, 0x00, 0x34, 0x92, 0xFF, 0xFF}, 3},
        {"stereo: the left half", 2, 2, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x81, 0x82, 0x83}, 3},
        {"stereo 16-bit", 1, 2 | 4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4}, 2},
        {"format 0: read unsigned", 0, 0, {0x00, 0xFF}, {0x80, 0x7F}, 2},
    };
    for (const Case& c : cases) {
        S3mDescription description = smallModule();
        // The sample format is a setting of the whole module, while the stereo and 16-bit flags
        // belong to the instrument.
        description.sampleFormat = c.format;
        description.instruments[0] = sampleInstrument(c.stored);
        description.instruments[0].flags = c.flags;
        const Module module = readBack(writeS3m(description));
        const tracker::Sample& sample = module.instruments.at(0).samples.at(0);
        EXPECT_THAT(sample.data, ElementsAreArray(c.data)) << c.name;
        EXPECT_EQ(sample.length, c.length) << c.name;
        // The stored length counts the frames of one channel too, so for the stereo cases it
        // equals the length of the half that is kept.
        EXPECT_EQ(sample.storedLength, c.length) << c.name;
        EXPECT_EQ(sample.sixteenBit, (c.flags & 4) != 0) << c.name;
        if ((c.flags & 2) != 0) {
            EXPECT_THAT(module.remarks, Contains(HasSubstr("stereo"))) << c.name;
        }
        if (c.format == 0) {
            EXPECT_THAT(module.notices, Contains("sample format 0 is neither 1 nor 2: read unsigned"));
        }
    }
}

TEST(S3mReader, SampleSettingsAndLoops) {
    struct Case {
        std::uint8_t flags;
        std::uint32_t begin, end;
        tracker::LoopKind loop;
        std::uint32_t loopStart, loopLength;
        const char* notice;
    };
    // The end is exclusive: 10 to 20 is a loop of 10 frames, and 20 to 20 is empty and gives no
    // loop and no notice. In 64 frames, 10 to 100 is shortened to 64 - 10 = 54. A start at 64 is
    // already outside, so that loop is dropped with a notice. Without flag 1 the bounds are
    // ignored.
    const Case cases[] = {
        {1, 10, 20, tracker::LoopKind::forward, 10, 10, nullptr},
        {0, 10, 20, tracker::LoopKind::none, 0, 0, nullptr},
        {1, 20, 20, tracker::LoopKind::none, 0, 0, nullptr},
        {1, 10, 100, tracker::LoopKind::forward, 10, 54, "loop ends past"},
        {1, 64, 100, tracker::LoopKind::none, 0, 0, "loop starts past"},
        {1 | 4, 4, 32, tracker::LoopKind::forward, 4, 28, nullptr}, // frames, not bytes
    };
    for (const Case& c : cases) {
        S3mDescription description = smallModule();
        S3mInstrument& instrument = description.instruments[0];
        // 128 bytes of 16-bit data are 64 frames, so each case has the same length in frames and
        // the bounds can be compared directly.
        instrument.data.assign((c.flags & 4) != 0 ? 128 : 64, 0);
        instrument.flags = c.flags;
        instrument.loopBegin = c.begin;
        instrument.loopEnd = c.end;
        instrument.c4Rate = 100000; // past 16 bits, as later trackers write
        instrument.volume = 80;
        const Module module = readBack(writeS3m(description));
        const tracker::Instrument& read = module.instruments.at(0);
        const tracker::Sample& sample = read.samples.at(0);
        EXPECT_EQ(sample.length, 64u);
        EXPECT_EQ(sample.loop, c.loop) << c.begin << "-" << c.end;
        EXPECT_EQ(sample.loopStart, c.loopStart) << c.begin << "-" << c.end;
        EXPECT_EQ(sample.loopLength, c.loopLength) << c.begin << "-" << c.end;
        EXPECT_EQ(sample.c4Rate, 100000u);
        // 80 is lowered to 64 without a notice: the cases that expect none would fail otherwise.
        EXPECT_EQ(sample.volume, 64);
        EXPECT_EQ(sample.name, "a sample");
        EXPECT_EQ(sample.fileName, "SAMPLE.SMP");
        EXPECT_EQ(read.name, "a sample");
        if (c.notice != nullptr) {
            EXPECT_THAT(module.notices, Contains(HasSubstr(c.notice)));
        } else {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(module.notices.empty()) << module.notices.front();
        }
    }
}

TEST(S3mReader, InstrumentsWithoutSamplesStaySilent) {
    S3mDescription description = smallModule();
    S3mInstrument adlib = sampleInstrument({});
    adlib.type = 2;
    adlib.name = "organ";
    S3mInstrument empty = sampleInstrument({});
    empty.type = 0;
    // The data is present in the file, but it is packed, so it must not be taken for plain frames.
    S3mInstrument packed = sampleInstrument(std::vector<std::uint8_t>(16, 1));
    packed.pack = 1;
    S3mInstrument absent;
    absent.stored = false;
    // An ordinary instrument at the end shows that the silent ones before it keep their places:
    // cells name instruments by number, so none may be left out.
    description.instruments = {adlib, empty, packed, absent, sampleInstrument({1, 2})};
    const Module module = readBack(writeS3m(description));
    ASSERT_EQ(module.instruments.size(), 5u);
    for (unsigned i = 0; i < 4; ++i) {
        // Each silent instrument still has one sample, of length 0, so code that takes samples[0]
        // needs no special case.
        ASSERT_EQ(module.instruments[i].samples.size(), 1u) << i;
        EXPECT_EQ(module.instruments[i].samples[0].length, 0u) << i;
        EXPECT_TRUE(module.instruments[i].samples[0].data.empty()) << i;
    }
    EXPECT_EQ(module.instruments[0].name, "organ");
    EXPECT_EQ(module.instruments[4].samples[0].length, 2u);
    EXPECT_THAT(module.notices, Contains("instrument 1 is AdLib: kept silent"));
    // Notices number instruments from 1, so index 2 is reported as instrument 3.
    EXPECT_THAT(module.notices, Contains(HasSubstr("instrument 3's sample is packed")));
}

TEST(S3mReader, DamagedFiles) {
    S3mLayout layout;
    S3mDescription description = smallModule();
    description.orders = {0, 255};
    // The writer reports where it put each part, so the cuts and patches below follow the layout
    // without fixed offsets for the parts after the header.
    const std::vector<std::uint8_t> whole = writeS3m(description, &layout);
    // Both helpers work on a copy of the whole file, so each case has exactly one kind of damage.
    const auto cut = [&](std::size_t size) { return tracker::test::cutTo(whole, size); };
    const auto patched = [&](std::size_t at, std::uint16_t value) { return tracker::test::withLe16(whole, at, value); };
    std::vector<std::uint8_t> unmarked = whole;
    unmarked[0x2C] = 'X';
    // The order list starts at 0x60, so a cut at 0x61 keeps one of its two entries. Parapointers
    // take two bytes, and a cut one byte into the first splits it. The counts for instruments and
    // patterns are at 0x22 and 0x24. A parapointer counts units of 16 bytes, so 0xFFFF points to
    // byte 1048560, far past the end. The reasons number instruments from 1 and patterns from 0.
    const tracker::test::RefusalCase cases[] = {
        {"inside the header", cut(0x50), "not an S3M module: 80 bytes, shorter than its header"},
        {"no mark", unmarked, "not an S3M module: no SCRM mark at offset 44"},
        {"inside the orders", cut(0x61), "the file ends inside the order list"},
        {"inside the parapointers", cut(layout.patternPointers + 1), "the file ends inside the parapointers"},
        {"inside the instrument", cut(layout.instruments[0] + 0x40), "the file ends inside instrument 1's header"},
        {"inside the pattern", cut(layout.patterns[0] + 4), "the file ends inside pattern 0"},
        {"a pattern count past the end", patched(0x24, 200), "the file ends inside the parapointers"},
        {"more patterns than orders name", patched(0x24, 257), "the header names 257 patterns, more than 256"},
        {"more instruments than cells name", patched(0x22, 256), "the header names 256 instruments, more than 255"},
        {"an instrument past the end", patched(layout.instrumentPointers, 0xFFFF),
         "the file ends inside instrument 1's header"},
        {"a pattern past the end", patched(layout.patternPointers, 0xFFFF), "the file ends inside pattern 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes), c.error) << c.name;
}

TEST(S3mReader, SampleDataPastTheEndIsCut) {
    struct Case {
        std::int64_t lengthOverride;
        std::size_t keptBytes;
        std::uint32_t length;
        std::uint32_t stored;
    };
    // The samples have 8 bits, so bytes and frames are the same number here. In the second case
    // the file is whole, but its header claims 1000 frames while 64 follow.
    const Case cases[] = {
        {-1, 10, 10, 64},     // the file cut inside the data
        {1000, 64, 64, 1000}, // a length past the data
        {-1, 0, 0, 64},       // the data wholly missing
    };
    for (const Case& c : cases) {
        S3mLayout layout;
        S3mDescription description = smallModule();
        description.instruments[0].lengthOverride = c.lengthOverride;
        auto bytes = writeS3m(description, &layout);
        // The minimum keeps resize from growing the file, since added zeros would count as sample
        // data.
        bytes.resize(std::min(bytes.size(), layout.sampleData[0] + c.keptBytes));
        const Module module = readBack(bytes);
        const tracker::Sample& sample = module.instruments.at(0).samples.at(0);
        EXPECT_EQ(sample.length, c.length);
        // The length must match the data that was kept, since it tells how far the sample may be
        // played; the claimed length remains only in storedLength.
        EXPECT_EQ(sample.data.size(), c.length);
        EXPECT_EQ(sample.storedLength, c.stored);
        EXPECT_THAT(module.notices, Contains("instrument 1's sample is cut: " + std::to_string(c.length) + " of its " +
                                             std::to_string(c.stored) + " frames are in the file"));
    }
}

} // namespace
} // namespace quandor
