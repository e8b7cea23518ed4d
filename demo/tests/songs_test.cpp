/*
 * Checks the finished songs as bytes on disk, and the composing helpers in memory. The song tests
 * run the writer program into a fresh folder and read its files back by fixed module offsets: the
 * layout is worked out first, cells are then unpacked with it, and a silent walk through the order
 * list measures the playing time. The composer tests place short phrases on a sheet and compare
 * the resulting cells.
 */
#include "songs/composer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace quandor::demo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so callers check the size
// before they index into the header.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// A fresh folder with the songs as the writer makes them.
std::filesystem::path writeSongs(const std::string& name) {
    // The process id keeps parallel test runs apart, and the name keeps apart two folders of one
    // test. Leftovers of an earlier process with the same id are removed first.
    const auto dir =
        std::filesystem::temp_directory_path() / ("quandor-songs-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string command = std::string(QUANDOR_SONG_WRITER) + " " + dir.string();
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return dir;
}

// Module files store words high byte first: 0x01 0x94 reads as 404.
unsigned word(const Bytes& b, std::size_t at) { return b[at] * 256u + b[at + 1]; }

struct Layout {
    int channels;
    int patterns;
    std::size_t sampleBytes;
};

// The file does not store its pattern count, so it is the highest entry in the order table plus
// one: orders 0, 1, 1, 4 mean five patterns. All 128 entries are scanned, including those past the
// song's length. Sample lengths are in words, hence the doubling, and a length of 2 words or less
// counts as an empty instrument.
Layout layoutOf(const Bytes& song, int channels) {
    int highest = 0;
    for (std::size_t i = 0; i < 128; ++i) highest = std::max<int>(highest, song[952 + i]);
    std::size_t samples = 0;
    for (std::size_t i = 0; i < 31; ++i) {
        const unsigned length = word(song, 20 + 30 * i + 22);
        if (length > 2) samples += length * 2;
    }
    return {channels, highest + 1, samples};
}

struct CellView {
    int instrument, period, command, param;
};

// Cells lie by pattern, then row, then channel, four bytes each. With four channels, pattern 1,
// row 2, channel 3 is at 1084 + ((64 + 2) * 4 + 3) * 4 = 2152. The instrument number is split over
// two bytes: 01 94 5A 04 is instrument 5, period 404, command A, parameter 04, while instrument 31
// has its 1 in the first byte and its F in the third.
CellView cellAt(const Bytes& song, const Layout& layout, int pattern, int row, int channel) {
    const std::size_t at = 1084 + ((static_cast<std::size_t>(pattern) * 64 + static_cast<std::size_t>(row)) *
                                       static_cast<std::size_t>(layout.channels) +
                                   static_cast<std::size_t>(channel)) *
                                      4;
    return {(song[at] & 0xF0) | (song[at + 2] >> 4), (song[at] & 0x0F) * 256 + song[at + 1], song[at + 2] & 0x0F,
            song[at + 3]};
}

// Plays the song's order list as the player does, without sound: speed, tempo,
// jumps and breaks, until a row is about to be played a second time. The
// seconds of music before that point.
double secondsBeforeRepeat(const Bytes& song, const Layout& layout, int& loopOrder) {
    const int songLength = song[950], restart = song[951];
    // Row 64 stands for "pattern finished", so the first pass loads order entry 0. The starting
    // speed and tempo give 6 / 50 = 0.12 seconds a row.
    int orderPosition = 0, row = 64, breakRow = 0, pattern = 0, speed = 6;
    double ticksPerSecond = 50, seconds = 0;
    std::set<std::pair<int, int>> played;
    for (int rows = 0; rows < 100000; ++rows) {
        // orderPosition is advanced as soon as its entry is loaded, so from here on it names the
        // next entry and the one playing is orderPosition - 1. A jump can therefore simply
        // overwrite it.
        if (row >= 64) {
            if (orderPosition >= songLength) orderPosition = restart < 120 ? restart : 0;
            pattern = song[952 + static_cast<std::size_t>(orderPosition)];
            row = breakRow < 64 ? breakRow : 0;
            breakRow = 0;
            ++orderPosition;
        }
        // Rows are told apart by order position, not by pattern, so a pattern listed twice in the
        // order is not taken for a repeat.
        if (!played.insert({orderPosition - 1, row}).second) {
            loopOrder = orderPosition - 1;
            return seconds;
        }
        int nextRow = row + 1;
        for (int channel = 0; channel < layout.channels; ++channel) {
            const CellView c = cellAt(song, layout, pattern, row, channel);
            if (c.command == 0xF && c.param >= 1 && c.param < 32) speed = c.param;
            // The division is in whole numbers: tempo 140 gives 56 ticks a second, and 126 gives
            // 50, the same as 125.
            if (c.command == 0xF && c.param >= 32) ticksPerSecond = 2 * c.param / 5;
            if (c.command == 0xB) {
                nextRow = 64;
                orderPosition = c.param;
            }
            // The parameter holds two decimal digits: 0x32 means row 32. The cap makes 63 the
            // highest regular value, but 0x5F still gives 50 + 15 = 65, which the row check at the
            // next pattern load turns into 0. A jump on the same row keeps its target, and the
            // break then sets the row within it.
            if (c.command == 0xD) {
                nextRow = 64;
                const int p = std::min(c.param, 0x63);
                breakRow = 10 * (p >> 4) + (p & 15);
            }
        }
        // Added after all channels are read, so a speed or tempo command already counts for its
        // own row.
        seconds += speed / ticksPerSecond;
        row = nextRow;
    }
    loopOrder = -1;
    return seconds;
}

TEST(Songs, TheWriterWritesTheSameBytesEveryTime) {
    const auto first = writeSongs("a"), second = writeSongs("b");
    for (const char* name : {"part10.", "part11.", "part12."}) {
        const Bytes a = readFile(first / name), b = readFile(second / name);
        ASSERT_GT(a.size(), 1084u) << name;
        // std::mismatch takes its length from the first range alone, so unequal sizes must stop
        // the test before it.
        ASSERT_EQ(a.size(), b.size()) << name;
        const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
        EXPECT_TRUE(mismatch.first == a.end())
            << name << " differs at offset 0x" << std::hex << (mismatch.first - a.begin());
    }
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

TEST(Songs, EachHasItsFormAndAMinuteOfMusicBeforeItRepeats) {
    const auto dir = writeSongs("form");
    const struct {
        const char* name;
        const char* signature;
        int channels;
    } songs[] = {{"part10.", "M.K.", 4}, {"part11.", "6CHN", 6}, {"part12.", "8CHN", 8}};
    for (const auto& expected : songs) {
        SCOPED_TRACE(expected.name);
        const Bytes song = readFile(dir / expected.name);
        ASSERT_GE(song.size(), 1084u);
        EXPECT_EQ(std::string(song.begin() + 1080, song.begin() + 1084), expected.signature);
        const Layout layout = layoutOf(song, expected.channels);
        // A pattern takes 64 rows of 4 bytes, 256 bytes, for each channel. Equality also rules out
        // stray bytes after the last sample.
        EXPECT_EQ(song.size(),
                  1084 + static_cast<std::size_t>(layout.patterns * layout.channels) * 256 + layout.sampleBytes);

        std::set<int> withData;
        for (int i = 0; i < 31; ++i) {
            const std::size_t record = 20 + 30 * static_cast<std::size_t>(i);
            const unsigned length = word(song, record + 22), loopStart = word(song, record + 26),
                           loopLength = word(song, record + 28);
            EXPECT_EQ(song[record + 24], 0) << "finetune of instrument " << i + 1;
            EXPECT_LE(song[record + 25], 64) << "volume of instrument " << i + 1;
            // A loop length of one word is the format's way of saying that the sample does not
            // loop.
            if (loopLength > 1) {
                EXPECT_LE(loopStart + loopLength, length) << "loop of instrument " << i + 1;
            }
            if (length > 2) withData.insert(i + 1);
        }

        std::set<int> periods;
        for (int n = 0; n < noteCount; ++n) periods.insert(notePeriod(n));
        for (int p = 0; p < layout.patterns; ++p)
            for (int row = 0; row < 64; ++row)
                for (int ch = 0; ch < layout.channels; ++ch) {
                    const CellView c = cellAt(song, layout, p, row, ch);
                    const std::string where = std::to_string(p) + "/" + std::to_string(row) + "/" + std::to_string(ch);
                    if (c.period != 0) {
                        EXPECT_TRUE(periods.count(c.period)) << "period " << c.period << " at " << where;
                    }
                    if (c.instrument != 0) {
                        EXPECT_TRUE(withData.count(c.instrument)) << "instrument " << c.instrument << " at " << where;
                    }
                    // Commands 3 and 5 slide towards the note instead of striking it, so the
                    // sounding instrument carries on and none need be named.
                    if (c.period != 0 && c.command != 3 && c.command != 5) {
                        EXPECT_NE(c.instrument, 0) << "a note without instrument at " << where;
                    }
                }

        int loopOrder = -1;
        const double seconds = secondsBeforeRepeat(song, layout, loopOrder);
        EXPECT_GE(seconds, 60.0);
        EXPECT_LE(seconds, 180.0);
        // The loop skips the intro.
        EXPECT_EQ(loopOrder, 1);
    }
    std::filesystem::remove_all(dir);
}

TEST(Composer, NotesAndCells) {
    EXPECT_EQ(notePeriod(noteIndex("C-1")), 856);
    EXPECT_EQ(notePeriod(noteIndex("C-2")), 428);
    EXPECT_EQ(notePeriod(noteIndex("B-3")), 113);
    EXPECT_EQ(noteName(noteIndex("G#2")), "G#2");

    const struct {
        const char* token;
        Cell cell;
    } cases[] = {
        {"C-2", {7, 428, 0, 0}},  {"C#2@5:A04", {5, 404, 0xA, 0x04}}, {":F8C", {0, 0, 0xF, 0x8C}},
        {"^", {0, 0, 0xC, 0x00}}, {"B-3:ED2", {7, 113, 0xE, 0xD2}},   {"A-1@31", {31, 508, 0, 0}},
    };
    // The sheet's default instrument is 7. It goes only to cells with a note, and @ overrides it;
    // an effect alone or ^, which sets volume 0, leaves the instrument at 0.
    for (const auto& c : cases) {
        Sheet sheet(4);
        sheet.line(2, 10, 7, c.token);
        const Cell& got = sheet.cell(2, 10);
        EXPECT_TRUE(got.instrument == c.cell.instrument && got.period == c.cell.period &&
                    got.command == c.cell.command && got.param == c.cell.param)
            << c.token << ": " << int(got.instrument) << " " << got.period << " " << std::hex << int(got.command) << " "
            << int(got.param);
    }
    // Notes run from C-1 to B-3 in capitals, an effect is exactly three hex digits, and
    // instruments run from 1 to 31.
    for (const char* bad : {"H-2", "C-4", "C-0", "C-2:A4", "C-2:G00", "C-2@32", "C-2@0", "C-2@x", "c-2"}) {
        Sheet sheet(4);
        EXPECT_THROW(sheet.line(0, 0, 1, bad), std::invalid_argument) << bad;
    }
    Sheet sheet(4);
    // Tokens take one row each, so D-2 would fall on row 64, past the last row.
    EXPECT_THROW(sheet.line(0, 63, 1, "C-2 D-2"), std::out_of_range);
    // Three semitones above A-3 is C-4, beyond the top note. In the next check only the notes
    // move: effects, instruments and rests stay, and each token is followed by a space.
    EXPECT_THROW(phrase::transpose("A-3", 3), std::out_of_range);
    EXPECT_EQ(phrase::transpose("C-1:047 . A-2@3", 2), "D-1:047 . B-2@3 ");
}

TEST(Composer, EchoFollowsLaterAndQuieterAndStopsAtThePatternsEnd) {
    Sheet sheet(4);
    sheet.line(0, 0, 3, "C-2:443");
    sheet.line(0, 62, 3, "E-2");
    // The note on row 0 is copied to row 3 of channel 1, with its own effect replaced by the
    // volume command. The note on row 62 would land on row 65, so it is dropped.
    sheet.echo(0, 1, 3, 0x10);
    const Cell& echoed = sheet.cell(1, 3);
    EXPECT_EQ(echoed.period, 428);
    EXPECT_EQ(echoed.instrument, 3);
    EXPECT_EQ(echoed.command, 0xC);
    EXPECT_EQ(echoed.param, 0x10);
    for (int row = 4; row < 64; ++row) EXPECT_EQ(sheet.cell(1, row).period, 0) << "row " << row;
}

} // namespace
} // namespace quandor::demo
