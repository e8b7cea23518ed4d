/*
 * Counts due interrupts by draining the pacer until it yields none; resuming restarts the pacer at
 * the given moment, so every call has to use the same clock.
 */
#include "play_pacing.h"

#include "platform/timing.h"

namespace quandor::tool {

PlayPacing::PlayPacing(std::uint64_t startNs, std::uint64_t batchWindowNs)
    : pacer_(Pacer::defaultMaxBacklogNs, batchWindowNs) {
    pacer_.restart(startNs, playerTimerDivisor);
}

std::uint64_t PlayPacing::takeDue(std::uint64_t nowNs) {
    if (paused_) return 0;
    std::uint64_t due = 0;
    while (pacer_.take(nowNs)) ++due;
    return due;
}

void PlayPacing::togglePause(std::uint64_t nowNs) {
    paused_ = !paused_;
    if (!paused_) pacer_.restart(nowNs, playerTimerDivisor);
}

} // namespace quandor::tool
