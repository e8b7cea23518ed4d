// The waveforms of vibrato and tremolo as ProTracker has them and the other
// trackers took them: 64 positions a cycle, the first half positive, read
// as a magnitude 0..255 and a sign.
#pragma once

#include "tracker_player/periods.h"

namespace quandor::tracker {

struct WaveValue {
    unsigned magnitude;
    bool negative;
};

// The ramp's magnitude at position 0..63: up over the first half, down over the second.
inline unsigned rampMagnitude(unsigned pos) { return pos < 32 ? (pos & 31) * 8 : 255 - (pos & 31) * 8; }

// Waveform 0 sine, 1 ramp, 2 square (3 plays as square) at position 0..63;
// the bit of 4 (keep the position on a new note) is not looked at.
inline WaveValue wave(unsigned waveform, unsigned pos) {
    const bool negative = pos >= 32;
    switch (waveform & 3) {
    case 0: return {sineTable[pos & 31], negative};
    case 1: return {rampMagnitude(pos), negative};
    default: return {255, negative};
    }
}

// The tremolo's value with ProTracker's ramp oddity: the ramp's magnitude
// follows the vibrato's position, only its sign the tremolo's.
inline WaveValue tremoloWave(unsigned waveform, unsigned tremoloPos, unsigned vibratoPos) {
    WaveValue v = wave(waveform, tremoloPos);
    if ((waveform & 3) == 1) v.magnitude = rampMagnitude(vibratoPos);
    return v;
}

} // namespace quandor::tracker
