// Real-time playback as the program does it: interrupts delivered at
// 1000.15 Hz on absolute deadlines of the monotonic clock, the card's frames
// going to the SDL sink (SDL's dummy driver when there is no device). It runs
// in a process of its own, started afresh from this program's file, so that
// its CPU time and peak memory are the playback's alone.
#pragma once

#include <cstdint>
#include <string>

namespace quandor::bench {

struct PlaybackFigures {
    bool ok = false;
    std::string error;
    std::string driver; // SDL's audio driver
    int deviceRate = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0; // user and system time of every thread
    std::uint64_t interrupts = 0;
    std::uint64_t underruns = 0;
    std::uint64_t droppedFrames = 0;
    double latestUs = 0;   // the furthest an interrupt came after its deadline
    long peakMemoryKb = 0; // ru_maxrss of the playback process
    double cpuShare() const { return wallSeconds > 0 ? cpuSeconds / wallSeconds : 0; }
};

inline constexpr const char* playbackChildFlag = "--playback-child";

// In the child: plays for the given seconds and writes the figures to out.
int runPlaybackChild(double seconds, int out);
// In the parent: starts the child and reads its figures.
PlaybackFigures measurePlayback(double seconds);

} // namespace quandor::bench
