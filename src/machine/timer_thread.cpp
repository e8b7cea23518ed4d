#include "machine/timer_thread.h"

#include <algorithm>

namespace quandor {

TimerThread::TimerThread(HostClock& clock, InterruptTarget& target, TimerOptions options)
    : clock_(clock), target_(target), options_(options),
      runner_(clock, PacingOptions{options.maxBacklogNs, options.batchWindowNs, options.realtimePriority}) {
    std::uint64_t host = clock_.nanoseconds();
    runner_.restart(host, 0);
    lastNs_ = lastRenderNs_ = host;
}

TimerThread::~TimerThread() { stop(); }

void TimerThread::start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard guard(gateLock_);
        stopping_ = false;
        ended_ = false;
    }
    stopRequested_ = false;
    thread_ = std::thread([this] {
        runner_.enterRealtime();
        while (!stopRequested_) step();
        runner_.leaveRealtime();
        std::lock_guard guard(gateLock_);
        ended_ = true;
        gateChanged_.notify_all();
    });
}

void TimerThread::requestStop() {
    stopRequested_ = true;
    std::lock_guard guard(gateLock_);
    stopping_ = true;
    gateChanged_.notify_all();
}

bool TimerThread::waitEnded(std::chrono::milliseconds limit) {
    std::unique_lock guard(gateLock_);
    return !thread_.joinable() || gateChanged_.wait_for(guard, limit, [this] { return ended_; });
}

void TimerThread::stop() {
    requestStop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TimerThread::inInterrupt() const { return interruptThread_.load() == std::this_thread::get_id(); }

void TimerThread::disableInterrupts() {
    if (inInterrupt() || disabledMirror_) return;
    std::unique_lock guard(gateLock_);
    gateChanged_.wait(guard, [this] { return !running_; });
    disabled_ = true;
    disabledMirror_ = true;
}

void TimerThread::enableInterrupts() {
    if (inInterrupt() || !disabledMirror_) return;
    std::lock_guard guard(gateLock_);
    disabled_ = false;
    disabledMirror_ = false;
    gateChanged_.notify_all();
}

bool TimerThread::enterGate(std::uint64_t& host, GateWait wait) {
    std::unique_lock guard(gateLock_);
    if (disabled_ && !stopping_) {
        if (wait == GateWait::noWait) return false;
        // Blocks, without waking, for as long as the main flow holds
        // interrupts off (at a prompt that is as long as the user takes).
        gateChanged_.wait(guard, [this] { return !disabled_ || stopping_; });
        host = clock_.nanoseconds();
    }
    if (stopping_) return false;
    running_ = true;
    return true;
}

void TimerThread::leaveGate() {
    std::lock_guard guard(gateLock_);
    running_ = false;
    gateChanged_.notify_all();
}

std::uint64_t TimerThread::nowLocked(std::uint64_t host) const {
    std::uint64_t last = restartTime_ + runner_.pacer().taken() * runner_.pacer().periodTicks();
    // A handler's port accesses all fall at its interrupt's moment, whatever
    // host time they take, so the card sees them on the same frames every run.
    if (inInterrupt()) return last;
    std::uint64_t since = host > lastNs_ ? nsToPitTicks(host - lastNs_) : 0;
    return last + std::min(since, runner_.pacer().periodTicks() - 1);
}

std::uint64_t TimerThread::now() const {
    // Inside an interrupt the moment is the interrupt's, which this thread
    // set before it entered: no host clock, no lock (every port access of
    // the handler asks).
    if (inInterrupt()) return interruptMoment_;
    std::uint64_t host = clock_.nanoseconds();
    std::lock_guard guard(state_);
    return nowLocked(host);
}

std::uint64_t TimerThread::setDivisor(std::uint16_t divisor) {
    std::lock_guard guard(state_);
    std::uint64_t host = clock_.nanoseconds();
    std::uint64_t moment = nowLocked(host);
    restartTime_ = moment;
    runner_.restart(host, divisor);
    lastNs_ = host;
    ++generation_;
    return moment;
}

std::uint64_t TimerThread::late() const {
    std::lock_guard guard(state_);
    return runner_.pacer().late();
}

std::uint64_t TimerThread::dropped() const {
    std::lock_guard guard(state_);
    return runner_.pacer().dropped();
}

void TimerThread::step() {
    std::uint64_t due = 0;
    std::uint64_t wakeDue = 0;
    std::uint64_t renderDue = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(state_);
        due = runner_.nextDeadline();
        wakeDue = runner_.nextWake();
        renderDue = lastRenderNs_ + options_.renderPeriodNs;
        generation = generation_;
    }
    std::uint64_t host = clock_.nanoseconds();
    // A slice due before the batch's wake is rendered with the batch when the
    // batch falls within a render period after it: at the player's rate the
    // thread wakes once per batch, never in between.
    std::uint64_t wake = wakeDue <= renderDue + options_.renderPeriodNs ? wakeDue : renderDue;
    if (host < wake) {
        runner_.sleepUntil(wake);
        host = clock_.nanoseconds();
    }

    // Every interrupt due is delivered, one after the other. Only the first
    // waits at the gate: when the main flow disables interrupts in between,
    // the batch ends here (its frames go out) and the next wake waits.
    bool delivered = false;
    while (host >= due && !stopRequested_ && enterGate(host, delivered ? GateWait::noWait : GateWait::untilEnabled)) {
        bool deliver = false;
        {
            std::lock_guard guard(state_);
            // The rate may have been reloaded while the main flow held interrupts off.
            deliver = generation == generation_ && runner_.take(host);
            if (deliver) {
                lastNs_ = host;
                interruptMoment_ = restartTime_ + runner_.pacer().taken() * runner_.pacer().periodTicks();
            }
            due = runner_.nextDeadline();
        }
        if (deliver) {
            interruptThread_ = std::this_thread::get_id();
            target_.interruptArrived();
            interruptThread_ = std::thread::id{};
            ++delivered_;
        }
        leaveGate();
        if (!deliver) break;
        delivered = true;
        // Catching up at real-time priority: a moment's sleep now and then
        // keeps the system's limit on unbroken real-time work from ending
        // the program.
        runner_.breathe();
    }
    if (delivered) target_.interruptDone();

    // The host clock is read twice per wake-up (once more for a render slice).
    if (host >= renderDue) {
        target_.renderSlice();
        std::lock_guard guard(state_);
        // The slices keep their cadence when rendered with a later interrupt;
        // after a stall they start afresh from now.
        lastRenderNs_ = host >= renderDue + options_.renderPeriodNs ? host : renderDue;
    }
}

} // namespace quandor
