// Sinks for the throughput runs: one that only counts the card's frames, and
// one that converts them to a fixed rate with the sinks' own resampler and
// counts what comes out.
#pragma once

#include "audio/frame_sink.h"
#include "audio/resampler.h"

#include <cstdint>

namespace quandor::bench {

class CountingSink final : public FrameSink {
public:
    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override;
    std::uint64_t frames() const { return frames_; }
    double lastRate() const { return rate_; }
    // Touched so that the compiler cannot drop the card's output.
    std::int32_t checksum() const { return checksum_; }

private:
    std::uint64_t frames_ = 0;
    double rate_ = 0;
    std::int32_t checksum_ = 0;
};

class ResamplingSink final : public FrameSink {
public:
    ResamplingSink(double outputRate, ResampleQuality quality) : resampler_(outputRate, quality) {}
    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override;
    std::uint64_t framesOut() const { return framesOut_; }
    bool failed() const { return failed_; }

private:
    Resampler resampler_;
    std::uint64_t framesOut_ = 0;
    std::int32_t checksum_ = 0;
    bool failed_ = false;
};

} // namespace quandor::bench
