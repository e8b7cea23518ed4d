// The yardstick for render speed: a bare 8-voice mix loop as a plain C
// programmer writes it (8-bit samples, linear interpolation, forward loops,
// a gain per side, 16-bit stereo out), built at -O2 without link-time
// optimisation, measured in the same run as the card.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quandor::bench {

struct BareVoice {
    const std::int8_t* data; // loopEnd + 1 bytes: the last point's partner follows it
    std::uint32_t loopStart; // in samples
    std::uint32_t loopEnd;
    std::uint32_t position; // 16.16 fixed point
    std::uint32_t step;
    std::int32_t leftGain; // 8.8 fixed point
    std::int32_t rightGain;
};

// Mixes frames stereo frames of the voices into out.
void bareMix(BareVoice* voices, int voiceCount, std::int16_t* out, std::size_t frames);

} // namespace quandor::bench
