// The sink that drops every frame.
// Supports: any rate, any block size. Lacks: everything else, by design.
#pragma once

#include "audio/frame_sink.h"

#include <string>
#include <utility>

namespace quandor {

class NullSink final : public FrameSink {
public:
    NullSink() = default;
    // note: why the frames go nowhere, when they were meant for a device.
    explicit NullSink(std::string note) : note_(std::move(note)) {}
    void writeFrames(const std::int16_t*, std::size_t, double) override {}
    std::string note() const override { return note_; }

private:
    std::string note_;
};

} // namespace quandor
