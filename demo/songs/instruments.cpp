/*
 * Synthesises the songs' drums, basses, leads and pads as sample records. Each instrument function
 * fills a vector of doubles at whatever level its formula gives, then hands it to makeSample,
 * which scales it to signed 8-bit and turns loop points from frames into words. One-shots get
 * their length from a time in seconds; looped sounds get theirs from whole cycles, so that the
 * loop's end meets its start. Noise and filter state are local to a call, so the same arguments
 * give the same frames in whatever order the instruments are made.
 */
#include "instruments.h"

#include <algorithm>
#include <cmath>

namespace quandor::demo {

namespace {

constexpr double pi = 3.14159265358979323846;

// Deterministic noise in [-1, 1].
class Noise {
public:
    // Zero is replaced by 1 because shifts and exclusive-ors of zero stay zero, which would leave
    // the generator stuck.
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // The top 24 bits divided by 2^23 give 0 to just under 2, so the result reaches -1 but
        // stays just below 1.
        return (state_ >> 8) / 8388608.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

// Rounds down: 0.3 seconds is 2508.9 frames and gives 2508.
std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * sampleRate); }

// One-pole low-pass with a cut-off as a fraction (0 to 1) of the range.
class LowPass {
public:
    // An amount of 1 passes the input straight through and 0 holds the last output. The state
    // carries over between calls, so step a filter exactly once per frame.
    double step(double in, double amount) { return state_ += (in - state_) * std::clamp(amount, 0.0, 1.0); }

private:
    double state_ = 0;
};

// The phase counts cycles, not radians: 0.25 gives -0.5, and each whole number drops back to -1.
double saw(double phase) { return 2.0 * (phase - std::floor(phase)) - 1.0; }

} // namespace

SampleRecord makeSample(const std::string& name, const std::vector<double>& frames, std::size_t loopStart,
                        std::size_t loopLength, std::uint8_t volume) {
    // The tiny floor keeps the division below defined for silent or empty input.
    double peak = 1e-9;
    for (double f : frames) peak = std::max(peak, std::fabs(f));
    SampleRecord record;
    record.name = name.substr(0, 22);
    record.volume = volume;
    // The loudest frame lands on 120 or -120, inside the signed 8-bit range. Levels inside an
    // instrument are therefore only relative; loudness between instruments comes from the volume.
    for (double f : frames) record.data.push_back(static_cast<std::int8_t>(std::lround(f / peak * 120.0)));
    // Lengths count in words of two bytes, so an odd frame count gets one silent frame: 5017
    // becomes 5018.
    if (record.data.size() % 2) record.data.push_back(0);
    // Halving drops an odd frame, and the result must fit 16 bits. The 4096-frame loop of superSaw
    // becomes 2048 words.
    record.loopStart = static_cast<std::uint16_t>(loopStart / 2);
    record.loopLength = static_cast<std::uint16_t>(loopLength / 2);
    return record;
}

SampleRecord kickDrum(double startHz, double endHz, double seconds, std::uint32_t seed) {
    Noise noise(seed);
    std::vector<double> out(frames(seconds));
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The pitch falls fast at first, then settles: the thump after the click.
        const double hz = endHz + (startHz - endHz) * std::exp(-t * 28.0);
        // The phase is summed frame by frame because the pitch moves; multiplying the current
        // frequency by the time would bend the sweep.
        phase += hz / sampleRate;
        // Dividing by the length makes the body end near e^-7, about a thousandth, however long
        // the drum is.
        const double body = std::sin(2 * pi * phase) * std::exp(-t * 7.0 / seconds);
        const double click = noise.next() * std::exp(-t * 400.0) * 0.5;
        // Soft clipping flattens the peaks, which makes the drum denser once makeSample has scaled
        // it.
        out[i] = std::tanh((body + click) * 1.6);
    }
    return makeSample("kick", out, 0, 0, 64);
}

SampleRecord snareDrum(double toneHz, double seconds, double brightness, std::uint32_t seed) {
    Noise noise(seed);
    LowPass low, band;
    std::vector<double> out(frames(seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double n = noise.next();
        // Band-pass: the difference of two low-passes keeps the rattle's middle.
        const double rattle = low.step(n, 0.2 + 0.6 * brightness) - band.step(n, 0.05);
        // The tone fades at a fixed rate, while the rattle's fade stretches with the length, so a
        // longer snare gains mostly rattle.
        const double tone = std::sin(2 * pi * toneHz * t) * std::exp(-t * 30.0);
        out[i] = (rattle * 1.4 * std::exp(-t * 5.0 / seconds) + tone * 0.7);
    }
    return makeSample("snare", out, 0, 0, 64);
}

SampleRecord hiHat(double seconds, std::uint32_t seed) {
    Noise noise(seed);
    LowPass low;
    std::vector<double> out(frames(seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double n = noise.next();
        // High-pass: noise less its low part.
        out[i] = (n - low.step(n, 0.35)) * std::exp(-t * 4.0 / seconds);
    }
    return makeSample(seconds < 0.1 ? "closed hat" : "open hat", out, 0, 0, 64);
}

SampleRecord clap(std::uint32_t seed) {
    Noise noise(seed);
    LowPass low, band;
    std::vector<double> out(frames(0.3));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Three quick bursts, then the room's tail.
        const double burst = std::fmod(t, 0.011) < 0.004 && t < 0.033 ? 1.0 : 0.0;
        // The bursts sound at 0 to 4, 11 to 15 and 22 to 26 ms; the tail then starts at full level
        // at 33 ms.
        const double env = t < 0.033 ? burst : std::exp(-(t - 0.033) * 14.0);
        const double n = noise.next();
        out[i] = (low.step(n, 0.5) - band.step(n, 0.08)) * env;
    }
    return makeSample("clap", out, 0, 0, 64);
}

SampleRecord sawBass(double cutoffStart, double cutoffEnd, int attackCycles) {
    const int cycle = 64;
    // Run the filter over the attack and a few settled cycles; loop the last cycle.
    const int settle = 6;
    // With two attack cycles this is 8 * 64 = 512 frames, with the loop starting at frame 448.
    const int total = (attackCycles + settle) * cycle;
    LowPass pole1, pole2;
    std::vector<double> out(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
        // Reaches 1 at the end of the attack, so the cut-off is constant through the settling
        // cycles and the looped cycle closes smoothly.
        const double progress = std::min(1.0, static_cast<double>(i) / (attackCycles * cycle));
        const double cutoff = cutoffStart + (cutoffEnd - cutoffStart) * progress;
        const double square = (i % cycle) < cycle / 2 ? 0.6 : -0.6;
        const double s = saw(static_cast<double>(i) / cycle) * 0.8 + square * 0.3;
        out[static_cast<std::size_t>(i)] = pole2.step(pole1.step(s, cutoff), cutoff);
    }
    return makeSample("saw bass", out, static_cast<std::size_t>(total - cycle), cycle, 64);
}

SampleRecord sineBass() {
    const int cycle = 64;
    std::vector<double> out(static_cast<std::size_t>(cycle));
    for (int i = 0; i < cycle; ++i) {
        const double a = 2 * pi * i / cycle;
        // Whole multiples of the base cycle all return to zero at frame 64, so the single cycle
        // loops without a step.
        out[static_cast<std::size_t>(i)] = std::sin(a) + 0.25 * std::sin(2 * a) + 0.08 * std::sin(3 * a);
    }
    return makeSample("round bass", out, 0, cycle, 64);
}

SampleRecord pulseLead(double duty, std::uint8_t volume) {
    const int cycle = 32;
    std::vector<double> out(static_cast<std::size_t>(cycle));
    // A duty of 0.25 sets 8 of the 32 frames high, and 0.5 sets 16; finer duties round to whole
    // frames.
    for (int i = 0; i < cycle; ++i) out[static_cast<std::size_t>(i)] = i < duty * cycle ? 1.0 : -1.0;
    return makeSample(duty < 0.4 ? "pulse 25" : "square", out, 0, cycle, volume);
}

SampleRecord superSaw() {
    const int cycle = 32, cycles = 128;
    const int total = cycle * cycles;
    LowPass filter;
    std::vector<double> raw(static_cast<std::size_t>(total * 2));
    // Both passes hold the same wave because of the modulo; the first only brings the filter to
    // its steady state, and the second is kept.
    for (int i = 0; i < total * 2; ++i) {
        const double a = static_cast<double>(i % total) / cycle;
        // 128 and 129 cycles over the loop: about 13 cents apart, and both loop whole.
        raw[static_cast<std::size_t>(i)] = saw(a) + saw(a * 129.0 / 128.0) * 0.8 + saw(a * 0.5) * 0.3;
    }
    std::vector<double> out(static_cast<std::size_t>(total));
    // Filter twice round the loop so its end meets its start.
    for (int i = 0; i < total * 2; ++i) {
        const double v = filter.step(raw[static_cast<std::size_t>(i)], 0.55);
        if (i >= total) out[static_cast<std::size_t>(i - total)] = v;
    }
    return makeSample("super saw", out, 0, static_cast<std::size_t>(total), 64);
}

SampleRecord flute() {
    const int cycle = 32, attack = 12;
    Noise noise(0xF10Eu);
    std::vector<double> out(static_cast<std::size_t>(cycle * (attack + 1)));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double a = 2 * pi * static_cast<double>(i) / cycle;
        const double tone = std::sin(a) + 0.18 * std::sin(3 * a) + 0.06 * std::sin(5 * a);
        // Breath at the start only: the looped cycle is clean.
        const double breath = i < static_cast<std::size_t>(cycle * attack)
                                  ? noise.next() * 0.25 * (1.0 - static_cast<double>(i) / (cycle * attack))
                                  : 0.0;
        // Full level comes after 4 cycles, well before the loop at cycle 12, so the looped cycle
        // has no ramp in it.
        const double rise = std::min(1.0, static_cast<double>(i) / (cycle * 4));
        out[i] = tone * rise + breath;
    }
    return makeSample("flute", out, static_cast<std::size_t>(cycle * attack), cycle, 56);
}

SampleRecord bell(double seconds) {
    std::vector<double> out(frames(seconds));
    // One cycle per 32 frames, which matches the pitch of the looped leads although the bell has
    // no loop.
    const double hz = sampleRate / 32.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Modulator at 3.5 times the carrier: the bell's inharmonic shimmer.
        const double index = 2.5 * std::exp(-t * 3.0);
        const double mod = std::sin(2 * pi * hz * 3.5 * t) * index;
        // The last factor fades in over 2.5 ms, so the strike starts without a click.
        out[i] = std::sin(2 * pi * hz * t + mod) * std::exp(-t * 3.2 / seconds) * std::min(1.0, t * 400.0);
    }
    return makeSample("bell", out, 0, 0, 64);
}

SampleRecord chordPad(bool minor, double brightness) {
    const int root = 64, cycles = 20;
    const int total = root * cycles;
    // Just intonation: 20 root cycles hold 24 (minor) or 25 (major) third
    // cycles and 30 fifth cycles, so every tone loops whole.
    const double third = minor ? 24.0 : 25.0;
    std::vector<double> out(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
        const double p = static_cast<double>(i) / total; // 0 to 1 over the loop
        double v = 0;
        for (const double tone : {20.0, third, 30.0, 40.0}) {
            const double a = 2 * pi * tone * p;
            // The second and third harmonics of a tone with whole cycles are whole too, so
            // brightness can change without breaking the loop.
            v += std::sin(a) + brightness * 0.5 * std::sin(2 * a) + brightness * 0.25 * std::sin(3 * a);
        }
        out[static_cast<std::size_t>(i)] = v;
    }
    return makeSample(minor ? "pad minor" : "pad major", out, 0, static_cast<std::size_t>(total), 48);
}

SampleRecord pluck(double seconds) {
    const int cycle = 32;
    LowPass filter;
    std::vector<double> out(frames(seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The filter closes as the note dies, as a plucked string's highs go first.
        const double cutoff = 0.15 + 0.7 * std::exp(-t * 9.0);
        // The second saw runs at twice the rate, an octave up. Nothing here loops, so the decay
        // and filter need not line up with a cycle.
        const double raw = saw(static_cast<double>(i) / cycle) + 0.5 * saw(2.0 * static_cast<double>(i) / cycle);
        out[i] = filter.step(raw, cutoff) * std::exp(-t * 4.0 / seconds) * std::min(1.0, t * 800.0);
    }
    return makeSample("pluck", out, 0, 0, 64);
}

} // namespace quandor::demo
