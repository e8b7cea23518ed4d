// Where the card's output frames go: the host's sound system, a file, or
// nowhere. Frames are interleaved 16-bit stereo (left, right).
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
};

} // namespace quandor
