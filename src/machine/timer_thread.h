// The interval timer and the interrupt line on a host: one thread delivers
// the timer interrupt at 1,193,182 / divisor Hz on the pacer's absolute
// deadlines of the host clock. Emulated time moves by exactly the divisor per
// interrupt. Late interrupts (the host stalled) come back to back, never two
// at once; a backlog beyond maxBacklogNs is dropped and counted. While the
// main flow has interrupts disabled, none is delivered: the thread sleeps on
// the gate until they are enabled again (or it is stopped), it does not poll.
// Between interrupts the thread lets the card render so that the sound
// system is fed steadily.
//
// The thread wakes once per batch of interrupts (batchWindowNs: four at the
// player's rate, one at the standard 18.2 Hz) and delivers the batch's due
// interrupts back to back, each still through the gate and at its own exact
// emulated time; the card renders on the emulated timeline, so batching
// changes no frame, only when the sound system gets it (at most the window
// later). Each batch ends with one interruptDone.
#pragma once

#include "machine/host_clock.h"
#include "machine/interrupt_target.h"
#include "machine/paced_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quandor {

struct TimerOptions {
    std::uint64_t renderPeriodNs = 4'000'000;
    std::uint64_t maxBacklogNs = Pacer::defaultMaxBacklogNs;
    std::uint64_t batchWindowNs = PacingOptions{}.batchWindowNs; // 0: one wake per interrupt
    // Above 0: the thread asks for real-time scheduling at this level where
    // the system allows it (realtime_priority.h), so that with every core
    // busy the card's frames still reach the sound device in time. Only with
    // a clock that really sleeps: the thread must never spin.
    int realtimePriority = 0;
};

class TimerThread {
public:
    TimerThread(HostClock& clock, InterruptTarget& target, TimerOptions options = {});
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void start();
    void stop(); // returns once no interrupt is running or will run
    // Asks the thread to end without waiting for it (any thread may call it).
    void requestStop();
    // Waits at most limit for the thread to have ended after requestStop.
    bool waitEnded(std::chrono::milliseconds limit);

    // One wake-up of the thread: sleeps until the next batch's last deadline
    // or render slice, delivers every interrupt then due, back to back,
    // renders when a slice is due.
    void step();

    // The main flow's CLI and STI. A disable waits for a running interrupt to
    // end; both are no-ops when called from inside an interrupt.
    void disableInterrupts();
    void enableInterrupts();
    bool interruptsDisabled() const { return disabledMirror_; }
    bool inInterrupt() const;

    // Reloading the divisor starts the rate afresh from this moment, which it
    // returns: the next interrupt falls one period after it. The moment is
    // read and the timeline restarted in one critical section.
    std::uint64_t setDivisor(std::uint16_t divisor);

    // The emulated moment: the last interrupt's time plus the host time since
    // it, always before the next interrupt's time; inside an interrupt, that
    // interrupt's time.
    std::uint64_t now() const;

    std::uint64_t delivered() const { return delivered_; }
    std::uint64_t late() const;    // delivered past their deadline, back to back
    std::uint64_t dropped() const; // never delivered: the backlog was too long

private:
    std::uint64_t nowLocked(std::uint64_t host) const; // state_ held
    // Whether an interrupt waits at the gate while the main flow holds
    // interrupts off, or the batch ends there.
    enum class GateWait { untilEnabled, noWait };
    // False when stopping, or (GateWait::noWait) when interrupts are disabled;
    // host read again after a wait.
    bool enterGate(std::uint64_t& host, GateWait wait);
    void leaveGate();

    HostClock& clock_;
    InterruptTarget& target_;
    TimerOptions options_;

    // The gate: interrupts wait here while the main flow has them disabled,
    // and a disable waits here for a running interrupt to end.
    std::mutex gateLock_;
    std::condition_variable gateChanged_;
    bool disabled_ = false;                   // gateLock_
    bool running_ = false;                    // gateLock_: an interrupt is being delivered
    bool stopping_ = false;                   // gateLock_
    bool ended_ = false;                      // gateLock_: the thread has left its loop
    std::atomic<bool> disabledMirror_{false}; // written only by the main flow
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::thread::id> interruptThread_{};

    mutable std::mutex state_;
    PacedRunner runner_;            // state_ (its pacer; the rest is the thread's own)
    std::uint64_t generation_ = 0;  // state_: divisor reloads
    std::uint64_t restartTime_ = 0; // state_: emulated time of the last restart
    std::uint64_t lastNs_ = 0;      // state_: host time of the last interrupt (or the restart)
    std::uint64_t lastRenderNs_ = 0;
    // The moment of the interrupt being delivered: written before it starts
    // and read only inside it, by the timer thread alone. A reload of the
    // divisor inside the handler restarts the timeline at this same moment.
    std::uint64_t interruptMoment_ = 0;

    std::atomic<std::uint64_t> delivered_{0};
    std::thread thread_;
};

} // namespace quandor
