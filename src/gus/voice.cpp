// A voice per frame: output the sample under the cursor at the current
// volume, update the ramp when due, then step the cursor by the frequency
// control and handle the end address. The sample is interpolated between the
// data point at the integer address and the next one in memory, whatever the
// loop: the byte at the end address is the last point's partner.
#include "gus/voice.h"

#include "gus/volume.h"

#include <algorithm>

namespace quandor::gus {
namespace {

// 8-bit data: signed bytes taken as the high byte of a 16-bit value.
struct EightBit {
    static int at(const std::uint8_t* memory, std::uint64_t position) {
        auto address = static_cast<std::uint32_t>(position >> positionShift);
        auto fraction = static_cast<int>((position >> extraBits) & 0x1FF);
        int first = static_cast<std::int8_t>(memory[address]);
        int next = static_cast<std::int8_t>(memory[address + 1]);
        return (first * (512 - fraction) + next * fraction) >> 1;
    }
};

// 16-bit data: the address is a word address inside a 256 KB bank; words are
// signed little-endian.
struct SixteenBit {
    static std::uint32_t byteAddress(std::uint32_t word) {
        return (word & 0xC0000) | ((word & 0x1FFFF) << 1);
    }
    static int word(const std::uint8_t* memory, std::uint32_t address) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(memory[address] | memory[address + 1] << 8));
    }
    static int at(const std::uint8_t* memory, std::uint64_t position) {
        auto address = static_cast<std::uint32_t>(position >> positionShift);
        auto fraction = static_cast<int>((position >> extraBits) & 0x1FF);
        int first = word(memory, byteAddress(address));
        int next = word(memory, byteAddress((address + 1) & addressMask));
        return (first * (512 - fraction) + next * fraction) >> 9;
    }
};

// The cursor has passed the end (forward) or the start (backward). Returns
// whether the voice goes on. A loop keeps the overshoot; a bidirectional
// loop mirrors it and turns. Without a loop the voice stops where the step
// put it, unless rollover lets it run on.
bool passEnd(std::uint64_t& position, std::uint8_t& control, std::uint8_t rampControl,
             std::uint64_t start, std::uint64_t end) {
    if (control & voice_control::irqEnable) {
        control |= voice_control::irqPending;
    }
    if (control & voice_control::loop) {
        std::uint64_t length = end > start ? end - start : 0;
        bool bidirectional = (control & voice_control::bidirectional) != 0;
        if (!(control & voice_control::backward)) {
            std::uint64_t over = position - end;
            if (bidirectional) {
                position = over < length ? end - over : start;
                control |= voice_control::backward;
            } else {
                position = length != 0 ? start + over % length : start;
            }
        } else {
            std::uint64_t under = start - position;
            if (bidirectional) {
                position = under < length ? start + under : end;
                control &= static_cast<std::uint8_t>(~voice_control::backward);
            } else {
                position = length != 0 ? end - under % length : end;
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

template <class Data>
void run(Voices& voices, int voice, const std::uint8_t* memory, BlockMix& mix, int count, RampTiming timing) {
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

    int frame = 0;
    while (frame < count && running && !ramping && !(control & voice_control::backward)) {
        // The common case, a voice playing forward at a steady volume: run
        // to the frame whose step reaches the end address without checks.
        if (position >= end) {
            break; // past the end already (rollover): checked frame by frame
        }
        std::uint64_t steps = step == 0 ? static_cast<std::uint64_t>(count) : (end - position + step - 1) / step;
        int stretch = static_cast<int>(std::min<std::uint64_t>(steps, static_cast<std::uint64_t>(count - frame)));
        for (int last = frame + stretch - 1; frame < last; ++frame) {
            std::int64_t sample = Data::at(memory, position);
            left[frame] += sample * leftGain;
            right[frame] += sample * rightGain;
            position += step;
        }
        std::int64_t sample = Data::at(memory, position);
        left[frame] += sample * leftGain;
        right[frame] += sample * rightGain;
        position = (position + step) & positionMask;
        if (position >= end) {
            running = passEnd(position, control, voices.rampControl[voice], start, end);
        }
        ++frame;
    }
    for (; frame < count && (running || ramping); ++frame) {
        std::int64_t sample = Data::at(memory, position);
        left[frame] += sample * leftGain;
        right[frame] += sample * rightGain;
        if (ramping) {
            counter += timing.perFrame;
            if (counter >= threshold) {
                counter -= threshold;
                stepRamp(voices, voice);
                leftGain = leftAmplitude(voices.volume[voice], pan);
                rightGain = rightAmplitude(voices.volume[voice], pan);
                ramping = !(voices.rampControl[voice] & (ramp_control::stopped | ramp_control::stop));
            }
        }
        if (running) {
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
        }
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
            for (; frame < count; ++frame) {
                left[frame] += leftValue;
                right[frame] += rightValue;
            }
        }
    }
    voices.position[voice] = position;
    voices.voiceControl[voice] = control;
    voices.rampCounter[voice] = counter;
}

} // namespace

void renderVoice(Voices& voices, int voice, const std::uint8_t* memory, BlockMix& mix, int count,
                 RampTiming timing) {
    if (voices.voiceControl[voice] & voice_control::sixteenBit) {
        run<SixteenBit>(voices, voice, memory, mix, count, timing);
    } else {
        run<EightBit>(voices, voice, memory, mix, count, timing);
    }
}

int sampleUnderCursor(const Voices& voices, int voice, const std::uint8_t* memory) {
    if (voices.voiceControl[voice] & voice_control::sixteenBit) {
        return SixteenBit::at(memory, voices.position[voice]);
    }
    return EightBit::at(memory, voices.position[voice]);
}

} // namespace quandor::gus
