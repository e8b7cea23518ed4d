#include "gus/frame_clock.h"

#include "platform/timing.h"

namespace quandor::gus {

void FrameClock::setRate(std::uint64_t numerator, std::uint64_t denominator) {
    numerator_ = numerator;
    denominator_ = denominator * pitClockHz;
    knownUntil_ = 0;
}

void FrameClock::restart(std::uint64_t origin, std::uint64_t baseFrames) {
    origin_ = origin;
    baseFrames_ = baseFrames;
    knownUntil_ = 0;
}

std::uint64_t FrameClock::framesDueAt(std::uint64_t pitTime) const {
    if (pitTime >= knownFrom_ && pitTime < knownUntil_) {
        return knownFrames_;
    }
    std::uint64_t frames = computeFramesDueAt(pitTime);
    // Frame k after the origin falls due at origin + ceil(k den / num),
    // split as below so that no product leaves 64 bits.
    std::uint64_t next = frames - baseFrames_ + 1;
    std::uint64_t whole = next / numerator_;
    std::uint64_t rest = next % numerator_;
    knownFrom_ = pitTime;
    knownUntil_ = origin_ + whole * denominator_ + (rest * denominator_ + numerator_ - 1) / numerator_;
    knownFrames_ = frames;
    return frames;
}

std::uint64_t FrameClock::computeFramesDueAt(std::uint64_t pitTime) const {
    if (pitTime <= origin_) {
        return baseFrames_;
    }
    // Split so that no product leaves 64 bits: the remainder is below the
    // denominator (at most 32 x pitClockHz), the numerator below 2^20.
    std::uint64_t elapsed = pitTime - origin_;
    std::uint64_t whole = elapsed / denominator_;
    std::uint64_t rest = elapsed % denominator_;
    return baseFrames_ + whole * numerator_ + rest * numerator_ / denominator_;
}

} // namespace quandor::gus
