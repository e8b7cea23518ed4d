// Rows, ticks and effects as FastTracker 2 has them. A row is read on its
// first tick: each cell's note and instrument, then its volume column, then
// its effect column, so the effect has the last word. The other ticks run
// the volume column's and the effect column's running effects. Every tick
// ends with the envelopes, the fadeout and the auto-vibrato, and the voice's
// frequency, level and pan worked out from them.
#include "tracker_player/xm_replay.h"

#include "tracker_player/effect_numbers.h"
#include "tracker_player/periods.h"
#include "tracker_player/waveforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quandor::tracker {
namespace {

using namespace effects;
// The XM form's commands past F: G = 16 .. Z = 35.
constexpr std::uint8_t globalVolumeCmd = 16, globalSlideCmd = 17, keyOffCmd = 20, envelopePosCmd = 21, panSlideCmd = 25,
                       multiRetrigCmd = 27, tremorCmd = 29, extraFineCmd = 33;

// Real notes count from C-0 = 0, after the sample's relative note is added: 9 x 12 + 10 = 118.
constexpr int highestRealNote = 118; // A#9
// The lowest period is 1 because 0 means no pitch, and the Amiga formula divides by the period.
constexpr int lowestPeriod = 1, highestPeriod = 32000;
// 2 to the 15th; the shift by 21 in setVoiceOutput counts on this value.
constexpr int fullFade = 32768;

// The Amiga table's periods, eight finetune steps a semitone from C at -8
// to B at +7: entry 8 (856) is C at finetune 0, in octave 4 at twice that.
constexpr std::array<std::uint16_t, 96> amigaPeriods = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791,
    785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684,
    678, 675, 670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592,
    588, 584, 580, 575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457,
};

// 8363 Hz x 2^(i / 768) in 1/256 Hz: one octave of the linear table.
const std::array<std::uint32_t, 768>& linearOctave() {
    // Built on the first call. Entry 0 is 8363 x 256 = 2,140,928; the other octaves come from
    // shifting an entry left or right.
    static const std::array<std::uint32_t, 768> table = [] {
        std::array<std::uint32_t, 768> t{};
        for (unsigned i = 0; i < 768; ++i)
            t[i] = static_cast<std::uint32_t>(std::lround(8363.0 * frequencyScale * std::exp2(i / 768.0)));
        return t;
    }();
    return table;
}

// The auto-vibrato's waveforms over 256 positions, -64..64: sine, square,
// ramp up, ramp down.
int autoVibratoWave(unsigned type, unsigned pos) {
    pos &= 255;
    switch (type & 3) {
    case 0: {
        // Each of the 32 sine entries serves four positions, and a magnitude of 255 becomes 63.
        const int v = sineTable[(pos & 127) >> 2] / 4;
        return pos < 128 ? v : -v;
    }
    case 1: return pos < 128 ? 64 : -64;
    case 2: return static_cast<int>(pos >> 1) - 64;
    default: return 64 - static_cast<int>(pos >> 1);
    }
}

// A key-off shares the note field but starts nothing, so it does not count as a note.
bool hasNote(const Cell& cell) { return cell.note != noNote && cell.note != keyOff; }
bool volumeColumnPorta(std::uint8_t v) { return v >= 0xF0; }
// Either column can make the cell a tone portamento; its note then becomes a target and does not
// restart the sample.
bool isPorta(const Cell& cell) {
    return cell.effect == tonePortaCmd || cell.effect == tonePortaSlideCmd || volumeColumnPorta(cell.volume);
}

// An envelope's value at a tick: linear between its points, the last
// point's value past it.
std::uint8_t envelopeValue(const Envelope& e, unsigned position) {
    const std::vector<EnvelopePoint>& p = e.points;
    // 64 is the neutral value: it leaves the volume product as it is.
    if (p.empty()) return 64;
    if (position <= p.front().tick) return std::min<std::uint8_t>(p.front().value, 64);
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        // Finds the first segment that ends after the position. Between points (0, 64) and (10,
        // 32), position 5 gives 64 + (-32 x 5) / 10 = 48.
        if (position >= p[i + 1].tick) continue;
        const int x0 = p[i].tick, x1 = p[i + 1].tick, y0 = p[i].value, y1 = p[i + 1].value;
        // The span is a divisor below, so points that do not advance must not reach it.
        if (x1 <= x0) return static_cast<std::uint8_t>(std::clamp(y1, 0, 64));
        const int y = y0 + (y1 - y0) * (static_cast<int>(position) - x0) / (x1 - x0);
        return static_cast<std::uint8_t>(std::clamp(y, 0, 64));
    }
    return std::min<std::uint8_t>(p.back().value, 64);
}

// One tick of an envelope: its value where it is, then on a tick, held at
// the sustain point while the key is on, sent back to the loop's start at
// the loop's end.
void runEnvelope(const Envelope& e, EnvelopeState& state, bool keyOn) {
    // The value is taken before the position moves, so a restarted envelope sounds its tick 0
    // first.
    state.value = envelopeValue(e, state.position);
    const std::size_t n = e.points.size();
    if (e.sustain && keyOn && e.sustainPoint < n && state.position == e.points[e.sustainPoint].tick) return;
    ++state.position;
    // The loop's end is never sounded when reached this way: a loop from tick 10 to tick 20 plays
    // 10 to 19, then 10 again. Only an exact match jumps back, so a position set past the end runs
    // on to the last point.
    if (e.loop && e.loopEnd < n && e.loopStart <= e.loopEnd && state.position == e.points[e.loopEnd].tick)
        state.position = e.points[e.loopStart].tick;
}

bool envelopeOn(const Envelope& e) { return e.on && !e.points.empty(); }

} // namespace

// Sets all channels and the sequencer to the song's start. A speed of 0 becomes 6 and a tempo
// below 32 becomes 125, as 32 is the lowest tempo Fxx can set.
void XmReplay::begin(Module& module) {
    module_ = &module;
    linear_ = module.linearFrequencies;
    channels_ = std::clamp(module.channels, 1u, maxChannels);
    chans_ = {};
    for (unsigned c = 0; c < maxChannels; ++c) {
        chans_[c].panning = module.channelPan[c];
        chans_[c].pan = static_cast<std::uint8_t>(chans_[c].panning >> 4);
    }
    seq_ = RowSequencer{};
    seq_.speed = module.speed != 0 ? module.speed : 6;
    seq_.tempo = module.tempo >= 32 ? module.tempo : 125;
    globalVolume_ = std::min<unsigned>(module.globalVolume, 64);
    nextRow_ = 0;
    changes_.clear();
    // Builds the table now, so that the first tick, which runs inside the timer interrupt, need
    // not.
    linearOctave();
}

// The channels keep their notes, volumes and effect memories. Loop marks and held-back cells are
// dropped, because they belong to the place just left.
void XmReplay::seek(unsigned order, unsigned speed, unsigned tempo) {
    seq_.seek(order);
    nextRow_ = 0;
    seq_.speed = speed != 0 ? speed : 6;
    seq_.tempo = tempo >= 32 ? tempo : 125;
    for (XmChannel& ch : chans_) {
        ch.loopRow = ch.loopCount = 0;
        ch.delayPending = false;
    }
}

// Gives the period of a 0-based real note, with finetune in 1/128 semitones. Both tables agree on
// pitch: C-4 (48) at finetune 0 is 7680 - 48 x 64 = 4608 in the linear one and 856 x 32 >> 4 =
// 1712 in the Amiga one, and setVoiceOutput turns either into 8363 Hz.
int XmReplay::notePeriod(int realNote, int finetune) const {
    // The octave above the highest real note leaves room for arpeggio steps; notes beyond it stay
    // at its top.
    realNote = std::clamp(realNote, 0, highestRealNote + 12);
    if (linear_) return 7680 - realNote * 64 - (finetune >> 1);
    // Eighths of a semitone from the table, the finer steps between two entries.
    const int index = (realNote % 12) * 8 + (finetune >> 4) + 8;
    // The shift above rounds down and this mask is its matching remainder, so negative finetunes
    // work too: -1 gives step -1 and fraction 15.
    const int fraction = finetune & 15;
    auto entry = [](int i) {
        // Note B with a high finetune runs past the table's 96 entries; it goes on from the
        // table's start at half the period, an octave up.
        return i < 96 ? amigaPeriods[static_cast<std::size_t>(i)] * 32
                      : amigaPeriods[static_cast<std::size_t>(i - 96)] * 16;
    };
    const int p0 = entry(index), p1 = entry(index + 1);
    const int sixteenths = p0 * 16 + (p1 - p0) * fraction;
    return std::max(lowestPeriod, (sixteenths / 16) >> (realNote / 12));
}

int XmReplay::slideLimit(int period) const { return std::clamp(period, lowestPeriod, highestPeriod); }

// Returns null when the channel has no instrument yet, or when its instrument has no such sample.
const Sample* XmReplay::sampleOf(const XmChannel& ch) const {
    if (ch.xmInstrument < 0 || static_cast<std::size_t>(ch.xmInstrument) >= module_->instruments.size()) return nullptr;
    const Instrument& instrument = module_->instruments[static_cast<std::size_t>(ch.xmInstrument)];
    if (ch.xmSample < 0 || static_cast<std::size_t>(ch.xmSample) >= instrument.samples.size()) return nullptr;
    return &instrument.samples[static_cast<std::size_t>(ch.xmSample)];
}

// The outputs are worked out last, for every channel, so a global volume set by a late channel
// counts for the earlier ones too. They also run on the tick that ends the song, where playing =
// -1 gives level and frequency 0.
void XmReplay::tick() {
    playTick();
    for (unsigned c = 0; c < channels_; ++c) setVoiceOutput(chans_[c]);
}

void XmReplay::playTick() {
    if (seq_.ended || module_ == nullptr) return;
    changes_.clear();
    // Start orders last for one tick; one left standing would start its note again on the next.
    for (unsigned c = 0; c < channels_; ++c) chans_[c].start = VoiceStart::none;
    const bool readsRow = seq_.rowDue();
    // The end is looked for only when another row is due, so the row with F00 still plays all its
    // ticks.
    if (readsRow && !seq_.fresh && seq_.endAsked) {
        // F00: the song ends here, its voices silenced.
        seq_.ended = true;
        for (unsigned c = 0; c < channels_; ++c) {
            chans_[c].start = VoiceStart::stop;
            chans_[c].playing = -1;
        }
        return;
    }
    if (readsRow) {
        // A fresh sequencer already stands on the row to read; moving on first would skip it.
        if (!seq_.fresh) advancePosition();
        seq_.enterRow();
        readRow();
    } else {
        seq_.nextTick();
        // The first tick of a row's repeat (EEx) reads nothing and runs nothing.
        for (unsigned c = 0; c < channels_ && seq_.tick != 0; ++c) effectTick(chans_[c], seq_.tick);
    }
    // Runs after the cells and effects, so a key-off or a restarted envelope already counts on its
    // own tick.
    for (unsigned c = 0; c < channels_; ++c) envelopes(chans_[c]);
    ++seq_.ticksPlayed;
}

// Picks the next row from what the last one asked for: a jump goes before a break, and a break
// before a pattern loop. nextRow_ is one place shared by breaks, loops and E60, and holds what was
// written last.
void XmReplay::advancePosition() {
    const Module& m = *module_;
    if (seq_.jump) {
        seq_.order = seq_.jumpOrder;
        // B05 and D10 on one row go to order 5, row 10, whichever channel holds which; B05 alone
        // goes to row 0.
        seq_.row = seq_.breakAsked ? nextRow_ : 0;
        if (seq_.order >= m.orders.size()) seq_.order = 0;
    } else if (seq_.breakAsked) {
        seq_.order = seq_.playOrder + 1;
        seq_.row = nextRow_;
    } else if (seq_.loopJump) {
        seq_.order = seq_.playOrder;
        seq_.row = nextRow_;
    } else {
        seq_.order = seq_.playOrder;
        seq_.row = seq_.playRow + 1;
        if (seq_.row >= RowSequencer::rowsOf(m, seq_.order)) {
            // The next pattern starts at the row an E60 left (0 otherwise).
            ++seq_.order;
            seq_.row = nextRow_;
        } else {
            // Leaves before nextRow_ is cleared, so a row marked by E60 waits there until the
            // pattern ends.
            return;
        }
    }
    nextRow_ = 0;
    if (seq_.order >= m.orders.size()) seq_.order = m.restart < m.orders.size() ? m.restart : 0;
    // A break may name a row the new pattern does not have, such as row 40 of a 32-row pattern; it
    // then starts at row 0.
    if (seq_.row >= RowSequencer::rowsOf(m, seq_.order)) seq_.row = 0;
}

void XmReplay::readRow() {
    seq_.startRow();
    for (unsigned c = 0; c < channels_; ++c) {
        const Cell* cell = seq_.cellAt(*module_, c);
        // A channel without a cell gets an empty one, so the last row's effect and volume column
        // do not run on.
        rowCell(chans_[c], cell != nullptr ? *cell : Cell{});
    }
    // Taken after all channels are read, since a delay may stand in any of them.
    seq_.rowDelay = seq_.delayAsked;
}

// The note comes before the effect, so that C20 on a row with an instrument overrides the sample's
// own volume.
void XmReplay::rowCell(XmChannel& ch, const Cell& cell) {
    ch.effect = cell.effect;
    ch.param = cell.param;
    // A delayed cell whose tick never came within its row is lost here.
    ch.delayPending = false;
    // Drops the last tick's vibrato or arpeggio offset, which lives only in shownPeriod.
    ch.shownPeriod = ch.period;
    ch.volumeColumn = cell.volume;
    const auto sub = static_cast<std::uint8_t>(cell.param >> 4);
    const auto x = static_cast<std::uint8_t>(cell.param & 15);
    if (cell.effect == extendedCmd && sub == noteDelay && x != 0) {
        // The cell's note, instrument and volume column wait for tick x.
        ch.delayPending = true;
        ch.delayTick = x;
        ch.delayed = cell;
        // Keeps the volume column's running effects off until triggerCell puts the column back on
        // tick x.
        ch.volumeColumn = 0;
        return;
    }
    triggerCell(ch, cell, false);
    effectRow(ch, cell);
}

// Starts the instrument's course anew: key down, full fade, envelopes at 0 and the auto-vibrato's
// sweep from nothing. If the channel has no sample, volume and pan stay as they were. A negative
// sample pan means none is given, and the centre, 128, is taken.
void XmReplay::resetInstrument(XmChannel& ch) {
    const Sample* s = sampleOf(ch);
    if (s != nullptr) {
        ch.volume = std::min<int>(s->volume, 64);
        ch.panning = s->pan >= 0 ? s->pan : 128;
    }
    ch.tremorOff = false;
    ch.keyOn = true;
    ch.fade = fullFade;
    ch.volumeEnvelope = {};
    ch.panEnvelope = {};
    ch.autoVibratoPos = 0;
    ch.autoVibratoAmount = 0;
}

// The cell's note and instrument, then its volume column: on tick 0, or
// on its tick for a delayed cell (which restarts the envelopes and the
// fadeout whether or not it names an instrument).
void XmReplay::triggerCell(XmChannel& ch, const Cell& cell, bool delayed) {
    // The branches below rely on this order: a key-off first, then a tone portamento on a sounding
    // voice, then a new note, then an instrument alone.
    const bool porta = isPorta(cell);
    const bool note = hasNote(cell);
    // Stored only with a note that will start; 9xx on a row without one leaves the memory as it
    // was.
    if (note && !porta && cell.effect == offsetCmd && cell.param != 0) ch.offsetMemory = cell.param;
    // Kept even if the number is not valid, so later notes without an instrument number use it
    // too.
    if (cell.instrument != 0) ch.instrument = cell.instrument;
    const int instrumentIndex = ch.instrument - 1;
    const bool validInstrument = instrumentIndex >= 0 &&
                                 static_cast<std::size_t>(instrumentIndex) < module_->instruments.size() &&
                                 !module_->instruments[static_cast<std::size_t>(instrumentIndex)].samples.empty();

    if (cell.note == keyOff) {
        releaseKey(ch);
    } else if (note && porta && ch.playing >= 0) {
        // A tone portamento goes to the note from the period the channel has.
        ch.portaTarget = notePeriod(cell.note - 1 + ch.relativeNote, ch.finetune);
        // xmInstrument and xmSample are not changed here, so volume and pan come from the sample
        // the channel already has, even if the cell names another instrument.
        if (cell.instrument != 0 && validInstrument) resetInstrument(ch);
    } else if (note) {
        // A tone portamento with no voice playing also comes here and starts as a plain note.
        if (!validInstrument) {
            ch.start = VoiceStart::stop;
            ch.playing = -1;
        } else {
            const Instrument& in = module_->instruments[static_cast<std::size_t>(instrumentIndex)];
            // The map covers 96 notes and the cell's notes count from 1, so note 1 reads entry 0.
            const unsigned mapped = in.sampleForNote[std::min<unsigned>(cell.note - 1u, 95u)];
            const Sample* s = mapped < in.samples.size() ? &in.samples[mapped] : nullptr;
            const int realNote = s != nullptr ? cell.note - 1 + s->relativeNote : -1;
            if (s == nullptr) {
                ch.start = VoiceStart::stop;
                ch.playing = -1;
            } else if (realNote >= 0 && realNote <= highestRealNote) {
                // Reached only for real notes 0 to 118. Outside that range the channel keeps its
                // instrument, sample and voice: note 96 with a relative note of 40 gives 135 and
                // starts nothing.
                ch.xmInstrument = instrumentIndex;
                ch.xmSample = static_cast<int>(mapped);
                ch.relativeNote = s->relativeNote;
                ch.finetune = s->finetune;
                // E5x replaces the sample's finetune for this note: x = 0 gives -128, 8 gives 0
                // and 15 gives 112.
                if (cell.effect == extendedCmd && (cell.param >> 4) == finetuneCmd)
                    ch.finetune = ((cell.param & 15) - 8) * 16;
                // Without an instrument number the sample starts again, but volume, envelopes,
                // fade and key state go on. A note after a key-off therefore stays released until
                // an instrument is named.
                if (cell.instrument != 0 || delayed) resetInstrument(ch);
                startNote(ch, cell.note, cell.effect == offsetCmd);
            }
        }
    } else if (cell.instrument != 0 && validInstrument) {
        // An instrument alone: its volume, pan and envelopes afresh, the voice going on.
        if (ch.xmInstrument != instrumentIndex) {
            const Instrument& in = module_->instruments[static_cast<std::size_t>(instrumentIndex)];
            ch.xmInstrument = instrumentIndex;
            // With no new note in the cell, the channel's last note chooses the sample; the clamp
            // covers a channel that has had none.
            const unsigned mapped = in.sampleForNote[static_cast<std::size_t>(std::clamp<int>(ch.note - 1, 0, 95))];
            ch.xmSample = mapped < in.samples.size() ? static_cast<int>(mapped) : -1;
        }
        resetInstrument(ch);
    }
    if (delayed) {
        ch.tremorOff = false;
        ch.tremorCounter = 0;
    }
    // For a delayed cell this puts back what rowCell cleared; its running part starts on the next
    // tick.
    ch.volumeColumn = cell.volume;
    volumeColumnRow(ch, cell.volume);
    // K00 keys off on tick 0, unless the volume column slides the tone.
    if (!delayed && cell.effect == keyOffCmd && cell.param == 0 && !volumeColumnPorta(cell.volume)) releaseKey(ch);
}

// The caller must have set xmInstrument and xmSample to an existing sample, because sampleOf's
// result is used without a null check.
void XmReplay::startNote(XmChannel& ch, std::uint8_t note, bool withOffset) {
    const Sample& s = *sampleOf(ch);
    ch.note = note;
    ch.period = ch.shownPeriod = notePeriod(note - 1 + ch.relativeNote, ch.finetune);
    // The 4 in a waveform setting keeps the position across notes; without it each note starts its
    // wave at 0.
    if ((ch.vibratoWave & 4) == 0) ch.vibratoPos = 0;
    if ((ch.tremoloWave & 4) == 0) ch.tremoloPos = 0;
    ch.retrigCounter = 0;
    ch.playing = ch.xmInstrument;
    ch.playingSample = static_cast<std::uint8_t>(ch.xmSample);
    // 9xx counts in blocks of 256 frames: 910 starts at 16 x 256 = 4096.
    const std::uint32_t offset = withOffset ? std::uint32_t{ch.offsetMemory} * 256 : 0;
    if (s.length == 0 || offset >= s.length) {
        // Nothing to play, or an offset past the end: the note does not sound.
        ch.start = VoiceStart::stop;
        ch.playing = -1;
        return;
    }
    ch.start = VoiceStart::note;
    ch.startOffset = offset;
}

// The key goes up: the sustain lets go and the fadeout starts; without a
// volume envelope the note falls silent at once.
void XmReplay::releaseKey(XmChannel& ch) {
    ch.keyOn = false;
    const bool envelope = ch.xmInstrument >= 0 &&
                          static_cast<std::size_t>(ch.xmInstrument) < module_->instruments.size() &&
                          envelopeOn(module_->instruments[static_cast<std::size_t>(ch.xmInstrument)].volumeEnvelope);
    // Only the volume goes to 0. The voice itself keeps playing, so a later volume command makes
    // it heard again.
    if (!envelope) ch.volume = 0;
}

// The volume column's part on the row's first tick, or on a delayed cell's tick. 0x10 to 0x50 set
// volume 0 to 64, and 0x51 to 0x5F do nothing. The sliding commands 6, 7, D and E wait for
// volumeColumnTick.
void XmReplay::volumeColumnRow(XmChannel& ch, std::uint8_t v) {
    const int x = v & 15;
    if (v >= 0x10 && v <= 0x50) {
        ch.volume = v - 0x10;
        ch.tremorOff = false;
        return;
    }
    switch (v >> 4) {
    case 0x8:
        ch.volume = std::max(0, ch.volume - x);
        ch.tremorOff = false;
        break;
    case 0x9:
        ch.volume = std::min(64, ch.volume + x);
        ch.tremorOff = false;
        break;
    case 0xA:
        if (x != 0) ch.vibratoSpeed = static_cast<std::uint8_t>(x);
        break;
    case 0xB:
        if (x != 0) ch.vibratoDepth = static_cast<std::uint8_t>(x);
        break;
    // Sets the pan in steps of 16: C8 gives 128, the centre, and CF gives 240.
    case 0xC: ch.panning = x << 4; break;
    case 0xF:
        // Shares the speed memory of 3xx, in its upper digit: F1 here equals 310.
        if (x != 0) ch.portaSpeed = static_cast<std::uint8_t>(x << 4);
        break;
    default: break;
    }
}

// The running part, on the ticks after the first. It must not store parameters, which
// volumeColumnRow has already done.
void XmReplay::volumeColumnTick(XmChannel& ch, std::uint8_t v) {
    const int x = v & 15;
    switch (v >> 4) {
    case 0x6:
        ch.volume = std::max(0, ch.volume - x);
        ch.tremorOff = false;
        break;
    case 0x7:
        ch.volume = std::min(64, ch.volume + x);
        ch.tremorOff = false;
        break;
    case 0xB: vibrato(ch); break;
    case 0xD: ch.panning = std::max(0, ch.panning - x); break;
    case 0xE: ch.panning = std::min(255, ch.panning + x); break;
    case 0xF: tonePortamento(ch); break;
    default: break;
    }
}

// Stores parameters and does what happens once a row. For the slides a parameter of 0 leaves the
// memory as it is, and effectTick then works from the memory.
void XmReplay::effectRow(XmChannel& ch, const Cell& cell) {
    const auto sub = static_cast<std::uint8_t>(cell.param >> 4);
    const auto x = static_cast<std::uint8_t>(cell.param & 15);
    const std::uint8_t p = cell.param;
    switch (cell.effect) {
    case portaUpCmd:
        if (p != 0) ch.portaUpMemory = p;
        break;
    case portaDownCmd:
        if (p != 0) ch.portaDownMemory = p;
        break;
    case tonePortaCmd:
        if (p != 0) ch.portaSpeed = p;
        break;
    // Each digit has its own memory: 430 changes the speed and keeps the depth.
    case vibratoCmd:
        if (sub != 0) ch.vibratoSpeed = sub;
        if (x != 0) ch.vibratoDepth = x;
        break;
    // 5xy, 6xy and Axy share one slide memory, so A00 can go on with a slide that 5xy set.
    case tonePortaSlideCmd:
    case vibratoSlideCmd:
    case volumeSlideCmd:
        if (p != 0) ch.volumeSlideMemory = p;
        break;
    case tremoloCmd:
        if (sub != 0) ch.tremoloSpeed = sub;
        if (x != 0) ch.tremoloDepth = x;
        break;
    case panCmd: ch.panning = p; break;
    case jumpCmd:
        seq_.jump = true;
        seq_.jumpOrder = p;
        if (!seq_.breakAsked) nextRow_ = 0;
        break;
    case volumeCmd:
        ch.volume = std::min<int>(p, 64);
        ch.tremorOff = false;
        break;
    case breakCmd:
        seq_.breakAsked = true;
        // The parameter's digits are read as decimal: D16 goes to row 16, not 22.
        nextRow_ = sub * 10u + x;
        break;
    case speedCmd:
        // 0 asks for the end, 01 to 1F set the speed and 20 to FF the tempo, so F1F is speed 31
        // and F20 is tempo 32.
        if (p == 0) seq_.endAsked = true;
        else if (p < 0x20) seq_.speed = p;
        else seq_.tempo = p;
        break;
    case globalVolumeCmd: globalVolume_ = std::min<unsigned>(p, 64); break;
    case globalSlideCmd:
        if (p != 0) ch.globalSlideMemory = p;
        break;
    case envelopePosCmd:
        // envelopes() runs later on this same tick, so the value at position p is heard at once.
        ch.volumeEnvelope.position = p;
        // FastTracker 2 moves the panning envelope only when the volume envelope has its sustain bit.
        if (ch.xmInstrument >= 0 &&
            module_->instruments[static_cast<std::size_t>(ch.xmInstrument)].volumeEnvelope.sustain)
            ch.panEnvelope.position = p;
        break;
    case panSlideCmd:
        if (p != 0) ch.panSlideMemory = p;
        break;
    case multiRetrigCmd:
        // The two digits are remembered apart, so R03 changes the interval and keeps the volume
        // rule.
        if (sub != 0) ch.retrigMemory = static_cast<std::uint8_t>((ch.retrigMemory & 0x0F) | (sub << 4));
        if (x != 0) ch.retrigMemory = static_cast<std::uint8_t>((ch.retrigMemory & 0xF0) | x);
        break;
    case tremorCmd:
        if (p != 0) ch.tremorMemory = p;
        break;
    case extraFineCmd:
        // Moves the period once, by single units: a quarter of what E1x and E2x move for the same
        // digit.
        if (sub == 1) {
            if (x != 0) ch.extraFineUpMemory = x;
            ch.period = slideLimit(ch.period - ch.extraFineUpMemory);
        } else if (sub == 2) {
            if (x != 0) ch.extraFineDownMemory = x;
            ch.period = slideLimit(ch.period + ch.extraFineDownMemory);
        }
        ch.shownPeriod = ch.period;
        break;
    case extendedCmd:
        switch (sub) {
        case finePortaUp:
            if (x != 0) ch.finePortaUpMemory = x;
            // Fine slides move in units of 4; in the linear table, with 64 to a semitone, E11 is a
            // sixteenth of a semitone.
            ch.period = slideLimit(ch.period - 4 * ch.finePortaUpMemory);
            ch.shownPeriod = ch.period;
            break;
        case finePortaDown:
            if (x != 0) ch.finePortaDownMemory = x;
            ch.period = slideLimit(ch.period + 4 * ch.finePortaDownMemory);
            ch.shownPeriod = ch.period;
            break;
        case glissandoCmd: ch.glissando = x != 0; break;
        case vibratoWaveCmd: ch.vibratoWave = x; break;
        case patternLoop:
            // E60 marks the row; E6x jumps back to it x times. With E62 the first pass sets the
            // count to 2 and jumps, the second takes it to 1 and jumps, the third takes it to 0
            // and goes on: the rows play three times. Each channel has its own mark and count.
            if (x == 0) {
                ch.loopRow = static_cast<std::uint8_t>(seq_.playRow);
                nextRow_ = seq_.playRow; // the shared place: the next pattern starts here too
            } else if (ch.loopCount == 0 || --ch.loopCount != 0) {
                if (ch.loopCount == 0) ch.loopCount = x;
                seq_.loopJump = true;
                nextRow_ = ch.loopRow;
            }
            break;
        case tremoloWaveCmd: ch.tremoloWave = x; break;
        case fineVolumeUp:
            if (x != 0) ch.fineVolumeUpMemory = x;
            ch.volume = std::min(64, ch.volume + ch.fineVolumeUpMemory);
            ch.tremorOff = false;
            break;
        case fineVolumeDown:
            if (x != 0) ch.fineVolumeDownMemory = x;
            ch.volume = std::max(0, ch.volume - ch.fineVolumeDownMemory);
            ch.tremorOff = false;
            break;
        case noteCut:
            // EC0 cuts here because effectTick does not run on tick 0; the other values are
            // handled there.
            if (x == 0) ch.volume = 0;
            break;
        case patternDelay:
            // The first channel with a delay above 0 decides; later ones on the row are ignored.
            if (seq_.delayAsked == 0) seq_.delayAsked = x;
            break;
        default: break;
        }
        break;
    default: break;
    }
}

void XmReplay::effectTick(XmChannel& ch, unsigned t) {
    // Each tick starts from the true period, so vibrato and arpeggio offsets do not pile up.
    ch.shownPeriod = ch.period;
    const auto sub = static_cast<std::uint8_t>(ch.param >> 4);
    const auto x = static_cast<std::uint8_t>(ch.param & 15);
    if (ch.delayPending && ch.effect == extendedCmd && sub == noteDelay && t == ch.delayTick) {
        ch.delayPending = false;
        triggerCell(ch, ch.delayed, true);
        // The tick that starts a delayed cell runs no sliding effects; those of its volume column
        // begin on the tick after.
        return;
    }
    // The volume column goes first and both columns may act on one tick: vibrato in each moves the
    // wave twice. A 1xx or 2xx afterwards sets shownPeriod again and so drops the volume column's
    // vibrato.
    volumeColumnTick(ch, ch.volumeColumn);
    switch (ch.effect) {
    case arpeggioCmd:
        if (ch.param != 0) arpeggioStep(ch, t);
        break;
    case portaUpCmd:
        ch.period = slideLimit(ch.period - 4 * ch.portaUpMemory);
        ch.shownPeriod = ch.period;
        break;
    case portaDownCmd:
        ch.period = slideLimit(ch.period + 4 * ch.portaDownMemory);
        ch.shownPeriod = ch.period;
        break;
    case tonePortaCmd: tonePortamento(ch); break;
    case vibratoCmd: vibrato(ch); break;
    // The parameter is only the volume slide; the portamento goes on at the speed remembered from
    // 3xx or the volume column.
    case tonePortaSlideCmd:
        tonePortamento(ch);
        volumeSlide(ch, ch.volumeSlideMemory);
        break;
    case vibratoSlideCmd:
        vibrato(ch);
        volumeSlide(ch, ch.volumeSlideMemory);
        break;
    case tremoloCmd: tremolo(ch); break;
    case volumeSlideCmd: volumeSlide(ch, ch.volumeSlideMemory); break;
    case globalSlideCmd: {
        const unsigned up = ch.globalSlideMemory >> 4, down = ch.globalSlideMemory & 15;
        // The upper digit wins if both are set. Going down, the amount is cut to what is left, as
        // the volume is unsigned and would wrap below 0. Every channel with this effect moves it
        // once a tick.
        globalVolume_ = up != 0 ? std::min(64u, globalVolume_ + up) : globalVolume_ - std::min(globalVolume_, down);
        break;
    }
    case keyOffCmd:
        // A tick at or past the row's length never comes, and the key then stays down. K00 is
        // handled in triggerCell.
        if (t == ch.param) releaseKey(ch);
        break;
    case panSlideCmd: {
        const int right = ch.panSlideMemory >> 4, left = ch.panSlideMemory & 15;
        ch.panning = right != 0 ? std::min(255, ch.panning + right) : std::max(0, ch.panning - left);
        break;
    }
    case multiRetrigCmd: multiRetrig(ch); break;
    case tremorCmd: tremor(ch); break;
    case extendedCmd:
        // At speed 10, E93 starts the note again on ticks 3, 6 and 9.
        if (sub == retrigCmd && x != 0 && t % x == 0) retrigger(ch);
        if (sub == noteCut && t == x) ch.volume = 0;
        break;
    default: break;
    }
}

// Starts the sample from its first frame but leaves period, envelopes and fade as they are. A
// channel with no voice playing stays silent.
void XmReplay::retrigger(XmChannel& ch) {
    if (ch.playing < 0 || sampleOf(ch) == nullptr) return;
    ch.start = VoiceStart::note;
    ch.startOffset = 0;
}

// Rxy: every y ticks the note again, its volume changed by x's rule.
void XmReplay::multiRetrig(XmChannel& ch) {
    const unsigned every = ch.retrigMemory & 15;
    // The count runs on across rows and skips each row's first tick. At speed 6, R03 strikes on
    // tick 3 and then on tick 1 of the next row, unless a new note has reset the count.
    if (every == 0 || ++ch.retrigCounter < every) return;
    ch.retrigCounter = 0;
    int v = ch.volume;
    // Rules 0 and 8 keep the volume. The divisions round down: rule 6 takes 64 to 42, and rule E
    // takes 40 to 60.
    switch (ch.retrigMemory >> 4) {
    case 0x1: v -= 1; break;
    case 0x2: v -= 2; break;
    case 0x3: v -= 4; break;
    case 0x4: v -= 8; break;
    case 0x5: v -= 16; break;
    case 0x6: v = v * 2 / 3; break;
    case 0x7: v /= 2; break;
    case 0x9: v += 1; break;
    case 0xA: v += 2; break;
    case 0xB: v += 4; break;
    case 0xC: v += 8; break;
    case 0xD: v += 16; break;
    case 0xE: v = v * 3 / 2; break;
    case 0xF: v *= 2; break;
    default: break;
    }
    ch.volume = std::clamp(v, 0, 64);
    retrigger(ch);
}

void XmReplay::tonePortamento(XmChannel& ch) {
    // Without a target or a period there is nothing to slide between.
    if (ch.portaTarget == 0 || ch.period == 0) return;
    const int step = 4 * ch.portaSpeed;
    // The step is cut at the target, so the slide stops there exactly and does not swing around
    // it.
    if (ch.period < ch.portaTarget) ch.period = std::min(ch.period + step, ch.portaTarget);
    else if (ch.period > ch.portaTarget) ch.period = std::max(ch.period - step, ch.portaTarget);
    ch.shownPeriod = ch.period;
    // Glissando rounds only what is heard; ch.period goes on sliding smoothly, or small steps
    // would never reach the next semitone.
    if (!ch.glissando) return;
    // Glissando: the nearest semitone of the channel's finetune.
    if (linear_) {
        const int base = 7680 - (ch.finetune >> 1);
        // The 32 is half a semitone, to round to the nearest. At finetune 0, period 4640 gives
        // 3072 / 64 = 48 and sounds as 4608, while 4641 gives 47 and sounds as 4672.
        const int semitones = (base - ch.period + 32) / 64;
        ch.shownPeriod = base - semitones * 64;
    } else {
        // Amiga periods are not evenly spaced, so each real note is tried and the nearest one
        // kept.
        int best = ch.period, distance = highestPeriod;
        for (int n = 0; n <= highestRealNote; ++n) {
            const int p = notePeriod(n, ch.finetune);
            if (std::abs(p - ch.period) < distance) {
                distance = std::abs(p - ch.period);
                best = p;
            }
        }
        ch.shownPeriod = best;
    }
}

// Moves only shownPeriod, so the pitch is back in place once the effect stops. At depth 8 the peak
// is 255 x 8 / 32 = 63 units, close to a semitone in the linear table.
void XmReplay::vibrato(XmChannel& ch) {
    const WaveValue v = wave(ch.vibratoWave, ch.vibratoPos);
    const int delta = static_cast<int>(v.magnitude * ch.vibratoDepth / 32);
    ch.shownPeriod = std::max(lowestPeriod, ch.shownPeriod + (v.negative ? -delta : delta));
    ch.vibratoPos = static_cast<std::uint8_t>((ch.vibratoPos + ch.vibratoSpeed) & 63);
}

// Writes effectiveVolume and leaves ch.volume alone; setVoiceOutput takes it up only while the
// tremolo runs, on ticks after the first.
void XmReplay::tremolo(XmChannel& ch) {
    const WaveValue v = tremoloWave(ch.tremoloWave, ch.tremoloPos, ch.vibratoPos);
    const int delta = static_cast<int>(v.magnitude * ch.tremoloDepth / 64);
    ch.effectiveVolume = std::clamp(ch.volume + (v.negative ? -delta : delta), 0, 64);
    ch.tremoloPos = static_cast<std::uint8_t>((ch.tremoloPos + ch.tremoloSpeed) & 63);
}

// FastTracker 2's order: from the tick count-down speed - t, base, +x, +y
// by its remainder; at 16 the base, above 16 always +y.
void XmReplay::arpeggioStep(XmChannel& ch, unsigned t) const {
    // At speed 6, ticks 1 to 5 count down 5, 4, 3, 2, 1 and play +y, +x, base, +y, +x; tick 0
    // plays the base.
    const unsigned down = seq_.speed - t;
    unsigned steps = 0;
    if (down > 16) steps = ch.param & 15;
    else if (down < 16 && down % 3 == 1) steps = ch.param >> 4;
    else if (down < 16 && down % 3 == 2) steps = ch.param & 15;
    if (steps == 0 || ch.period == 0) return;
    if (linear_) {
        ch.shownPeriod = std::max(lowestPeriod, ch.period - static_cast<int>(steps) * 64);
        return;
    }
    // The semitone's size depends on the pitch here, so the current period is scaled by the ratio
    // of two note periods, which keeps earlier slides. From 1712, 12 steps up give 1712 x 856 /
    // 1712 = 856.
    const int base = notePeriod(ch.note - 1 + ch.relativeNote, ch.finetune);
    const int up = notePeriod(ch.note - 1 + ch.relativeNote + static_cast<int>(steps), ch.finetune);
    ch.shownPeriod = std::max(lowestPeriod, static_cast<int>(std::int64_t{ch.period} * up / base));
}

// Txy: on for x + 1 ticks, off for y + 1; a new volume turns it on again.
void XmReplay::tremor(XmChannel& ch) {
    const unsigned on = (ch.tremorMemory >> 4) + 1u, off = (ch.tremorMemory & 15) + 1u;
    ++ch.tremorCounter;
    // T21 sounds for three ticks and is silent for two. The count moves only on effect ticks and
    // is kept from row to row.
    if (ch.tremorCounter >= (ch.tremorOff ? off : on)) {
        ch.tremorOff = !ch.tremorOff;
        ch.tremorCounter = 0;
    }
}

void XmReplay::volumeSlide(XmChannel& ch, std::uint8_t param) {
    const int up = param >> 4, down = param & 15;
    // The upper digit wins: A48 slides up by 4 and ignores the 8.
    ch.volume = up != 0 ? std::min(64, ch.volume + up) : std::max(0, ch.volume - down);
    ch.tremorOff = false;
}

// Once a tick: the envelopes where they are (then on a tick), the fadeout
// after the key went up, the auto-vibrato's sweep and position.
void XmReplay::envelopes(XmChannel& ch) {
    if (ch.xmInstrument < 0 || static_cast<std::size_t>(ch.xmInstrument) >= module_->instruments.size()) return;
    const Instrument& in = module_->instruments[static_cast<std::size_t>(ch.xmInstrument)];
    if (envelopeOn(in.volumeEnvelope)) {
        runEnvelope(in.volumeEnvelope, ch.volumeEnvelope, ch.keyOn);
        // The fade falls only while the instrument has a volume envelope in use. A fadeout of 1024
        // takes 32768 / 1024 = 32 ticks to reach silence; the voice then plays on at level 0.
        if (!ch.keyOn) ch.fade = std::max(0, ch.fade - in.fadeout);
    }
    if (envelopeOn(in.panEnvelope)) runEnvelope(in.panEnvelope, ch.panEnvelope, ch.keyOn);
}

// Turns the channel's state into what the voice passes read. It also moves the auto-vibrato on, so
// it must run exactly once a tick for each channel.
void XmReplay::setVoiceOutput(XmChannel& ch) {
    const Instrument* in =
        ch.xmInstrument >= 0 && static_cast<std::size_t>(ch.xmInstrument) < module_->instruments.size()
            ? &module_->instruments[static_cast<std::size_t>(ch.xmInstrument)]
            : nullptr;
    // The volume: the channel's (tremolo, tremor) x envelope x fade x global.
    int volume = ch.effect == tremoloCmd && seq_.tick != 0 ? ch.effectiveVolume : ch.volume;
    // tremorOff is looked at whatever the effect is: a silent phase outlasts the tremor until a
    // volume change or a new instrument clears it.
    if (ch.tremorOff) volume = 0;
    ch.effectiveVolume = volume;
    const unsigned envelope = in != nullptr && envelopeOn(in->volumeEnvelope) ? ch.volumeEnvelope.value : 64;
    const std::uint64_t product = std::uint64_t(volume) * envelope * globalVolume_ * std::uint64_t(ch.fade);
    // At full the product is 64 x 64 x 64 x 32768 = 2 to the 33rd, and the shift by 21 makes that
    // 4096, which is fullLevel. Half the channel's volume gives 2048.
    ch.level = ch.playing >= 0 ? static_cast<std::uint16_t>(std::min<std::uint64_t>(product >> 21, fullLevel)) : 0;
    ch.outVolume = (ch.level * 64 + fullLevel / 2) / fullLevel;

    int pan = ch.panning;
    if (in != nullptr && envelopeOn(in->panEnvelope))
        pan += (ch.panEnvelope.value - 32) * (128 - std::abs(pan - 128)) / 32;
    // The envelope's middle value, 32, leaves the pan alone, and its swing shrinks with the
    // distance to the nearer edge. Pan 64 with value 64 moves by 64 to 128; the centre with value
    // 64 reaches 256 and is cut to 255.
    ch.pan = static_cast<std::uint8_t>(std::clamp(pan, 0, 255) >> 4);

    // The pitch, with the auto-vibrato on top.
    int period = ch.shownPeriod;
    if (in != nullptr && in->vibrato.depth != 0 && period != 0) {
        // The amount grows to depth x 256 over the sweep's ticks: depth 8 and sweep 16 add 128 a
        // tick up to 2048. The shift by 14 then makes the peak 64 x 2048 / 16384 = 8 period units,
        // the depth itself.
        const int full = in->vibrato.depth << 8;
        if (in->vibrato.sweep == 0) ch.autoVibratoAmount = full;
        else if (ch.autoVibratoAmount < full)
            ch.autoVibratoAmount = std::min(full, ch.autoVibratoAmount + full / in->vibrato.sweep);
        period += (autoVibratoWave(in->vibrato.waveform, ch.autoVibratoPos) * ch.autoVibratoAmount) >> 14;
        ch.autoVibratoPos = static_cast<std::uint16_t>((ch.autoVibratoPos + in->vibrato.rate) & 255);
    }
    // 0 must stay 0, since it means that no note has set a pitch; the clamp alone would turn it
    // into 1.
    period = period != 0 ? std::clamp(period, lowestPeriod, highestPeriod) : 0;
    ch.outPeriod = static_cast<std::uint16_t>(period);
    if (period == 0 || ch.playing < 0) {
        ch.frequency = 0;
    } else if (linear_) {
        const int k = 4608 - period;
        // The octave is rounded down for negative k too, so the table index stays within 0 to 767:
        // period 4609 gives k = -1, octave -1 and index 767.
        const int octave = k >= 0 ? k / 768 : -((-k + 767) / 768);
        const std::uint64_t base = linearOctave()[static_cast<std::size_t>(k - octave * 768)];
        // The base has 64 bits because the longest periods shift right by more than 31: period
        // 32000 gives octave -36, and the frequency comes out as 0.
        ch.frequency = static_cast<std::uint32_t>(octave >= 0 ? base << octave : base >> -octave);
    } else {
        // Period 1712 gives 8363 Hz. Even at period 1 the result, 3,665,268,736, fits in 32 bits.
        ch.frequency = static_cast<std::uint32_t>(8363ull * 1712 * frequencyScale / static_cast<unsigned>(period));
    }
}

} // namespace quandor::tracker
