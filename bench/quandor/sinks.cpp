/*
 * Both sinks total frames and fold a block's first and last samples into a checksum.
 */
#include "sinks.h"

namespace quandor::bench {

void CountingSink::writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) {
    frames_ += count;
    rate_ = frameRate;
    // Two samples a frame: 3 frames end at frames[5], while zero frames have no end.
    if (count > 0) checksum_ += frames[0] ^ frames[2 * count - 1];
}

void ResamplingSink::writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) {
    if (failed_) return;
    // Only a changed rate reaches setInputRate; a refusal ends all further conversion.
    if (frameRate != resampler_.inputRate() && !resampler_.setInputRate(frameRate)) {
        failed_ = true;
        return;
    }
    bool converted = resampler_.convert(frames, count, [this](const std::int16_t* out, std::size_t made) {
        framesOut_ += made;
        checksum_ += out[0] ^ out[2 * made - 1];
    });
    if (!converted) failed_ = true;
}

} // namespace quandor::bench
