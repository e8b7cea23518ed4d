// The card's analog output stage: its line out is AC-coupled, so the DC that
// stopped voices and offset samples put on the DAC reaches a listener only as
// a step that then decays. Emulated as a first-order high-pass per channel at
// lineOutCornerHz, on the mix at full precision, clipped once to 16 bits.
#pragma once

#include "gus/mix_kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quandor::gus {

// 3 Hz: far below any note a module plays (a third-octave band at 40 Hz
// loses under 0.03 dB by the filter's response), and quick enough that a
// full-scale DC step settles below one 16-bit step within 0.55 s, as the
// coupling of a line output does.
inline constexpr double lineOutCornerHz = 3.0;

class LineOut {
public:
    // clip turns the filtered line into 16-bit frames: the mix's clamp, of
    // whichever path the card mixes on (every path gives the same bits).
    explicit LineOut(ClampKernel clip = mixKernels(fastestSimdPath()).clamp) : clip_(clip) {}

    // The card's output rate: the corner stays at lineOutCornerHz whatever the
    // rate. The filter's memory is kept, so a rate change does not click.
    void setRate(double framesPerSecond);

    // left and right hold count sums of the voices, each side's offset still
    // to be added, with sumFractionBits bits below the 16-bit step; out gets the
    // filtered, clipped frames, interleaved. Null sums: the DAC gives 0 (muted
    // or held in reset) and the line settles from where it was.
    void process(const std::int64_t* left, const std::int64_t* right, std::int64_t offsetLeft, std::int64_t offsetRight,
                 unsigned sumFractionBits, std::int16_t* out, std::size_t count);

private:
    static constexpr unsigned stateBits = 16; // fraction bits of the filter's state
    static constexpr unsigned poleBits = 24;  // fraction bits of the pole
    static constexpr std::size_t chunkFrames = 256;

    template <bool silent>
    void filter(const std::int64_t* left, const std::int64_t* right, std::int64_t offsetLeft, std::int64_t offsetRight,
                unsigned shift, std::size_t count);

    ClampKernel clip_;
    std::int64_t pole_ = std::int64_t{1} << poleBits;
    std::int64_t lastIn_[2] = {0, 0};  // the previous input, in stateBits
    std::int64_t lastOut_[2] = {0, 0}; // the previous output, in stateBits
    // One chunk of the filtered line on its way to the clip, scaled up to the
    // clamp's amplitudeBits.
    std::array<std::int64_t, chunkFrames> lineLeft_{};
    std::array<std::int64_t, chunkFrames> lineRight_{};
};

} // namespace quandor::gus
