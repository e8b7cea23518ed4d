// AVX2 and AVX-512 versions of the stretch kernel and the clamp.
//
// The stretch reads no sample byte by byte and gathers nothing: a group of
// frames loads one window of card memory at its first frame's address and
// picks each frame's two data points out of it with a byte shuffle, placed
// as the high bytes of two 16-bit words, so that one multiply-add with the
// weights (512 - fraction, fraction) gives 256 times the interpolation sum
// and a shift by 9 the scalar result, (first (512 - f) + next f) >> 1. For
// 16-bit data the shuffle picks each frame's two words whole, and the same
// multiply-add and shift give (first (512 - f) + next f) >> 9. The products
// with the gains are 64-bit, as the scalar sums are.
//
// A backward stretch runs its groups from the top down: a group's window
// starts at its last (lowest) frame, and its lanes' offsets count down to 0.
// Its last frames, short of a group, go one by one: a window under them
// could start below address 0.
//
// Every function ends with vzeroupper, written out: the compiler leaves it
// out before a tail call, and SSE code run afterwards with the upper halves
// dirty (the resampler's) runs at half speed. None of these functions calls
// another (the kernels' shared bodies are always inlined), so none ends in
// a tail call.
#include "gus/mix_kernels_x86.h"

#if QUANDOR_X86_KERNELS

#include "gus/sample_data.h"
#include "gus/volume.h"

// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined vector, which its own flow analysis then reports once inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>

namespace quandor::gus::x86 {

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool hasAvx512Vbmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}

namespace {

constexpr std::uint32_t fractionMask = (std::uint32_t{1} << positionShift) - 1;
constexpr int addressShift = static_cast<int>(positionShift);

#define QUANDOR_AVX2 __attribute__((target("avx2")))
#define QUANDOR_INLINE __attribute__((always_inline)) inline
#define QUANDOR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

QUANDOR_AVX2 inline void addTo(std::int64_t* sums, __m256i products) {
    auto* at = reinterpret_cast<__m256i*>(sums);
    _mm256_storeu_si256(at, _mm256_add_epi64(_mm256_loadu_si256(at), products));
}

QUANDOR_AVX2 inline void addTo(std::int64_t* sums, __m256i mask, __m256i products) {
    auto* at = reinterpret_cast<long long*>(sums);
    _mm256_maskstore_epi64(at, mask, _mm256_add_epi64(_mm256_maskload_epi64(at, mask), products));
}

// Sums plus steady part clamped in 64 bits to the range that shifts into 16 bits.
QUANDOR_AVX2 inline __m256i clipped(const std::int64_t* sums, __m256i steady) {
    constexpr std::int64_t lowest = -(std::int64_t{32768} << amplitudeBits);
    constexpr std::int64_t highest = (std::int64_t{32768} << amplitudeBits) - 1;
    const __m256i low = _mm256_set1_epi64x(lowest);
    const __m256i high = _mm256_set1_epi64x(highest);
    __m256i v = _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums)), steady);
    v = _mm256_blendv_epi8(v, high, _mm256_cmpgt_epi64(v, high));
    return _mm256_blendv_epi8(v, low, _mm256_cmpgt_epi64(low, v));
}

// Four frames as 32-bit pairs, left in the low half of each 64-bit lane.
QUANDOR_AVX2 inline __m256i framePairs(const std::int64_t* left, const std::int64_t* right, __m256i steadyLeft,
                                       __m256i steadyRight) {
    __m256i l = _mm256_srli_epi64(clipped(left, steadyLeft), static_cast<int>(amplitudeBits));
    __m256i r = _mm256_slli_epi64(clipped(right, steadyRight), static_cast<int>(32 - amplitudeBits));
    return _mm256_blend_epi32(l, r, 0xAA);
}

QUANDOR_AVX512 inline void addTo(std::int64_t* sums, __m512i products) {
    _mm512_storeu_si512(sums, _mm512_add_epi64(_mm512_loadu_si512(sums), products));
}

QUANDOR_AVX512 inline void addTo(std::int64_t* sums, __mmask8 mask, __m512i products) {
    _mm512_mask_storeu_epi64(sums, mask, _mm512_add_epi64(_mm512_maskz_loadu_epi64(mask, sums), products));
}

std::int16_t clampScalar(std::int64_t sum) {
    std::int64_t value = sum >> amplitudeBits;
    return static_cast<std::int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

} // namespace

// ---- AVX2: 8 frames a step, two 16-byte windows of 4 frames each ----

namespace {

struct Avx2Window {
    __m256i laneSteps; // 0-3 steps, twice
    std::uint64_t halfStep;
    __m256i nextPoint;
    __m256i zeroLowBytes;
    __m256i fraction9;
    __m256i fullWeight;
};

QUANDOR_AVX2 inline Avx2Window avx2Window(std::uint64_t step) {
    const auto step32 = static_cast<int>(step);
    return {_mm256_setr_epi32(0, step32, 2 * step32, 3 * step32, 0, step32, 2 * step32, 3 * step32),
            4 * step,
            _mm256_set1_epi32(1 << addressShift),
            _mm256_set1_epi32(0x00800080), // shuffle index bit 7: a zero byte
            _mm256_set1_epi32(0x1FF),
            _mm256_set1_epi32(512)};
}

// The window's first byte, and the lanes' shuffle indices: byte 1 of each
// lane the first point's offset in the window, byte 3 the next point's,
// bytes 0 and 2 zero (8-bit); or bytes 0-3 the two words' (16-bit).
template <bool sixteen>
inline std::uint64_t windowByte(std::uint64_t position) {
    return sixteen ? 2 * (position >> positionShift) : position >> positionShift;
}

template <bool sixteen>
QUANDOR_AVX2 inline __m256i pointIndex(__m256i relative, const Avx2Window& w) {
    if constexpr (sixteen) {
        // The first word's byte offset (twice the word) in each lane's low
        // byte, copied to its four bytes and counted up by 0-3.
        const __m256i twice = _mm256_and_si256(_mm256_srli_epi32(relative, addressShift - 1), _mm256_set1_epi32(0xFE));
        const __m256i spread =
            _mm256_shuffle_epi8(twice, _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0,
                                                        4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
        return _mm256_add_epi32(spread, _mm256_set1_epi32(0x03020100));
    } else {
        const __m256i firstIndex = _mm256_srli_epi32(relative, addressShift - 8);
        const __m256i nextIndex = _mm256_srli_epi32(_mm256_add_epi32(relative, w.nextPoint), addressShift - 24);
        return _mm256_or_si256(_mm256_blend_epi16(firstIndex, nextIndex, 0xAA), w.zeroLowBytes);
    }
}

// The 8 interpolated samples of the frames whose lanes count from low
// (lanes 0-3) and from high (lanes 4-7).
template <bool sixteen>
QUANDOR_AVX2 inline __m256i samplesAt(const std::uint8_t* memory, std::uint64_t low, std::uint64_t high,
                                      const Avx2Window& w) {
    const auto* lowWindow = reinterpret_cast<const __m128i*>(memory + windowByte<sixteen>(low));
    const auto* highWindow = reinterpret_cast<const __m128i*>(memory + windowByte<sixteen>(high));
    const __m256i window = _mm256_loadu2_m128i(highWindow, lowWindow);
    // Lanes 0-3 count from the low window's address, 4-7 from the high one's.
    const __m256i offset = _mm256_set_m128i(_mm_set1_epi32(static_cast<int>(high & fractionMask)),
                                            _mm_set1_epi32(static_cast<int>(low & fractionMask)));
    const __m256i relative = _mm256_add_epi32(offset, w.laneSteps);
    const __m256i points = _mm256_shuffle_epi8(window, pointIndex<sixteen>(relative, w));
    const __m256i fraction = _mm256_and_si256(_mm256_srli_epi32(relative, static_cast<int>(extraBits)), w.fraction9);
    const __m256i weights = _mm256_or_si256(_mm256_slli_epi32(fraction, 16), _mm256_sub_epi32(w.fullWeight, fraction));
    return _mm256_srai_epi32(_mm256_madd_epi16(points, weights), 9);
}

// The same, the high lanes halfStep above position.
template <bool sixteen = false>
QUANDOR_AVX2 inline __m256i samplesAt(const std::uint8_t* memory, std::uint64_t position, const Avx2Window& w) {
    return samplesAt<sixteen>(memory, position, position + w.halfStep, w);
}

// The scalar kernels' sample, for the frames a backward stretch leaves.
template <bool sixteen>
inline std::int64_t sampleAt(const std::uint8_t* memory, std::uint64_t position) {
    if constexpr (sixteen) {
        auto word = [memory](std::uint32_t address) {
            return static_cast<int>(static_cast<std::int16_t>(
                static_cast<std::uint16_t>(memory[2 * address] | memory[2 * address + 1] << 8)));
        };
        auto address = static_cast<std::uint32_t>(position >> positionShift);
        auto fraction = static_cast<int>((position >> extraBits) & 0x1FF);
        return (word(address) * (512 - fraction) + word(address + 1) * fraction) >> 9;
    } else {
        return eightBitSample(memory, position);
    }
}

template <bool sixteen>
inline void stretchDownTail(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                            std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left, std::int64_t* right,
                            std::size_t frames) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::int64_t sample = sampleAt<sixteen>(memory, position);
        left[frame] += sample * leftGain;
        right[frame] += sample * rightGain;
        position -= step;
    }
}

// Lanes below count, for a group of 4 frames starting at first.
QUANDOR_AVX2 inline __m256i lanesBelow(std::size_t count, long long first) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count)),
                              _mm256_setr_epi64x(first, first + 1, first + 2, first + 3));
}

} // namespace

namespace {

QUANDOR_AVX2 inline void addGroup(__m256i samples, __m256i gainLeft, __m256i gainRight, std::int64_t* left,
                                  std::int64_t* right) {
    const __m256i samplesLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(samples));
    const __m256i samplesHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(samples, 1));
    addTo(left, _mm256_mul_epi32(samplesLow, gainLeft));
    addTo(left + 4, _mm256_mul_epi32(samplesHigh, gainLeft));
    addTo(right, _mm256_mul_epi32(samplesLow, gainRight));
    addTo(right + 4, _mm256_mul_epi32(samplesHigh, gainRight));
}

template <bool sixteen>
QUANDOR_AVX2 QUANDOR_INLINE void stretchUpAvx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                               std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left,
                                               std::int64_t* right, std::size_t frames) {
    const Avx2Window w = avx2Window(step);
    const __m256i gainLeft = _mm256_set1_epi64x(leftGain);
    const __m256i gainRight = _mm256_set1_epi64x(rightGain);
    std::size_t frame = 0;
    for (; frame + 8 <= frames; frame += 8) {
        addGroup(samplesAt<sixteen>(memory, position, w), gainLeft, gainRight, left + frame, right + frame);
        position += 2 * w.halfStep;
    }
    if (frame < frames) {
        const __m256i maskLow = lanesBelow(frames - frame, 0);
        const __m256i maskHigh = lanesBelow(frames - frame, 4);
        const __m256i samples = samplesAt<sixteen>(memory, position, w);
        const __m256i samplesLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(samples));
        const __m256i samplesHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(samples, 1));
        addTo(left + frame, maskLow, _mm256_mul_epi32(samplesLow, gainLeft));
        addTo(left + frame + 4, maskHigh, _mm256_mul_epi32(samplesHigh, gainLeft));
        addTo(right + frame, maskLow, _mm256_mul_epi32(samplesLow, gainRight));
        addTo(right + frame + 4, maskHigh, _mm256_mul_epi32(samplesHigh, gainRight));
    }
    _mm256_zeroupper();
}

// Lanes 0-3 of a group at its frames 3, 2, 1, 0 above its frame 3; 4-7 the
// same four steps further down.
template <bool sixteen>
QUANDOR_AVX2 QUANDOR_INLINE void stretchDownAvx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                                 std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left,
                                                 std::int64_t* right, std::size_t frames) {
    Avx2Window w = avx2Window(step);
    w.laneSteps = _mm256_permutevar8x32_epi32(w.laneSteps, _mm256_setr_epi32(3, 2, 1, 0, 7, 6, 5, 4));
    w.halfStep = std::uint64_t{0} - 4 * step;
    const __m256i gainLeft = _mm256_set1_epi64x(leftGain);
    const __m256i gainRight = _mm256_set1_epi64x(rightGain);
    std::size_t frame = 0;
    for (; frame + 8 <= frames; frame += 8) {
        addGroup(samplesAt<sixteen>(memory, position - 3 * step, w), gainLeft, gainRight, left + frame, right + frame);
        position -= 8 * step;
    }
    stretchDownTail<sixteen>(memory, position, step, leftGain, rightGain, left + frame, right + frame, frames - frame);
    _mm256_zeroupper();
}

} // namespace

QUANDOR_AVX2 void stretchAvx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                              std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left, std::int64_t* right,
                              std::size_t frames) {
    stretchUpAvx2<false>(memory, position, step, leftGain, rightGain, left, right, frames);
}

QUANDOR_AVX2 void stretchBackwardAvx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                      std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left,
                                      std::int64_t* right, std::size_t frames) {
    stretchDownAvx2<false>(memory, position, step, leftGain, rightGain, left, right, frames);
}

QUANDOR_AVX2 void stretch16Avx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left, std::int64_t* right,
                                std::size_t frames) {
    stretchUpAvx2<true>(memory, position, step, leftGain, rightGain, left, right, frames);
}

QUANDOR_AVX2 void stretch16BackwardAvx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                        std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left,
                                        std::int64_t* right, std::size_t frames) {
    stretchDownAvx2<true>(memory, position, step, leftGain, rightGain, left, right, frames);
}

namespace {

struct Avx2Sums {
    __m256i leftLow, leftHigh, rightLow, rightHigh;
};

QUANDOR_AVX2 QUANDOR_INLINE Avx2Sums addSamples(Avx2Sums sums, __m256i samples, const SteadyVoice& voice) {
    const __m256i samplesLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(samples));
    const __m256i samplesHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(samples, 1));
    const __m256i gainLeft = _mm256_set1_epi64x(voice.leftGain);
    const __m256i gainRight = _mm256_set1_epi64x(voice.rightGain);
    sums.leftLow = _mm256_add_epi64(sums.leftLow, _mm256_mul_epi32(samplesLow, gainLeft));
    sums.leftHigh = _mm256_add_epi64(sums.leftHigh, _mm256_mul_epi32(samplesHigh, gainLeft));
    sums.rightLow = _mm256_add_epi64(sums.rightLow, _mm256_mul_epi32(samplesLow, gainRight));
    sums.rightHigh = _mm256_add_epi64(sums.rightHigh, _mm256_mul_epi32(samplesHigh, gainRight));
    return sums;
}

// One kind's voices over a group of 8 frames, used of them in the block.
// positions: a forward voice's group at its frame 0, a backward voice's at
// its frame 3 (the low window's base; the high one's four steps down).
template <bool sixteen, bool backward>
QUANDOR_AVX2 QUANDOR_INLINE Avx2Sums steadyKindAvx2(const SteadyVoice* voices, std::size_t count,
                                                    const __m256i* laneSteps, std::uint64_t* positions,
                                                    std::size_t used, const Avx2Window& window, Avx2Sums sums) {
    Avx2Window w = window;
    for (std::size_t v = 0; v < count; ++v) {
        const std::uint64_t step = voices[v].step;
        const std::uint64_t low = positions[v];
        w.laneSteps = laneSteps[v];
        if constexpr (backward) {
            positions[v] -= 8 * step;
            if (used < 8) {
                // Each half's window at its lowest frame in the block, its
                // lanes' offsets taken down to it; a half with no frame in
                // the block reads the other's window.
                const std::size_t lowUsed = used < 4 ? used : 4;
                const std::size_t highUsed = used > 4 ? used - 4 : 0;
                const std::uint64_t lowShort = (4 - lowUsed) * step;
                const std::uint64_t highShort = highUsed > 0 ? (4 - highUsed) * step : 0;
                const std::uint64_t high = highUsed > 0 ? low - 4 * step + highShort : low + lowShort;
                w.laneSteps =
                    _mm256_sub_epi32(w.laneSteps, _mm256_set_m128i(_mm_set1_epi32(static_cast<int>(highShort)),
                                                                   _mm_set1_epi32(static_cast<int>(lowShort))));
                sums = addSamples(sums, samplesAt<sixteen>(voices[v].data, low + lowShort, high, w), voices[v]);
                continue;
            }
            sums = addSamples(sums, samplesAt<sixteen>(voices[v].data, low, low - 4 * step, w), voices[v]);
        } else {
            positions[v] += 8 * step;
            sums = addSamples(sums, samplesAt<sixteen>(voices[v].data, low, low + 4 * step, w), voices[v]);
        }
    }
    return sums;
}

} // namespace

// As steadyAvx512, 8 frames a group.
QUANDOR_AVX2 void steadyAvx2(const SteadyGroups& groups, std::int64_t* left, std::int64_t* right, std::size_t frames) {
    std::array<std::uint64_t, maxVoices> positions;
    __m256i laneSteps[maxVoices];
    std::array<std::size_t, steadyKinds> first{};
    const __m256i down = _mm256_setr_epi32(3, 2, 1, 0, 3, 2, 1, 0);
    std::size_t n = 0;
    for (std::size_t k = 0; k < steadyKinds; ++k) {
        first[k] = n;
        const bool backward = steadyBackward(k);
        for (std::size_t v = 0; v < groups.counts[k]; ++v, ++n) {
            const SteadyVoice& voice = groups.voices[k][v];
            laneSteps[n] = avx2Window(voice.step).laneSteps;
            positions[n] = voice.position;
            if (backward) {
                laneSteps[n] = _mm256_permutevar8x32_epi32(laneSteps[n], down);
                positions[n] -= 3 * voice.step;
            }
        }
    }
    Avx2Window w = avx2Window(0);
    for (std::size_t frame = 0; frame < frames; frame += 8) {
        const std::size_t used = frames - frame < 8 ? frames - frame : 8;
        const __m256i maskLow = lanesBelow(used, 0);
        const __m256i maskHigh = lanesBelow(used, 4);
        auto* leftAt = reinterpret_cast<long long*>(left + frame);
        auto* rightAt = reinterpret_cast<long long*>(right + frame);
        Avx2Sums sums{_mm256_maskload_epi64(leftAt, maskLow), _mm256_maskload_epi64(leftAt + 4, maskHigh),
                      _mm256_maskload_epi64(rightAt, maskLow), _mm256_maskload_epi64(rightAt + 4, maskHigh)};
        constexpr auto eight = std::size_t(SteadyKind::eightBit), eightDown = std::size_t(SteadyKind::eightBitBackward);
        constexpr auto sixteen = std::size_t(SteadyKind::sixteenBit),
                       sixteenDown = std::size_t(SteadyKind::sixteenBitBackward);
        sums = steadyKindAvx2<false, false>(groups.voices[eight], groups.counts[eight], laneSteps + first[eight],
                                            positions.data() + first[eight], used, w, sums);
        sums = steadyKindAvx2<false, true>(groups.voices[eightDown], groups.counts[eightDown],
                                           laneSteps + first[eightDown], positions.data() + first[eightDown], used, w,
                                           sums);
        sums = steadyKindAvx2<true, false>(groups.voices[sixteen], groups.counts[sixteen], laneSteps + first[sixteen],
                                           positions.data() + first[sixteen], used, w, sums);
        sums = steadyKindAvx2<true, true>(groups.voices[sixteenDown], groups.counts[sixteenDown],
                                          laneSteps + first[sixteenDown], positions.data() + first[sixteenDown], used,
                                          w, sums);
        _mm256_maskstore_epi64(leftAt, maskLow, sums.leftLow);
        _mm256_maskstore_epi64(leftAt + 4, maskHigh, sums.leftHigh);
        _mm256_maskstore_epi64(rightAt, maskLow, sums.rightLow);
        _mm256_maskstore_epi64(rightAt + 4, maskHigh, sums.rightHigh);
    }
    _mm256_zeroupper();
}

// The sums are clamped in 64 bits first and then shifted logically: the low
// 32 bits of that shift equal the arithmetic shift's.
QUANDOR_AVX2 void clampAvx2(const std::int64_t* left, const std::int64_t* right, std::int64_t steadyLeft,
                            std::int64_t steadyRight, std::int16_t* output, std::size_t frames) {
    const __m256i steadyL = _mm256_set1_epi64x(steadyLeft);
    const __m256i steadyR = _mm256_set1_epi64x(steadyRight);
    std::size_t frame = 0;
    for (; frame + 8 <= frames; frame += 8) {
        __m256i packed = _mm256_packs_epi32(framePairs(left + frame, right + frame, steadyL, steadyR),
                                            framePairs(left + frame + 4, right + frame + 4, steadyL, steadyR));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 2 * frame), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    for (; frame < frames; ++frame) {
        output[2 * frame] = clampScalar(left[frame] + steadyLeft);
        output[2 * frame + 1] = clampScalar(right[frame] + steadyRight);
    }
    _mm256_zeroupper();
}

// ---- AVX-512 with VBMI: 16 frames a step, one 64-byte window ----

namespace {

struct Avx512Window {
    __m512i laneSteps;
    __m512i nextPoint;
    __m512i fraction9;
    __m512i fullWeight;
};

// The 16 interpolated samples of the frames whose lanes count from position.
template <bool sixteen = false>
QUANDOR_AVX512 inline __m512i samplesAt(const std::uint8_t* memory, std::uint64_t position, const Avx512Window& w) {
    const __m512i window = _mm512_loadu_si512(memory + windowByte<sixteen>(position));
    const __m512i relative =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(position & fractionMask)), w.laneSteps);
    __m512i points;
    if constexpr (sixteen) {
        // Bytes 0-3 of each lane: the first word's two bytes, then the next's.
        const __m512i twice = _mm512_and_si512(_mm512_srli_epi32(relative, addressShift - 1), _mm512_set1_epi32(0xFE));
        const __m512i spread = _mm512_shuffle_epi8(twice, _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0));
        points = _mm512_permutexvar_epi8(_mm512_add_epi32(spread, _mm512_set1_epi32(0x03020100)), window);
    } else {
        // Byte 1 of each lane: the first point's offset in the window, byte 3:
        // the next point's; the permute keeps only those two bytes.
        const __m512i firstIndex = _mm512_srli_epi32(relative, addressShift - 8);
        const __m512i nextIndex = _mm512_srli_epi32(_mm512_add_epi32(relative, w.nextPoint), addressShift - 24);
        const __m512i index = _mm512_mask_blend_epi16(0xAAAAAAAA, firstIndex, nextIndex);
        points = _mm512_maskz_permutexvar_epi8(0xAAAAAAAAAAAAAAAAull, index, window);
    }
    const __m512i fraction = _mm512_and_si512(_mm512_srli_epi32(relative, static_cast<int>(extraBits)), w.fraction9);
    const __m512i weights = _mm512_or_si512(_mm512_slli_epi32(fraction, 16), _mm512_sub_epi32(w.fullWeight, fraction));
    return _mm512_srai_epi32(_mm512_madd_epi16(points, weights), 9);
}

QUANDOR_AVX512 inline Avx512Window avx512Window(std::uint64_t step, bool down) {
    const __m512i lanes = down ? _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
                               : _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return {_mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(step))), _mm512_set1_epi32(1 << addressShift),
            _mm512_set1_epi32(0x1FF), _mm512_set1_epi32(512)};
}

QUANDOR_AVX512 inline void addGroup(__m512i samples, __m512i gainLeft, __m512i gainRight, std::int64_t* left,
                                    std::int64_t* right) {
    const __m512i samplesLow = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(samples));
    const __m512i samplesHigh = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(samples, 1));
    addTo(left, _mm512_mul_epi32(samplesLow, gainLeft));
    addTo(left + 8, _mm512_mul_epi32(samplesHigh, gainLeft));
    addTo(right, _mm512_mul_epi32(samplesLow, gainRight));
    addTo(right + 8, _mm512_mul_epi32(samplesHigh, gainRight));
}

template <bool sixteen>
QUANDOR_AVX512 QUANDOR_INLINE void stretchUpAvx512(const std::uint8_t* memory, std::uint64_t position,
                                                   std::uint64_t step, std::int64_t leftGain, std::int64_t rightGain,
                                                   std::int64_t* left, std::int64_t* right, std::size_t frames) {
    const Avx512Window w = avx512Window(step, false);
    const __m512i gainLeft = _mm512_set1_epi64(leftGain);
    const __m512i gainRight = _mm512_set1_epi64(rightGain);
    const std::uint64_t groupStep = 16 * step;

    std::size_t frame = 0;
    for (; frame + 16 <= frames; frame += 16) {
        addGroup(samplesAt<sixteen>(memory, position, w), gainLeft, gainRight, left + frame, right + frame);
        position += groupStep;
    }
    if (frame < frames) {
        const auto lanes = static_cast<std::uint32_t>((1u << (frames - frame)) - 1);
        const auto maskLow = static_cast<__mmask8>(lanes);
        const auto maskHigh = static_cast<__mmask8>(lanes >> 8);
        const __m512i samples = samplesAt<sixteen>(memory, position, w);
        const __m512i samplesLow = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(samples));
        const __m512i samplesHigh = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(samples, 1));
        addTo(left + frame, maskLow, _mm512_mul_epi32(samplesLow, gainLeft));
        addTo(left + frame + 8, maskHigh, _mm512_mul_epi32(samplesHigh, gainLeft));
        addTo(right + frame, maskLow, _mm512_mul_epi32(samplesLow, gainRight));
        addTo(right + frame + 8, maskHigh, _mm512_mul_epi32(samplesHigh, gainRight));
    }
    _mm256_zeroupper();
}

// A group's lanes at its frames 15 down to 0 above its frame 15.
template <bool sixteen>
QUANDOR_AVX512 QUANDOR_INLINE void stretchDownAvx512(const std::uint8_t* memory, std::uint64_t position,
                                                     std::uint64_t step, std::int64_t leftGain, std::int64_t rightGain,
                                                     std::int64_t* left, std::int64_t* right, std::size_t frames) {
    const Avx512Window w = avx512Window(step, true);
    const __m512i gainLeft = _mm512_set1_epi64(leftGain);
    const __m512i gainRight = _mm512_set1_epi64(rightGain);
    std::size_t frame = 0;
    for (; frame + 16 <= frames; frame += 16) {
        addGroup(samplesAt<sixteen>(memory, position - 15 * step, w), gainLeft, gainRight, left + frame, right + frame);
        position -= 16 * step;
    }
    stretchDownTail<sixteen>(memory, position, step, leftGain, rightGain, left + frame, right + frame, frames - frame);
    _mm256_zeroupper();
}

} // namespace

QUANDOR_AVX512 void stretchAvx512(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                  std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left,
                                  std::int64_t* right, std::size_t frames) {
    stretchUpAvx512<false>(memory, position, step, leftGain, rightGain, left, right, frames);
}

QUANDOR_AVX512 void stretchBackwardAvx512(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                          std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left,
                                          std::int64_t* right, std::size_t frames) {
    stretchDownAvx512<false>(memory, position, step, leftGain, rightGain, left, right, frames);
}

QUANDOR_AVX512 void stretch16Avx512(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                    std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left,
                                    std::int64_t* right, std::size_t frames) {
    stretchUpAvx512<true>(memory, position, step, leftGain, rightGain, left, right, frames);
}

QUANDOR_AVX512 void stretch16BackwardAvx512(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                            std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left,
                                            std::int64_t* right, std::size_t frames) {
    stretchDownAvx512<true>(memory, position, step, leftGain, rightGain, left, right, frames);
}

namespace {

struct Avx512Sums {
    __m512i leftLow, leftHigh, rightLow, rightHigh;
};

QUANDOR_AVX512 QUANDOR_INLINE Avx512Sums addSamples(Avx512Sums sums, __m512i samples, const SteadyVoice& voice) {
    const __m512i samplesLow = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(samples));
    const __m512i samplesHigh = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(samples, 1));
    const __m512i gainLeft = _mm512_set1_epi64(voice.leftGain);
    const __m512i gainRight = _mm512_set1_epi64(voice.rightGain);
    sums.leftLow = _mm512_add_epi64(sums.leftLow, _mm512_mul_epi32(samplesLow, gainLeft));
    sums.leftHigh = _mm512_add_epi64(sums.leftHigh, _mm512_mul_epi32(samplesHigh, gainLeft));
    sums.rightLow = _mm512_add_epi64(sums.rightLow, _mm512_mul_epi32(samplesLow, gainRight));
    sums.rightHigh = _mm512_add_epi64(sums.rightHigh, _mm512_mul_epi32(samplesHigh, gainRight));
    return sums;
}

// One kind's voices over a group of 16 frames, used of them in the block.
// positions: a forward voice's group at its frame 0, a backward voice's at
// its frame 15, where its window starts.
template <bool sixteen, bool backward>
QUANDOR_AVX512 QUANDOR_INLINE Avx512Sums steadyKindAvx512(const SteadyVoice* voices, std::size_t count,
                                                          const __m512i* laneSteps, std::uint64_t* positions,
                                                          std::size_t used, const Avx512Window& window,
                                                          Avx512Sums sums) {
    Avx512Window w = window;
    for (std::size_t v = 0; v < count; ++v) {
        const std::uint64_t step = voices[v].step;
        std::uint64_t base = positions[v];
        w.laneSteps = laneSteps[v];
        if constexpr (backward) {
            positions[v] -= 16 * step;
            if (used < 16) {
                // The window at the block's last frame, the lanes' offsets
                // taken down to it.
                const std::uint64_t lanesShort = (16 - used) * step;
                base += lanesShort;
                w.laneSteps = _mm512_sub_epi32(w.laneSteps, _mm512_set1_epi32(static_cast<int>(lanesShort)));
            }
        } else {
            positions[v] += 16 * step;
        }
        sums = addSamples(sums, samplesAt<sixteen>(voices[v].data, base, w), voices[v]);
    }
    return sums;
}

} // namespace

// Frames outer, voices inner: each group of 16 frames sums every voice in
// registers and touches the block's sums once, one loop a kind. A backward
// voice's window starts at its group's lowest frame; in a last group short
// of 16 frames, at the block's last frame, never at a frame past the block,
// whose point may lie below card memory or outside its run.
QUANDOR_AVX512 void steadyAvx512(const SteadyGroups& groups, std::int64_t* left, std::int64_t* right,
                                 std::size_t frames) {
    __m512i laneSteps[maxVoices];
    std::array<std::uint64_t, maxVoices> positions;
    std::array<std::size_t, steadyKinds> first{};
    const __m512i up = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i down = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::size_t n = 0;
    for (std::size_t k = 0; k < steadyKinds; ++k) {
        first[k] = n;
        const bool backward = steadyBackward(k);
        for (std::size_t v = 0; v < groups.counts[k]; ++v, ++n) {
            const SteadyVoice& voice = groups.voices[k][v];
            laneSteps[n] = _mm512_mullo_epi32(backward ? down : up, _mm512_set1_epi32(static_cast<int>(voice.step)));
            positions[n] = backward ? voice.position - 15 * voice.step : voice.position;
        }
    }
    Avx512Window w{up, _mm512_set1_epi32(1 << addressShift), _mm512_set1_epi32(0x1FF), _mm512_set1_epi32(512)};
    for (std::size_t frame = 0; frame < frames; frame += 16) {
        const std::size_t used = frames - frame < 16 ? frames - frame : 16;
        const auto lanesUsed = static_cast<std::uint32_t>((1u << used) - 1);
        const auto maskLow = static_cast<__mmask8>(lanesUsed);
        const auto maskHigh = static_cast<__mmask8>(lanesUsed >> 8);
        Avx512Sums sums{
            _mm512_maskz_loadu_epi64(maskLow, left + frame), _mm512_maskz_loadu_epi64(maskHigh, left + frame + 8),
            _mm512_maskz_loadu_epi64(maskLow, right + frame), _mm512_maskz_loadu_epi64(maskHigh, right + frame + 8)};
        constexpr auto eight = std::size_t(SteadyKind::eightBit), eightDown = std::size_t(SteadyKind::eightBitBackward);
        constexpr auto sixteen = std::size_t(SteadyKind::sixteenBit),
                       sixteenDown = std::size_t(SteadyKind::sixteenBitBackward);
        sums = steadyKindAvx512<false, false>(groups.voices[eight], groups.counts[eight], laneSteps + first[eight],
                                              positions.data() + first[eight], used, w, sums);
        sums = steadyKindAvx512<false, true>(groups.voices[eightDown], groups.counts[eightDown],
                                             laneSteps + first[eightDown], positions.data() + first[eightDown], used, w,
                                             sums);
        sums = steadyKindAvx512<true, false>(groups.voices[sixteen], groups.counts[sixteen], laneSteps + first[sixteen],
                                             positions.data() + first[sixteen], used, w, sums);
        sums = steadyKindAvx512<true, true>(groups.voices[sixteenDown], groups.counts[sixteenDown],
                                            laneSteps + first[sixteenDown], positions.data() + first[sixteenDown], used,
                                            w, sums);
        _mm512_mask_storeu_epi64(left + frame, maskLow, sums.leftLow);
        _mm512_mask_storeu_epi64(left + frame + 8, maskHigh, sums.leftHigh);
        _mm512_mask_storeu_epi64(right + frame, maskLow, sums.rightLow);
        _mm512_mask_storeu_epi64(right + frame + 8, maskHigh, sums.rightHigh);
    }
    _mm256_zeroupper();
}

// Shifted arithmetically in 64 bits, then narrowed with signed saturation.
QUANDOR_AVX512 void clampAvx512(const std::int64_t* left, const std::int64_t* right, std::int64_t steadyLeft,
                                std::int64_t steadyRight, std::int16_t* output, std::size_t frames) {
    const __m512i steadyL = _mm512_set1_epi64(steadyLeft);
    const __m512i steadyR = _mm512_set1_epi64(steadyRight);
    for (std::size_t frame = 0; frame < frames; frame += 8) {
        const std::size_t remaining = frames - frame;
        const __mmask8 mask = remaining >= 8 ? __mmask8{0xFF} : static_cast<__mmask8>((1u << remaining) - 1);
        __m512i l = _mm512_add_epi64(_mm512_maskz_loadu_epi64(mask, left + frame), steadyL);
        __m512i r = _mm512_add_epi64(_mm512_maskz_loadu_epi64(mask, right + frame), steadyR);
        __m128i l16 = _mm512_cvtsepi64_epi16(_mm512_srai_epi64(l, amplitudeBits));
        __m128i r16 = _mm512_cvtsepi64_epi16(_mm512_srai_epi64(r, amplitudeBits));
        __m256i stereo = _mm256_set_m128i(_mm_unpackhi_epi16(l16, r16), _mm_unpacklo_epi16(l16, r16));
        const auto words = static_cast<__mmask16>(remaining >= 8 ? 0xFFFFu : (1u << (2 * remaining)) - 1);
        _mm256_mask_storeu_epi16(output + 2 * frame, words, stereo);
    }
    _mm256_zeroupper();
}

#undef QUANDOR_AVX512
#undef QUANDOR_AVX2
#undef QUANDOR_INLINE

} // namespace quandor::gus::x86

#endif
