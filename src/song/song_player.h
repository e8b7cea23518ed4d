// What a song does on the machine, whichever player plays it: the launcher's
// player (LauncherSongPlayer) now, a tracker-compatible one later. The tools
// and the song's rules (the one pass, the map, seeks) go through this; each
// player keeps its own state behind it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quandor::song {

// Where the song is, as the player shows it: the order (from 1; 0 before
// the first row) and the row of the last row read.
struct SongPosition {
    std::uint16_t order = 0;
    std::uint16_t row = 0;
};

// What a seek sets besides the order: the speed (ticks a row) and the
// player's tick step (its tempo) that a play from the start has there.
struct SongPace {
    std::uint16_t speed = 6;
    std::uint32_t tickStep = 0; // the launcher's player: its accumulator's step
    std::uint16_t tempo = 125;  // a tracker's player: ticks of 2.5 / tempo seconds
};

// The players there are, by the name the tools take (--player).
enum class PlayerKind { tracker, launcher };

// What a display may read.
struct SongView {
    struct Channel {
        std::uint16_t instrument = 0; // 0: none yet
        std::uint16_t period = 0;
        std::uint16_t volume = 0; // 0 to 64, as last set on the voice
        bool muted = false;
        std::uint8_t pan = 8;     // 0 left .. 15 right, the card's pan positions
        std::uint8_t note = 0;    // the note playing, numbered as tracker/tracker_module.h has it; 0 none
        std::uint8_t command = 0; // the effect of the row being played, as the cell has it
        std::uint8_t param = 0;
    };
    // A cell of the pattern shown, as the file has it.
    struct Cell {
        std::uint16_t period = 0;
        std::uint16_t instrument = 0;
        std::uint8_t command = 0;
        std::uint8_t param = 0;
        std::uint8_t note = 0;     // 0 none; a tracker's player fills it
        std::uint8_t volume = 255; // the volume column (255 none)
    };
    SongPosition position;
    unsigned songLength = 0;   // orders
    std::uint16_t pattern = 0; // the shown order's
    std::uint16_t speed = 0;
    std::uint16_t tick = 0;        // the row's tick being played, from 0
    std::uint64_t ticksPlayed = 0; // since the start: a trace sees each new tick
    double ticksPerSecond = 0;
    double beatsPerMinute = 0;
    unsigned channelCount = 0;
    std::array<Channel, 32> channels{}; // the card's voices, one a channel
    // The shown pattern's rows, channelCount cells each; none before the
    // first row is read or where the song's store holds no such pattern.
    std::vector<Cell> cells;
    unsigned rowCount() const { return channelCount ? static_cast<unsigned>(cells.size() / channelCount) : 0; }
    const Cell& cell(unsigned row, unsigned channel) const { return cells[row * channelCount + channel]; }
};

class SongPlayer {
public:
    virtual ~SongPlayer() = default;

    virtual PlayerKind kind() const = 0;

    struct Started {
        bool playing = false;        // loaded, and the player's handler hooked
        std::uint16_t loadError = 0; // why not, in the player's own numbers
    };
    // Loads the file (by the name the machine opens it by) with the card at
    // port and starts it: from then on each timer interrupt plays it.
    virtual Started start(std::uint16_t port, const char* fileName) = 0;
    // Ends it: the handler unhooked, the voices silent, the song's memory
    // given back.
    virtual void stop() = 0;

    // The interrupt's job: what one timer interrupt does to the song (the
    // machine's timer vector calls it while the song plays).
    virtual void interrupt() = 0;
    // Whether the next interrupt reads a row, and how many interrupts from
    // now surely read none.
    virtual bool nextInterruptReadsRow() const = 0;
    virtual std::uint64_t interruptsBeforeNextRow() const = 0;

    // Where it is, and the pace it plays at now.
    virtual SongPosition position() const = 0;
    virtual SongPace pace() const = 0;
    virtual unsigned songLength() const = 0;
    // Moves the song to order (from 0) at its next player tick, its first
    // row, with the pace given.
    virtual void seekToOrder(std::uint16_t order, SongPace pace) = 0;

    virtual SongView view() const = 0;
    // A muted channel's voice is silent while the song goes on.
    virtual void setMuted(unsigned channel, bool muted) = 0;
};

} // namespace quandor::song
