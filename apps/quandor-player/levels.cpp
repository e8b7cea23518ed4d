#include "levels.h"

#include "card/registers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quandor::tool {

namespace {
constexpr std::uint8_t voiceBackwards = 0x40;
constexpr std::uint8_t voiceLooping = 0x08;
constexpr int shortestWindow = 32;
constexpr int longestWindow = 512;
constexpr double barFall = 0.08; // of a bar, each redraw
constexpr double scaleDecibels = 48;

// The card's log volume: (256 + m) 2^e / (511 2^15) for V = 256 e + m.
double gainOf(std::uint16_t volume12) {
    if (volume12 == 0) return 0;
    const double exponent = volume12 >> 8;
    const double mantissa = volume12 & 0xFF;
    return (256 + mantissa) * std::exp2(exponent) / (511 * 32768.0);
}
} // namespace

double voiceLevel(const GusCard& card, int voice) {
    const VoiceView view = card.voice(static_cast<unsigned>(voice));
    if (view.voiceControl & stopBits) return 0;
    const double gain = gainOf(static_cast<std::uint16_t>(view.volume >> 4));
    if (gain == 0) return 0;
    // About 5 ms of what the voice plays: frequency control / 1024 samples a
    // frame at some 30,000 frames a second.
    const int window = std::clamp(static_cast<int>(view.frequencyControl) * 3 / 20, shortestWindow, longestWindow);
    const bool backwards = (view.voiceControl & voiceBackwards) != 0;
    const bool looping = (view.voiceControl & voiceLooping) != 0;
    int lowest = 127, highest = -128;
    std::uint32_t address = view.position;
    for (int i = 0; i < window; ++i) {
        const int sample = static_cast<std::int8_t>(card.memoryByte(address));
        lowest = std::min(lowest, sample);
        highest = std::max(highest, sample);
        if (!backwards) {
            if (++address >= view.loopEnd) {
                if (!looping) break;
                address = view.loopStart;
            }
        } else {
            if (address-- <= view.loopStart) {
                if (!looping) break;
                address = view.loopEnd;
            }
        }
    }
    return (highest - lowest) / 256.0 * gain;
}

double levelBar(double level) {
    if (level <= 0) return 0;
    return std::clamp((20 * std::log10(level) + scaleDecibels) / scaleDecibels, 0.0, 1.0);
}

void LevelMeters::update(const GusCard& card, int voices) {
    for (int v = 0; v < voices && v < static_cast<int>(shown_.size()); ++v) {
        double& shown = shown_[static_cast<std::size_t>(v)];
        shown = std::max(levelBar(voiceLevel(card, v)), shown - barFall);
    }
}

} // namespace quandor::tool
