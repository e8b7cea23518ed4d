// Where the card's output frames go: the host's sound system, a file, or
// nowhere. Frames are interleaved 16-bit stereo (left, right).
//
// Threads: one thread only writes to a sink. The card never does: it keeps
// the frames it renders in its output buffer, and the machine takes them
// once its bus lock is released and hands them over here. On the host
// machine that is the timer thread (and the main flow once the timer thread
// has ended, at shutdown); on the headless machine, the caller that steps
// it. A sink's own threads (the sound system's callback) see only what the
// sink shares with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quandor {

// What a sink that plays in real time met on the way: device pulls it could
// not fill, frames it made but never played (a full ring, stale audio after a
// stall, no device open), times it moved its ring back to its target level
// beyond what its level control can correct, and times it opened the device
// again after losing it.
struct SinkCounts {
    std::uint64_t underruns = 0;
    std::uint64_t droppedFrames = 0;
    std::uint64_t recentres = 0;
    std::uint64_t reopens = 0;
    bool any() const { return underruns != 0 || droppedFrames != 0 || recentres != 0 || reopens != 0; }
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // frameRate is the card's output rate for these frames; it changes only
    // when the card's active-voice count changes.
    virtual void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) = 0;
    // Safe from any thread; zero for sinks that cannot fall behind.
    virtual SinkCounts counts() const { return {}; }
    // Why the sink does less than asked (e.g. "no sound device: ..."), or empty.
    virtual std::string note() const { return {}; }
    // Everything written so far is out (a file is complete); called at most
    // once, by the writing thread or, once that has ended, by the one that
    // ends the run in a hurry.
    virtual void finish() {}
};

} // namespace quandor
