/*
 * Turns the sound a voice is about to play into the length of a meter bar. LevelMeters::update
 * asks voiceLevel for the swing, levelBar puts it on the decibel scale, and the result is held
 * against the bar shown before. The card is only read, so the meters' own array is the sole state.
 */
#include "levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quandor::tool {

namespace {
constexpr int shortestWindow = 32;
constexpr int longestWindow = 512;
constexpr double barFall = 0.08; // of a bar, each redraw
constexpr double scaleDecibels = 48;
} // namespace

double voiceLevel(const GusCard& card, int voice) {
    const VoiceView view = card.voice(static_cast<unsigned>(voice));
    if (!view.playing || view.gain == 0) return 0;
    // About 5 ms of what the voice plays: step / 512 samples a frame at some
    // 30,000 frames a second.
    const int window = std::clamp(static_cast<int>(view.step) * 3 / 10, shortestWindow, longestWindow);
    int lowest = 127, highest = -128;
    std::uint32_t address = view.position;
    for (int i = 0; i < window; ++i) {
        const int sample = static_cast<std::int8_t>(card.memoryByte(address));
        lowest = std::min(lowest, sample);
        highest = std::max(highest, sample);
        if (!view.backward) {
            if (++address >= view.loopEnd) {
                if (!view.looping) break;
                address = view.loopStart;
            }
        } else {
            if (address-- <= view.loopStart) {
                if (!view.looping) break;
                address = view.loopEnd;
            }
        }
    }
    // The widest swing, 127 - (-128) = 255, gives just under 1 before the gain.
    return (highest - lowest) / 256.0 * view.gain;
}

double levelBar(double level) {
    if (level <= 0) return 0;
    // Level 0.5 is about -6 dB, so (48 - 6) / 48 fills 0.87 of the bar.
    return std::clamp((20 * std::log10(level) + scaleDecibels) / scaleDecibels, 0.0, 1.0);
}

void LevelMeters::update(const GusCard& card, int voices, double falls) {
    for (int v = 0; v < voices && v < static_cast<int>(shown_.size()); ++v) {
        double& shown = shown_[static_cast<std::size_t>(v)];
        // A louder level wins at once.
        shown = std::max(levelBar(voiceLevel(card, v)), shown - falls * barFall);
    }
}

} // namespace quandor::tool
