#include "gus/frame_clock.h"

#include "platform/timing.h"

namespace quandor::gus {

void FrameClock::setRate(std::uint64_t numerator, std::uint64_t denominator) {
    numerator_ = numerator;
    denominator_ = denominator * pitClockHz;
}

void FrameClock::restart(std::uint64_t origin, std::uint64_t baseFrames) {
    origin_ = origin;
    baseFrames_ = baseFrames;
}

std::uint64_t FrameClock::framesDueAt(std::uint64_t pitTime) const {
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
