#include "machine/timer_thread.h"

#include "bus/port_bus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace quandor {

namespace {
constexpr std::uint64_t nsPerSecond = 1'000'000'000;

std::uint64_t ticksToNs(std::uint64_t ticks) {
    return ticks / pitClockHz * nsPerSecond + (ticks % pitClockHz) * nsPerSecond / pitClockHz;
}

std::uint64_t nsToTicks(std::uint64_t ns) {
    return ns / nsPerSecond * pitClockHz + (ns % nsPerSecond) * pitClockHz / nsPerSecond;
}
} // namespace

std::uint64_t MonotonicClock::nanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * nsPerSecond + static_cast<std::uint64_t>(now.tv_nsec);
}

void MonotonicClock::sleepUntil(std::uint64_t nanoseconds) {
    timespec until{static_cast<time_t>(nanoseconds / nsPerSecond), static_cast<long>(nanoseconds % nsPerSecond)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

TimerThread::TimerThread(HostClock& clock, InterruptTarget& target, TimerOptions options)
    : clock_(clock), target_(target), options_(options) {
    restartNs_ = lastNs_ = lastRenderNs_ = clock_.nanoseconds();
}

TimerThread::~TimerThread() { stop(); }

void TimerThread::start() {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] {
        while (!stopping_) step();
    });
}

void TimerThread::stop() {
    stopping_ = true;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TimerThread::inInterrupt() const { return interruptThread_.load() == std::this_thread::get_id(); }

void TimerThread::disableInterrupts() {
    if (inInterrupt() || disabled_) return;
    gate_.lock();
    disabled_ = true;
}

void TimerThread::enableInterrupts() {
    if (inInterrupt() || !disabled_) return;
    disabled_ = false;
    gate_.unlock();
}

std::uint64_t TimerThread::deadline(std::uint64_t index) const { return restartNs_ + ticksToNs(index * periodTicks()); }

std::uint64_t TimerThread::now() const {
    std::lock_guard guard(state_);
    std::uint64_t last = restartTime_ + count_ * periodTicks();
    // A handler's port accesses all fall at its interrupt's moment, whatever
    // host time they take, so the card sees them on the same frames every run.
    if (inInterrupt()) return last;
    std::uint64_t host = clock_.nanoseconds();
    std::uint64_t since = host > lastNs_ ? nsToTicks(host - lastNs_) : 0;
    return last + std::min(since, periodTicks() - 1);
}

std::uint64_t TimerThread::setDivisor(std::uint16_t divisor) {
    std::uint64_t moment = now();
    std::lock_guard guard(state_);
    restartTime_ = moment;
    restartNs_ = lastNs_ = clock_.nanoseconds();
    count_ = 0;
    divisor_ = divisor;
    ++generation_;
    return moment;
}

std::uint16_t TimerThread::divisor() const {
    std::lock_guard guard(state_);
    return divisor_;
}

bool TimerThread::lockGate() {
    // The main flow holds interrupts off only briefly (or at a prompt, before
    // any handler is hooked): polling keeps the thread stoppable meanwhile.
    while (!gate_.try_lock()) {
        if (stopping_) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

void TimerThread::step() {
    std::uint64_t due = 0;
    std::uint64_t renderDue = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(state_);
        due = deadline(count_ + 1);
        renderDue = lastRenderNs_ + options_.renderPeriodNs;
        generation = generation_;
    }
    std::uint64_t host = clock_.nanoseconds();
    std::uint64_t wake = std::min(due, renderDue);
    if (host < wake) {
        clock_.sleepUntil(wake);
        host = clock_.nanoseconds();
    }

    if (host >= due && lockGate()) {
        bool deliver = false;
        {
            std::lock_guard guard(state_);
            // The rate may have been reloaded while the main flow held interrupts off.
            deliver = generation == generation_;
            if (deliver) {
                host = clock_.nanoseconds();
                std::uint64_t period = periodTicks();
                if (host > restartNs_ + options_.maxBacklogNs) {
                    std::uint64_t keepFrom = nsToTicks(host - options_.maxBacklogNs - restartNs_) / period;
                    if (keepFrom > count_) {
                        std::uint64_t skipped = keepFrom - count_;
                        dropped_ += skipped;
                        restartNs_ += ticksToNs(skipped * period);
                    }
                }
                if (host >= deadline(count_ + 2)) ++late_;
                ++count_;
                lastNs_ = host;
            }
        }
        if (deliver) {
            interruptThread_ = std::this_thread::get_id();
            target_.interruptArrived();
            interruptThread_ = std::thread::id{};
            ++delivered_;
        }
        gate_.unlock();
    }

    host = clock_.nanoseconds();
    if (host >= renderDue) {
        target_.renderSlice();
        std::lock_guard guard(state_);
        lastRenderNs_ = host;
    }
}

} // namespace quandor
