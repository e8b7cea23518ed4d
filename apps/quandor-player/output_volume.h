// play's output volume, applied to the card's frames on their way to the
// sound device: the card and the player never see it. At 100 % the frames
// pass unchanged; otherwise each sample is scaled and clipped to 16 bits.
#pragma once

#include "audio/frame_sink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quandor::tool {

class OutputVolume final : public FrameSink {
public:
    static constexpr int step = 10;
    static constexpr int loudest = 200;

    explicit OutputVolume(FrameSink& next) : next_(next) {}

    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        if (percent_ == 100) {
            next_.writeFrames(frames, count, frameRate);
            return;
        }
        scaled_.resize(count * 2);
        for (std::size_t i = 0; i < count * 2; ++i)
            scaled_[i] = static_cast<std::int16_t>(std::clamp(frames[i] * percent_ / 100, -32768, 32767));
        next_.writeFrames(scaled_.data(), count, frameRate);
    }

    int percent() const { return percent_; }
    void louder() { percent_ = std::min(loudest, percent_ + step); }
    void quieter() { percent_ = std::max(0, percent_ - step); }

private:
    FrameSink& next_;
    int percent_ = 100;
    std::vector<std::int16_t> scaled_;
};

} // namespace quandor::tool
