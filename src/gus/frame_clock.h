// Where the card's frames fall in emulated time: frame n after the grid's
// origin t0 is due once floor((t - t0) * rate / pitClockHz) > n, in exact
// integer arithmetic with the rate held as a fraction.
#pragma once

#include <cstdint>

namespace quandor::gus {

class FrameClock {
public:
    // rate = numerator / denominator frames per second.
    void setRate(std::uint64_t numerator, std::uint64_t denominator);
    // Starts the grid at origin; frames counted from then on add to baseFrames.
    void restart(std::uint64_t origin, std::uint64_t baseFrames);
    // The frames due by emulated time t (never fewer than baseFrames).
    std::uint64_t framesDueAt(std::uint64_t pitTime) const;

private:
    std::uint64_t computeFramesDueAt(std::uint64_t pitTime) const;

    std::uint64_t origin_ = 0;
    std::uint64_t baseFrames_ = 0;
    std::uint64_t numerator_ = 1;
    std::uint64_t denominator_ = 1; // rate denominator times pitClockHz
    // Most accesses come with no new frame due: the answer of the last call
    // holds from its time up to the moment the next frame falls due.
    mutable std::uint64_t knownFrom_ = 1;
    mutable std::uint64_t knownUntil_ = 0;
    mutable std::uint64_t knownFrames_ = 0;
};

} // namespace quandor::gus
