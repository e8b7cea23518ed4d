// AVX2 and AVX-512 versions of the stretch kernel and the clamp.
//
// The stretch reads no sample byte by byte and gathers nothing: a group of
// frames loads one window of card memory at its first frame's address and
// picks each frame's two data points out of it with a byte shuffle, placed
// as the high bytes of two 16-bit words, so that one multiply-add with the
// weights (512 - fraction, fraction) gives 256 times the interpolation sum
// and a shift by 9 the scalar result, (first (512 - f) + next f) >> 1. The
// products with the gains are 64-bit, as the scalar sums are.
//
// Every function ends with vzeroupper, written out: the compiler leaves it
// out before a tail call, and SSE code run afterwards with the upper halves
// dirty (the resampler's) runs at half speed. None of these functions calls
// another, so none ends in a tail call.
#include "gus/mix_kernels_x86.h"

#if QUANDOR_X86_KERNELS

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

// The 8 interpolated samples of the frames from position on.
QUANDOR_AVX2 inline __m256i samplesAt(const std::uint8_t* memory, std::uint64_t position, const Avx2Window& w) {
    const std::uint64_t upper = position + w.halfStep;
    const auto* low = reinterpret_cast<const __m128i*>(memory + (position >> positionShift));
    const auto* high = reinterpret_cast<const __m128i*>(memory + (upper >> positionShift));
    const __m256i window = _mm256_loadu2_m128i(high, low);
    // Lanes 0-3 count from the low window's address, 4-7 from the high one's.
    const __m256i offset = _mm256_set_m128i(_mm_set1_epi32(static_cast<int>(upper & fractionMask)),
                                            _mm_set1_epi32(static_cast<int>(position & fractionMask)));
    const __m256i relative = _mm256_add_epi32(offset, w.laneSteps);
    // Byte 1 of each lane: the first point's offset in its window; byte 3:
    // the next point's. Bytes 0 and 2 become zero.
    const __m256i firstIndex = _mm256_srli_epi32(relative, addressShift - 8);
    const __m256i nextIndex = _mm256_srli_epi32(_mm256_add_epi32(relative, w.nextPoint), addressShift - 24);
    const __m256i index = _mm256_or_si256(_mm256_blend_epi16(firstIndex, nextIndex, 0xAA), w.zeroLowBytes);
    const __m256i points = _mm256_shuffle_epi8(window, index);
    const __m256i fraction = _mm256_and_si256(_mm256_srli_epi32(relative, static_cast<int>(extraBits)), w.fraction9);
    const __m256i weights = _mm256_or_si256(_mm256_slli_epi32(fraction, 16), _mm256_sub_epi32(w.fullWeight, fraction));
    return _mm256_srai_epi32(_mm256_madd_epi16(points, weights), 9);
}

// Lanes below count, for a group of 4 frames starting at first.
QUANDOR_AVX2 inline __m256i lanesBelow(std::size_t count, long long first) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count)),
                              _mm256_setr_epi64x(first, first + 1, first + 2, first + 3));
}

} // namespace

QUANDOR_AVX2 void stretchAvx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                              std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left, std::int64_t* right,
                              std::size_t frames) {
    const Avx2Window w = avx2Window(step);
    const __m256i gainLeft = _mm256_set1_epi64x(leftGain);
    const __m256i gainRight = _mm256_set1_epi64x(rightGain);
    std::size_t frame = 0;
    for (; frame + 8 <= frames; frame += 8) {
        const __m256i samples = samplesAt(memory, position, w);
        const __m256i samplesLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(samples));
        const __m256i samplesHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(samples, 1));
        addTo(left + frame, _mm256_mul_epi32(samplesLow, gainLeft));
        addTo(left + frame + 4, _mm256_mul_epi32(samplesHigh, gainLeft));
        addTo(right + frame, _mm256_mul_epi32(samplesLow, gainRight));
        addTo(right + frame + 4, _mm256_mul_epi32(samplesHigh, gainRight));
        position += 2 * w.halfStep;
    }
    if (frame < frames) {
        const __m256i maskLow = lanesBelow(frames - frame, 0);
        const __m256i maskHigh = lanesBelow(frames - frame, 4);
        const __m256i samples = samplesAt(memory, position, w);
        const __m256i samplesLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(samples));
        const __m256i samplesHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(samples, 1));
        addTo(left + frame, maskLow, _mm256_mul_epi32(samplesLow, gainLeft));
        addTo(left + frame + 4, maskHigh, _mm256_mul_epi32(samplesHigh, gainLeft));
        addTo(right + frame, maskLow, _mm256_mul_epi32(samplesLow, gainRight));
        addTo(right + frame + 4, maskHigh, _mm256_mul_epi32(samplesHigh, gainRight));
    }
    _mm256_zeroupper();
}

// As steadyAvx512, 8 frames a group.
QUANDOR_AVX2 void steadyAvx2(const std::uint8_t* memory, const SteadyVoice* voices, std::size_t voiceCount,
                             std::int64_t* left, std::int64_t* right, std::size_t frames) {
    std::array<std::uint64_t, maxVoices> positions;
    __m256i laneSteps[maxVoices];
    for (std::size_t v = 0; v < voiceCount; ++v) {
        positions[v] = voices[v].position;
        laneSteps[v] = avx2Window(voices[v].step).laneSteps;
    }
    Avx2Window w = avx2Window(0);
    for (std::size_t frame = 0; frame < frames; frame += 8) {
        const __m256i maskLow = lanesBelow(frames - frame, 0);
        const __m256i maskHigh = lanesBelow(frames - frame, 4);
        auto* leftAt = reinterpret_cast<long long*>(left + frame);
        auto* rightAt = reinterpret_cast<long long*>(right + frame);
        __m256i leftLow = _mm256_maskload_epi64(leftAt, maskLow);
        __m256i leftHigh = _mm256_maskload_epi64(leftAt + 4, maskHigh);
        __m256i rightLow = _mm256_maskload_epi64(rightAt, maskLow);
        __m256i rightHigh = _mm256_maskload_epi64(rightAt + 4, maskHigh);
        for (std::size_t v = 0; v < voiceCount; ++v) {
            w.laneSteps = laneSteps[v];
            w.halfStep = 4 * voices[v].step;
            const __m256i samples = samplesAt(memory, positions[v], w);
            positions[v] += 8 * voices[v].step;
            const __m256i samplesLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(samples));
            const __m256i samplesHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(samples, 1));
            const __m256i gainLeft = _mm256_set1_epi64x(voices[v].leftGain);
            const __m256i gainRight = _mm256_set1_epi64x(voices[v].rightGain);
            leftLow = _mm256_add_epi64(leftLow, _mm256_mul_epi32(samplesLow, gainLeft));
            leftHigh = _mm256_add_epi64(leftHigh, _mm256_mul_epi32(samplesHigh, gainLeft));
            rightLow = _mm256_add_epi64(rightLow, _mm256_mul_epi32(samplesLow, gainRight));
            rightHigh = _mm256_add_epi64(rightHigh, _mm256_mul_epi32(samplesHigh, gainRight));
        }
        _mm256_maskstore_epi64(leftAt, maskLow, leftLow);
        _mm256_maskstore_epi64(leftAt + 4, maskHigh, leftHigh);
        _mm256_maskstore_epi64(rightAt, maskLow, rightLow);
        _mm256_maskstore_epi64(rightAt + 4, maskHigh, rightHigh);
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

// The 16 interpolated samples of the frames from position on.
QUANDOR_AVX512 inline __m512i samplesAt(const std::uint8_t* memory, std::uint64_t position, const Avx512Window& w) {
    const __m512i window = _mm512_loadu_si512(memory + (position >> positionShift));
    const __m512i relative =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(position & fractionMask)), w.laneSteps);
    // Byte 1 of each lane: the first point's offset in the window, byte 3:
    // the next point's; the permute keeps only those two bytes.
    const __m512i firstIndex = _mm512_srli_epi32(relative, addressShift - 8);
    const __m512i nextIndex = _mm512_srli_epi32(_mm512_add_epi32(relative, w.nextPoint), addressShift - 24);
    const __m512i index = _mm512_mask_blend_epi16(0xAAAAAAAA, firstIndex, nextIndex);
    const __m512i points = _mm512_maskz_permutexvar_epi8(0xAAAAAAAAAAAAAAAAull, index, window);
    const __m512i fraction = _mm512_and_si512(_mm512_srli_epi32(relative, static_cast<int>(extraBits)), w.fraction9);
    const __m512i weights = _mm512_or_si512(_mm512_slli_epi32(fraction, 16), _mm512_sub_epi32(w.fullWeight, fraction));
    return _mm512_srai_epi32(_mm512_madd_epi16(points, weights), 9);
}

} // namespace

QUANDOR_AVX512 void stretchAvx512(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                                  std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left,
                                  std::int64_t* right, std::size_t frames) {
    const Avx512Window w{_mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                            _mm512_set1_epi32(static_cast<int>(step))),
                         _mm512_set1_epi32(1 << addressShift), _mm512_set1_epi32(0x1FF), _mm512_set1_epi32(512)};
    const __m512i gainLeft = _mm512_set1_epi64(leftGain);
    const __m512i gainRight = _mm512_set1_epi64(rightGain);
    const std::uint64_t groupStep = 16 * step;

    std::size_t frame = 0;
    for (; frame + 16 <= frames; frame += 16) {
        const __m512i samples = samplesAt(memory, position, w);
        const __m512i samplesLow = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(samples));
        const __m512i samplesHigh = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(samples, 1));
        addTo(left + frame, _mm512_mul_epi32(samplesLow, gainLeft));
        addTo(left + frame + 8, _mm512_mul_epi32(samplesHigh, gainLeft));
        addTo(right + frame, _mm512_mul_epi32(samplesLow, gainRight));
        addTo(right + frame + 8, _mm512_mul_epi32(samplesHigh, gainRight));
        position += groupStep;
    }
    if (frame < frames) {
        const auto lanes = static_cast<std::uint32_t>((1u << (frames - frame)) - 1);
        const auto maskLow = static_cast<__mmask8>(lanes);
        const auto maskHigh = static_cast<__mmask8>(lanes >> 8);
        const __m512i samples = samplesAt(memory, position, w);
        const __m512i samplesLow = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(samples));
        const __m512i samplesHigh = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(samples, 1));
        addTo(left + frame, maskLow, _mm512_mul_epi32(samplesLow, gainLeft));
        addTo(left + frame + 8, maskHigh, _mm512_mul_epi32(samplesHigh, gainLeft));
        addTo(right + frame, maskLow, _mm512_mul_epi32(samplesLow, gainRight));
        addTo(right + frame + 8, maskHigh, _mm512_mul_epi32(samplesHigh, gainRight));
    }
    _mm256_zeroupper();
}

// Frames outer, voices inner: each group of 16 frames sums every voice in
// registers and touches the block's sums once.
QUANDOR_AVX512 void steadyAvx512(const std::uint8_t* memory, const SteadyVoice* voices, std::size_t voiceCount,
                                 std::int64_t* left, std::int64_t* right, std::size_t frames) {
    __m512i laneSteps[maxVoices];
    std::array<std::uint64_t, maxVoices> positions;
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (std::size_t v = 0; v < voiceCount; ++v) {
        laneSteps[v] = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(voices[v].step)));
        positions[v] = voices[v].position;
    }
    Avx512Window w{lanes, _mm512_set1_epi32(1 << addressShift), _mm512_set1_epi32(0x1FF), _mm512_set1_epi32(512)};
    for (std::size_t frame = 0; frame < frames; frame += 16) {
        const std::size_t remaining = frames - frame;
        const auto lanesUsed = remaining >= 16 ? 0xFFFFu : static_cast<std::uint32_t>((1u << remaining) - 1);
        const auto maskLow = static_cast<__mmask8>(lanesUsed);
        const auto maskHigh = static_cast<__mmask8>(lanesUsed >> 8);
        __m512i leftLow = _mm512_maskz_loadu_epi64(maskLow, left + frame);
        __m512i leftHigh = _mm512_maskz_loadu_epi64(maskHigh, left + frame + 8);
        __m512i rightLow = _mm512_maskz_loadu_epi64(maskLow, right + frame);
        __m512i rightHigh = _mm512_maskz_loadu_epi64(maskHigh, right + frame + 8);
        for (std::size_t v = 0; v < voiceCount; ++v) {
            w.laneSteps = laneSteps[v];
            const __m512i samples = samplesAt(memory, positions[v], w);
            positions[v] += 16 * voices[v].step;
            const __m512i samplesLow = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(samples));
            const __m512i samplesHigh = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(samples, 1));
            const __m512i gainLeft = _mm512_set1_epi64(voices[v].leftGain);
            const __m512i gainRight = _mm512_set1_epi64(voices[v].rightGain);
            leftLow = _mm512_add_epi64(leftLow, _mm512_mul_epi32(samplesLow, gainLeft));
            leftHigh = _mm512_add_epi64(leftHigh, _mm512_mul_epi32(samplesHigh, gainLeft));
            rightLow = _mm512_add_epi64(rightLow, _mm512_mul_epi32(samplesLow, gainRight));
            rightHigh = _mm512_add_epi64(rightHigh, _mm512_mul_epi32(samplesHigh, gainRight));
        }
        _mm512_mask_storeu_epi64(left + frame, maskLow, leftLow);
        _mm512_mask_storeu_epi64(left + frame + 8, maskHigh, leftHigh);
        _mm512_mask_storeu_epi64(right + frame, maskLow, rightLow);
        _mm512_mask_storeu_epi64(right + frame + 8, maskHigh, rightHigh);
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

} // namespace quandor::gus::x86

#endif
