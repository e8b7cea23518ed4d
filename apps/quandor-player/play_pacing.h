// When play delivers the machine's interrupts: interrupt k at k * 1193 /
// 1,193,182 s of host time after the start, taken in batches of the pacer's
// window (machine/pacer.h), none while paused. Play resumes counting afresh
// from the moment it resumes, so the time spent paused is never made up by a
// burst of interrupts. Host times are nanoseconds of a monotonic clock, given
// by the caller.
#pragma once

#include "machine/pacer.h"

#include <cstdint>

namespace quandor::tool {

class PlayPacing {
public:
    // The wake of a batch at most batchWindowNs after its first interrupt's
    // moment; further behind than the pacer's backlog limit, interrupts are
    // dropped.
    PlayPacing(std::uint64_t startNs, std::uint64_t batchWindowNs);

    // The interrupts due at nowNs, taken; 0 while paused.
    std::uint64_t takeDue(std::uint64_t nowNs);
    // Pauses, or resumes at nowNs.
    void togglePause(std::uint64_t nowNs);
    bool paused() const { return paused_; }
    // The host moment to wake for the next batch, while playing.
    std::uint64_t nextWake() const { return pacer_.nextWake(); }

private:
    Pacer pacer_;
    bool paused_ = false;
};

} // namespace quandor::tool
