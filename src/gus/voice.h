// Steps one voice through a block of frames and adds its output to the mix.
#pragma once

#include "gus/card_state.h"
#include "gus/mix_kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quandor::gus {

struct RampTiming {
    // Added to a voice's ramp counter per frame; an update is due when the
    // counter reaches the rate's interval times perInterval. Authentic mode
    // adds the voice count, clean mode 14: clean frames are shorter by
    // 14 / voices, and the ramps keep their time.
    std::uint32_t perFrame;
    std::uint32_t perInterval;
};

// A block's sums, in amplitude units: per frame, and the steady part that
// voices holding still for the whole block add to every frame.
struct BlockMix {
    std::int64_t* left;
    std::int64_t* right;
    std::int64_t steadyLeft = 0;
    std::int64_t steadyRight = 0;
};

// memory holds memorySize bytes, one guard byte equal to byte 0, and
// memoryReadAhead bytes in all.
void renderVoice(Voices& voices, unsigned voice, const std::uint8_t* memory, BlockMix& mix, std::size_t count,
                 RampTiming timing, const MixKernels& kernels);

// A block's steady voices, kind by kind, for the steady kernel.
struct SteadyVoices {
    std::array<std::array<SteadyVoice, maxVoices>, steadyKinds> byKind;
    SteadyGroups groups; // counts, and voices pointing into byKind

    SteadyVoices() {
        for (std::size_t kind = 0; kind < steadyKinds; ++kind) {
            groups.voices[kind] = byKind[kind].data();
        }
    }
    bool empty() const { return groups.counts == decltype(groups.counts){}; }
};

// The voices of candidates that play the whole block in one direction at
// one volume without reaching their end address (forward) or passing their
// start address (backward), inside one linear run of words for 16-bit
// data, at a step the kernels' windows take: added to steady and stepped
// past the block, for the steady kernel to mix. Returns the others of
// candidates, left as they were.
std::uint32_t takeSteadyVoices(Voices& voices, std::uint32_t candidates, const std::uint8_t* memory, std::size_t count,
                               const MixKernels& kernels, SteadyVoices& steady);

// Neither moving nor ramping: the voice's output is a constant.
inline bool voiceParked(const Voices& voices, unsigned voice) {
    return (voices.voiceControl[voice] & (voice_control::stopped | voice_control::stop)) &&
           (voices.rampControl[voice] & (ramp_control::stopped | ramp_control::stop));
}

// A parked voice's output, in amplitude units, per side.
void addParkedOutput(const Voices& voices, unsigned voice, const std::uint8_t* memory, std::int64_t& left,
                     std::int64_t& right);

// The interpolated sample under the voice's cursor, as a 16-bit value.
int sampleUnderCursor(const Voices& voices, unsigned voice, const std::uint8_t* memory);

} // namespace quandor::gus
