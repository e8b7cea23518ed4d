// What the whole-path checks read back from a launcher run: its WAV
// recording, the trace of its timer, and frame-by-frame comparison with an
// offline render.
#pragma once

#include "support/sound_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::integration {

constexpr double pitClockHz = 1'193'182.0;
constexpr double interruptPeriodTicks = 1193.0;

using quandor::testing::readSoundFile;
using quandor::testing::SoundFile;

constexpr std::size_t noFrame = static_cast<std::size_t>(-1);

// The first frame that is not silence (0, 0), or noFrame.
std::size_t firstSoundingFrame(const SoundFile& sound);
// One past the last frame that is not silence, or 0.
std::size_t endOfSound(const SoundFile& sound);
// The first frame after the first sounding one that differs from it, or
// noFrame. On the card's DAC a song starts as the mix is switched on, with
// every voice holding its sample (one value, possibly silence), and moves at
// its first note: this frame is that note's, which an interrupt wrote. The
// switch itself is a write of the main flow, whose moment is the host's, so
// the held run before the note may be a frame longer or shorter on another
// run; the note's frame is the same on every machine.
std::size_t firstNoteFrame(const SoundFile& sound);

// Frames a..a+count of one file against b..b+count of the other: empty when
// equal, else where they first differ, in hex, with the shift (in frames)
// under which the next stretch matches, if any: a shift tells of dropped or
// doubled frames, none of different sound.
std::string firstMismatch(const SoundFile& one, std::size_t a, const SoundFile& other, std::size_t b,
                          std::size_t count);

// One hook to unhook of the player's handler in a trace.
struct PlaybackSpan {
    std::uint64_t interrupts = 0;    // irq lines between hook and unhook
    bool consecutive = true;         // they count 1, 2, 3, ... without a gap
    std::uint64_t firstGapAfter = 0; // when not: the irq number before the gap
    bool unhooked = false;
};

std::vector<PlaybackSpan> readPlaybackSpans(const std::string& tracePath);

// The frames that n interrupts' worth of emulated time holds at this rate.
double framesOfInterrupts(std::uint64_t interrupts, double rate);

} // namespace quandor::integration
