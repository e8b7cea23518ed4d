// A voice per frame: output the sample under the cursor at the current
// volume, update the ramp when due, then step the cursor by the frequency
// control and handle the end address. The block is cut into stretches
// between events (the step that reaches the end or start address, a ramp
// update), and a stretch at one volume goes to a stretch kernel.
#include "gus/voice.h"

#include "gus/sample_data.h"
#include "gus/volume.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <type_traits>

namespace quandor::gus {
namespace {

struct EightBit {
    static int at(const std::uint8_t* memory, std::uint64_t position) { return eightBitSample(memory, position); }
};

struct SixteenBit {
    static int at(const std::uint8_t* memory, std::uint64_t position) { return sixteenBitSample(memory, position); }
};

// The cursor has passed the end (forward) or the start (backward). Returns
// whether the voice goes on. A loop keeps the overshoot; a bidirectional
// loop mirrors it and turns. Without a loop the voice stops where the step
// put it, unless rollover lets it run on.
bool passEnd(std::uint64_t& position, std::uint8_t& control, std::uint8_t rampControl, std::uint64_t start,
             std::uint64_t end) {
    if (control & voice_control::irqEnable) {
        control |= voice_control::irqPending;
    }
    if (control & voice_control::loop) {
        std::uint64_t length = end > start ? end - start : 0;
        bool bidirectional = (control & voice_control::bidirectional) != 0;
        // The overshoot is below one step, nearly always shorter than the
        // loop: the modulo only for the rest.
        auto wrapped = [length](std::uint64_t over) { return over < length ? over : over % length; };
        if (!(control & voice_control::backward)) {
            std::uint64_t over = position - end;
            if (bidirectional) {
                position = over < length ? end - over : start;
                control |= voice_control::backward;
            } else {
                position = length != 0 ? start + wrapped(over) : start;
            }
        } else {
            std::uint64_t under = start - position;
            if (bidirectional) {
                position = under < length ? start + under : end;
                control &= static_cast<std::uint8_t>(~voice_control::backward);
            } else {
                position = length != 0 ? end - wrapped(under) : end;
            }
        }
        return true;
    }
    if (rampControl & ramp_control::rollover) {
        return true;
    }
    control |= voice_control::stopped;
    return false;
}

// Frames from here up to and including the one whose step reaches the end,
// distance (> 0) ahead; at most limit (> 0).
std::size_t framesToEnd(std::uint64_t distance, std::uint64_t step, std::size_t limit) {
    if (distance > (limit - 1) * step) {
        return limit; // also every step of 0
    }
    return static_cast<std::size_t>((distance + step - 1) / step);
}

// Frames from here up to and including the one on which the ramp updates.
std::size_t framesToRampUpdate(std::uint32_t counter, std::uint32_t perFrame, std::uint32_t threshold) {
    if (counter + perFrame >= threshold) {
        return 1;
    }
    return (threshold - counter + perFrame - 1) / perFrame;
}

// 16-bit word addresses are linear in memory within each 128K words
// (sixteenBitByteAddress); a stretch whose points all lie in one such run
// goes to the kernels as plain words from that run's first byte.
struct Linear16 {
    const std::uint8_t* memory;
    std::uint64_t position;
};

std::optional<Linear16> linearWords(const std::uint8_t* memory, std::uint64_t lowest, std::uint64_t highest,
                                    std::uint64_t position) {
    constexpr std::uint32_t runWords = 0x20000;
    auto low = static_cast<std::uint32_t>(lowest >> positionShift);
    auto high = static_cast<std::uint32_t>(highest >> positionShift) + 1; // the last point's partner
    if (low / runWords != high / runWords) {
        return std::nullopt;
    }
    const std::uint32_t first = low & ~(runWords - 1);
    return Linear16{memory + sixteenBitByteAddress(first), position - (std::uint64_t{first} << positionShift)};
}

// Frames from position stepping by step, down when backward; every
// position of the stretch is at or above 0 and below 2^45.
template <class Data, bool backward>
void addStretch(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step, std::int64_t leftGain,
                std::int64_t rightGain, std::int64_t* left, std::int64_t* right, std::size_t frames,
                const MixKernels& kernels) {
    if (frames >= kernels.minStretchFrames) {
        if constexpr (std::is_same_v<Data, EightBit>) {
            if (step <= kernels.maxStretchStep) {
                (backward ? kernels.stretchBackward : kernels.stretch)(memory, position, step, leftGain, rightGain,
                                                                       left, right, frames);
                return;
            }
        } else if (step <= kernels.maxStretchStep16) {
            const std::uint64_t span = (frames - 1) * step;
            if (auto words = linearWords(memory, backward ? position - span : position,
                                         backward ? position : position + span, position)) {
                (backward ? kernels.stretch16Backward : kernels.stretch16)(words->memory, words->position, step,
                                                                           leftGain, rightGain, left, right, frames);
                return;
            }
        }
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::int64_t sample = Data::at(memory, position);
        left[frame] += sample * leftGain;
        right[frame] += sample * rightGain;
        position = backward ? position - step : position + step;
    }
}

void addConstant(std::int64_t* left, std::int64_t* right, std::int64_t leftValue, std::int64_t rightValue,
                 std::size_t frames) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
        left[frame] += leftValue;
        right[frame] += rightValue;
    }
}

template <class Data>
void run(Voices& voices, unsigned voice, const std::uint8_t* memory, BlockMix& mix, std::size_t count,
         RampTiming timing, const MixKernels& kernels) {
    std::int64_t* left = mix.left;
    std::int64_t* right = mix.right;
    std::uint64_t position = voices.position[voice];
    const std::uint64_t step = voices.step[voice];
    const std::uint64_t start = std::uint64_t{voices.start[voice]} << extraBits;
    const std::uint64_t end = std::uint64_t{voices.end[voice]} << extraBits;
    const std::uint32_t threshold = rampInterval(voices.rampRate[voice]) * timing.perInterval;
    const std::uint8_t pan = voices.pan[voice];
    std::uint8_t control = voices.voiceControl[voice];
    std::uint32_t counter = voices.rampCounter[voice];
    bool running = !(control & (voice_control::stopped | voice_control::stop));
    bool ramping = !(voices.rampControl[voice] & (ramp_control::stopped | ramp_control::stop));
    std::int64_t leftGain = leftAmplitude(voices.volume[voice], pan);
    std::int64_t rightGain = rightAmplitude(voices.volume[voice], pan);

    // The ramp's counter over frames (up to its next update), and the
    // update with the gains it gives when it falls due.
    auto advanceRamp = [&](std::size_t frames) {
        counter += static_cast<std::uint32_t>(frames) * timing.perFrame;
        if (counter >= threshold) {
            counter -= threshold;
            stepRamp(voices, voice);
            leftGain = leftAmplitude(voices.volume[voice], pan);
            rightGain = rightAmplitude(voices.volume[voice], pan);
            ramping = !(voices.rampControl[voice] & (ramp_control::stopped | ramp_control::stop));
        }
    };

    // A ramp updating every frame or nearly: frame by frame in a tight loop
    // until it stops, the same steps as the stretches below.
    const bool quickRamp = threshold <= 4 * timing.perFrame;
    std::size_t frame = 0;
    while (frame < count && (running || ramping)) {
        if (running && ramping && quickRamp) {
            for (; frame < count && running && ramping; ++frame) {
                const std::int64_t sample = Data::at(memory, position);
                left[frame] += sample * leftGain;
                right[frame] += sample * rightGain;
                if (!(control & voice_control::backward)) {
                    position = (position + step) & positionMask;
                    if (position >= end) {
                        running = passEnd(position, control, voices.rampControl[voice], start, end);
                    }
                } else {
                    position = (position - step) & positionMask;
                    if (position < start) {
                        running = passEnd(position, control, voices.rampControl[voice], start, end);
                    }
                }
                advanceRamp(1);
            }
            continue;
        }
        std::size_t frames = count - frame;
        if (ramping) {
            frames = std::min(frames, framesToRampUpdate(counter, timing.perFrame, threshold));
        }
        if (!running) {
            // A parked cursor under a moving volume.
            std::int64_t sample = Data::at(memory, position);
            addConstant(left + frame, right + frame, sample * leftGain, sample * rightGain, frames);
        } else if (!(control & voice_control::backward)) {
            // Past the end already (rollover), every step is checked.
            frames = position < end ? framesToEnd(end - position, step, frames) : 1;
            addStretch<Data, false>(memory, position, step, leftGain, rightGain, left + frame, right + frame, frames,
                                    kernels);
            position = (position + frames * step) & positionMask;
            if (position >= end) {
                running = passEnd(position, control, voices.rampControl[voice], start, end);
            }
        } else {
            // Below the start already (rollover), every step is checked.
            frames = position >= start ? framesToEnd(position - start + 1, step, frames) : 1;
            addStretch<Data, true>(memory, position, step, leftGain, rightGain, left + frame, right + frame, frames,
                                   kernels);
            position = (position - frames * step) & positionMask;
            if (position < start) {
                running = passEnd(position, control, voices.rampControl[voice], start, end);
            }
        }
        if (ramping) {
            advanceRamp(frames);
        }
        frame += frames;
    }
    // Neither moving nor ramping: the frozen cursor's sample at a fixed
    // volume, a constant (a stopped voice is not muted).
    if (frame < count) {
        std::int64_t sample = Data::at(memory, position);
        std::int64_t leftValue = sample * leftGain;
        std::int64_t rightValue = sample * rightGain;
        if (frame == 0) {
            mix.steadyLeft += leftValue;
            mix.steadyRight += rightValue;
        } else if (leftValue != 0 || rightValue != 0) {
            addConstant(left + frame, right + frame, leftValue, rightValue, count - frame);
        }
    }
    voices.position[voice] = position;
    voices.voiceControl[voice] = control;
    voices.rampCounter[voice] = counter;
}

} // namespace

void renderVoice(Voices& voices, unsigned voice, const std::uint8_t* memory, BlockMix& mix, std::size_t count,
                 RampTiming timing, const MixKernels& kernels) {
    if (voiceParked(voices, voice)) {
        addParkedOutput(voices, voice, memory, mix.steadyLeft, mix.steadyRight);
        return;
    }
    if (voices.voiceControl[voice] & voice_control::sixteenBit) {
        run<SixteenBit>(voices, voice, memory, mix, count, timing, kernels);
    } else {
        run<EightBit>(voices, voice, memory, mix, count, timing, kernels);
    }
}

std::uint32_t takeSteadyVoices(Voices& voices, std::uint32_t candidates, const std::uint8_t* memory, std::size_t count,
                               const MixKernels& kernels, SteadyVoices& steady) {
    if (kernels.steady == nullptr || count < kernels.minStretchFrames) {
        return candidates;
    }
    // Held in locals: the stores below could otherwise alias them.
    const std::uint64_t maxStep = kernels.maxStretchStep;
    const std::uint64_t maxStep16 = kernels.maxStretchStep16;
    std::array<std::size_t, steadyKinds> counts = steady.groups.counts;
    std::uint32_t others = 0;
    for (std::uint32_t left = candidates; left != 0; left &= left - 1) {
        const auto voice = static_cast<unsigned>(std::countr_zero(left));
        const std::uint8_t control = voices.voiceControl[voice];
        const bool sixteen = (control & voice_control::sixteenBit) != 0;
        const bool backward = (control & voice_control::backward) != 0;
        const std::uint64_t position = voices.position[voice];
        const std::uint64_t step = voices.step[voice];
        // As run: forward, the step after the block must stay below the
        // end; backward, at or above the start (no wrap below 0 either).
        const std::uint64_t span = count * step;
        bool taken = !(control & (voice_control::stopped | voice_control::stop)) &&
                     (voices.rampControl[voice] & (ramp_control::stopped | ramp_control::stop)) &&
                     step <= (sixteen ? maxStep16 : maxStep);
        if (taken && !backward) {
            const std::uint64_t end = std::uint64_t{voices.end[voice]} << extraBits;
            taken = position < end && end - position > span;
        } else if (taken) {
            const std::uint64_t start = std::uint64_t{voices.start[voice]} << extraBits;
            taken = position >= start && position - start >= span;
        }
        const std::uint8_t* data = memory;
        std::uint64_t from = position;
        if (taken && sixteen) {
            const std::uint64_t last = span - step; // from the first frame's point to the last's
            auto words = linearWords(memory, backward ? position - last : position,
                                     backward ? position : position + last, position);
            taken = words.has_value();
            if (taken) {
                data = words->memory;
                from = words->position;
            }
        }
        if (!taken) {
            others |= std::uint32_t{1} << voice;
            continue;
        }
        const std::size_t kind = steadyKindOf(sixteen, backward);
        steady.byKind[kind][counts[kind]++] = {data, from, step, leftAmplitude(voices.volume[voice], voices.pan[voice]),
                                               rightAmplitude(voices.volume[voice], voices.pan[voice])};
        voices.position[voice] = backward ? position - span : position + span;
    }
    steady.groups.counts = counts;
    return others;
}

void addParkedOutput(const Voices& voices, unsigned voice, const std::uint8_t* memory, std::int64_t& left,
                     std::int64_t& right) {
    std::int64_t sample = sampleUnderCursor(voices, voice, memory);
    left += sample * leftAmplitude(voices.volume[voice], voices.pan[voice]);
    right += sample * rightAmplitude(voices.volume[voice], voices.pan[voice]);
}

int sampleUnderCursor(const Voices& voices, unsigned voice, const std::uint8_t* memory) {
    if (voices.voiceControl[voice] & voice_control::sixteenBit) {
        return sixteenBitSample(memory, voices.position[voice]);
    }
    return eightBitSample(memory, voices.position[voice]);
}

} // namespace quandor::gus
