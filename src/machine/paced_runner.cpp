/*
 * Joins the pacer's deadlines to a pause flag, the clock's sleep and real-time scheduling for the
 * loop's thread.
 */
#include "machine/paced_runner.h"

namespace quandor {

PacedRunner::PacedRunner(HostClock& clock, PacingOptions options)
    : clock_(clock), options_(options), pacer_(options.maxBacklogNs, options.batchWindowNs) {}

PacedRunner::~PacedRunner() {
    // Scheduling belongs to a thread, so a different thread that ends the runner keeps its own.
    if (raisedOn_ == std::this_thread::get_id()) leaveRealtime();
}

bool PacedRunner::enterRealtime() {
    if (options_.realtimePriority > 0 && !raised_ && raiseToRealtime(options_.realtimePriority)) {
        raised_ = true;
        raisedOn_ = std::this_thread::get_id();
        breather_.rested();
    }
    return raised_;
}

void PacedRunner::leaveRealtime() {
    if (!raised_) return;
    raised_ = false;
    raisedOn_ = {};
    returnToNormalScheduling();
}

std::uint64_t PacedRunner::takeDue(std::uint64_t hostNs) {
    std::uint64_t due = 0;
    while (take(hostNs)) ++due;
    return due;
}

void PacedRunner::resume(std::uint64_t hostNs) {
    if (!paused_) return;
    paused_ = false;
    // Keeps the rate: a period of 65536 ticks masks to 0, the divisor by which the PIT means
    // 65536.
    pacer_.restart(hostNs, static_cast<std::uint16_t>(pacer_.periodTicks() & 0xFFFF));
}

void PacedRunner::sleepUntil(std::uint64_t wakeNs) {
    clock_.sleepUntil(wakeNs);
    breather_.rested();
}

} // namespace quandor
