// The sink that drops every frame.
// Supports: any rate, any block size. Lacks: everything else, by design.
#pragma once

#include "audio/frame_sink.h"

namespace quandor {

class NullSink final : public FrameSink {
public:
    void writeFrames(const std::int16_t*, std::size_t count, double) override { frames_ += count; }
    std::uint64_t framesDropped() const { return frames_; }

private:
    std::uint64_t frames_ = 0;
};

} // namespace quandor
