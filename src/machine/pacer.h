// Real-time pacing of the timer interrupt, without a thread of its own: the
// caller asks, at a host moment in nanoseconds, whether the next interrupt is
// due, and sleeps until nextDeadline() otherwise. Interrupt k after a restart
// falls at origin + k * divisor / pitClockHz seconds, an absolute deadline
// (no drift from rounding, however long the run). An interrupt taken past
// the deadline of the one after it was late; when the caller fell further
// behind than the backlog limit, the interrupts older than the limit are
// dropped (counted) and the deadlines move on by whole periods, so that at
// most a quarter of a second is ever replayed back to back.
//
// Batching: with a batch window, the caller wakes once per batch of
// interrupts (as many periods as fit in the window, at least one), at the
// deadline of the batch's last one (nextWake), and takes the batch back to
// back. The emulated time of each interrupt is unchanged; what it costs is at
// most the window's worth of host latency for the batch's first interrupt.
// Late then means taken a whole period beyond that allowance.
#pragma once

#include <cstdint>

namespace quandor {

class Pacer {
public:
    static constexpr std::uint64_t defaultMaxBacklogNs = 250'000'000;

    explicit Pacer(std::uint64_t maxBacklogNs = defaultMaxBacklogNs, std::uint64_t batchWindowNs = 0)
        : maxBacklogNs_(maxBacklogNs), batchWindowNs_(batchWindowNs) {}

    // Interrupt 1 falls one period after originNs; 0 means 65,536 ticks.
    void restart(std::uint64_t originNs, std::uint16_t divisor);

    std::uint64_t periodTicks() const { return divisor_ == 0 ? 0x10000u : divisor_; }
    std::uint64_t deadline(std::uint64_t index) const; // host time of interrupt index since the restart
    std::uint64_t nextDeadline() const { return deadline(count_ + 1); }
    // Interrupts per wake at the current divisor, and when to wake for the
    // batch that holds the next interrupt.
    std::uint64_t batch() const { return batch_; }
    std::uint64_t nextWake() const { return deadline((count_ + batch_) / batch_ * batch_); }

    // Takes the next interrupt if it is due at hostNs, after dropping those
    // beyond the backlog limit; false when it is not due yet.
    bool take(std::uint64_t hostNs);

    std::uint64_t taken() const { return count_; } // since the restart
    std::uint64_t late() const { return late_; }   // taken a period past its batch's allowance
    std::uint64_t dropped() const { return dropped_; }

private:
    std::uint64_t maxBacklogNs_;
    std::uint64_t batchWindowNs_;
    std::uint64_t batch_ = 1;
    std::uint16_t divisor_ = 0;
    std::uint64_t originNs_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t late_ = 0;
    std::uint64_t dropped_ = 0;
};

// Nanoseconds of host time for ticks of the timer's input clock and back,
// exact for any length of run.
std::uint64_t pitTicksToNs(std::uint64_t ticks);
std::uint64_t nsToPitTicks(std::uint64_t ns);

} // namespace quandor
