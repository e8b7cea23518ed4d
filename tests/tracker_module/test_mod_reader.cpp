/*
 * Builds MOD files from song descriptions, reads them back and compares the result with the
 * description or with values worked out by hand. The usual path fills a ModuleDescription, passes
 * it through writeModule and then readOrFail, and looks at the module's orders, cells, samples and
 * notices. Where a test needs bytes the description does not give, it patches or shortens the
 * written file first. Refusals go through refusal instead, which hands back the reader's reason
 * for an exact comparison. Marked cells and seeded sample bytes differ by place, so data taken
 * from a wrong offset shows as a mismatch.
 */
#include "module_writer/module_writer.h"
#include "module_writer/s3m_writer.h"
#include "module_writer/xm_writer.h"
#include "reader_checks.h"
#include "tracker_module/module_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quandor {
namespace {

namespace tm = quandor::tracker;
using Bytes = std::vector<std::uint8_t>;

// A refusal is recorded with EXPECT, so the test goes on with whatever the reader left in the
// module. Code that indexes into the result needs its own ASSERT on the sizes.
tm::Module readOrFail(const Bytes& bytes) { return tm::test::readWith(tm::readModule, bytes); }
std::string refusal(const Bytes& bytes) { return tm::test::refusalOf(tm::readModule, bytes); }

// Fills the sample with a pattern that depends on position and seed. The step of 7 is odd, so the
// low eight bits repeat only after 256 bytes, and the seed moves the start: sampleOf(4, 2) gives
// 63, 70, 77, 84, while seed 1 starts at 32. A sample read a few bytes off, or swapped with its
// neighbour, therefore compares unequal.
SampleRecord sampleOf(std::size_t bytes, int seed) {
    SampleRecord sample;
    for (std::size_t i = 0; i < bytes; ++i)
        sample.data.push_back(static_cast<std::int8_t>(i * 7 + static_cast<std::size_t>(seed) * 31 + 1));
    return sample;
}

// The description holds signed bytes and the module unsigned ones. The conversion keeps the bit
// pattern, so -1 becomes 255.
Bytes dataOf(const SampleRecord& sample) { return Bytes(sample.data.begin(), sample.data.end()); }

// Matches a part of the text, so "sample 1" would also find a notice about sample 10. A module
// without notices gives false.
bool hasNoticeWith(const tm::Module& module, const std::string& part) {
    for (const std::string& notice : module.notices)
        if (notice.find(part) != std::string::npos) return true;
    return false;
}

// Three orders (0, 2, 1) and a fourth pattern named only past the song
// length; a marked cell in the last channel of the last pattern's last row,
// and two samples after the patterns.
ModuleDescription formSong(const std::string& signature, int channels) {
    ModuleDescription song;
    song.signature = signature;
    song.channels = channels;
    song.songLength = 3;
    song.orders[1] = 2;
    song.orders[2] = 1;
    // Entry 100 lies outside the three played orders, yet it makes the highest pattern number 3. A
    // reader that counts only the played entries finds three patterns and takes the fourth for
    // sample data.
    song.orders[100] = 3;
    song.patterns.assign(4, emptyPattern(channels));
    // This is the very last cell of the pattern data. A wrong channel count or row size moves it,
    // so finding it in place checks the whole layout before it.
    song.patterns[3].rows[63][static_cast<std::size_t>(channels - 1)] = Cell{5, 428, 0xC, 0x20};
    song.patterns[2].rows[0][0] = Cell{1, 856, 0, 0};
    song.samples = {sampleOf(100, 1), sampleOf(60, 2)};
    return song;
}

// The channel count goes to the writer and is also expected from the reader; the instrument count
// is only expected.
struct FormCase {
    const char* signature;
    int channels;
    std::size_t instruments;
};

TEST(ModReader, EachFormGivesItsChannelsInstrumentsOrdersAndPatterns) {
    // The empty signature stands for the form with 15 instruments and no mark in the file; the
    // other rows carry a four-letter mark and 31 instruments.
    const FormCase cases[] = {
        {"M.K.", 4, 31},  {"M!K!", 4, 31},  {"M&K!", 4, 31},  {"N.T.", 4, 31}, {"FLT4", 4, 31},
        {"4CHN", 4, 31},  {"1CHN", 1, 31},  {"2CHN", 2, 31},  {"6CHN", 6, 31}, {"9CHN", 9, 31},
        {"10CH", 10, 31}, {"11CH", 11, 31}, {"32CH", 32, 31}, {"TDZ1", 1, 31}, {"TDZ3", 3, 31},
        {"CD81", 8, 31},  {"OCTA", 8, 31},  {"OKTA", 8, 31},  {"FLT8", 8, 31}, {"", 4, 15},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.signature);
        const ModuleDescription song = formSong(c.signature, c.channels);
        const tm::Module module = readOrFail(writeModule(song));
        EXPECT_EQ(module.form, tm::ModuleForm::mod);
        EXPECT_EQ(module.signature, c.signature);
        EXPECT_EQ(module.channels, static_cast<unsigned>(c.channels));
        EXPECT_EQ(module.instruments.size(), c.instruments);
        EXPECT_EQ(module.orders, (std::vector<std::uint8_t>{0, 2, 1}));
        // Patterns 2 and 3 are indexed below, so a wrong count has to end the test here.
        ASSERT_EQ(module.patterns.size(), 4u);
        for (const tm::Pattern& pattern : module.patterns)
            ASSERT_EQ(pattern.cells.size(), 64u * static_cast<std::size_t>(c.channels));

        const tm::Cell& marked = module.patterns[3].at(63, static_cast<unsigned>(c.channels - 1), module.channels);
        EXPECT_EQ(marked.instrument, 5);
        EXPECT_EQ(marked.period, 428);
        EXPECT_EQ(marked.effect, 0xC);
        EXPECT_EQ(marked.param, 0x20);
        // The orders play pattern 2 second, but it must stay at index 2: patterns keep their file
        // order, not their playing order.
        EXPECT_EQ(module.patterns[2].at(0, 0, module.channels).period, 856);
        // The samples start right after the last pattern.
        EXPECT_EQ(module.instruments[0].samples[0].data, dataOf(song.samples[0]));
        EXPECT_EQ(module.instruments[1].samples[0].data, dataOf(song.samples[1]));
        EXPECT_TRUE(module.notices.empty());
        // The MOD header has no fields for speed and tempo, so these are the format's customary
        // starting values.
        EXPECT_EQ(module.speed, 6);
        EXPECT_EQ(module.tempo, 125);
    }
}

TEST(ModReader, CellsKeepTheirPeriodAndTakeTheNearestTableNote) {
    struct Case {
        std::uint16_t period;
        std::uint8_t note;
    };
    // Nearness is measured in pitch, that is by ratio. Period 832 is 24 away from both 856 and
    // 808, but 856/832 is about 1.0288 and 832/808 about 1.0297, so it goes to 856, note 37.
    // Period 831 already falls to 808, note 38. Periods beyond the table take its end notes: 4095
    // gives 25 and 1 gives 84. Halving a period adds 12, as from 856 (37) to 428 (49).
    const Case cases[] = {
        {0, tm::noNote}, {856, 37},  {808, 38},  {453, 48}, {428, 49},
        {214, 61},       {113, 72},  {1712, 25}, {56, 84},  {850, 37}, // finetune +1's C-1
        {832, 37},                                                     // nearer C-1 (856) than C#-1 (808) in pitch
        {831, 38},       {4095, 25}, {1, 84},
    };
    ModuleDescription song;
    song.patterns = {emptyPattern(4)};
    // Each case has its own row in the second channel, and its index doubles as the instrument
    // number, so a cell read from another row is noticed.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        song.patterns[0].rows[i][1] = Cell{static_cast<std::uint8_t>(i), cases[i].period, 0xE, 0x93};
    const tm::Module module = readOrFail(writeModule(song));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].period);
        const tm::Cell& cell = module.patterns[0].at(static_cast<unsigned>(i), 1, 4);
        // The stored period must survive unrounded beside the note: 850 stays 850 although its
        // note is that of 856.
        EXPECT_EQ(cell.period, cases[i].period);
        EXPECT_EQ(cell.note, cases[i].note);
        EXPECT_EQ(cell.instrument, i);
        EXPECT_EQ(cell.effect, 0xE);
        EXPECT_EQ(cell.param, 0x93);
        // A MOD cell has no volume column, and the model must say so with noVolume rather than
        // with a volume of 0.
        EXPECT_EQ(cell.volume, tm::noVolume);
    }
}

TEST(ModReader, SampleNumbersHaveFiveBits) {
    ModuleDescription song;
    song.patterns = {emptyPattern(4)};
    // The low five bits of 0xFF are 0x1F, so 31 comes back. The period 0x123 must not be disturbed
    // by the bits dropped beside it.
    song.patterns[0].rows[0][0] = Cell{0xFF, 0x123, 1, 2};
    // 16 has only its fifth bit set. That bit is stored apart from the low four, in the cell's
    // first byte, so a reader using the low nibble alone would report 0.
    song.patterns[0].rows[0][1] = Cell{0x10, 0, 0, 0};
    const tm::Module module = readOrFail(writeModule(song));
    EXPECT_EQ(module.patterns[0].at(0, 0, 4).instrument, 31);
    EXPECT_EQ(module.patterns[0].at(0, 0, 4).period, 0x123);
    EXPECT_EQ(module.patterns[0].at(0, 1, 4).instrument, 16);
}

TEST(ModReader, FltEightJoinsEachPairIntoOneEightChannelPattern) {
    ModuleDescription song;
    song.signature = "FLT8";
    song.channels = 8;
    song.songLength = 2;
    song.orders[0] = 1;
    song.orders[1] = 0;
    song.patterns.assign(2, emptyPattern(8));
    for (std::uint8_t ch = 0; ch < 8; ++ch) {
        // Instruments 1 to 8 go into pattern 0 and 9 to 16 into pattern 1, on different rows, so
        // each channel of each pattern has a number of its own.
        song.patterns[0].rows[1][ch] = Cell{static_cast<std::uint8_t>(ch + 1), 428, 0, 0};
        song.patterns[1].rows[2][ch] = Cell{static_cast<std::uint8_t>(ch + 9), 214, 0, 0};
    }
    Bytes bytes = writeModule(song);

    // As StarTrekker stores it: orders name the first of each pair, and the
    // second of the pair holds channels 5 to 8.
    EXPECT_EQ(bytes[952], 2);
    EXPECT_EQ(bytes[953], 0);
    // Patterns start at byte 1084. Half of a pair is 64 rows of four 4-byte cells, 1024 bytes, and
    // the halves of one pair lie next to each other.
    const std::size_t secondOfFirstPair = 1084 + 1024;
    EXPECT_EQ(bytes[secondOfFirstPair + 1 * 16 + 2] >> 4, 5); // row 1, its first channel: channel 5
    const std::size_t secondOfSecondPair = 1084 + 3 * 1024;
    EXPECT_EQ(bytes[secondOfSecondPair + 2 * 16 + 3 * 4 + 2] >> 4, 0); // channel 8's instrument 16: its high bit
    // The high bit of the instrument shares the first byte with the top of the period. Instrument
    // 16 is 0x10, so this nibble reads 1 while the low nibble in the third byte is 0.
    EXPECT_EQ(bytes[secondOfSecondPair + 2 * 16 + 3 * 4] & 0xF0, 0x10);

    const tm::Module module = readOrFail(bytes);
    EXPECT_EQ(module.orders, (std::vector<std::uint8_t>{1, 0}));
    ASSERT_EQ(module.patterns.size(), 2u);
    for (unsigned ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(module.patterns[0].at(1, ch, 8).instrument, ch + 1);
        EXPECT_EQ(module.patterns[1].at(2, ch, 8).instrument, ch + 9);
        // Row 1 is filled in pattern 0 only. A number here would mean that the halves were joined
        // across pairs.
        EXPECT_EQ(module.patterns[1].at(1, ch, 8).instrument, 0);
    }

    // An odd entry has no meaning of its own: it is taken as its pair's first.
    bytes[953] = 3;
    // Entry 3 belongs to the pair 2 and 3, which is joined pattern 1, so the second order changes
    // from 0 to 1.
    EXPECT_EQ(readOrFail(bytes).orders, (std::vector<std::uint8_t>{1, 1}));
}

TEST(ModReader, PatternCountComesFromAllOrderEntries) {
    ModuleDescription song;
    song.songLength = 1;
    // This is the last of the 128 entries, far past the song length of 1. It still makes six
    // patterns, so the sample data starts at 1084 + 6 * 1024 = 7228.
    song.orders[127] = 5;
    song.samples = {sampleOf(20, 3)};
    const tm::Module module = readOrFail(writeModule(song));
    EXPECT_EQ(module.orders, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(module.patterns.size(), 6u);
    EXPECT_EQ(module.instruments[0].samples[0].data, dataOf(song.samples[0]));
}

TEST(ModReader, RecordsGiveFinetuneVolumeAndNames) {
    ModuleDescription song;
    song.title = "twenty letters title";
    const std::uint8_t finetunes[] = {0x00, 0x07, 0x08, 0x0F, 0xF3, 0x19};
    // Finetune is a signed four-bit number in the low nibble, and the high nibble is ignored: 0x0F
    // gives -1, 0xF3 gives 3, and 0x19 has the nibble 9, which is 9 - 16 = -7.
    const std::int8_t signedFinetunes[] = {0, 7, -8, -1, 3, -7};
    for (std::size_t i = 0; i < std::size(finetunes); ++i) {
        SampleRecord sample = sampleOf(8, static_cast<int>(i));
        sample.finetune = finetunes[i];
        sample.volume = static_cast<std::uint8_t>(10 + i);
        sample.name = "name " + std::to_string(i);
        song.samples.push_back(sample);
    }
    song.samples[5].volume = 70;
    // 22 letters fill the name field completely, as the title fills its 20, so the reader has to
    // stop at the field's width without finding a zero byte.
    song.samples[4].name = std::string(22, 'x');
    const tm::Module module = readOrFail(writeModule(song));
    EXPECT_EQ(module.title, "twenty letters title");
    for (std::size_t i = 0; i < std::size(finetunes); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(module.instruments[i].samples[0].finetune, signedFinetunes[i]);
        EXPECT_EQ(module.instruments[i].name, song.samples[i].name);
    }
    EXPECT_EQ(module.instruments[0].samples[0].volume, 10);
    // A volume above 64 is lowered to 64 and reported. The notice counts samples from 1, so index
    // 5 is sample 6.
    EXPECT_EQ(module.instruments[5].samples[0].volume, 64);
    EXPECT_TRUE(hasNoticeWith(module, "sample 6: volume 70"));
    // Records that the song leaves unset still give an instrument with one empty sample, so
    // samples[0] exists for instrument 31 as well.
    EXPECT_EQ(module.instruments[30].samples.size(), 1u);
    EXPECT_TRUE(module.instruments[30].samples[0].data.empty());
}

TEST(ModReader, LoopsAreReadInTheirFormsUnitsAndClampedToTheSample) {
    struct Case {
        const char* what;
        std::string signature;
        std::size_t bytes;
        std::uint16_t loopStart, loopLength; // as stored
        tm::LoopKind loop;
        std::uint32_t start, length; // bytes
        bool notice;
    };
    // With a signature, start and length are both words: 10 and 50 become bytes 20 and 100. In the
    // 15 form the start is already in bytes and only the length is doubled. A loop of 150 and 100
    // words runs from byte 300 to 500 in a 400-byte sample, so 100 bytes remain. A length of at
    // most one word means no loop, and this is decided before the range: start 300 lies outside
    // the sample and still gives no notice.
    const Case cases[] = {
        {"words", "M.K.", 400, 10, 50, tm::LoopKind::forward, 20, 100, false},
        {"whole sample", "M.K.", 400, 0, 200, tm::LoopKind::forward, 0, 400, false},
        {"one word: one-shot", "M.K.", 400, 0, 1, tm::LoopKind::none, 0, 0, false},
        {"one word further in: one-shot", "M.K.", 400, 30, 1, tm::LoopKind::none, 0, 0, false},
        {"no length: one-shot", "M.K.", 400, 0, 0, tm::LoopKind::none, 0, 0, false},
        {"one word past the sample's end: one-shot", "M.K.", 400, 300, 1, tm::LoopKind::none, 0, 0, false},
        {"end past the sample", "M.K.", 400, 150, 100, tm::LoopKind::forward, 300, 100, true},
        {"start past the sample", "M.K.", 400, 200, 10, tm::LoopKind::none, 0, 0, true},
        {"15 form: start in bytes", "", 400, 10, 50, tm::LoopKind::forward, 10, 100, false},
        {"15 form: end past the sample", "", 400, 350, 50, tm::LoopKind::forward, 350, 50, true},
        {"15 form: one word", "", 400, 10, 1, tm::LoopKind::none, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleDescription song;
        song.signature = c.signature;
        SampleRecord sample = sampleOf(c.bytes, 4);
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        song.samples = {sample};
        const tm::Module module = readOrFail(writeModule(song));
        const tm::Sample& read = module.instruments[0].samples[0];
        EXPECT_EQ(read.length, c.bytes);
        EXPECT_EQ(read.loop, c.loop);
        EXPECT_EQ(read.loopStart, c.start);
        EXPECT_EQ(read.loopLength, c.length);
        // The notice is checked in both directions: it must appear for a clamped or dropped loop
        // and stay away for an ordinary one-shot.
        EXPECT_EQ(hasNoticeWith(module, "sample 1: its loop"), c.notice);
    }
}

TEST(ModReader, SamplesOfOneOrTwoWordsTakeTheirBytesInTheFile) {
    ModuleDescription song;
    song.tinySampleData = true;
    song.samples = {sampleOf(2, 1), sampleOf(4, 2), sampleOf(30, 3)};
    const tm::Module module = readOrFail(writeModule(song));
    const tm::Sample& oneWord = module.instruments[0].samples[0];
    // The stored length stays 2 while the playable length is 0. Those two bytes must still be
    // stepped over, or the next sample would start too early.
    EXPECT_EQ(oneWord.storedLength, 2u);
    EXPECT_EQ(oneWord.length, 0u); // ProTracker's empty sample: no sound
    EXPECT_EQ(module.instruments[1].samples[0].data, dataOf(song.samples[1]));
    EXPECT_EQ(module.instruments[2].samples[0].data, dataOf(song.samples[2]));
}

TEST(ModReader, ReadsTheLongestSampleWhole) {
    ModuleDescription song;
    // The length field counts words in 16 bits, so 65535 * 2 = 131070 bytes is the most it can
    // express.
    SampleRecord longest = sampleOf(131070, 5);
    longest.loopStart = 60000;
    // 60000 + 5535 = 65535 words, so the loop ends exactly at the sample's end. That is still in
    // range and must not give a notice.
    longest.loopLength = 5535; // to the last word
    // The short sample behind it shows that the position of the next data is not kept in 16 bits
    // either.
    song.samples = {longest, sampleOf(10, 6)};
    const tm::Module module = readOrFail(writeModule(song));
    const tm::Sample& read = module.instruments[0].samples[0];
    EXPECT_EQ(read.length, 131070u);
    EXPECT_EQ(read.storedLength, 131070u);
    EXPECT_EQ(read.data, dataOf(longest));
    EXPECT_EQ(read.loopStart, 120000u);
    EXPECT_EQ(read.loopLength, 11070u);
    EXPECT_EQ(module.instruments[1].samples[0].data, dataOf(song.samples[1]));
    EXPECT_TRUE(module.notices.empty());
}

TEST(ModReader, SampleDataTheFileLacksIsCutWithANotice) {
    ModuleDescription song;
    SampleRecord looped = sampleOf(200, 2);
    looped.loopStart = 50; // bytes 100 to 200, past what is left
    looped.loopLength = 50;
    song.samples = {sampleOf(100, 1), looped, sampleOf(50, 3)};
    Bytes bytes = writeModule(song);
    // The 170 bytes removed are all 50 of sample 3 and the last 120 of sample 2.
    bytes.resize(bytes.size() - 50 - 120); // sample 2 keeps 80 of its 200 bytes
    const tm::Module module = readOrFail(bytes);
    EXPECT_EQ(module.instruments[0].samples[0].data, dataOf(song.samples[0]));
    const tm::Sample& cut = module.instruments[1].samples[0];
    // The length from the header is kept beside the shortened data, so the loss can be told from
    // the model.
    EXPECT_EQ(cut.storedLength, 200u);
    EXPECT_EQ(cut.data, Bytes(looped.data.begin(), looped.data.begin() + 80));
    // The loop starts at byte 100 and only 80 are left, so it is dropped instead of shortened.
    EXPECT_EQ(cut.loop, tm::LoopKind::none);
    EXPECT_TRUE(module.instruments[2].samples[0].data.empty());
    EXPECT_TRUE(hasNoticeWith(module, "sample 2: cut to 80 of its 200 bytes"));
    EXPECT_TRUE(hasNoticeWith(module, "sample 3: cut to 0 of its 50 bytes"));
    EXPECT_FALSE(hasNoticeWith(module, "sample 1"));
}

TEST(ModReader, RestartIsAnOrderOfTheSongOrTheStart) {
    struct Case {
        std::string signature;
        std::uint8_t restart;
        std::uint16_t expected;
    };
    // A song of three orders has positions 0 to 2, so 2 is kept while 3 and 0x7F fall back to 0.
    // The 15 form gives 0 even for the value 2.
    const Case cases[] = {{"M.K.", 0x7F, 0}, {"M.K.", 2, 2}, {"M.K.", 3, 0}, {"", 2, 0}};
    for (const Case& c : cases) {
        ModuleDescription song;
        song.signature = c.signature;
        song.songLength = 3;
        song.restartPosition = c.restart;
        // The braces turn the byte into an int, so a failure prints a number and not a character.
        EXPECT_EQ(readOrFail(writeModule(song)).restart, c.expected) << c.signature << " " << int{c.restart};
    }
}

TEST(ModReader, ChannelsPanLeftRightRightLeftInEachGroupOfFour) {
    ModuleDescription song = formSong("8CHN", 8);
    const tm::Module module = readOrFail(writeModule(song));
    // 0 is full left and 255 full right; the second group of four repeats the first.
    const std::uint8_t expected[] = {0, 255, 255, 0, 0, 255, 255, 0};
    for (std::size_t ch = 0; ch < 8; ++ch) EXPECT_EQ(module.channelPan[ch], expected[ch]) << ch;
}

TEST(ModReader, RefusesWhatIsNoModuleOrIsCutInItsPatterns) {
    ModuleDescription song;
    song.orders[0] = 2;
    const Bytes whole = writeModule(song); // three patterns
    Bytes cut = whole;
    // The highest order is 2, so the patterns should end at 1084 + 3 * 1024 = 4156. The file keeps
    // 1084 + 2048 + 100 = 3232 bytes, and both numbers appear in the reason.
    cut.resize(1084 + 2 * 1024 + 100);

    Bytes unknown = whole;
    std::memcpy(unknown.data() + 1080, "ZZ9Q", 4);
    ModuleDescription fifteen;
    fifteen.signature = "";
    Bytes loudFifteen = writeModule(fifteen);
    // The title takes 20 bytes, and in the first sample record the volume is byte 25, after 22 of
    // name, 2 of length and 1 of finetune. 65 is one above the highest volume.
    loudFifteen[20 + 25] = 65;
    Bytes noSong = whole;
    // Byte 950 is the song length: 20 of title and 31 records of 30 bytes come before it.
    noSong[950] = 0;
    // Sound S3M and XM modules are read; a damaged one is told by its reader.
    EXPECT_EQ(readOrFail(writeS3m(S3mDescription{})).form, tm::ModuleForm::s3m);
    EXPECT_EQ(readOrFail(writeXm(XmDescription{})).form, tm::ModuleForm::xm);
    // The mark at byte 44 sends these zeros to the S3M reader. 96 bytes cover its whole header, so
    // it gets as far as the order list, which has no entries.
    Bytes s3mStub(96, 0);
    std::memcpy(s3mStub.data() + 44, "SCRM", 4);
    Bytes xmStub(80, 0);
    // Only the 17 characters of the mark are copied, without the string's closing zero. The
    // version bytes stay 0, which is what the reason reports.
    std::memcpy(xmStub.data(), "Extended Module: ", 17);

    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"empty", {}, "not a module (no known signature, and too short for a 15-instrument module)"},
        {"cut in its patterns", cut, "too short for its 3 patterns (they end at byte 4156, the file has 3232)"},
        {"unknown signature", unknown, "signature \"ZZ9Q\" is not a MOD form this player knows"},
        {"15 form, loud", loudFifteen, "not a module (no known signature, and sample 1 has volume 65)"},
        {"no song", noSong, "not a module (a song length of 0)"},
        {"S3M, damaged", s3mStub, "the order list names no pattern"},
        {"XM, damaged", xmStub, "XM version 0.00 is not read: only 1.04 files are"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), c.error) << c.what;
}

} // namespace
} // namespace quandor
