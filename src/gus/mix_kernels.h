// The mix's hot loops, in one scalar and up to two vector versions chosen at
// run time: the stretch kernels (a voice moving at a steady volume, added to
// the block's sums; 8 or 16 bit, forward or backward) and the clamp (sums to
// 16-bit frames).
// Every version gives the same bits; the vector ones only run faster.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quandor::gus {

enum class SimdPath : std::uint8_t {
    scalar,
    avx2,   // 8 frames a step, a 16-byte window of sample data per 4 frames
    avx512, // 16 frames a step, a 64-byte window, byte permutes (needs VBMI)
};

// Adds frames frames of the voice at position (1/512 sample << extraBits)
// stepping by step to left and right, the interpolated sample times each
// side's gain. Positions stay below 2^45 and need no mask inside a stretch;
// a backward stretch steps down and stays at or above 0.
//
// The 16-bit kernels read words as laid out in one stretch of memory: word
// address a at bytes 2a and 2a + 1 from memory, the voice's bank and
// wrapping already taken out by the caller.
using StretchKernel = void (*)(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                               std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left, std::int64_t* right,
                               std::size_t frames);

// Writes frames stereo frames: (sum + steady) >> amplitudeBits clipped to
// 16 bits, left then right; steady already holds the rounding half.
using ClampKernel = void (*)(const std::int64_t* left, const std::int64_t* right, std::int64_t steadyLeft,
                             std::int64_t steadyRight, std::int16_t* output, std::size_t frames);

// The kinds of steady voice, in the order the steady kernel mixes them.
enum class SteadyKind : std::uint8_t { eightBit, eightBitBackward, sixteenBit, sixteenBitBackward };
inline constexpr std::size_t steadyKinds = 4;

// A voice's kind by its data's width and its direction, and a kind's direction.
constexpr std::size_t steadyKindOf(bool sixteen, bool backward) {
    return std::size_t{sixteen} * 2 + std::size_t{backward};
}
constexpr bool steadyBackward(std::size_t kind) { return kind % 2 == 1; }
static_assert(steadyKindOf(false, true) == std::size_t(SteadyKind::eightBitBackward) &&
              steadyKindOf(true, false) == std::size_t(SteadyKind::sixteenBit) &&
              steadyKindOf(true, true) == std::size_t(SteadyKind::sixteenBitBackward));

// A voice that plays in one direction at one volume through the whole block
// without reaching its end (forward) or its start (backward): the usual
// case, mixed together with the others like it.
struct SteadyVoice {
    // Where positions count from: card memory for 8-bit data, the first
    // byte of the words' linear run for 16-bit data (as the 16-bit stretch
    // kernels read them).
    const std::uint8_t* data;
    std::uint64_t position; // steps down for a backward voice, staying at or above 0
    std::uint64_t step;     // at most maxStretchStep (8-bit) or maxStretchStep16 (16-bit)
    std::int64_t leftGain;
    std::int64_t rightGain;
};

// A block's steady voices, kind by kind: counts[kind] of them at voices[kind].
struct SteadyGroups {
    std::array<const SteadyVoice*, steadyKinds> voices{};
    std::array<std::size_t, steadyKinds> counts{};
};

// Adds the voices' frames to left and right, as the stretch kernels would
// one voice after the other. Null on the scalar path.
using SteadyKernel = void (*)(const SteadyGroups& groups, std::int64_t* left, std::int64_t* right, std::size_t frames);

struct MixKernels {
    SimdPath path;
    StretchKernel stretch;
    SteadyKernel steady;
    // The vector stretch reads a fixed window of bytes per group of frames,
    // so it takes steps up to this; longer ones (and short stretches, where
    // the set-up costs more than it saves) go to the scalar loop.
    std::uint64_t maxStretchStep;
    std::size_t minStretchFrames;
    ClampKernel clamp;
    StretchKernel stretchBackward;
    StretchKernel stretch16;
    StretchKernel stretch16Backward;
    // As maxStretchStep, for the 16-bit kernels (two bytes a point).
    std::uint64_t maxStretchStep16;
};

// Card memory is read up to this many bytes past the last address (the
// guard byte mirroring address 0 included) by the vector windows.
inline constexpr std::size_t memoryReadAhead = 64;

bool simdPathAvailable(SimdPath path);
const char* simdPathName(SimdPath path);
std::optional<SimdPath> simdPathNamed(std::string_view name);

// The kernels of a path; an unavailable path gives the scalar ones.
const MixKernels& mixKernels(SimdPath path);

// The fastest path this processor runs at or below path.
SimdPath fastestSimdPath(SimdPath path = SimdPath::avx512);

} // namespace quandor::gus
