// One paced loop on the host, without a thread of its own: the timer
// interrupt's absolute deadlines and batches with the backlog rule
// (pacer.h), the loop's sleep until its next wake, a pause that resumes
// counting afresh, the breather under the system's limit on unbroken
// real-time work, and real-time scheduling for the loop's thread where the
// system allows it (audio/realtime_priority.h). The launcher's timer thread
// and play's pacing loop both run on one. Not thread-safe: a loop that shares
// it with other threads (the timer thread, whose divisor the main flow
// reloads) holds it under its own lock.
#pragma once

#include "audio/realtime_priority.h"
#include "machine/host_clock.h"
#include "machine/pacer.h"

#include <cstdint>
#include <thread>

namespace quandor {

struct PacingOptions {
    std::uint64_t maxBacklogNs = Pacer::defaultMaxBacklogNs;
    // The loop wakes once per batch of interrupts that fit in this window
    // and takes them back to back; 0: one wake per interrupt.
    std::uint64_t batchWindowNs = 4'000'000;
    // Above 0: enterRealtime asks for real-time scheduling at this level.
    // Only for a loop on a clock that really sleeps: a real-time thread must
    // never spin.
    int realtimePriority = 0;
};

class PacedRunner {
public:
    explicit PacedRunner(HostClock& clock, PacingOptions options = {});
    // Back to normal scheduling, when the thread that entered real time is
    // the one that ends the runner.
    ~PacedRunner();
    PacedRunner(const PacedRunner&) = delete;
    PacedRunner& operator=(const PacedRunner&) = delete;

    // The calling thread (the loop's) runs real-time from here where the
    // system allows it and the options ask for it; true when it does.
    bool enterRealtime();
    // The loop's thread back to normal scheduling: what it does after the
    // loop (a song's map, the exit's own work) may be long.
    void leaveRealtime();
    bool realtime() const { return raised_; }

    // As the pacer's restart: interrupt 1 falls one period after originNs.
    void restart(std::uint64_t originNs, std::uint16_t divisor) { pacer_.restart(originNs, divisor); }
    // Takes the next interrupt if it is due at hostNs; never while paused.
    bool take(std::uint64_t hostNs) { return !paused_ && pacer_.take(hostNs); }
    // Every interrupt due at hostNs, taken: how many.
    std::uint64_t takeDue(std::uint64_t hostNs);
    // While paused nothing is due; resuming counts afresh from hostNs at the
    // same rate, so the paused time never comes back as a burst.
    void pause() { paused_ = true; }
    void resume(std::uint64_t hostNs);
    bool paused() const { return paused_; }

    const Pacer& pacer() const { return pacer_; }
    std::uint64_t nextDeadline() const { return pacer_.nextDeadline(); }
    std::uint64_t nextWake() const { return pacer_.nextWake(); }

    HostClock& clock() { return clock_; }
    // Sleeps on the clock until wakeNs: the loop has rested.
    void sleepUntil(std::uint64_t wakeNs);
    // Between the steps of a catch-up at real-time priority: a moment's
    // sleep once the loop has gone the breather's limit without one.
    void breathe() {
        if (raised_) breather_.breathe();
    }

private:
    HostClock& clock_;
    PacingOptions options_;
    Pacer pacer_;
    bool paused_ = false;
    RealtimeBreather breather_;
    bool raised_ = false;
    std::thread::id raisedOn_{};
};

} // namespace quandor
