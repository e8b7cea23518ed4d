// Rows, ticks and effects. A row is read on its first tick: each cell's
// instrument, then its note, then its effect's tick-0 work; the other ticks
// of the row run the running effects. EEx repeats the row: the first tick
// of each repeat does the row's tick-0 work again without reading notes.
#include "tracker_player/replay.h"

#include "tracker_player/effect_numbers.h"
#include "tracker_player/periods.h"
#include "tracker_player/replay_samples.h"
#include "tracker_player/waveforms.h"

#include <algorithm>

namespace quandor::tracker {
namespace {

// Indexed by EFx's low nibble; funk adds the entry to a counter on every tick and inverts a byte
// once it reaches 128. EF1 adds 5, so a byte changes every 26 ticks (5 x 26 = 130); EFF adds 128,
// so one changes every tick; EF0 stops it.
constexpr std::array<std::uint8_t, 16> funkSpeeds = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

using namespace effects;
constexpr std::uint8_t coarsePan = 0x8, invertLoop = 0xF; // E8x, EFx

// Either form counts as a note: a note number, or a bare period that notePeriod later takes as
// written.
bool hasNote(const Cell& cell) { return cell.note != noNote || cell.period != 0; }

// Takes an int so that a slide past zero stays negative until it is clamped: 120 - 255 = -135
// gives 113, where 16 bits would have wrapped to a high period.
std::uint16_t clampPeriod(int period) {
    return static_cast<std::uint16_t>(std::clamp(period, int{lowestSlidePeriod}, int{highestSlidePeriod}));
}

} // namespace

// Keeps a pointer to the module, which must outlive the playing and is written to: funk inverts
// sample bytes in it. The channel count picks the rules: exactly four gives ProTracker's sample
// swap and accumulating offset, any other count the PC ones.
void Replay::begin(Module& module) {
    module_ = &module;
    channels_ = std::clamp(module.channels, 1u, maxChannels);
    rules_ = channels_ == 4 ? Rules::protracker : Rules::pc;
    chans_ = {};
    // Pans repeat as 0, 15, 15, 0 over each group of four channels.
    for (unsigned c = 0; c < maxChannels; ++c) chans_[c].pan = (c & 3) == 0 || (c & 3) == 3 ? 0 : 15;
    seq_ = RowSequencer{};
    seq_.speed = module.speed != 0 ? module.speed : 6;
    seq_.tempo = module.tempo >= 32 ? module.tempo : 125;
    changes_.clear();
}

// Channels keep their notes, volumes and effect memories across a seek. Only what belongs to the
// row left behind is dropped: the pattern loop's row and count, and a note still waiting for its
// delay tick.
void Replay::seek(unsigned order, unsigned speed, unsigned tempo) {
    seq_.seek(order);
    seq_.speed = speed != 0 ? speed : 6;
    seq_.tempo = tempo >= 32 ? tempo : 125;
    for (ModChannel& ch : chans_) {
        ch.loopRow = ch.loopCount = 0;
        ch.delayPending = false;
    }
}

void Replay::tick() {
    playTick();
    setVoiceOutputs();
}

// Turns each channel's period and volume of this tick into the units the voice pass reads. It runs
// after playTick because the effects write outPeriod and outVolume, not the frequency and level.
void Replay::setVoiceOutputs() {
    for (unsigned c = 0; c < channels_; ++c) {
        ModChannel& ch = chans_[c];
        ch.frequency = amigaFrequency(ch.outPeriod);
        ch.level = static_cast<std::uint16_t>(std::clamp(ch.outVolume, 0, 64) * (fullLevel / 64));
    }
}

// A channel's period and volume last from tick to tick; outPeriod and outVolume are what this tick
// sounds like. Each tick after the row's first sets the outputs back to the lasting values before
// its effects run, so vibrato, arpeggio and tremolo leave no trace once they stop.
void Replay::playTick() {
    if (seq_.ended || module_ == nullptr) return;
    changes_.clear();
    for (unsigned c = 0; c < channels_; ++c) chans_[c].start = VoiceStart::none;
    const bool readsRow = seq_.rowDue();
    // Checked only when the next row falls due, so the row holding the F00 still plays out its
    // ticks.
    if (readsRow && !seq_.fresh && seq_.endAsked) {
        // F00: the song ends here, its voices silenced.
        seq_.ended = true;
        for (unsigned c = 0; c < channels_; ++c) {
            chans_[c].start = VoiceStart::stop;
            chans_[c].outVolume = 0;
        }
        return;
    }
    if (readsRow) {
        // After a start or a seek the sequencer already stands on the row to play; advancing first
        // would skip it.
        if (!seq_.fresh) advancePosition();
        seq_.enterRow();
        readRow();
    } else {
        seq_.nextTick();
        for (unsigned c = 0; c < channels_; ++c) {
            ModChannel& ch = chans_[c];
            ch.outPeriod = ch.period;
            ch.outVolume = ch.volume;
            // Tick 0 without a row to read is a repeat asked by EEx. The outputs are copied again
            // afterwards, as the fine slides have just moved the volume.
            if (seq_.tick == 0) {
                const Cell* cell = seq_.cellAt(*module_, c);
                repeatRowEffects(ch, cell != nullptr ? *cell : Cell{});
                ch.outPeriod = ch.period;
                ch.outVolume = ch.volume;
            } else {
                tickEffects(ch, seq_.tick);
                // Slides and cuts change the lasting volume after the copy above, so it is copied
                // once more. Tremolo wrote outVolume itself, and a copy here would undo it.
                if (ch.effect != tremoloCmd) ch.outVolume = ch.volume;
            }
        }
    }
    // Runs after the row is read, so a new EFx speed or sample number already counts on its own
    // tick.
    for (unsigned c = 0; c < channels_; ++c) funk(chans_[c]);
    ++seq_.ticksPlayed;
}

// Works from the row just played to the one to play next. A jump outranks a break, and a break
// outranks a pattern loop; jump and break on one row combine, so B05 with D10 goes to row 10 of
// order 5.
void Replay::advancePosition() {
    const Module& m = *module_;
    if (seq_.jump) {
        seq_.order = seq_.jumpOrder;
        seq_.row = seq_.breakAsked ? breakRow_ : 0;
        if (seq_.order >= m.orders.size()) seq_.order = 0;
    } else if (seq_.breakAsked) {
        seq_.order = seq_.playOrder + 1;
        seq_.row = breakRow_;
    } else if (seq_.loopJump) {
        seq_.order = seq_.playOrder;
        seq_.row = loopTarget_;
    } else {
        seq_.order = seq_.playOrder;
        seq_.row = seq_.playRow + 1;
        if (seq_.row >= RowSequencer::rowsOf(m, seq_.order)) {
            ++seq_.order;
            seq_.row = 0;
        }
    }
    // Running off the order list goes to the module's restart position, or to the first order when
    // that lies outside the list.
    if (seq_.order >= m.orders.size()) seq_.order = m.restart < m.orders.size() ? m.restart : 0;
    // A break can name a row up to 63, which a shorter pattern may not have.
    if (seq_.row >= RowSequencer::rowsOf(m, seq_.order)) seq_.row = 0;
}

// Channels are read in order and share the sequencer, so of two jumps, speeds or delays on one row
// the higher channel's wins. The delay is therefore taken only after the last channel.
void Replay::readRow() {
    seq_.startRow();
    for (unsigned c = 0; c < channels_; ++c) {
        const Cell* cell = seq_.cellAt(*module_, c);
        ModChannel& ch = chans_[c];
        rowEffects(ch, cell != nullptr ? *cell : Cell{});
        ch.outVolume = ch.volume;
    }
    seq_.rowDelay = seq_.delayAsked;
}

// The number is 1-based and must not be 0; the caller checks that. Volume and finetune are
// reloaded even without a note, while the period stays. Clearing offsetStart ends the offset that
// earlier 9xx notes had built up.
void Replay::takeInstrument(ModChannel& ch, std::uint8_t number) {
    if (number > module_->instruments.size()) return; // names no instrument: the cell's note and effect still act
    ch.instrument = number;
    ch.sample = number - 1;
    const Sample* s = firstSample(*module_, ch.sample);
    ch.volume = s != nullptr ? std::min<int>(s->volume, 64) : 0;
    ch.finetune = s != nullptr ? static_cast<std::uint8_t>(s->finetune & 15) : 0;
    ch.offsetStart = 0;
    ch.funkPos = s != nullptr ? s->loopStart : 0;
}

// Reads the channel's finetune, so the sample number and an E5x must have been applied before.
// Notes 37 to 72 map to indexes 0 to 35 of the finetune row.
std::uint16_t Replay::notePeriod(const ModChannel& ch, std::uint8_t note, std::uint16_t written) const {
    if (note >= firstTableNote && note < firstTableNote + notesPerRow)
        return periodOf(ch.finetune, note - firstTableNote);
    return written; // outside the table's three octaves: the period as written
}

void Replay::startNote(ModChannel& ch, std::uint8_t note, std::uint16_t written, bool withOffset) {
    ch.note = note;
    ch.period = ch.outPeriod = notePeriod(ch, note, written);
    // Bit 2 of the waveform asks for the position to carry on over a new note.
    if ((ch.vibratoWave & 4) == 0) ch.vibratoPos = 0;
    if ((ch.tremoloWave & 4) == 0) ch.tremoloPos = 0;
    // Under ProTracker's rules the offsets add up until a sample number clears them: a numbered
    // note with 902 starts at 512, the next unnumbered one with 902 at 1024, and a plain
    // unnumbered one after it again at 1024. Under the PC rules those start at 512, 512 and 0.
    std::uint32_t offset = rules_ == Rules::protracker ? ch.offsetStart : 0;
    if (withOffset) {
        const std::uint32_t asked = std::uint32_t{ch.offsetMemory} * 256;
        if (rules_ == Rules::protracker) ch.offsetStart += asked;
        offset = rules_ == Rules::protracker ? ch.offsetStart : asked;
    }
    startSample(ch, offset);
}

// The sample counts as the playing one whatever startAt answers, which is what a later lone sample
// number is compared with. The offset is stored only for a real start.
void Replay::startSample(ModChannel& ch, std::uint32_t offset) {
    ch.playing = ch.sample;
    ch.start = startAt(firstSample(*module_, ch.sample), offset);
    if (ch.start == VoiceStart::note) ch.startOffset = offset;
}

// The channel's sample again from its start (ProTracker: the start a 9xx
// moved), at the period it has.
void Replay::retrigger(ModChannel& ch) {
    if (ch.period != 0) startSample(ch, rules_ == Rules::protracker ? ch.offsetStart : 0);
}

// The order matters: the sample number loads volume and finetune, E5x may replace that finetune,
// the note then looks up its period, and Cxx comes last so that it overrides the sample's volume.
void Replay::rowEffects(ModChannel& ch, const Cell& cell) {
    ch.effect = cell.effect;
    ch.param = cell.param;
    // A delayed note whose tick its row never reached is lost here.
    ch.delayPending = false;
    ch.outPeriod = ch.period;
    const auto sub = static_cast<std::uint8_t>(cell.param >> 4);
    const auto x = static_cast<std::uint8_t>(cell.param & 15);
    const bool note = hasNote(cell);
    // Stored before the note starts, since startNote reads it; 900 reuses the last offset.
    if (cell.effect == offsetCmd && cell.param != 0) ch.offsetMemory = cell.param;

    if (cell.instrument != 0) {
        const int before = ch.playing;
        takeInstrument(ch, cell.instrument);
        // ProTracker: a lone sample number swaps the sample when the playing one ends.
        if (!note && rules_ == Rules::protracker && ch.sample != before && before >= 0) ch.start = VoiceStart::swap;
    }
    if (note) {
        if (cell.effect == extendedCmd && sub == finetuneCmd) ch.finetune = x;
        // Such a note only sets the target: the playing sample goes on and its period slides there
        // on the later ticks.
        if (cell.effect == tonePortaCmd || cell.effect == tonePortaSlideCmd) {
            ch.portaTarget = notePeriod(ch, cell.note, cell.period);
        } else if (cell.effect == extendedCmd && sub == noteDelay && x != 0) {
            ch.delayPending = true;
            ch.delayTick = x;
            ch.delayedNote = cell.note;
            ch.delayedPeriod = cell.period;
        } else {
            startNote(ch, cell.note, cell.period, cell.effect == offsetCmd);
        }
    }

    switch (cell.effect) {
    case tonePortaCmd:
        if (cell.param != 0) ch.portaSpeed = cell.param;
        break;
    case vibratoCmd:
        if (sub != 0) ch.vibratoSpeed = sub;
        if (x != 0) ch.vibratoDepth = x;
        break;
    case tremoloCmd:
        if (sub != 0) ch.tremoloSpeed = sub;
        if (x != 0) ch.tremoloDepth = x;
        break;
    case panCmd: ch.pan = sub; break;
    case jumpCmd:
        seq_.jump = true;
        seq_.jumpOrder = cell.param;
        break;
    case volumeCmd: ch.volume = std::min<int>(cell.param, 64); break;
    case breakCmd: {
        seq_.breakAsked = true;
        // The parameter is read as two decimal digits: D12 (0x12) breaks to row 12, and D64 or
        // above to row 0.
        const unsigned row = 10u * sub + x;
        breakRow_ = row < 64 ? row : 0;
        break;
    }
    case speedCmd:
        if (cell.param == 0) seq_.endAsked = true;
        else if (cell.param < 0x20) seq_.speed = cell.param;
        else seq_.tempo = cell.param;
        break;
    case extendedCmd: extendedRowEffect(ch, sub, x, note); break;
    default: break;
    }
}

// Shared by a row's first tick and its EEx repeats, so a fine slide acts once in each pass. A cut
// at a later tick is left to tickEffects.
void Replay::fineEffects(ModChannel& ch, std::uint8_t sub, std::uint8_t x) {
    switch (sub) {
    case finePortaUp:
        if (ch.period != 0) ch.period = ch.outPeriod = clampPeriod(ch.period - x);
        break;
    case finePortaDown:
        if (ch.period != 0) ch.period = ch.outPeriod = clampPeriod(ch.period + x);
        break;
    case fineVolumeUp: ch.volume = std::min(64, ch.volume + x); break;
    case fineVolumeDown: ch.volume = std::max(0, ch.volume - x); break;
    case noteCut:
        if (x == 0) ch.volume = 0;
        break;
    default: break;
    }
}

void Replay::extendedRowEffect(ModChannel& ch, std::uint8_t sub, std::uint8_t x, bool note) {
    fineEffects(ch, sub, x);
    switch (sub) {
    case glissandoCmd: ch.glissando = x != 0; break;
    case vibratoWaveCmd: ch.vibratoWave = x; break;
    case finetuneCmd: ch.finetune = x; break;
    // E60 marks the row to return to. With E62 the count goes to 2 and jumps, then to 1 and jumps,
    // then to 0 and plays on, so the section is heard three times.
    case patternLoop:
        if (x == 0) {
            ch.loopRow = static_cast<std::uint8_t>(seq_.playRow);
        } else {
            if (ch.loopCount == 0) {
                ch.loopCount = x;
                seq_.loopJump = true;
            } else if (--ch.loopCount != 0) {
                seq_.loopJump = true;
            }
            if (seq_.loopJump) loopTarget_ = ch.loopRow;
        }
        break;
    case tremoloWaveCmd: ch.tremoloWave = x; break;
    case coarsePan: ch.pan = x; break;
    case retrigCmd:
        // With a note in the cell, startNote has already started the sample on this tick.
        if (x != 0 && !note) retrigger(ch);
        break;
    case patternDelay: seq_.delayAsked = x; break;
    case invertLoop: ch.funkSpeed = funkSpeeds[x]; break;
    default: break;
    }
}

// Notes are not read again, so a delayed one is armed anew here and sounds in each repeat.
// Retriggering does not look for a note, since none has started on this tick.
void Replay::repeatRowEffects(ModChannel& ch, const Cell& cell) {
    if (ch.effect != extendedCmd) return;
    const auto sub = static_cast<std::uint8_t>(ch.param >> 4);
    const auto x = static_cast<std::uint8_t>(ch.param & 15);
    fineEffects(ch, sub, x);
    if (sub == retrigCmd && x != 0) retrigger(ch);
    if (sub == noteDelay && x != 0 && hasNote(cell)) {
        ch.delayPending = true;
        ch.delayTick = x;
        ch.delayedNote = cell.note;
        ch.delayedPeriod = cell.period;
    }
}

// The upward nibble wins when both are set: A42 raises by 4 and ignores the 2.
void Replay::volumeSlide(ModChannel& ch, std::uint8_t param) {
    const int up = param >> 4, down = param & 15;
    ch.volume = up != 0 ? std::min(64, ch.volume + up) : std::max(0, ch.volume - down);
}

// Stops exactly on the target: from 430 towards 428 at speed 5 the gap of 2 is below the speed, so
// the period becomes 428. Glissando rounds only the output to a note; the period beneath slides on
// smoothly.
void Replay::tonePortamento(ModChannel& ch) {
    if (ch.portaTarget == 0 || ch.period == 0) return;
    if (ch.period < ch.portaTarget) ch.period = std::min<std::uint16_t>(ch.portaTarget, ch.period + ch.portaSpeed);
    else if (ch.period > ch.portaTarget)
        ch.period = ch.period - ch.portaTarget > ch.portaSpeed ? static_cast<std::uint16_t>(ch.period - ch.portaSpeed)
                                                               : ch.portaTarget;
    ch.outPeriod = ch.glissando ? periodOf(ch.finetune, noteIndexAtOrAbove(ch.finetune, ch.period)) : ch.period;
}

// Swings the output around the unchanged period: a magnitude of 128 at depth 4 moves it by 4. The
// position wraps at 64, so 62 at speed 4 goes on at 2.
void Replay::vibrato(ModChannel& ch) {
    const WaveValue v = wave(ch.vibratoWave, ch.vibratoPos);
    const int delta = static_cast<int>(v.magnitude * ch.vibratoDepth / 128);
    ch.outPeriod = static_cast<std::uint16_t>(std::max(0, ch.period + (v.negative ? -delta : delta)));
    ch.vibratoPos = static_cast<std::uint8_t>((ch.vibratoPos + ch.vibratoSpeed) & 63);
}

void Replay::tremolo(ModChannel& ch) {
    const WaveValue v = tremoloWave(ch.tremoloWave, ch.tremoloPos, ch.vibratoPos);
    const int delta = static_cast<int>(v.magnitude * ch.tremoloDepth / 64);
    ch.outVolume = std::clamp(ch.volume + (v.negative ? -delta : delta), 0, 64);
    ch.tremoloPos = static_cast<std::uint8_t>((ch.tremoloPos + ch.tremoloSpeed) & 63);
}

// Cycles by tick through the base note and the two nibbles: 047 gives +4 on tick 1, +7 on tick 2
// and the base on tick 3, where the output is already the plain period.
void Replay::arpeggioStep(ModChannel& ch, unsigned t) {
    const unsigned steps = t % 3 == 0 ? 0 : t % 3 == 1 ? ch.param >> 4 : ch.param & 15;
    if (steps == 0 || ch.period == 0) return;
    // Past B-3 the next finetune row is read on; past the last row, period 0.
    const unsigned at = (ch.finetune & 15) * notesPerRow + noteIndexAtOrAbove(ch.finetune, ch.period) + steps;
    // From finetune 0 and index 35, four steps reach entry 39, index 3 of the next row. From the
    // last row's index 35, one step reaches 576, the table's size, and gives 0.
    ch.outPeriod = at < periodTable.size() ? periodTable[at] : 0;
}

void Replay::tickEffects(ModChannel& ch, unsigned t) {
    const auto sub = static_cast<std::uint8_t>(ch.param >> 4);
    const auto x = static_cast<std::uint8_t>(ch.param & 15);
    switch (ch.effect) {
    case arpeggioCmd:
        if (ch.param != 0) arpeggioStep(ch, t);
        break;
    case portaUpCmd:
        if (ch.period != 0) ch.period = ch.outPeriod = clampPeriod(ch.period - ch.param);
        break;
    case portaDownCmd:
        if (ch.period != 0) ch.period = ch.outPeriod = clampPeriod(ch.period + ch.param);
        break;
    case tonePortaCmd: tonePortamento(ch); break;
    case vibratoCmd: vibrato(ch); break;
    // The parameter holds the volume slide, so the portamento uses the speed kept from 3xx. 6xy
    // does the same with vibrato's speed and depth.
    case tonePortaSlideCmd:
        tonePortamento(ch);
        volumeSlide(ch, ch.param);
        break;
    case vibratoSlideCmd:
        vibrato(ch);
        volumeSlide(ch, ch.param);
        break;
    case tremoloCmd: tremolo(ch); break;
    case volumeSlideCmd: volumeSlide(ch, ch.param); break;
    case extendedCmd:
        // Tick 0 is handled with the row, so at speed 7 E93 restarts here on ticks 3 and 6.
        if (sub == retrigCmd && x != 0 && t % x == 0) retrigger(ch);
        else if (sub == noteCut && t == x) ch.volume = 0;
        else if (sub == noteDelay && ch.delayPending && t == ch.delayTick) {
            ch.delayPending = false;
            // The sample number took effect when the row was read; only the note waited. No offset
            // applies, as the effect column holds EDx.
            startNote(ch, ch.delayedNote, ch.delayedPeriod, false);
        }
        break;
    default: break;
    }
}

// EFx: the loop's bytes inverted one at a time, in the module's data, each
// change noted for the card's copy.
void Replay::funk(ModChannel& ch) {
    if (ch.funkSpeed == 0) return;
    // The counter is below 128 here and the largest step is 128, so the sum stays within a byte.
    ch.funkCounter = static_cast<std::uint8_t>(ch.funkCounter + ch.funkSpeed);
    if (ch.funkCounter < 128) return;
    ch.funkCounter = 0;
    if (ch.sample < 0 || static_cast<std::size_t>(ch.sample) >= module_->instruments.size()) return;
    Instrument& instrument = module_->instruments[static_cast<std::size_t>(ch.sample)];
    if (instrument.samples.empty()) return;
    Sample& s = instrument.samples.front();
    if (!sampleLoops(s) || s.sixteenBit) return;
    const std::uint32_t loopEnd = std::min<std::uint32_t>(s.loopStart + s.loopLength, s.length);
    // The data may be shorter than the stated length, and the write below must stay inside it.
    if (loopEnd <= s.loopStart || loopEnd > s.data.size()) return;
    // Steps before inverting: with a loop over frames 100 to 103 the first byte changed is 101,
    // then 102, 103 and 100. A position left over from another sample also falls back to the
    // loop's start.
    ++ch.funkPos;
    if (ch.funkPos >= loopEnd || ch.funkPos < s.loopStart) ch.funkPos = s.loopStart;
    // The change stays in the module's data, so the next round of the loop inverts the byte back.
    s.data[ch.funkPos] = static_cast<std::uint8_t>(~s.data[ch.funkPos]);
    // The list holds one tick's changes: playTick empties it at the next tick, so the card's copy
    // has to be updated before then.
    changes_.push_back({ch.sample, ch.funkPos});
}

} // namespace quandor::tracker
