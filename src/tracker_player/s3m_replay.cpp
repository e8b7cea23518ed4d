// Rows, ticks and effects as ScreamTracker 3 plays them. A row is read on its
// first tick: each cell's instrument, note and volume (held back whole by
// SDx), then its effect's first-tick work; the other ticks of the row, its
// SEx repeats included, run the running effects. A command's info byte of 00
// means the channel's memory byte for D, E, F, I, J, K, L, Q, R and S, which
// every command with a non-zero info byte writes; G, H/U and O keep their own.
#include "tracker_player/s3m_replay.h"

#include "tracker_player/periods.h"
#include "tracker_player/replay_samples.h"
#include "tracker_player/waveforms.h"

#include <algorithm>
#include <cmath>

namespace quandor::tracker {
namespace {

constexpr std::uint8_t cmd(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

constexpr std::uint8_t setSpeed = cmd('A'), jumpCmd = cmd('B'), breakCmd = cmd('C'), volumeSlideCmd = cmd('D'),
                       portaDown = cmd('E'), portaUp = cmd('F'), tonePorta = cmd('G'), vibratoCmd = cmd('H'),
                       tremorCmd = cmd('I'), arpeggioCmd = cmd('J'), vibratoSlide = cmd('K'), tonePortaSlide = cmd('L'),
                       offsetCmd = cmd('O'), retrigCmd = cmd('Q'), tremoloCmd = cmd('R'), special = cmd('S'),
                       tempoCmd = cmd('T'), fineVibrato = cmd('U'), globalVolumeCmd = cmd('V');
constexpr std::uint8_t glissandoSub = 0x1, finetuneSub = 0x2, vibratoWaveSub = 0x3, tremoloWaveSub = 0x4, panSub = 0x8,
                       loopSub = 0xB, cutSub = 0xC, delaySub = 0xD, rowDelaySub = 0xE;

// The octave-0 periods of C .. B; octave n is these >> n.
constexpr std::array<std::uint32_t, 12> octaveZero = {1712, 1616, 1524, 1440, 1356, 1280,
                                                      1208, 1140, 1076, 1016, 960,  907};

constexpr unsigned patternRows = 64;
// Without the Amiga-limits flag: ScreamTracker's own bounds are not known;
// these keep a slide inside what the card can play and above a few Hz.
constexpr std::uint32_t lowestPeriod = 64, highestPeriod = 0x20000;
constexpr std::uint32_t amigaLowest = 452, amigaHighest = 3424;

bool usesSharedMemory(std::uint8_t effect) {
    switch (effect) {
    case volumeSlideCmd:
    case portaDown:
    case portaUp:
    case tremorCmd:
    case arpeggioCmd:
    case vibratoSlide:
    case tonePortaSlide:
    case retrigCmd:
    case tremoloCmd:
    case special: return true;
    default: return false;
    }
}

bool hasNote(const Cell& cell) { return cell.note != noNote; }

// Qxy's volume change before each restart, by x.
int retrigVolume(int volume, unsigned x) {
    static constexpr std::array<int, 16> add = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    switch (x) {
    case 6: return volume * 2 / 3;
    case 7: return volume / 2;
    case 0xE: return volume * 3 / 2;
    case 0xF: return volume * 2;
    default: return volume + add[x];
    }
}

} // namespace

std::uint32_t s3mNotePeriod(std::uint8_t note, std::uint32_t c4Rate) {
    if (note == noNote || note > highestNote || c4Rate == 0) return 0;
    const unsigned octave = (note - 1u) / 12, semitone = (note - 1u) % 12;
    return static_cast<std::uint32_t>(std::uint64_t{8363} * 16 * (octaveZero[semitone] >> octave) / c4Rate);
}

std::uint32_t s3mFinetuneRate(unsigned nibble) {
    return static_cast<std::uint32_t>(std::lround(8363.0 * std::exp2((static_cast<int>(nibble & 15) - 8) / 96.0)));
}

void S3mReplay::begin(Module& module) {
    module_ = &module;
    channels_ = std::clamp(module.channels, 1u, maxChannels);
    chans_ = {};
    for (unsigned c = 0; c < maxChannels; ++c) chans_[c].pan = static_cast<std::uint8_t>(module.channelPan[c] / 17);
    fastSlides_ = (module.flags & s3mFlagFastSlides) != 0 || module.trackerVersion == 0x1300;
    amigaLimits_ = (module.flags & s3mFlagAmigaLimits) != 0;
    seq_ = RowSequencer{};
    seq_.speed = module.speed != 0 ? module.speed : 6;
    seq_.tempo = module.tempo > 0x20 ? module.tempo : 125;
    globalVolume_ = std::min<unsigned>(module.globalVolume, 64);
    loopRow_ = loopCount_ = 0;
}

void S3mReplay::seek(unsigned order, unsigned speed, unsigned tempo) {
    seq_.seek(order);
    loopRow_ = loopCount_ = 0;
    seq_.speed = speed != 0 ? speed : 6;
    seq_.tempo = tempo > 0x20 ? tempo : 125;
    for (S3mChannel& ch : chans_) ch.delayPending = false;
}

void S3mReplay::tick() {
    if (module_ == nullptr) return;
    for (unsigned c = 0; c < channels_; ++c) {
        S3mChannel& ch = chans_[c];
        ch.start = VoiceStart::none;
        ch.sounding = ch.period;
        ch.tremoloDelta = 0;
        ch.tremorSilent = false;
    }
    if (nextTickReadsRow()) {
        if (!seq_.fresh) advancePosition();
        seq_.fresh = false;
        seq_.tickInRow = 0;
        readRow();
    } else {
        ++seq_.tickInRow;
        for (unsigned c = 0; c < channels_; ++c) tickEffect(chans_[c], seq_.tickInRow);
    }
    finishTick();
    ++seq_.ticksPlayed;
}

void S3mReplay::advancePosition() {
    const Module& m = *module_;
    const unsigned before = seq_.playOrder;
    if (seq_.jump) {
        seq_.order = seq_.jumpOrder;
        seq_.row = seq_.breakAsked ? breakRow_ : 0;
    } else if (seq_.breakAsked) {
        seq_.order = seq_.playOrder + 1;
        seq_.row = breakRow_;
    } else if (seq_.loopJump) {
        seq_.order = seq_.playOrder;
        seq_.row = loopRow_;
    } else {
        seq_.order = seq_.playOrder;
        seq_.row = seq_.playRow + 1;
        if (seq_.row >= patternRows) {
            ++seq_.order;
            seq_.row = 0;
        }
    }
    // Past the last entry (or the end marker) the song starts again.
    if (seq_.order >= m.orders.size()) seq_.order = m.restart < m.orders.size() ? m.restart : 0;
    if (seq_.row >= patternRows) seq_.row = 0;
    if (seq_.order != before || seq_.jump || seq_.breakAsked) loopRow_ = loopCount_ = 0;
}

void S3mReplay::readRow() {
    seq_.startRow();
    for (unsigned c = 0; c < channels_; ++c) {
        const Cell* cell = seq_.cellAt(*module_, c);
        readCell(chans_[c], cell != nullptr ? *cell : Cell{});
    }
    seq_.rowDelay = seq_.delayAsked;
}

void S3mReplay::readCell(S3mChannel& ch, const Cell& cell) {
    ch.effect = cell.effect;
    ch.param = cell.param;
    if (cell.effect != 0 && cell.param != 0) ch.memory = cell.param;
    ch.info = cell.param == 0 && usesSharedMemory(cell.effect) ? ch.memory : cell.param;
    if (cell.effect == offsetCmd && cell.param != 0) ch.offsetMemory = cell.param;
    ch.delayPending = false;
    ch.cutTick = 0;

    const bool delayed = ch.effect == special && (ch.info >> 4) == delaySub && (ch.info & 15) != 0;
    const bool anything = hasNote(cell) || cell.instrument != 0 || cell.volume != noVolume;
    if (delayed && anything) {
        ch.delayPending = true;
        ch.delayTick = ch.info & 15;
        ch.delayed = cell;
    } else {
        playCell(ch, cell);
    }
    rowEffect(ch, cell);

    // Header flag 8: a looping note kept at volume 0 for more than two rows stops.
    if ((module_->flags & s3mFlagZeroVolumeOff) != 0) {
        const Sample* s = firstSample(*module_, ch.playing);
        if (ch.volume == 0 && s != nullptr && sampleLoops(*s)) {
            if (++ch.zeroVolumeRows > 2) {
                ch.start = VoiceStart::stop;
                ch.playing = -1;
                ch.period = ch.sounding = 0;
                ch.zeroVolumeRows = 0;
            }
        } else {
            ch.zeroVolumeRows = 0;
        }
    }
}

void S3mReplay::takeInstrument(S3mChannel& ch, std::uint8_t number) {
    if (number > module_->instruments.size()) return; // names no instrument: the rest of the cell still acts
    ch.instrument = number;
    ch.sample = number - 1;
    const Sample* s = firstSample(*module_, ch.sample);
    ch.volume = s != nullptr ? std::min<int>(s->volume, 64) : 0;
    ch.c4Rate = s != nullptr ? s->c4Rate : 0;
}

// The cell's instrument, note and volume: on the row's first tick, or SDx's.
void S3mReplay::playCell(S3mChannel& ch, const Cell& cell) {
    if (cell.instrument != 0) takeInstrument(ch, cell.instrument);
    if (ch.effect == special && (ch.info >> 4) == finetuneSub) ch.c4Rate = s3mFinetuneRate(ch.info & 15);
    if (cell.note == keyOff) {
        // ^^: the note stops at once.
        ch.start = VoiceStart::stop;
        ch.playing = -1;
        ch.period = ch.sounding = 0;
    } else if (hasNote(cell)) {
        const bool porta = ch.effect == tonePorta || ch.effect == tonePortaSlide;
        if (porta && ch.period != 0 && ch.playing >= 0) {
            ch.note = cell.note;
            ch.portaTarget = s3mNotePeriod(cell.note, ch.c4Rate);
        } else {
            startNote(ch, cell.note, ch.effect == offsetCmd);
        }
    }
    if (cell.volume != noVolume) ch.volume = std::min<int>(cell.volume, 64);
}

void S3mReplay::startNote(S3mChannel& ch, std::uint8_t note, bool withOffset) {
    ch.note = note;
    ch.period = ch.sounding = s3mNotePeriod(note, ch.c4Rate);
    ch.portaTarget = ch.period;
    if ((ch.vibratoWave & 4) == 0) ch.vibratoPos = 0;
    if ((ch.tremoloWave & 4) == 0) ch.tremoloPos = 0;
    ch.retrigCount = 0;
    ch.tremorCount = 0;
    ch.tremorOff = false;
    if (ch.period == 0) {
        ch.start = VoiceStart::stop;
        ch.playing = -1;
        return;
    }
    startSample(ch, withOffset ? std::uint32_t{ch.offsetMemory} * 256 : 0);
}

void S3mReplay::startSample(S3mChannel& ch, std::uint32_t offset) {
    ch.playing = ch.sample;
    ch.start = startAt(firstSample(*module_, ch.sample), offset);
    if (ch.start == VoiceStart::note) ch.startOffset = offset;
    else ch.playing = -1; // a channel that does not sound plays nothing
}

std::uint32_t S3mReplay::limitPeriod(std::int64_t period) const {
    const std::int64_t low = amigaLimits_ ? amigaLowest : lowestPeriod;
    const std::int64_t high = amigaLimits_ ? amigaHighest : highestPeriod;
    return static_cast<std::uint32_t>(std::clamp(period, low, high));
}

// D (and K's and L's D half): by the nibbles, a fine slide on the first tick
// (xF up, Fy down; FF is up 15) or a normal one on the others (x0 up, 0y
// down; 0F and F0 are normal slides by 15; with both nibbles set the low one
// slides down). Fast slides make the normal ones act on the first tick too.
void S3mReplay::volumeSlide(S3mChannel& ch, bool firstTick) const {
    const int x = ch.info >> 4, y = ch.info & 15;
    int change = 0;
    if (y == 0xF && x != 0) change = firstTick ? x : 0;
    else if (x == 0xF && y != 0) change = firstTick ? -y : 0;
    else if (!firstTick || fastSlides_) change = y == 0 ? x : -y;
    ch.volume = std::clamp(ch.volume + change, 0, 64);
}

// E (down) and F (up): xx below E0 slides 4 x xx on each tick after the
// first; Fx slides 4 x x and Ex slides x, on the first tick only.
void S3mReplay::portamento(S3mChannel& ch, bool down, bool firstTick) const {
    if (ch.period == 0) return;
    const unsigned info = ch.info;
    unsigned amount = 0;
    if (info >= 0xF0) amount = firstTick ? 4 * (info & 15) : 0;
    else if (info >= 0xE0) amount = firstTick ? info & 15 : 0;
    else amount = firstTick ? 0 : 4 * info;
    if (amount == 0) return;
    ch.period = ch.sounding = limitPeriod(std::int64_t{ch.period} + (down ? amount : -std::int64_t{amount}));
}

void S3mReplay::tonePortamento(S3mChannel& ch) const {
    if (ch.portaTarget == 0 || ch.period == 0) return;
    const std::uint32_t step = 4u * ch.portaSpeed;
    if (ch.period < ch.portaTarget) ch.period = std::min(ch.portaTarget, ch.period + step);
    else if (ch.period > ch.portaTarget)
        ch.period = ch.period - ch.portaTarget > step ? ch.period - step : ch.portaTarget;
    ch.sounding = ch.period;
    if (ch.glissando) {
        // The note at or above the period (the smallest period not larger) sounds.
        for (std::uint8_t n = 1; n <= highestNote; ++n) {
            const std::uint32_t p = s3mNotePeriod(n, ch.c4Rate);
            if (p <= ch.period) {
                ch.sounding = p;
                break;
            }
        }
    }
}

// Sine, ramp and square as in the MOD player; 3 is random.
unsigned S3mReplay::waveValue(unsigned waveform, unsigned pos, bool& negative) {
    if ((waveform & 3) == 3) {
        random_ = random_ * 1'103'515'245u + 12'345u;
        negative = (random_ >> 30) & 1;
        return (random_ >> 16) & 255;
    }
    const WaveValue v = wave(waveform, pos);
    negative = v.negative;
    return v.magnitude;
}

// H: the MOD's 4xy in S3M periods (4 x its depth); U: a quarter of that.
void S3mReplay::vibrato(S3mChannel& ch, unsigned depthShift) {
    if (ch.period == 0) return;
    bool negative = false;
    const unsigned magnitude = waveValue(ch.vibratoWave, ch.vibratoPos, negative);
    const std::int64_t delta = std::int64_t{magnitude} * ch.vibratoDepth >> depthShift;
    ch.sounding = limitPeriod(std::int64_t{ch.period} + (negative ? -delta : delta));
    ch.vibratoPos = static_cast<std::uint8_t>((ch.vibratoPos + ch.vibratoSpeed) & 63);
}

// R: speed and depth from the info byte, the MOD's 7xy.
void S3mReplay::tremolo(S3mChannel& ch) {
    bool negative = false;
    const unsigned magnitude = waveValue(ch.tremoloWave, ch.tremoloPos, negative);
    const int delta = static_cast<int>(magnitude * (ch.info & 15u) / 64);
    ch.tremoloDelta = negative ? -delta : delta;
    ch.tremoloPos = static_cast<std::uint8_t>((ch.tremoloPos + (ch.info >> 4)) & 63);
}

// I: on for x + 1 ticks, off for y + 1, counted on every tick the command
// runs (its rows' first ticks too), from the note's start.
void S3mReplay::tremor(S3mChannel& ch) {
    const unsigned on = (ch.info >> 4) + 1u, off = (ch.info & 15u) + 1u;
    ch.tremorSilent = ch.tremorOff;
    if (++ch.tremorCount >= (ch.tremorOff ? off : on)) {
        ch.tremorCount = 0;
        ch.tremorOff = !ch.tremorOff;
    }
}

// Q: every y ticks the command runs (a note's own tick does not count), the
// volume changes by x and the sample starts again.
void S3mReplay::retrigger(S3mChannel& ch) {
    const unsigned every = ch.info & 15u;
    if (every == 0 || ch.period == 0) return;
    if (++ch.retrigCount < every) return;
    ch.retrigCount = 0;
    ch.volume = std::clamp(retrigVolume(ch.volume, ch.info >> 4), 0, 64);
    startSample(ch, 0);
}

void S3mReplay::arpeggio(S3mChannel& ch, unsigned t) const {
    if (ch.note == noNote || ch.period == 0) return;
    const unsigned steps = t % 3 == 0 ? 0 : t % 3 == 1 ? ch.info >> 4 : ch.info & 15u;
    const unsigned note = std::min<unsigned>(ch.note + steps, highestNote);
    ch.sounding = steps == 0 ? ch.period : s3mNotePeriod(static_cast<std::uint8_t>(note), ch.c4Rate);
}

void S3mReplay::rowEffect(S3mChannel& ch, const Cell& cell) {
    const unsigned x = ch.info >> 4, y = ch.info & 15u;
    switch (ch.effect) {
    case setSpeed:
        if (cell.param != 0) seq_.speed = cell.param;
        break;
    case jumpCmd: {
        const auto& positions = module_->orderAtPosition;
        seq_.jump = true;
        seq_.jumpOrder = cell.param < positions.size() ? positions[cell.param] : static_cast<unsigned>(cell.param);
        break;
    }
    case breakCmd: {
        seq_.breakAsked = true;
        const unsigned row = 10u * (cell.param >> 4) + (cell.param & 15u);
        breakRow_ = row < patternRows ? row : 0;
        break;
    }
    case volumeSlideCmd:
    case vibratoSlide:
    case tonePortaSlide: volumeSlide(ch, true); break;
    case portaDown:
    case portaUp: portamento(ch, ch.effect == portaDown, true); break;
    case tonePorta:
        if (cell.param != 0) ch.portaSpeed = cell.param;
        break;
    case vibratoCmd:
    case fineVibrato:
        if ((cell.param >> 4) != 0) ch.vibratoSpeed = cell.param >> 4;
        if ((cell.param & 15) != 0) ch.vibratoDepth = cell.param & 15;
        break;
    case tremorCmd: tremor(ch); break;
    case retrigCmd:
        if (ch.start != VoiceStart::note) retrigger(ch);
        break;
    case tempoCmd:
        if (cell.param > 0x20) seq_.tempo = cell.param;
        break;
    case globalVolumeCmd: globalVolume_ = std::min<unsigned>(cell.param, 64); break;
    case special:
        switch (x) {
        case glissandoSub: ch.glissando = y != 0; break;
        case vibratoWaveSub: ch.vibratoWave = static_cast<std::uint8_t>(y); break;
        case tremoloWaveSub: ch.tremoloWave = static_cast<std::uint8_t>(y); break;
        case panSub: ch.pan = static_cast<std::uint8_t>(y); break;
        case loopSub:
            if (y == 0) {
                loopRow_ = seq_.playRow;
            } else if (loopCount_ == 0) {
                loopCount_ = y;
                seq_.loopJump = true;
            } else if (--loopCount_ != 0) {
                seq_.loopJump = true;
            }
            break;
        case cutSub: ch.cutTick = static_cast<std::uint8_t>(y); break;
        case rowDelaySub: seq_.delayAsked = y; break;
        default: break; // S0x filter, SAx stereo control, SFx funk repeat and the unused ones
        }
        break;
    default: break;
    }
}

void S3mReplay::tickEffect(S3mChannel& ch, unsigned t) {
    switch (ch.effect) {
    case volumeSlideCmd: volumeSlide(ch, false); break;
    case portaDown:
    case portaUp: portamento(ch, ch.effect == portaDown, false); break;
    case tonePorta: tonePortamento(ch); break;
    case vibratoCmd: vibrato(ch, 5); break;
    case fineVibrato: vibrato(ch, 7); break;
    case tremorCmd: tremor(ch); break;
    case arpeggioCmd: arpeggio(ch, t); break;
    case vibratoSlide:
        vibrato(ch, 5);
        volumeSlide(ch, false);
        break;
    case tonePortaSlide:
        tonePortamento(ch);
        volumeSlide(ch, false);
        break;
    case retrigCmd: retrigger(ch); break;
    case tremoloCmd: tremolo(ch); break;
    case special:
        if (ch.cutTick != 0 && t == ch.cutTick) ch.volume = 0;
        if (ch.delayPending && t == ch.delayTick) {
            ch.delayPending = false;
            playCell(ch, ch.delayed);
        }
        break;
    default: break;
    }
}

// What each channel sounds like after the tick: tremolo's and tremor's
// volume (set by them this tick), the global volume, the rate of the period.
void S3mReplay::finishTick() {
    for (unsigned c = 0; c < channels_; ++c) {
        S3mChannel& ch = chans_[c];
        int volume = ch.volume + ch.tremoloDelta;
        if (ch.tremorSilent || ch.playing < 0 || ch.period == 0) volume = 0;
        // A channel the file disables (or an AdLib one) runs its commands and sounds nothing.
        if (module_->channelMuted[c]) {
            volume = 0;
            if (ch.start == VoiceStart::note) ch.start = VoiceStart::none;
        }
        const unsigned heard = static_cast<unsigned>(std::clamp(volume, 0, 64)) * globalVolume_;
        ch.outVolume = static_cast<int>(heard / 64);
        ch.level = static_cast<std::uint16_t>(heard * fullLevel / (64 * 64));
        ch.outPeriod = static_cast<std::uint16_t>(std::min<std::uint32_t>(ch.sounding, 0xFFFF));
        ch.frequency =
            ch.sounding != 0
                ? static_cast<std::uint32_t>((std::uint64_t{s3mClock} * frequencyScale + ch.sounding / 2) / ch.sounding)
                : 0;
    }
}

} // namespace quandor::tracker
