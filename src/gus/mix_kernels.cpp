// The scalar kernels, the reference every vector path must equal, and the
// paths this processor has.
#include "gus/mix_kernels.h"

#include "gus/mix_kernels_x86.h"
#include "gus/sample_data.h"
#include "gus/volume.h"

#include <algorithm>

namespace quandor::gus {
namespace {

// One word of a 16-bit stretch's memory.
int wordAt(const std::uint8_t* memory, std::uint32_t address) {
    // The low byte comes first. The cast to 16 unsigned bits and then to signed restores the sign
    // that the int arithmetic lost: bytes 0x00, 0x80 join to 32768 and come out as -32768.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(memory[2 * address] | memory[2 * address + 1] << 8));
}

// Gives stretchScalar the same at() as SixteenBitPoints, so the data's width is settled at compile
// time and costs no branch per frame.
struct EightBitPoints {
    static std::int64_t at(const std::uint8_t* memory, std::uint64_t position) {
        return eightBitSample(memory, position);
    }
};

// sixteenBitSample's interpolation over linearly laid out words.
struct SixteenBitPoints {
    static std::int64_t at(const std::uint8_t* memory, std::uint64_t position) {
        // The bits from positionShift up are the word address; the 9 below them are the fraction
        // in 1/512 word, and the extraBits lowest bits take no part in the interpolation.
        auto address = static_cast<std::uint32_t>(position >> positionShift);
        auto fraction = static_cast<int>((position >> extraBits) & 0x1FF);
        // The weights sum to 512, so words 100 and 200 at fraction 128 give (100 * 384 + 200 *
        // 128) >> 9 = 125. The next word is read even at fraction 0, so it must be readable after
        // the last address too.
        return (wordAt(memory, address) * (512 - fraction) + wordAt(memory, address + 1) * fraction) >> 9;
    }
};

template <class Points, bool backward>
void stretchScalar(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step, std::int64_t leftGain,
                   std::int64_t rightGain, std::int64_t* left, std::int64_t* right, std::size_t frames) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::int64_t sample = Points::at(memory, position);
        // Adds to what is there, so voices accumulate one after the other and the caller must
        // start the block's sums at their initial values.
        left[frame] += sample * leftGain;
        right[frame] += sample * rightGain;
        // After a backward stretch's last frame this may wrap below 0; the loop ends before that
        // position is read.
        position = backward ? position - step : position + step;
    }
}

void clampScalar(const std::int64_t* left, const std::int64_t* right, std::int64_t steadyLeft, std::int64_t steadyRight,
                 std::int16_t* output, std::size_t frames) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::int64_t l = (left[frame] + steadyLeft) >> amplitudeBits;
        std::int64_t r = (right[frame] + steadyRight) >> amplitudeBits;
        // The clip comes before the narrowing: 40000 becomes 32767, where the cast alone would
        // wrap it to -25536.
        output[2 * frame] = static_cast<std::int16_t>(std::clamp<std::int64_t>(l, -32768, 32767));
        output[2 * frame + 1] = static_cast<std::int16_t>(std::clamp<std::int64_t>(r, -32768, 32767));
    }
}

// The scalar path mixes every voice on its own, through the general voice
// loop: the reference the steady voices' shortcut is tested against.
constexpr MixKernels scalarKernels{SimdPath::scalar,
                                   stretchScalar<EightBitPoints, false>,
                                   nullptr,
                                   ~std::uint64_t{0},
                                   0,
                                   clampScalar,
                                   stretchScalar<EightBitPoints, true>,
                                   stretchScalar<SixteenBitPoints, false>,
                                   stretchScalar<SixteenBitPoints, true>,
                                   ~std::uint64_t{0}};

#if QUANDOR_X86_KERNELS
constexpr MixKernels avx2Kernels{
    SimdPath::avx2, x86::stretchAvx2,         x86::steadyAvx2,    x86::avx2MaxStep,           8,
    x86::clampAvx2, x86::stretchBackwardAvx2, x86::stretch16Avx2, x86::stretch16BackwardAvx2, x86::avx2MaxStep16};
// The minimum of 8 frames is half of this path's group: a forward stretch of 8 to 15 frames runs
// entirely in the masked last group, a backward one frame by frame.
constexpr MixKernels avx512Kernels{SimdPath::avx512,
                                   x86::stretchAvx512,
                                   x86::steadyAvx512,
                                   x86::avx512MaxStep,
                                   8,
                                   x86::clampAvx512,
                                   x86::stretchBackwardAvx512,
                                   x86::stretch16Avx512,
                                   x86::stretch16BackwardAvx512,
                                   x86::avx512MaxStep16};
#endif

} // namespace

bool simdPathAvailable(SimdPath path) {
    switch (path) {
    case SimdPath::scalar: return true;
#if QUANDOR_X86_KERNELS
    case SimdPath::avx2: return x86::hasAvx2();
    case SimdPath::avx512: return x86::hasAvx512Vbmi();
#else
    case SimdPath::avx2:
    case SimdPath::avx512: return false;
#endif
    }
    return false;
}

const char* simdPathName(SimdPath path) {
    switch (path) {
    case SimdPath::scalar: return "scalar";
    case SimdPath::avx2: return "avx2";
    case SimdPath::avx512: return "avx512";
    }
    return "scalar";
}

// Matches exactly, case included, against simdPathName's spellings. A name is found even when this
// processor lacks the path, so availability is a separate question.
std::optional<SimdPath> simdPathNamed(std::string_view name) {
    for (SimdPath path : {SimdPath::scalar, SimdPath::avx2, SimdPath::avx512}) {
        if (name == simdPathName(path)) return path;
    }
    return std::nullopt;
}

const MixKernels& mixKernels(SimdPath path) {
#if QUANDOR_X86_KERNELS
    // Checked before a vector table is handed out, since running its kernels on a processor
    // without the instructions would fault. The result's path field tells which table was given.
    if (simdPathAvailable(path)) {
        if (path == SimdPath::avx512) return avx512Kernels;
        if (path == SimdPath::avx2) return avx2Kernels;
    }
#endif
    (void)path;
    return scalarKernels;
}

SimdPath fastestSimdPath(SimdPath path) {
    for (SimdPath candidate : {SimdPath::avx512, SimdPath::avx2}) {
        // Relies on SimdPath listing its paths from slowest to fastest. With avx2 as the limit,
        // avx512 is passed over even where the processor has it.
        if (candidate <= path && simdPathAvailable(candidate)) return candidate;
    }
    return SimdPath::scalar;
}

} // namespace quandor::gus
