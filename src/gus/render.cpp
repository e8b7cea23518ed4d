// Mixes the served voices into 16-bit stereo frames: every voice below the
// active count, stopped ones included, summed with no scaling and clipped
// hard. Frames follow the grid of the frame clock, rendered in blocks and
// kept in the output buffer (or handed to a sink) as each block is done.
#include "gus/card_impl.h"
#include "gus/voice.h"
#include "gus/volume.h"

#include <algorithm>

namespace quandor {

void GusCard::Impl::renderTo(std::uint64_t pitTime) {
    std::uint64_t due = frameClock.framesDueAt(pitTime);
    if (due > framesRendered) {
        renderFrames(due - framesRendered);
    }
}

void GusCard::Impl::renderFrames(std::uint64_t count) {
    while (count > 0) {
        int block = static_cast<int>(std::min<std::uint64_t>(count, blockFrames));
        mixBlock(block);
        if (sink != nullptr)
            sink->writeFrames(output.data(), static_cast<std::size_t>(block), frameRate);
        else
            rendered.append(output.data(), static_cast<std::size_t>(block), frameRate);
        framesRendered += static_cast<std::uint64_t>(block);
        count -= static_cast<std::uint64_t>(block);
    }
}

void GusCard::Impl::mixBlock(int count) {
    using namespace gus;
    bool running = (globals.reset & reset_bits::run) != 0;
    bool audible = running && (globals.reset & reset_bits::dac) && !(globals.mixControl & mixLineOutOff);
    if (!running) {
        std::fill_n(output.begin(), 2 * count, std::int16_t{0});
        return;
    }
    std::fill_n(left.begin(), count, 0);
    std::fill_n(right.begin(), count, 0);
    RampTiming timing{mode == CardMode::clean ? static_cast<std::uint32_t>(minActiveVoices)
                                              : static_cast<std::uint32_t>(activeVoices),
                      static_cast<std::uint32_t>(activeVoices)};
    BlockMix mix{left.data(), right.data()};
    for (int voice = 0; voice < activeVoices; ++voice) {
        renderVoice(voices, voice, memory.data(), mix, count, timing);
    }
    if (!audible) {
        std::fill_n(output.begin(), 2 * count, std::int16_t{0});
        return;
    }
    constexpr std::int64_t half = std::int64_t{1} << (amplitudeBits - 1);
    const std::int64_t steadyLeft = mix.steadyLeft + half;
    const std::int64_t steadyRight = mix.steadyRight + half;
    for (int frame = 0; frame < count; ++frame) {
        std::int64_t l = (left[frame] + steadyLeft) >> amplitudeBits;
        std::int64_t r = (right[frame] + steadyRight) >> amplitudeBits;
        output[2 * frame] = static_cast<std::int16_t>(std::clamp<std::int64_t>(l, -32768, 32767));
        output[2 * frame + 1] = static_cast<std::int16_t>(std::clamp<std::int64_t>(r, -32768, 32767));
    }
}

} // namespace quandor
