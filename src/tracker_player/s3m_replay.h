// The song's logic as ScreamTracker 3 plays an S3M: the order list, rows,
// ticks and the effects A-Z with their one shared memory byte a channel, with
// no card in sight. Pitch is ScreamTracker's period (four times the Amiga's,
// scaled by each instrument's C-4 rate); each tick leaves in every channel
// what its voice should do (start, stop) and sound like (rate in Hz, volume
// with the global volume, pan); the card's voice passes carry that to the
// card.
#pragma once

#include "tracker_module/tracker_module.h"
#include "tracker_player/effect_memory.h"
#include "tracker_player/row_sequencer.h"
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
// the global volume; pan 0..15. G, H and U, and O keep their own memories
// (EffectMemory's portaSpeed, vibrato and offsetMemory), not the shared one.
struct S3mChannel : ReplayChannel, EffectMemory {
    std::uint32_t c4Rate = 8363; // the instrument's, or S2x's
    std::uint32_t period = 0;    // the channel's period; slides move it; 0: no note sounds
    std::uint32_t sounding = 0;  // the period heard this tick (arpeggio, vibrato, glissando)
    int volume = 0;              // 0..64

    // effect: 'A' = 1 .. 'Z' = 26; param as written.
    std::uint8_t info = 0;   // as it acts: the shared memory's byte for a 00 of a command that uses it
    std::uint8_t memory = 0; // the shared memory: the last non-zero info of any command
    std::uint32_t portaTarget = 0;
    std::uint8_t tremorCount = 0;
    bool tremorOff = false;
    std::uint8_t retrigCount = 0;
    std::uint8_t zeroVolumeRows = 0; // rows a looping note has stayed at volume 0 (header flag 8)
    Cell delayed;                    // SDx: the cell held back for its tick
    std::uint8_t cutTick = 0;        // SCx: the tick the volume drops to 0 (0: none)
    int tremoloDelta = 0;            // this tick's: R's change of the volume heard
    bool tremorSilent = false;       // this tick's: I's off phase
};

class S3mReplay final : public SequencedReplay {
public:
    // The module must outlive the replay.
    void begin(Module& module) override;

    // One tick: a row read on its first tick, the effects on the others.
    void tick() override;
    // Where the next tick reads: entry `order` of the order list at row 0, with that pace.
    void seek(unsigned order, unsigned speed, unsigned tempo) override;

    // An S3M song never stops: after its last order it plays from the first again.
    bool ended() const override { return false; }
    bool ending() const override { return false; }

    unsigned channelCount() const override { return channels_; }
    // The row's ticks so far, its SEx repeats included (the sequencer's tick is not kept).
    unsigned tickInRow() const override { return seq_.tickInRow; }
    const S3mChannel& channel(unsigned c) const override { return chans_[c]; }
    // S3M samples never change.
    const std::vector<SampleChange>& sampleChanges() const override { return noChanges_; }
    unsigned globalVolume() const { return globalVolume_; }

private:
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

    unsigned globalVolume_ = 64;
    std::uint32_t random_ = 0x1234'5678; // the random waveform's state

    // The row a break asked the next row read to take.
    unsigned breakRow_ = 0;
    // SBx: one loop row and one counter for the whole song, as ScreamTracker keeps them.
    unsigned loopRow_ = 0;
    unsigned loopCount_ = 0;
};

} // namespace quandor::tracker
