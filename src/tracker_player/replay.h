// The song's logic as ProTracker 2.3 and the PC trackers play a MOD: rows,
// ticks and effects over the channels, with no card in sight. Each tick
// leaves in every channel what its voice should do (start a sample, swap,
// stop) and sound like (period, volume, pan); the card's voice passes
// (card_voices.h) carry that to the card.
#pragma once

#include "tracker_module/tracker_module.h"
#include "tracker_player/effect_memory.h"
#include "tracker_player/row_sequencer.h"
#include "tracker_player/song_replay.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quandor::tracker {

// The rules a song is played by: ProTracker's for 4 channels, the PC
// trackers' for any other count.
enum class Rules : std::uint8_t { protracker, pc };

// A channel as the MOD replay keeps it: outPeriod is the Amiga period that
// sounds this tick (arpeggio, vibrato, glissando), outVolume the volume with
// tremolo, pan 0..15.
struct ModChannel : ReplayChannel, EffectMemory {
    std::uint8_t finetune = 0; // the nibble 0..15
    std::uint16_t period = 0;  // the channel's period; slides move it
    int volume = 0;            // 0..64

    std::uint16_t portaTarget = 0;
    std::uint8_t tremoloSpeed = 0, tremoloDepth = 0;
    std::uint32_t offsetStart = 0; // ProTracker: the start a 9xx moved (frames)
    std::uint8_t loopRow = 0, loopCount = 0;
    std::uint8_t funkSpeed = 0, funkCounter = 0;
    std::uint32_t funkPos = 0;
    // A note held back by EDx: its note.
    std::uint8_t delayedNote = 0;
    std::uint16_t delayedPeriod = 0;
};

class Replay final : public SequencedReplay {
public:
    // The module must outlive the replay; EFx changes its sample data.
    void begin(Module& module) override;

    // One tick: a row read on its first tick, the effects on the others.
    void tick() override;
    // Where the next tick reads: order (0-based) at row 0, with that pace.
    void seek(unsigned order, unsigned speed, unsigned tempo) override;

    // ended() once F00 was read, ending() from the row it is on.
    Rules rules() const { return rules_; }
    unsigned channelCount() const override { return channels_; }
    const ModChannel& channel(unsigned c) const override { return chans_[c]; }
    ModChannel& channel(unsigned c) { return chans_[c]; }
    const Module& module() const { return *module_; }
    // The sample bytes EFx changed this tick.
    const std::vector<SampleChange>& sampleChanges() const override { return changes_; }

private:
    void playTick();
    // What each channel's voice plays: the period as a frequency, the volume as a level.
    void setVoiceOutputs();
    void advancePosition();
    void readRow();
    void rowEffects(ModChannel& ch, const Cell& cell);
    void extendedRowEffect(ModChannel& ch, std::uint8_t sub, std::uint8_t x, bool note);
    void repeatRowEffects(ModChannel& ch, const Cell& cell);
    static void fineEffects(ModChannel& ch, std::uint8_t sub, std::uint8_t x);
    void tickEffects(ModChannel& ch, unsigned t);
    void takeInstrument(ModChannel& ch, std::uint8_t number);
    std::uint16_t notePeriod(const ModChannel& ch, std::uint8_t note, std::uint16_t written) const;
    void startNote(ModChannel& ch, std::uint8_t note, std::uint16_t written, bool withOffset);
    void startSample(ModChannel& ch, std::uint32_t offset);
    void retrigger(ModChannel& ch);
    void funk(ModChannel& ch);
    static void vibrato(ModChannel& ch);
    static void tremolo(ModChannel& ch);
    static void tonePortamento(ModChannel& ch);
    static void arpeggioStep(ModChannel& ch, unsigned t);
    static void volumeSlide(ModChannel& ch, std::uint8_t param);

    Module* module_ = nullptr;
    Rules rules_ = Rules::protracker;
    unsigned channels_ = 4;
    std::array<ModChannel, maxChannels> chans_{};
    std::vector<SampleChange> changes_;

    // The rows a break and a loop asked the next row read to take.
    unsigned breakRow_ = 0;
    unsigned loopTarget_ = 0;
};

} // namespace quandor::tracker
