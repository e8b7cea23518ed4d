// Where a song is and how fast it goes, as every form's replay keeps it: the
// pace, the tick within the row and its repeats, the order and row the next
// row read takes and the ones being played, and what the row being played
// asked of the position at its end. Each replay holds one and moves it by
// its form's own rules (where a jump, a break or a loop leads, how a song
// ends); what they all do the same way lives here.
#pragma once

#include "tracker_module/tracker_module.h"
#include "tracker_player/song_replay.h"

#include <cstddef>
#include <cstdint>

namespace quandor::tracker {

struct RowSequencer {
    unsigned speed = 6;
    unsigned tempo = 125;
    unsigned tick = 0;      // the tick of the row being played (within one repeat)
    unsigned tickInRow = 0; // ticks of the row so far, all its repeats together
    unsigned rowDelay = 0;  // the row's extra repeats
    bool fresh = true;      // the next tick reads the row at order, row as it is
    bool endAsked = false;  // the row being played ends the song
    bool ended = false;     // no more rows are read

    unsigned order = 0; // the order and row the next row read takes (once advanced)
    unsigned row = 0;
    unsigned playOrder = 0; // the row being played
    unsigned playRow = 0;
    unsigned orderShown = 0; // from 1; 0 before the first row
    unsigned rowShown = 0;
    std::uint64_t ticksPlayed = 0;

    // What the row asked of the position at its end (where a break or a
    // loop leads is the form's own).
    bool jump = false;
    unsigned jumpOrder = 0;
    bool breakAsked = false;
    bool loopJump = false;
    unsigned delayAsked = 0; // the row's extra repeats, once it is read

    unsigned ticksInRow() const { return speed * (1u + rowDelay); }

    // The tick to come is a row's first: the row at order, row as it is, or
    // the next once the row being played has had all its ticks.
    bool rowDue() const { return fresh || tickInRow + 1 >= ticksInRow(); }
    // The next tick reads a row (and the song has not ended).
    bool nextTickReadsRow() const { return !ended && (fresh || (!endAsked && rowDue())); }
    // The row being played has its first tick now.
    void enterRow() {
        fresh = false;
        tick = tickInRow = 0;
    }
    // The row being played goes on one tick; a repeat starts at tick 0 again.
    void nextTick() {
        ++tickInRow;
        tick = tickInRow % speed;
    }
    // Ticks from now before the one that reads the next row (0: the next).
    unsigned ticksBeforeRow() const {
        if (fresh || tickInRow + 1 >= ticksInRow()) return 0;
        return ticksInRow() - 1 - tickInRow;
    }

    // The next tick reads the row at order, row 0 as it is.
    void seek(unsigned to) {
        order = to;
        row = 0;
        fresh = true;
        ended = endAsked = false;
        rowDelay = 0;
        jump = breakAsked = loopJump = false;
    }

    // The row read now is the one at order, row: it is played and shown, and
    // nothing is asked of the position yet.
    void startRow() {
        playOrder = order;
        playRow = row;
        orderShown = playOrder + 1;
        rowShown = playRow;
        jump = breakAsked = loopJump = false;
        delayAsked = 0;
    }

    // The cell of a channel in the row being played; none past the pattern's
    // cells or for an order naming no pattern.
    const Cell* cellAt(const Module& m, unsigned channel) const {
        if (playOrder >= m.orders.size() || m.orders[playOrder] >= m.patterns.size()) return nullptr;
        const Pattern& pattern = m.patterns[m.orders[playOrder]];
        const std::size_t at = std::size_t{playRow} * m.channels + channel;
        if (playRow >= pattern.rows || at >= pattern.cells.size()) return nullptr;
        return &pattern.cells[at];
    }

    // The rows of an order's pattern: 64 for none or an empty one.
    static unsigned rowsOf(const Module& m, unsigned order) {
        if (order >= m.orders.size() || m.orders[order] >= m.patterns.size()) return 64;
        const unsigned rows = m.patterns[m.orders[order]].rows;
        return rows != 0 ? rows : 64;
    }
};

// A replay that keeps its position and pace in a RowSequencer: what the
// player asks of them is read from it.
class SequencedReplay : public SongReplay {
public:
    bool nextTickReadsRow() const override { return seq_.nextTickReadsRow(); }
    unsigned ticksBeforeRow() const override { return seq_.ticksBeforeRow(); }
    bool ended() const override { return seq_.ended; }
    bool ending() const override { return seq_.ended || (seq_.endAsked && !seq_.fresh); }

    unsigned speed() const override { return seq_.speed; }
    unsigned tempo() const override { return seq_.tempo; }
    unsigned tickInRow() const override { return seq_.tick; }
    unsigned orderShown() const override { return seq_.orderShown; }
    unsigned rowShown() const override { return seq_.rowShown; }
    std::uint64_t ticksPlayed() const override { return seq_.ticksPlayed; }

protected:
    RowSequencer seq_;
};

} // namespace quandor::tracker
