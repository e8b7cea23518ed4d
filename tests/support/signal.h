// Signal measures on interleaved stereo 16-bit frames, as the card and the
// sound files hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quandor::testing {

// The left channel's frequency in Hz from its rising zero crossings, each
// placed between its two frames by interpolation, from the first crossing
// to the last; 0 with fewer than two. `from` is the first frame looked at.
inline double frequencyOfLeft(const std::vector<std::int16_t>& stereo, double rate, std::size_t from = 0) {
    double first = -1;
    double last = -1;
    int crossings = 0;
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t i = from + 1; i < frames; ++i) {
        const int before = stereo[2 * (i - 1)];
        const int now = stereo[2 * i];
        if (before < 0 && now >= 0) {
            const double at = static_cast<double>(i - 1) + static_cast<double>(-before) / (now - before);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

} // namespace quandor::testing
