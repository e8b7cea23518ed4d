/*
 * Computes each interrupt's deadline from an origin and a count, so that rounding does not add up
 * from one to the next; take() delivers one per call and drops backlog that is too old.
 */
#include "machine/pacer.h"

#include "platform/timing.h"

namespace quandor {

namespace {
constexpr std::uint64_t nsPerSecond = 1'000'000'000;
} // namespace

std::uint64_t pitTicksToNs(std::uint64_t ticks) {
    // Whole seconds are converted apart, as multiplying all the ticks by nsPerSecond would
    // overflow on long runs.
    return ticks / pitClockHz * nsPerSecond + (ticks % pitClockHz) * nsPerSecond / pitClockHz;
}

std::uint64_t nsToPitTicks(std::uint64_t ns) {
    return ns / nsPerSecond * pitClockHz + (ns % nsPerSecond) * pitClockHz / nsPerSecond;
}

void Pacer::restart(std::uint64_t originNs, std::uint16_t divisor) {
    originNs_ = originNs;
    divisor_ = divisor;
    count_ = 0;
    std::uint64_t periodNs = pitTicksToNs(periodTicks());
    // A 4 ms window holds four 1 ms periods; a period longer than the window gives 1.
    batch_ = periodNs > 0 && batchWindowNs_ >= periodNs ? batchWindowNs_ / periodNs : 1;
}

std::uint64_t Pacer::deadline(std::uint64_t index) const { return originNs_ + pitTicksToNs(index * periodTicks()); }

bool Pacer::take(std::uint64_t hostNs) {
    if (hostNs < nextDeadline()) return false;
    std::uint64_t period = periodTicks();
    if (hostNs > originNs_ + maxBacklogNs_) {
        // The interrupts due before hostNs - maxBacklogNs are never delivered.
        std::uint64_t keepFrom = nsToPitTicks(hostNs - maxBacklogNs_ - originNs_) / period;
        if (keepFrom > count_) {
            std::uint64_t skipped = keepFrom - count_;
            dropped_ += skipped;
            // The origin moves and count_ stays: with count_ 10 and keepFrom 15, the next deadline
            // falls five periods later.
            originNs_ += pitTicksToNs(skipped * period);
        }
    }
    if (hostNs >= deadline(count_ + 1 + batch_)) ++late_;
    ++count_;
    return true;
}

} // namespace quandor
