// The song's logic as FastTracker 2 plays an XM: rows, ticks, the volume
// column and the effect column, instruments with several samples and their
// key map, the volume and panning envelopes, fadeout and auto-vibrato, all
// worked out once a tick. Each tick leaves in every channel what its voice
// should do and sound like (a frequency in Hz, a level, a pan), as the MOD
// replay does; the card's voice passes carry it to the card.
#pragma once

#include "tracker_module/tracker_module.h"
#include "tracker_player/effect_memory.h"
#include "tracker_player/row_sequencer.h"
#include "tracker_player/song_replay.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quandor::tracker {

// Where an envelope is: its tick, and the value there (0..64).
struct EnvelopeState {
    std::uint16_t position = 0;
    std::uint8_t value = 64;
};

struct XmChannel : ReplayChannel, EffectMemory {
    // The instrument and sample a note took (0-based; -1 none).
    int xmInstrument = -1;
    int xmSample = -1;
    std::int8_t relativeNote = 0;
    int finetune = 0;        // -128..127, 1/128 semitone
    int period = 0;          // the channel's period; slides move it (0: none)
    int volume = 0;          // 0..64, the channel's volume
    int panning = 128;       // 0..255
    int shownPeriod = 0;     // what sounds this tick before the auto-vibrato
    int effectiveVolume = 0; // with tremolo and tremor

    bool keyOn = false;
    int fade = 32768; // 32768 full .. 0
    EnvelopeState volumeEnvelope, panEnvelope;
    std::uint16_t autoVibratoPos = 0;
    int autoVibratoAmount = 0; // the sweep's depth so far, depth x 256 at full

    // Effect memories and states.
    std::uint8_t portaUpMemory = 0, portaDownMemory = 0, finePortaUpMemory = 0, finePortaDownMemory = 0;
    std::uint8_t extraFineUpMemory = 0, extraFineDownMemory = 0;
    std::uint8_t fineVolumeUpMemory = 0, fineVolumeDownMemory = 0;
    std::uint8_t volumeSlideMemory = 0, globalSlideMemory = 0, panSlideMemory = 0;
    int portaTarget = 0; // portaSpeed in 3xx units (x 4 periods a tick)
    std::uint8_t tremoloSpeed = 0, tremoloDepth = 0;
    std::uint8_t retrigMemory = 0, retrigCounter = 0;
    std::uint8_t tremorMemory = 0, tremorCounter = 0;
    bool tremorOff = false;
    std::uint8_t loopRow = 0, loopCount = 0;
    std::uint8_t volumeColumn = 0; // the row's volume column byte
    Cell delayed;                  // EDx: the cell that waits for its tick
};

class XmReplay final : public SequencedReplay {
public:
    void begin(Module& module) override;
    void tick() override;
    void seek(unsigned order, unsigned speed, unsigned tempo) override;

    unsigned channelCount() const override { return channels_; }
    const XmChannel& channel(unsigned c) const override { return chans_[c]; }
    const std::vector<SampleChange>& sampleChanges() const override { return changes_; }
    unsigned globalVolume() const { return globalVolume_; }

private:
    void advancePosition();
    void readRow();
    void playTick();

    void rowCell(XmChannel& ch, const Cell& cell);
    void triggerCell(XmChannel& ch, const Cell& cell, bool delayed);
    void resetInstrument(XmChannel& ch);
    void startNote(XmChannel& ch, std::uint8_t note, bool withOffset);
    void releaseKey(XmChannel& ch);
    void volumeColumnRow(XmChannel& ch, std::uint8_t v);
    void volumeColumnTick(XmChannel& ch, std::uint8_t v);
    void effectRow(XmChannel& ch, const Cell& cell);
    void effectTick(XmChannel& ch, unsigned t);
    void retrigger(XmChannel& ch);
    void multiRetrig(XmChannel& ch);
    void tonePortamento(XmChannel& ch);
    void vibrato(XmChannel& ch);
    void tremolo(XmChannel& ch);
    void arpeggioStep(XmChannel& ch, unsigned t) const;
    void tremor(XmChannel& ch);
    static void volumeSlide(XmChannel& ch, std::uint8_t param);
    void envelopes(XmChannel& ch);
    void setVoiceOutput(XmChannel& ch);

    int notePeriod(int realNote, int finetune) const;
    int slideLimit(int period) const;
    const Sample* sampleOf(const XmChannel& ch) const;

    Module* module_ = nullptr;
    bool linear_ = true;
    unsigned channels_ = 2;
    std::array<XmChannel, maxChannels> chans_{};
    std::vector<SampleChange> changes_;

    unsigned globalVolume_ = 64;

    // What the row asked of the position at its end. FastTracker 2 keeps the
    // break row and a pattern loop's start in one place (nextRow_): an E60
    // sets it too, and the next pattern starts there.
    unsigned nextRow_ = 0;
};

} // namespace quandor::tracker
