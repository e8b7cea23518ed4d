// The stereo separation of the card's frames on their way to the file or the
// sound device (--stereo): at 100 % they pass as the card pans them, at 0 %
// both sides get their mean (mono), in between each side keeps that share of
// its difference from the mean. Each side is a weighted mean of the two, so
// nothing clips. The card and the player never see it.
#pragma once

#include "audio/frame_sink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quandor::tool {

class StereoWidth final : public FrameSink {
public:
    static constexpr int step = 10;
    static constexpr int widest = 100;

    StereoWidth(FrameSink& next, int percent) : next_(next), percent_(std::clamp(percent, 0, widest)) {}

    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        if (percent_ == widest) {
            next_.writeFrames(frames, count, frameRate);
            return;
        }
        spread_.resize(count * 2);
        // left' = (left (100 + p) + right (100 - p)) / 200, and the mirror:
        // mean + p % of half the difference. Rounded to nearest, halves away
        // from zero, so that mono is exactly the same on both sides.
        const int near = widest + percent_;
        const int far = widest - percent_;
        for (std::size_t i = 0; i < count; ++i) {
            const int left = frames[2 * i];
            const int right = frames[2 * i + 1];
            spread_[2 * i] = mix(left * near + right * far);
            spread_[2 * i + 1] = mix(right * near + left * far);
        }
        next_.writeFrames(spread_.data(), count, frameRate);
    }
    SinkCounts counts() const override { return next_.counts(); }
    std::string note() const override { return next_.note(); }
    void finish() override { next_.finish(); }

    int percent() const { return percent_; }
    void wider() { percent_ = std::min(widest, percent_ + step); }
    void narrower() { percent_ = std::max(0, percent_ - step); }

private:
    static std::int16_t mix(int weighted) {
        const int scale = 2 * widest;
        const int rounded = weighted >= 0 ? (weighted + scale / 2) / scale : -((-weighted + scale / 2) / scale);
        return static_cast<std::int16_t>(rounded);
    }

    FrameSink& next_;
    int percent_;
    std::vector<std::int16_t> spread_;
};

} // namespace quandor::tool
