// The interval timer and the interrupt line on a host: one thread delivers
// the timer interrupt at 1,193,182 / divisor Hz on absolute deadlines of the
// host's monotonic clock. Emulated time moves by exactly the divisor per
// interrupt. Late interrupts (the host stalled) come back to back, never two
// at once; a backlog beyond maxBacklogNs is dropped and counted. While the
// main flow has interrupts disabled, none is delivered; between interrupts
// the thread lets the card render so the sound system is fed steadily.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quandor {

// The host's monotonic clock, replaceable so that tests can step time.
class HostClock {
public:
    virtual ~HostClock() = default;
    virtual std::uint64_t nanoseconds() = 0;
    virtual void sleepUntil(std::uint64_t nanoseconds) = 0;
};

class MonotonicClock final : public HostClock {
public:
    std::uint64_t nanoseconds() override;
    void sleepUntil(std::uint64_t nanoseconds) override;
};

// What the timer thread drives: interruptArrived with interrupts held off
// for everyone else, renderSlice between interrupts.
class InterruptTarget {
public:
    virtual ~InterruptTarget() = default;
    virtual void interruptArrived() = 0;
    virtual void renderSlice() = 0;
};

struct TimerOptions {
    std::uint64_t renderPeriodNs = 4'000'000;
    std::uint64_t maxBacklogNs = 250'000'000;
};

class TimerThread {
public:
    TimerThread(HostClock& clock, InterruptTarget& target, TimerOptions options = {});
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void start();
    void stop(); // returns once no interrupt is running or will run

    // One wake-up of the thread: sleeps until the next deadline or render
    // slice, delivers at most one interrupt, renders when a slice is due.
    void step();

    // The main flow's CLI and STI. A disable waits for a running interrupt to
    // end; both are no-ops when called from inside an interrupt.
    void disableInterrupts();
    void enableInterrupts();
    bool interruptsDisabled() const { return disabled_; }
    bool inInterrupt() const;

    // Reloading the divisor starts the rate afresh from this moment, which it
    // returns: the next interrupt falls one period after it.
    std::uint64_t setDivisor(std::uint16_t divisor);
    std::uint16_t divisor() const;

    // The emulated moment: the last interrupt's time plus the host time since
    // it, always before the next interrupt's time; inside an interrupt, that
    // interrupt's time.
    std::uint64_t now() const;

    std::uint64_t delivered() const { return delivered_; }
    std::uint64_t late() const { return late_; }       // delivered past their deadline, back to back
    std::uint64_t dropped() const { return dropped_; } // never delivered: the backlog was too long

private:
    std::uint64_t deadline(std::uint64_t index) const; // host time of interrupt index since the restart
    std::uint64_t periodTicks() const { return divisor_ == 0 ? 0x10000u : divisor_; }
    bool lockGate();

    HostClock& clock_;
    InterruptTarget& target_;
    TimerOptions options_;

    std::mutex gate_; // held by the main flow while it has interrupts disabled
    std::atomic<bool> disabled_{false}; // written only by the main flow
    std::atomic<std::thread::id> interruptThread_{};

    mutable std::mutex state_;
    std::uint16_t divisor_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t restartNs_ = 0;   // host time of the last restart
    std::uint64_t restartTime_ = 0; // emulated time of the last restart
    std::uint64_t count_ = 0;       // interrupts since the restart
    std::uint64_t lastNs_ = 0;      // host time at which the last one (or the restart) came
    std::uint64_t lastRenderNs_ = 0;

    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> late_{0};
    std::atomic<std::uint64_t> dropped_{0};

    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace quandor
