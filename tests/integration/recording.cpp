/*
 * Measures and compares recordings held as interleaved samples, two to a frame, so frame f sits at
 * indexes 2f and 2f + 1. The scans for sound return frame numbers, which suit the start arguments
 * of firstMismatch; that one turns the first difference into a message. Separately, a timer trace
 * is split into spans, and an interrupt count is converted into a length in frames.
 */
#include "integration/recording.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace quandor::integration {

namespace {
bool silent(const SoundFile& sound, std::size_t frame) {
    return sound.samples[2 * frame] == 0 && sound.samples[2 * frame + 1] == 0;
}

// Checks no bounds: both ranges must lie inside their files before the call.
bool equalFrames(const SoundFile& one, std::size_t a, const SoundFile& other, std::size_t b, std::size_t count) {
    return std::equal(one.samples.begin() + static_cast<long>(2 * a),
                      one.samples.begin() + static_cast<long>(2 * (a + count)),
                      other.samples.begin() + static_cast<long>(2 * b));
}

std::string hexFrame(const SoundFile& sound, std::size_t frame) {
    char text[32];
    // The casts keep negative samples to four digits: -1 prints as ffff, not ffffffff.
    std::snprintf(text, sizeof text, "(%04x %04x)", static_cast<std::uint16_t>(sound.samples[2 * frame]),
                  static_cast<std::uint16_t>(sound.samples[2 * frame + 1]));
    return text;
}
} // namespace

std::size_t firstSoundingFrame(const SoundFile& sound) {
    for (std::size_t i = 0; i < sound.frames(); ++i)
        if (!silent(sound, i)) return i;
    return noFrame;
}

std::size_t firstNoteFrame(const SoundFile& sound) {
    const std::size_t first = firstSoundingFrame(sound);
    if (first == noFrame) return noFrame;
    // Each frame is compared with the first sounding one, not with its neighbour. If frames 5 to 9
    // hold one value and frame 10 another, the result is 10.
    for (std::size_t i = first + 1; i < sound.frames(); ++i)
        if (!equalFrames(sound, i, sound, first, 1)) return i;
    return noFrame;
}

std::size_t endOfSound(const SoundFile& sound) {
    // i stays one past the frame tested, so the unsigned counter can stop at 0 without wrapping.
    for (std::size_t i = sound.frames(); i > 0; --i)
        if (!silent(sound, i - 1)) return i;
    return 0;
}

std::string firstMismatch(const SoundFile& one, std::size_t a, const SoundFile& other, std::size_t b,
                          std::size_t count) {
    // The min keeps the unsigned subtraction from wrapping when a start lies past the end; such a
    // file reports 0 frames.
    if (a + count > one.frames() || b + count > other.frames())
        return "too short: " + std::to_string(one.frames() - std::min(a, one.frames())) + " and " +
               std::to_string(other.frames() - std::min(b, other.frames())) + " frames for " + std::to_string(count);
    std::size_t at = 0;
    while (at < count && one.samples[2 * (a + at)] == other.samples[2 * (b + at)] &&
           one.samples[2 * (a + at) + 1] == other.samples[2 * (b + at) + 1])
        ++at;
    if (at == count) return {};

    std::string text = "frame " + std::to_string(at) + " of " + std::to_string(count) + " (" +
                       std::to_string(static_cast<double>(at) / one.rate) + " s): " + hexFrame(one, a + at) +
                       " against " + hexFrame(other, b + at);
    constexpr std::size_t window = 256;
    constexpr long reach = 64;
    std::string shift = "; no shift within 64 frames matches the next 256";
    // Tried from -64 upward, and the first match wins, so a periodic sound reports its lowest
    // matching shift. With 3 extra frames in other, one's frame a + at is found at b + at + 3, a
    // shift of 3.
    for (long d = -reach; d <= reach; ++d) {
        long bb = static_cast<long>(b + at) + d;
        if (d == 0 || bb < 0 || static_cast<std::size_t>(bb) + window > other.frames() ||
            a + at + window > one.frames())
            continue;
        if (equalFrames(one, a + at, other, static_cast<std::size_t>(bb), window)) {
            shift = "; the next 256 frames match shifted by " + std::to_string(d) + " frames";
            break;
        }
    }
    return text + shift;
}

std::vector<PlaybackSpan> readPlaybackSpans(const std::string& tracePath) {
    std::vector<PlaybackSpan> spans;
    std::ifstream in(tracePath);
    std::string line;
    bool hooked = false;
    while (std::getline(in, line)) {
        if (line == "hook") {
            spans.emplace_back();
            hooked = true;
        } else if (line == "unhook") {
            if (hooked) spans.back().unhooked = true;
            hooked = false;
        } else if (hooked && line.rfind("irq ", 0) == 0) {
            PlaybackSpan& span = spans.back();
            std::uint64_t number = std::stoull(line.substr(4));
            // The expected number is the count so far plus one: after 1, 2 a line "irq 4" records
            // a gap after 2. Only the first gap is kept, since later numbers no longer fit the
            // count.
            if (span.consecutive && number != span.interrupts + 1) {
                span.consecutive = false;
                span.firstGapAfter = span.interrupts;
            }
            ++span.interrupts;
        }
    }
    return spans;
}

// Not rounded: 1000 interrupts at 44,100 Hz give about 44,093.27 frames.
double framesOfInterrupts(std::uint64_t interrupts, double rate) {
    return static_cast<double>(interrupts) * interruptPeriodTicks / pitClockHz * rate;
}

} // namespace quandor::integration
