// The song's logic as ProTracker 2.3 and the PC trackers play a MOD: rows,
// ticks and effects over the channels, with no card in sight. Each tick
// leaves in every channel what its voice should do (start a sample, swap,
// stop) and sound like (period, volume, pan); the card's voice passes
// (card_voices.h) carry that to the card.
#pragma once

#include "tracker_module/tracker_module.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quandor::tracker {

inline constexpr unsigned maxChannels = 32;

// The rules a song is played by: ProTracker's for 4 channels, the PC
// trackers' for any other count.
enum class Rules : std::uint8_t { protracker, pc };

// What the voice passes must do with a channel's voice after a tick.
enum class VoiceStart : std::uint8_t {
    none,
    note, // start sample `sample` at `startOffset` (frames)
    swap, // when the playing sample ends or loops, go on with `sample` (ProTracker)
    stop, // silence the voice (an offset past a one-shot sample's end)
};

struct ReplayChannel {
    // The instrument taken (1-based; 0 none) and the sample a note plays;
    // the sample the voice plays now (-1 none).
    std::uint8_t instrument = 0;
    int sample = -1;
    int playing = -1;
    std::uint8_t note = 0;       // the module's numbering; 0 none
    std::uint8_t finetune = 0;   // the nibble 0..15
    std::uint16_t period = 0;    // the channel's period; slides move it
    std::uint16_t outPeriod = 0; // what sounds this tick (arpeggio, vibrato, glissando)
    int volume = 0;              // 0..64
    int outVolume = 0;           // with tremolo
    std::uint8_t pan = 8;        // 0..15

    std::uint8_t effect = 0;
    std::uint8_t param = 0;
    std::uint16_t portaTarget = 0;
    std::uint8_t portaSpeed = 0;
    bool glissando = false;
    std::uint8_t vibratoPos = 0, vibratoSpeed = 0, vibratoDepth = 0, vibratoWave = 0;
    std::uint8_t tremoloPos = 0, tremoloSpeed = 0, tremoloDepth = 0, tremoloWave = 0;
    std::uint8_t offsetMemory = 0;
    std::uint32_t offsetStart = 0; // ProTracker: the start a 9xx moved (frames)
    std::uint8_t loopRow = 0, loopCount = 0;
    std::uint8_t funkSpeed = 0, funkCounter = 0;
    std::uint32_t funkPos = 0;
    // A note held back by EDx: its tick, its note.
    std::uint8_t delayTick = 0;
    std::uint8_t delayedNote = 0;
    std::uint16_t delayedPeriod = 0;
    bool delayPending = false;

    // Left for the voice passes by this tick.
    VoiceStart start = VoiceStart::none;
    std::uint32_t startOffset = 0;
};

// A byte of a sample that EFx changed: the card's copy must change too.
struct SampleChange {
    int sample = 0;
    std::uint32_t frame = 0;
};

class Replay {
public:
    // The module must outlive the replay; EFx changes its sample data.
    void begin(Module& module);

    // One tick: a row read on its first tick, the effects on the others.
    void tick();
    // Where the next tick reads: order (0-based) at row 0, with that pace.
    void seek(unsigned order, unsigned speed, unsigned tempo);

    // The next tick reads a row (and the song has not ended).
    bool nextTickReadsRow() const;
    // Ticks from now before the one that reads the next row (0: the next).
    unsigned ticksBeforeRow() const;
    bool ended() const { return ended_; } // F00 was read: no more rows
    // No row comes again: F00 ended the song or ends it with the row being played.
    bool ending() const { return ended_ || (endAsked_ && !fresh_); }

    Rules rules() const { return rules_; }
    unsigned channelCount() const { return channels_; }
    unsigned speed() const { return speed_; }
    unsigned tempo() const { return tempo_; }
    unsigned tickInRow() const { return tick_; }
    unsigned orderShown() const { return orderShown_; } // from 1; 0 before the first row
    unsigned rowShown() const { return rowShown_; }
    std::uint64_t ticksPlayed() const { return ticksPlayed_; }
    const ReplayChannel& channel(unsigned c) const { return chans_[c]; }
    ReplayChannel& channel(unsigned c) { return chans_[c]; }
    const Module& module() const { return *module_; }
    // The sample bytes EFx changed this tick.
    const std::vector<SampleChange>& sampleChanges() const { return changes_; }

private:
    unsigned ticksInRow() const { return speed_ * (1u + rowDelay_); }
    const Cell* cellAt(unsigned channel) const;
    unsigned rowsOf(unsigned order) const;
    void advancePosition();
    void readRow();
    void rowEffects(ReplayChannel& ch, const Cell& cell);
    void extendedRowEffect(ReplayChannel& ch, std::uint8_t sub, std::uint8_t x, bool note);
    void repeatRowEffects(ReplayChannel& ch, const Cell& cell);
    static void fineEffects(ReplayChannel& ch, std::uint8_t sub, std::uint8_t x);
    void tickEffects(ReplayChannel& ch, unsigned t);
    void takeInstrument(ReplayChannel& ch, std::uint8_t number);
    std::uint16_t notePeriod(const ReplayChannel& ch, std::uint8_t note, std::uint16_t written) const;
    void startNote(ReplayChannel& ch, std::uint8_t note, std::uint16_t written, bool withOffset);
    void startSample(ReplayChannel& ch, std::uint32_t offset);
    void retrigger(ReplayChannel& ch);
    void funk(ReplayChannel& ch);
    static void vibrato(ReplayChannel& ch);
    static void tremolo(ReplayChannel& ch);
    static void tonePortamento(ReplayChannel& ch);
    static void arpeggioStep(ReplayChannel& ch, unsigned t);
    static void volumeSlide(ReplayChannel& ch, std::uint8_t param);

    Module* module_ = nullptr;
    Rules rules_ = Rules::protracker;
    unsigned channels_ = 4;
    std::array<ReplayChannel, maxChannels> chans_{};
    std::vector<SampleChange> changes_;

    unsigned speed_ = 6;
    unsigned tempo_ = 125;
    unsigned tick_ = 0;      // the tick of the row being played (within one repeat)
    unsigned tickInRow_ = 0; // ticks of the row so far, all its repeats together
    unsigned rowDelay_ = 0;  // EEx: the row's repeats
    bool fresh_ = true;      // the next tick reads the row at order_, row_ as it is
    bool endAsked_ = false;  // F00 on the row being played
    bool ended_ = false;

    unsigned order_ = 0; // the order and row the next row read takes (once advanced)
    unsigned row_ = 0;
    unsigned playOrder_ = 0; // the row being played
    unsigned playRow_ = 0;
    unsigned orderShown_ = 0;
    unsigned rowShown_ = 0;
    std::uint64_t ticksPlayed_ = 0;

    // What the row asked of the position at its end.
    bool jump_ = false;
    unsigned jumpOrder_ = 0;
    bool break_ = false;
    unsigned breakRow_ = 0;
    bool loopJump_ = false;
    unsigned loopTarget_ = 0;
    std::uint8_t delayAsked_ = 0;
};

} // namespace quandor::tracker
