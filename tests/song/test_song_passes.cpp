// The one-pass rule and song time, on scripted rows: a pass ends on the first
// row read a second time, and the next pass starts with that row.
#include "song/song_map.h"
#include "song/song_passes.h"
#include "song/song_time.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quandor {
namespace {

using Row = song::SongPosition; // (order, row) as shown

// A player that is only where the run puts it.
class PositionOnly : public song::SongPlayer {
public:
    song::PlayerKind kind() const override { return song::PlayerKind::launcher; }
    Started start(std::uint16_t, const char*) override { return {true, 0}; }
    void stop() override {}
    void interrupt() override {}
    bool nextInterruptReadsRow() const override { return false; }
    std::uint64_t interruptsBeforeNextRow() const override { return 0; }
    song::SongPosition position() const override { return at; }
    song::SongPace pace() const override { return {}; }
    unsigned songLength() const override { return 128; }
    void seekToOrder(std::uint16_t, song::SongPace) override {}
    song::SongView view() const override { return {}; }
    void setMuted(unsigned, bool) override {}

    song::SongPosition at;
};

// Reads the scripted rows one after another, a row every few interrupts;
// after the script it reads each of the 256 x 64 rows the player shows once.
class ScriptedRun : public song::SongRun {
public:
    ScriptedRun(std::vector<Row> rows, std::uint64_t every) : rows_(std::move(rows)), every_(every) {}
    const song::SongPlayer& player() const override { return player_; }
    bool stepInterrupt() override {
        if (++interrupt_ % every_ != 0) return false;
        player_.at = next_ < rows_.size()
                         ? rows_[next_]
                         : Row{static_cast<std::uint16_t>(next_ / 64 % 256), static_cast<std::uint16_t>(next_ % 64)};
        ++next_;
        return true;
    }

private:
    std::vector<Row> rows_;
    std::uint64_t every_;
    std::size_t next_ = 0;
    std::uint64_t interrupt_ = 0;
    PositionOnly player_;
};

TEST(SongPasses, EndsEachPassOnTheFirstRowReadAgain) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<std::size_t> ends; // the reads that end a pass
    };
    const std::vector<Case> cases = {
        {"a jump back", {{1, 0}, {1, 1}, {2, 0}, {1, 1}, {2, 0}, {1, 1}}, {3, 5}},
        {"a row looping on itself", {{1, 5}, {1, 5}, {1, 5}}, {1, 2}},
        // Orders and rows count modulo 256 (a pattern holds up to 256 rows).
        {"the shown numbers wrap", {{1, 0}, {257, 256}}, {1}},
        {"rows past 64 are rows of their own", {{1, 0}, {1, 64}, {1, 255}}, {}},
        {"no repeat", {{1, 0}, {1, 1}, {2, 0}, {2, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        song::SongPasses passes;
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            if (passes.rowEndsPass(c.rows[i])) ends.push_back(i);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(passes.passesDone(), c.ends.size());
    }
}

TEST(SongPasses, CountsAfreshAfterARestart) {
    song::SongPasses passes;
    const Row row{1, 0};
    EXPECT_FALSE(passes.rowEndsPass(row));
    passes.restart(); // a seek back to the same row
    EXPECT_FALSE(passes.rowEndsPass(row));
    EXPECT_TRUE(passes.rowEndsPass(row));
}

// The one pass counts the interrupts up to and with the one that reads the
// repeated row; a song that never repeats has none within the longest pass.
TEST(SongPasses, OnePassCountsTheInterruptsToTheRepeatedRow) {
    ScriptedRun repeats({{1, 0}, {1, 1}, {1, 2}, {1, 0}}, 3);
    EXPECT_EQ(song::onePassInterrupts(repeats), 12u);
    ScriptedRun slow({}, 100); // 16,384 rows take more than 20 minutes
    EXPECT_EQ(song::onePassInterrupts(slow), 0u);
    ScriptedRun mapped({}, 100);
    const song::SongMap map = song::mapSong(mapped);
    EXPECT_TRUE(map.cut);
    EXPECT_EQ(map.onePassInterrupts, song::longestPassInterrupts());
}

TEST(SongTime, CountsInterruptsOfThePlayersTimerDivisor) {
    EXPECT_DOUBLE_EQ(song::secondsOf(1'193'182), 1193.0); // 1193 clocks each at 1,193,182 Hz
    EXPECT_EQ(song::interruptsFor(1.0), 1001u);           // 1000.15 a second, rounded up
    EXPECT_EQ(song::interruptsFor(0), 0u);
    EXPECT_EQ(song::longestPassInterrupts(), 1'200'184u); // 20 minutes
}

} // namespace
} // namespace quandor
