#include "stream_match.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace quandor::testing {

namespace {

std::vector<float> mono(const std::vector<std::int16_t>& samples) {
    std::vector<float> out(samples.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 0.5f * (static_cast<float>(samples[2 * i]) + static_cast<float>(samples[2 * i + 1]));
    return out;
}

double energy(const float* x, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

struct Placement {
    std::ptrdiff_t offset = 0; // render index - recording index
    double correlation = -1;
};

// The best normalised correlation of rec[at, at + n) against the render
// shifted by offsets in [low, high], every stride-th one.
Placement place(const std::vector<float>& rec, std::size_t at, std::size_t n, const std::vector<float>& ref,
                std::ptrdiff_t low, std::ptrdiff_t high, std::ptrdiff_t stride = 1) {
    Placement best;
    const float* a = rec.data() + at;
    const double ea = energy(a, n);
    if (ea <= 0) return best;
    for (std::ptrdiff_t d = low; d <= high; d += stride) {
        std::ptrdiff_t start = static_cast<std::ptrdiff_t>(at) + d;
        if (start < 0 || static_cast<std::size_t>(start) + n > ref.size()) continue;
        const float* b = ref.data() + start;
        double dot = 0, eb = 0;
        for (std::size_t i = 0; i < n; ++i) {
            dot += static_cast<double>(a[i]) * b[i];
            eb += static_cast<double>(b[i]) * b[i];
        }
        if (eb <= 0) continue;
        double c = dot / std::sqrt(ea * eb);
        if (c > best.correlation) best = {d, c};
    }
    return best;
}

// A wide search: every 4th offset, then the neighbourhood of the best.
Placement placeWide(const std::vector<float>& rec, std::size_t at, std::size_t n, const std::vector<float>& ref,
                    std::ptrdiff_t low, std::ptrdiff_t high) {
    Placement coarse = place(rec, at, n, ref, low, high, 4);
    if (coarse.correlation < 0) return coarse;
    return place(rec, at, n, ref, coarse.offset - 4, coarse.offset + 4);
}

// The live path's variable-rate filter and the render's fixed one differ a
// little on some chunks (0.89 at worst on the bundled songs); a chunk out of
// place or cut correlates far below.
constexpr double matchedCorrelation = 0.8;
constexpr double musicRms = 300;    // the render's chunks below this level are too quiet to line up
constexpr double silentShare = 0.1; // a recorded chunk this much quieter than the render is a gap
// The level control moves the stream against the render by at most 0.6 %,
// 6 frames a chunk; more than twice that from one chunk to the next is a jump.
constexpr std::ptrdiff_t drift = 12;
constexpr std::size_t zeroRunFrames = 48; // 1 ms of exact silence

} // namespace

std::size_t firstLoudFrame(const std::vector<std::int16_t>& samples, std::size_t from, int threshold) {
    for (std::size_t i = from; i < samples.size() / 2; ++i)
        if (std::abs(int{samples[2 * i]}) > threshold || std::abs(int{samples[2 * i + 1]}) > threshold) return i;
    return std::string::npos;
}

std::size_t lastLoudFrame(const std::vector<std::int16_t>& samples, std::size_t end, int threshold) {
    end = std::min(end, samples.size() / 2);
    for (std::size_t i = end; i-- > 0;)
        if (std::abs(int{samples[2 * i]}) > threshold || std::abs(int{samples[2 * i + 1]}) > threshold) return i;
    return std::string::npos;
}

StreamMatch matchStreams(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& render,
                         std::size_t searchFrames) {
    StreamMatch m;
    const std::vector<float> rec = mono(recording);
    const std::vector<float> ref = mono(render);
    const std::size_t n = m.chunkFrames;
    const double quiet = musicRms * musicRms * static_cast<double>(n);
    std::size_t at = firstLoudFrame(recording, 0);
    if (at == std::string::npos || at + n > rec.size()) return m;
    Placement p = placeWide(rec, at, n, ref, -static_cast<std::ptrdiff_t>(at),
                            static_cast<std::ptrdiff_t>(searchFrames) - static_cast<std::ptrdiff_t>(at));
    if (p.correlation < matchedCorrelation) {
        m.unplaced = 1;
        return m;
    }
    m.firstRecorded = at;
    m.firstRendered = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + p.offset);
    std::ptrdiff_t offset = p.offset;
    std::size_t last = lastLoudFrame(recording, rec.size());
    const std::size_t end = last > 2 * n ? last - 2 * n : 0;
    for (; at + n <= end; at += n) {
        std::ptrdiff_t renderAt = static_cast<std::ptrdiff_t>(at) + offset;
        if (renderAt < 0 || static_cast<std::size_t>(renderAt) + n > ref.size()) break;
        const double refEnergy = energy(ref.data() + renderAt, n);
        if (refEnergy < quiet) continue; // nothing to line up with: the song is quiet here
        ++m.chunks;
        if (energy(rec.data() + at, n) < silentShare * silentShare * refEnergy) {
            ++m.gapChunks;
            continue;
        }
        // Exact silence for a millisecond inside music: a device period or
        // part of one that went unfilled.
        std::size_t run = 0;
        for (std::size_t i = 0; i < n; ++i) {
            bool zero = recording[2 * (at + i)] == 0 && recording[2 * (at + i) + 1] == 0;
            run = zero ? run + 1 : 0;
            if (run == zeroRunFrames) ++m.shortGaps;
        }
        Placement here = place(rec, at, n, ref, offset - 2 * drift, offset + 2 * drift);
        if (here.correlation < matchedCorrelation) {
            Placement far = placeWide(rec, at, n, ref, offset - 48'000, offset + 96'000);
            if (far.correlation < matchedCorrelation) {
                ++m.unplaced;
                m.worstCorrelation = std::min(m.worstCorrelation, here.correlation);
                continue;
            }
            here = far;
        }
        m.worstCorrelation = std::min(m.worstCorrelation, here.correlation);
        std::ptrdiff_t jump = here.offset - offset;
        if (jump > drift) {
            ++m.skips;
            m.skippedFrames += static_cast<std::size_t>(jump);
        } else if (jump < -drift) {
            ++m.repeats;
        } else {
            ++m.matched;
        }
        offset = here.offset;
        m.lastRecorded = at;
        m.lastRendered = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + offset);
        m.placed.emplace_back(m.lastRecorded, m.lastRendered);
    }
    return m;
}

std::string StreamMatch::describe() const {
    std::ostringstream out;
    out << chunks << " chunks of " << chunkFrames << " frames with music: " << matched << " in order, " << gapChunks
        << " silent, " << shortGaps << " short gaps, " << skips << " skips (" << skippedFrames << " frames), "
        << repeats << " repeats, " << unplaced << " unplaced; worst correlation " << worstCorrelation
        << "; music from recording frame " << firstRecorded << " = render frame " << firstRendered << ", last placed "
        << lastRecorded << " = " << lastRendered;
    return out.str();
}

} // namespace quandor::testing
