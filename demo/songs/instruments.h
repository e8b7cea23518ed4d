// The songs' instruments, synthesised as 8-bit signed samples. A sample plays
// at 8,363 frames per second at period 428 (C-2); the tonal ones are tuned so
// that C-2 sounds a C: a cycle of 32 frames (261 Hz) for leads, of 64 frames
// (131 Hz) for bass and pads. Loop points are whole cycles, in words.
#pragma once

#include "module_writer/module_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quandor::demo {

inline constexpr double sampleRate = 8363.0;

// Scales the frames to a peak of about 120 and makes the record: loopStart and
// loopLength in frames (both even; loopLength 0 for a one-shot).
SampleRecord makeSample(const std::string& name, const std::vector<double>& frames, std::size_t loopStart,
                        std::size_t loopLength, std::uint8_t volume);

// Drums: one-shots.
SampleRecord kickDrum(double startHz, double endHz, double seconds, std::uint32_t seed);
SampleRecord snareDrum(double toneHz, double seconds, double brightness, std::uint32_t seed);
SampleRecord hiHat(double seconds, std::uint32_t seed);
SampleRecord clap(std::uint32_t seed);

// A saw through a low-pass filter that closes over the first `attackCycles`
// cycles, then loops one cycle of 64 frames.
SampleRecord sawBass(double cutoffStart, double cutoffEnd, int attackCycles);
// A soft bass: a sine with a little second harmonic, looped, 64 frames a cycle.
SampleRecord sineBass();
// A pulse wave of the given duty (0 to 1), one looped cycle of 32 frames.
SampleRecord pulseLead(double duty, std::uint8_t volume);
// Two saws a few cents apart, low-passed, looped over 128 cycles of 32 frames.
SampleRecord superSaw();
// A breathy sine lead: sine, soft odd harmonics, looped cycle of 32 frames after a short attack.
SampleRecord flute();
// A struck bell from two-operator FM, decaying over `seconds`, one-shot.
SampleRecord bell(double seconds);
// A sustained triad on a 64-frame root (C at C-2), major or minor, looped
// over 20 root cycles so that every tone loops whole.
SampleRecord chordPad(bool minor, double brightness);
// A plucked string: two saws through a closing filter, decaying; one-shot.
SampleRecord pluck(double seconds);

} // namespace quandor::demo
