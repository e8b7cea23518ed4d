#include "gus/line_out.h"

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

std::int16_t LineOut::step(std::size_t side, std::int64_t in) {
    constexpr std::int64_t half = std::int64_t{1} << (stateBits - 1);
    constexpr std::int64_t poleHalf = std::int64_t{1} << (poleBits - 1);
    std::int64_t y = in - lastIn_[side] + ((pole_ * lastOut_[side] + poleHalf) >> poleBits);
    lastIn_[side] = in;
    lastOut_[side] = y;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>((y + half) >> stateBits, -32768, 32767));
}

void LineOut::process(const std::int64_t* left, const std::int64_t* right, std::int64_t offsetLeft,
                      std::int64_t offsetRight, unsigned fractionBits, std::int16_t* out, std::size_t count) {
    // The state keeps 16 bits below the output step, so the rounding of the
    // feedback leaves a residue far below one step (at most half a state unit
    // per frame, times the filter's DC gain of about 1,000). Sums of 32 voices
    // stay under 2^37 there, their product with the pole under 2^61.
    const unsigned shift = fractionBits > stateBits ? fractionBits - stateBits : 0;
    for (std::size_t frame = 0; frame < count; ++frame) {
        std::int64_t l = left ? (left[frame] + offsetLeft) >> shift : 0;
        std::int64_t r = right ? (right[frame] + offsetRight) >> shift : 0;
        out[2 * frame] = step(0, l);
        out[2 * frame + 1] = step(1, r);
    }
}

} // namespace quandor::gus
