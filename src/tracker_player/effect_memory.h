// What the effects every form shares keep in a channel from row to row:
// tone portamento's speed and glissando, vibrato's and tremolo's waveform
// and position, the sample offset asked last, a note delay's tick. Each
// form's channel adds its own (the portamento's target in its own periods,
// the form's other memories).
#pragma once

#include <cstdint>

namespace quandor::tracker {

struct EffectMemory {
    std::uint8_t portaSpeed = 0;
    bool glissando = false;
    std::uint8_t vibratoPos = 0, vibratoSpeed = 0, vibratoDepth = 0, vibratoWave = 0;
    std::uint8_t tremoloPos = 0, tremoloWave = 0;
    std::uint8_t offsetMemory = 0;
    // A note held back for a tick of the row: that tick.
    bool delayPending = false;
    std::uint8_t delayTick = 0;
};

} // namespace quandor::tracker
