// The song's logic as ScreamTracker 3 plays an S3M: the order list, rows,
// ticks and the effects A-Z with their one shared memory byte a channel, with
// no card in sight. Pitch is ScreamTracker's period (four times the Amiga's,
// scaled by each instrument's C-4 rate); each tick leaves in every channel
// what its voice should do (start, stop) and sound like (rate in Hz, volume
// with the global volume, pan); the card's voice passes carry that to the
// card.
#pragma once

#include "tracker_module/tracker_module.h"
#include "tracker_player/song_replay.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quandor::tracker {

// ScreamTracker's clock for its periods: Hz = s3mClock / period.
inline constexpr std::uint32_t s3mClock = 14'317'056;

// The period of a note (the module's numbering, C-0 = 1) for a C-4 rate:
// 8363 x 16 x (the octave-0 period >> octave) / rate; 0 for no rate.
std::uint32_t s3mNotePeriod(std::uint8_t note, std::uint32_t c4Rate);
// S2x's C-4 rates: 8363 Hz moved by (x - 8) eighths of a semitone.
std::uint32_t s3mFinetuneRate(unsigned nibble);

// A channel as the S3M replay keeps it. Shown (ReplayChannel): outPeriod is
// the period that sounds, at most 0xFFFF; outVolume the volume heard, with
// the global volume; pan 0..15.
struct S3mChannel : ReplayChannel {
    std::uint32_t c4Rate = 8363; // the instrument's, or S2x's
    std::uint32_t period = 0;    // the channel's period; slides move it; 0: no note sounds
    std::uint32_t sounding = 0;  // the period heard this tick (arpeggio, vibrato, glissando)
    int volume = 0;              // 0..64

    // effect: 'A' = 1 .. 'Z' = 26; param as written.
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
};

class S3mReplay final : public SongReplay {
public:
    // The module must outlive the replay.
    void begin(Module& module) override;

    // One tick: a row read on its first tick, the effects on the others.
    void tick() override;
    // Where the next tick reads: entry `order` of the order list at row 0, with that pace.
    void seek(unsigned order, unsigned speed, unsigned tempo) override;

    bool nextTickReadsRow() const override { return fresh_ || tick_ + 1 >= ticksInRow(); }
    unsigned ticksBeforeRow() const override;
    // An S3M song never stops: after its last order it plays from the first again.
    bool ended() const override { return false; }
    bool ending() const override { return false; }

    unsigned channelCount() const override { return channels_; }
    unsigned speed() const override { return speed_; }
    unsigned tempo() const override { return tempo_; }
    unsigned tickInRow() const override { return tick_; }
    unsigned orderShown() const override { return orderShown_; } // from 1; 0 before the first row
    unsigned rowShown() const override { return rowShown_; }
    std::uint64_t ticksPlayed() const override { return ticksPlayed_; }
    const S3mChannel& channel(unsigned c) const override { return chans_[c]; }
    // S3M samples never change.
    const std::vector<SampleChange>& sampleChanges() const override { return noChanges_; }
    unsigned globalVolume() const { return globalVolume_; }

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
    std::vector<SampleChange> noChanges_;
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
