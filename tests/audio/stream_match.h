// Lines a recording of live playback up with the offline render of the same
// song, chunk by chunk, by cross-correlation: where each chunk of the
// recording sits in the render tells whether playback ran on (the next
// chunk), skipped (music missing), repeated, or went silent (a gap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quandor::testing {

struct StreamMatch {
    std::size_t chunkFrames = 1024;
    std::size_t chunks = 0;    // chunks of the recording with music in the render where they sit
    std::size_t matched = 0;   // ... that sit right after the one before
    std::size_t gapChunks = 0; // ... silent where the render has music
    std::size_t shortGaps = 0; // runs of 1 ms or more of exact silence inside music
    std::size_t skips = 0;     // jumps forward in the render
    std::size_t skippedFrames = 0;
    std::size_t repeats = 0;       // jumps back
    std::size_t unplaced = 0;      // chunks that matched nowhere near
    std::size_t firstRecorded = 0; // where the music starts in the recording...
    std::size_t firstRendered = 0; // ...and where that is in the render
    std::size_t lastRecorded = 0;  // the last chunk placed, in the recording...
    std::size_t lastRendered = 0;  // ...and in the render
    double worstCorrelation = 1;
    // Every chunk placed: its first frame in the recording and in the render.
    std::vector<std::pair<std::size_t, std::size_t>> placed;
    std::string describe() const;
};

// Both interleaved stereo at the same rate. The recording's music is looked
// for from its first loud frame on, in the render's first searchFrames, and
// followed up to the recording's last loud frame (where playback was
// stopped), less the chunk of the fade.
StreamMatch matchStreams(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& render,
                         std::size_t searchFrames);

// The first frame at or after from whose level exceeds threshold, or npos.
std::size_t firstLoudFrame(const std::vector<std::int16_t>& samples, std::size_t from, int threshold = 300);
// The last frame before end whose level exceeds threshold, or npos.
std::size_t lastLoudFrame(const std::vector<std::int16_t>& samples, std::size_t end, int threshold = 300);

} // namespace quandor::testing
