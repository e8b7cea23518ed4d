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

namespace quandor {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // frameRate is the card's output rate for these frames; it changes only
    // when the card's active-voice count changes.
    virtual void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) = 0;
    // Everything written so far is out (a file is complete); called at most
    // once, by the writing thread or, once that has ended, by the one that
    // ends the run in a hurry.
    virtual void finish() {}
};

} // namespace quandor
