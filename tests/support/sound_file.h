// Reads a sound file back with libsndfile for the sink tests, and makes test
// signals.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::testing {

struct SoundFile {
    bool opened = false;
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<std::int16_t> samples; // interleaved
    std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

inline SoundFile readSoundFile(const std::string& path) {
    SoundFile result;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return result;
    result.opened = true;
    result.rate = info.samplerate;
    result.channels = info.channels;
    result.format = info.format;
    result.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, result.samples.data(), info.frames);
    sf_close(file);
    return result;
}

// A stereo tone: left a sine of the given frequency, right its negation.
inline std::vector<std::int16_t> stereoTone(std::size_t frames, double rate, double hz, double amplitude = 12000) {
    std::vector<std::int16_t> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        auto value =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
        samples[2 * i] = value;
        samples[2 * i + 1] = static_cast<std::int16_t>(-value);
    }
    return samples;
}

} // namespace quandor::testing
