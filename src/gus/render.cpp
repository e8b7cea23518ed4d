// Mixes the served voices into 16-bit stereo frames: every voice below the
// active count, stopped ones included, summed with no scaling, then through
// the line out's coupling (or straight from the DAC) and clipped hard.
// Frames follow the grid of the frame clock, mixed in blocks of at most 256
// (the mix's sums fit the cache), each added to the output buffer as it is
// done.
#include "gus/card_impl.h"
#include "gus/voice.h"
#include "gus/volume.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

namespace quandor {

void GusCard::Impl::renderTo(std::uint64_t pitTime) {
    std::uint64_t due = frameClock.framesDueAt(pitTime);
    if (due > framesRendered) {
        renderFrames(due - framesRendered);
    }
}

void GusCard::Impl::renderFrames(std::uint64_t count) {
    while (count > 0) {
        auto block = static_cast<std::size_t>(std::min<std::uint64_t>(count, blockFrames));
        mixBlock(block);
        rendered.append(frames.data(), block, frameRate);
        framesRendered += block;
        count -= block;
    }
}

void GusCard::Impl::mixBlock(std::size_t count) {
    using namespace gus;
    bool running = (globals.reset & reset_bits::run) != 0;
    bool audible = running && (globals.reset & reset_bits::dac) && !(globals.mixControl & mixLineOutOff);
    const bool lineOutStage = output == CardOutput::line;
    if (lineOutStage && lineOutRate != frameRate) {
        lineOut.setRate(frameRate);
        lineOutRate = frameRate;
    }
    if (!running) {
        silence(count);
        return;
    }
    std::fill_n(left.begin(), count, 0);
    std::fill_n(right.begin(), count, 0);
    RampTiming timing{mode == CardMode::clean ? std::uint32_t{minActiveVoices} : activeVoices, activeVoices};
    if (!parked.known) {
        // Most voices of a song rest most of the time: one number for all of them.
        parked = {true, 0, 0, 0};
        for (unsigned voice = 0; voice < activeVoices; ++voice) {
            if (voiceParked(voices, voice)) {
                parked.voices |= std::uint32_t{1} << voice;
                addParkedOutput(voices, voice, memory.data(), parked.left, parked.right);
            }
        }
    }
    BlockMix mix{left.data(), right.data(), parked.left, parked.right};
    // The steady voices first, in a loop of their own (most voices of a
    // block are steady), then the others one by one.
    SteadyVoices steady;
    const std::uint32_t served = activeVoices >= maxVoices ? ~std::uint32_t{0} : (std::uint32_t{1} << activeVoices) - 1;
    std::uint32_t others = takeSteadyVoices(voices, served & ~parked.voices, memory.data(), count, kernels, steady);
    for (; others != 0; others &= others - 1) {
        const auto voice = static_cast<unsigned>(std::countr_zero(others));
        renderVoice(voices, voice, memory.data(), mix, count, timing, kernels);
        if (voiceParked(voices, voice)) {
            parked.known = false;
        }
    }
    if (!steady.empty()) {
        kernels.steady(steady.groups, left.data(), right.data(), count);
    }
    if (!audible) {
        silence(count);
        return;
    }
    if (lineOutStage) {
        lineOut.process(left.data(), right.data(), mix.steadyLeft, mix.steadyRight, amplitudeBits, frames.data(),
                        count);
        return;
    }
    constexpr std::int64_t half = std::int64_t{1} << (amplitudeBits - 1);
    kernels.clamp(left.data(), right.data(), mix.steadyLeft + half, mix.steadyRight + half, frames.data(), count);
}

void GusCard::Impl::silence(std::size_t count) {
    // The DAC gives 0; behind the line out's coupling that is a step from
    // whatever the line held, which then settles.
    if (output == CardOutput::line) lineOut.process(nullptr, nullptr, 0, 0, gus::amplitudeBits, frames.data(), count);
    else std::fill_n(frames.begin(), 2 * count, std::int16_t{0});
}

} // namespace quandor
