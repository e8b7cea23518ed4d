#include "gus/line_out.h"

#include "gus/volume.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quandor::gus {

void LineOut::setRate(double framesPerSecond) {
    // y[n] = x[n] - x[n-1] + p y[n-1], with p = exp(-2 pi fc / fs): the pole
    // of an RC high-pass sampled at the output rate.
    double pole = framesPerSecond > 0 ? std::exp(-2.0 * std::numbers::pi * lineOutCornerHz / framesPerSecond) : 0.0;
    pole_ = static_cast<std::int64_t>(std::llround(std::ldexp(pole, poleBits)));
}

template <bool silent>
void LineOut::filter(const std::int64_t* left, const std::int64_t* right, std::int64_t offsetLeft,
                     std::int64_t offsetRight, unsigned shift, std::size_t count) {
    // y = x - x' + round(p y'), the feedback rounded at poleBits. The input's
    // difference is added below the rounding's shift, where it is a whole
    // multiple and so changes nothing of the rounding:
    //   y = (p y' + (x - x') 2^poleBits + half) >> poleBits,
    // which leaves one multiply, one add and one shift between a frame's
    // output and the next's, and both sides in one loop run side by side.
    // Sums of 32 voices stay under 2^37 in stateBits, so the input's step is
    // under 2^38 and the output under 2^37: the sum stays under 2^62 + 2^61.
    constexpr std::int64_t poleHalf = std::int64_t{1} << (poleBits - 1);
    constexpr std::int64_t poleOne = std::int64_t{1} << poleBits;
    constexpr std::int64_t toClip = std::int64_t{1} << (amplitudeBits - stateBits);
    const std::int64_t pole = pole_;
    std::int64_t inLeft = lastIn_[0];
    std::int64_t inRight = lastIn_[1];
    std::int64_t outLeft = lastOut_[0];
    std::int64_t outRight = lastOut_[1];
    for (std::size_t frame = 0; frame < count; ++frame) {
        const std::int64_t l = silent ? 0 : (left[frame] + offsetLeft) >> shift;
        const std::int64_t r = silent ? 0 : (right[frame] + offsetRight) >> shift;
        outLeft = (pole * outLeft + ((l - inLeft) * poleOne + poleHalf)) >> poleBits;
        outRight = (pole * outRight + ((r - inRight) * poleOne + poleHalf)) >> poleBits;
        inLeft = l;
        inRight = r;
        lineLeft_[frame] = outLeft * toClip;
        lineRight_[frame] = outRight * toClip;
    }
    lastIn_[0] = inLeft;
    lastIn_[1] = inRight;
    lastOut_[0] = outLeft;
    lastOut_[1] = outRight;
}

void LineOut::process(const std::int64_t* left, const std::int64_t* right, std::int64_t offsetLeft,
                      std::int64_t offsetRight, unsigned sumFractionBits, std::int16_t* out, std::size_t count) {
    // The state keeps 16 bits below the output step, so the rounding of the
    // feedback leaves a residue far below one step (at most half a state unit
    // per frame, times the filter's DC gain of about 1,000).
    const unsigned shift = sumFractionBits > stateBits ? sumFractionBits - stateBits : 0;
    // The clip rounds the state to the nearest output step.
    constexpr std::int64_t clipHalf = std::int64_t{1} << (amplitudeBits - 1);
    for (std::size_t done = 0; done < count;) {
        const std::size_t frames = std::min(count - done, chunkFrames);
        if (left) filter<false>(left + done, right + done, offsetLeft, offsetRight, shift, frames);
        else filter<true>(nullptr, nullptr, 0, 0, shift, frames);
        clip_(lineLeft_.data(), lineRight_.data(), clipHalf, clipHalf, out + 2 * done, frames);
        done += frames;
    }
}

} // namespace quandor::gus
