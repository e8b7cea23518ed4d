// The song's logic as ScreamTracker 3 plays an S3M: the order list, rows,
// ticks and the effects A-Z with their one shared memory byte a channel, with
// no card in sight. Pitch is ScreamTracker's period (four times the Amiga's,
// scaled by each instrument's C-4 rate); each tick leaves in every channel
// what its voice should do (start, stop) and sound like (rate in Hz, volume
// with the global volume, pan); the card's voice passes carry that to the
// card.
#pragma once

#include "tracker_module/tracker_module.h"
#include "tracker_player/replay.h"

#include <array>
#include <cstdint>

namespace quandor::tracker {

// ScreamTracker's clock for its periods: Hz = s3mClock / period.
inline constexpr std::uint32_t s3mClock = 14'317'056;

// The period of a note (the module's numbering, C-0 = 1) for a C-4 rate:
// 8363 x 16 x (the octave-0 period >> octave) / rate; 0 for no rate.
std::uint32_t s3mNotePeriod(std::uint8_t note, std::uint32_t c4Rate);
// S2x's C-4 rates: 8363 Hz moved by (x - 8) eighths of a semitone.
std::uint32_t s3mFinetuneRate(unsigned nibble);

struct S3mChannel {
    // The instrument taken (1-based; 0 none), the sample a note plays and the
    // one the voice plays now (0-based instrument index; -1 none).
    std::uint8_t instrument = 0;
    int sample = -1;
    int playing = -1;
    std::uint8_t note = 0;       // the last note played (module numbering); 0 none
    std::uint32_t c4Rate = 8363; // the instrument's, or S2x's
    std::uint32_t period = 0;    // the channel's period; slides move it; 0: no note
    std::uint32_t outPeriod = 0; // what sounds this tick (arpeggio, vibrato, glissando)
    std::uint32_t frequency = 0; // Hz of outPeriod (0: none)
    int volume = 0;              // 0..64
    int outVolume = 0;           // with tremolo, tremor and the global volume
    std::uint8_t pan = 7;        // 0..15

    std::uint8_t effect = 0; // 'A' = 1 .. 'Z' = 26
    std::uint8_t param = 0;  // as written
    std::uint8_t info = 0;   // as it acts: the shared memory's byte for a 00 of a command that uses it
    std::uint8_t memory = 0; // the shared memory: the last non-zero info of any command
    std::uint32_t portaTarget = 0;
    std::uint8_t portaSpeed = 0; // G's own memory
    bool glissando = false;
    std::uint8_t vibratoPos = 0, vibratoSpeed = 0, vibratoDepth = 0, vibratoWave = 0; // H and U's own memory
    std::uint8_t tremoloPos = 0, tremoloWave = 0;
    std::uint8_t offsetMemory = 0; // O's own
    std::uint8_t tremorCount = 0;
    bool tremorOff = false;
    std::uint8_t retrigCount = 0;
    std::uint8_t zeroVolumeRows = 0; // rows a looping note has stayed at volume 0 (header flag 8)
    // A note held back by SDx: its tick and its cell.
    bool delayPending = false;
    std::uint8_t delayTick = 0;
    Cell delayed;
    std::uint8_t cutTick = 0;  // SCx: the tick the volume drops to 0 (0: none)
    int tremoloDelta = 0;      // this tick's: R's change of the volume heard
    bool tremorSilent = false; // this tick's: I's off phase

    // Left for the voice passes by this tick.
    VoiceStart start = VoiceStart::none;
    std::uint32_t startOffset = 0;
};

class S3mReplay {
public:
    // The module must outlive the replay.
    void begin(const Module& module);

    // One tick: a row read on its first tick, the effects on the others.
    void tick();
    // Where the next tick reads: entry `order` of the order list at row 0, with that pace.
    void seek(unsigned order, unsigned speed, unsigned tempo);

    bool nextTickReadsRow() const { return fresh_ || tick_ + 1 >= ticksInRow(); }
    unsigned ticksBeforeRow() const;
    // An S3M song never stops: after its last order it plays from the first again.
    bool ended() const { return false; }
    bool ending() const { return false; }

    unsigned channelCount() const { return channels_; }
    unsigned speed() const { return speed_; }
    unsigned tempo() const { return tempo_; }
    unsigned tickInRow() const { return tick_; }
    unsigned orderShown() const { return orderShown_; } // from 1; 0 before the first row
    unsigned rowShown() const { return rowShown_; }
    unsigned globalVolume() const { return globalVolume_; }
    std::uint64_t ticksPlayed() const { return ticksPlayed_; }
    const S3mChannel& channel(unsigned c) const { return chans_[c]; }
    const Module& module() const { return *module_; }

private:
    unsigned ticksInRow() const { return speed_ * (1u + rowDelay_); }
    const Cell* cellAt(unsigned channel) const;
    void advancePosition();
    void readRow();
    void readCell(S3mChannel& ch, const Cell& cell);
    void playCell(S3mChannel& ch, const Cell& cell);
    void rowEffect(S3mChannel& ch, const Cell& cell);
    void tickEffect(S3mChannel& ch, unsigned t);
    void takeInstrument(S3mChannel& ch, std::uint8_t number);
    void startNote(S3mChannel& ch, std::uint8_t note, bool withOffset);
    void startSample(S3mChannel& ch, std::uint32_t offset);
    void volumeSlide(S3mChannel& ch, bool firstTick) const;
    void portamento(S3mChannel& ch, bool down, bool firstTick) const;
    void tonePortamento(S3mChannel& ch) const;
    void vibrato(S3mChannel& ch, unsigned depthShift);
    void tremolo(S3mChannel& ch);
    void tremor(S3mChannel& ch);
    void retrigger(S3mChannel& ch);
    void arpeggio(S3mChannel& ch, unsigned t) const;
    std::uint32_t limitPeriod(std::int64_t period) const;
    unsigned waveValue(unsigned waveform, unsigned pos, bool& negative);
    void finishTick();

    const Module* module_ = nullptr;
    unsigned channels_ = 1;
    std::array<S3mChannel, maxChannels> chans_{};
    bool fastSlides_ = false;
    bool amigaLimits_ = false;

    unsigned speed_ = 6;
    unsigned tempo_ = 125;
    unsigned globalVolume_ = 64;
    unsigned tick_ = 0;     // ticks of the row so far, its SEx repeats included
    unsigned rowDelay_ = 0; // SEx: the row's extra repeats
    bool fresh_ = true;     // the next tick reads the row at order_, row_ as it is

    unsigned order_ = 0; // the entry and row the next row read takes (once advanced)
    unsigned row_ = 0;
    unsigned playOrder_ = 0;
    unsigned playRow_ = 0;
    unsigned orderShown_ = 0;
    unsigned rowShown_ = 0;
    std::uint64_t ticksPlayed_ = 0;
    std::uint32_t random_ = 0x1234'5678; // the random waveform's state

    // What the row asked of the position at its end.
    bool jump_ = false;
    unsigned jumpOrder_ = 0;
    bool break_ = false;
    unsigned breakRow_ = 0;
    bool loopJump_ = false;
    unsigned delayAsked_ = 0;
    // SBx: one loop row and one counter for the whole song, as ScreamTracker keeps them.
    unsigned loopRow_ = 0;
    unsigned loopCount_ = 0;
};

} // namespace quandor::tracker
