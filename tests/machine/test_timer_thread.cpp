#include "machine/monotonic_clock.h"
#include "machine/timer_thread.h"
#include "support/realtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace quandor {
namespace {

// Host time that moves only when the timer sleeps, never past the limit the
// test sets (plus a stall the test injects once), so every run sees the same
// deadlines.
class SteppedClock final : public HostClock {
public:
    std::uint64_t nanoseconds() override { return now_; }
    void sleepUntil(std::uint64_t ns) override {
        ++sleeps;
        now_ = std::min<std::uint64_t>(std::max<std::uint64_t>(now_, ns), limit_) + stall_.exchange(0);
    }
    void limit(std::uint64_t ns) { limit_ = ns; }
    void stallOnce(std::uint64_t ns) { stall_ = ns; }
    void set(std::uint64_t ns) { now_ = ns; }

    std::atomic<int> sleeps{0};

private:
    std::atomic<std::uint64_t> now_{0};
    std::atomic<std::uint64_t> stall_{0};
    std::atomic<std::uint64_t> limit_{~std::uint64_t{0}};
};

class RecordingTarget final : public InterruptTarget {
public:
    void interruptArrived() override {
        times.push_back(timer->now());
        hostTimes.push_back(clock->nanoseconds());
    }
    void renderSlice() override { ++renders; }

    TimerThread* timer = nullptr;
    SteppedClock* clock = nullptr;
    std::vector<std::uint64_t> times;
    std::vector<std::uint64_t> hostTimes;
    int renders = 0;
};

struct Rig {
    explicit Rig(TimerOptions options = {}) : timer(clock, target, options) {
        target.timer = &timer;
        target.clock = &clock;
    }
    void runUntil(std::uint64_t ns) {
        clock.limit(ns);
        while (clock.nanoseconds() < ns) timer.step();
    }
    // Each interrupt falls exactly one divisor of emulated time after the last.
    void expectEvenlySpaced(std::uint64_t first, std::uint64_t divisor) {
        for (std::size_t i = 0; i < target.times.size(); ++i)
            if (target.times[i] != first + i * divisor) {
                ADD_FAILURE() << "interrupt " << i + 1 << " at 0x" << std::hex << target.times[i] << ", expected 0x"
                              << first + i * divisor;
                return;
            }
    }

    SteppedClock clock;
    RecordingTarget target;
    TimerThread timer;
};

TEST(TimerThread, DeliversAtTheDivisorsRateOnAbsoluteDeadlines) {
    Rig rig;
    rig.timer.setDivisor(1193);
    rig.runUntil(1'000'000'000);
    // 1,193,182 / 1193 Hz: interrupt 1000 falls at 999.85 ms, 1001 after 1 s.
    EXPECT_EQ(rig.timer.delivered(), 1000u);
    EXPECT_EQ(rig.timer.late(), 0u);
    rig.expectEvenlySpaced(1193, 1193);
    EXPECT_EQ(rig.target.renders, 250); // every 4 ms
    // Deadlines do not drift: the thousandth came within a microsecond of its time.
    EXPECT_NEAR(double(rig.target.hostTimes.back()), 1000.0 * 1193 * 1e9 / 1193182, 1000.0);
}

// The thread wakes once per batch of interrupts that fit in the window, at
// the deadline of the batch's last one, and no interrupt waits longer than
// the window; at the standard rate every interrupt is its own batch.
TEST(TimerThread, WakesOncePerBatchWithinTheWindow) {
    const struct {
        std::uint64_t windowNs;
        std::uint16_t divisor;
        std::uint64_t batch;
    } cases[] = {
        {4'000'000, 1193, 4}, {5'000'000, 1193, 5}, {0, 1193, 1}, {4'000'000, 0, 1}, // 54.9 ms apart
        {4'000'000, 60, 79},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowNs);
        SCOPED_TRACE(c.divisor);
        const std::uint64_t renderPeriodNs = std::max<std::uint64_t>(c.windowNs, 4'000'000);
        Rig rig(TimerOptions{renderPeriodNs, Pacer::defaultMaxBacklogNs, c.windowNs});
        rig.timer.setDivisor(c.divisor);
        const std::uint64_t periodNs = pitTicksToNs(c.divisor == 0 ? 65536 : c.divisor);
        const std::uint64_t interrupts = c.batch * 50;
        rig.runUntil(interrupts * periodNs + periodNs / 2);
        ASSERT_EQ(rig.timer.delivered(), interrupts);
        EXPECT_EQ(rig.timer.late(), 0u);
        rig.expectEvenlySpaced(c.divisor == 0 ? 65536 : c.divisor, c.divisor == 0 ? 65536 : c.divisor);
        std::size_t faults = 0;
        for (std::size_t i = 0; i < rig.target.hostTimes.size(); ++i) {
            // Interrupt i + 1 comes with the last of its batch, at that one's deadline.
            std::uint64_t last = (i / c.batch + 1) * c.batch;
            std::uint64_t expected = pitTicksToNs(last * (c.divisor == 0 ? 65536 : c.divisor));
            if (rig.target.hostTimes[i] != expected && faults++ < 3)
                ADD_FAILURE() << "interrupt " << i + 1 << " at " << rig.target.hostTimes[i] << " ns, expected "
                              << expected;
        }
        // One sleep per batch, render slices falling in with them, unless the
        // batches are further apart than the slices.
        std::uint64_t slices = periodNs * c.batch > 2 * renderPeriodNs ? interrupts * periodNs / renderPeriodNs : 0;
        EXPECT_LE(rig.clock.sleeps.load(), int(interrupts / c.batch + slices + 2));
    }
}

TEST(TimerThread, StandardRateBeforeAnyDivisorIsSet) {
    Rig rig;
    rig.runUntil(1'000'000'000);
    EXPECT_EQ(rig.timer.delivered(), 18u); // 18.2 Hz
    rig.expectEvenlySpaced(65536, 65536);
}

TEST(TimerThread, MissedInterruptsComeBackToBackAndAreCounted) {
    Rig rig;
    rig.timer.setDivisor(1193);
    rig.runUntil(100'000'000);
    std::uint64_t before = rig.timer.delivered();
    rig.clock.stallOnce(10'000'000); // the host did not run the thread for 10 ms
    rig.runUntil(1'000'000'000);
    EXPECT_EQ(rig.timer.delivered(), 1000u);
    EXPECT_EQ(rig.timer.dropped(), 0u);
    EXPECT_GE(rig.timer.late(), 9u);
    EXPECT_LE(rig.timer.late(), 11u);
    rig.expectEvenlySpaced(1193, 1193);
    // The catching up happened without sleeping: several interrupts at one host moment.
    auto sameMoment = std::count(rig.target.hostTimes.begin() + static_cast<std::ptrdiff_t>(before),
                                 rig.target.hostTimes.end(), rig.target.hostTimes[before + 1]);
    EXPECT_GE(sameMoment, 9);
}

TEST(TimerThread, TooLongABacklogIsDroppedAndCounted) {
    Rig rig(TimerOptions{4'000'000, 50'000'000});
    rig.timer.setDivisor(1193);
    rig.runUntil(10'000'000);
    rig.clock.stallOnce(1'000'000'000);
    rig.runUntil(2'000'000'000);
    EXPECT_GE(rig.timer.dropped(), 940u);
    EXPECT_LE(rig.timer.dropped(), 960u);
    // Everything due is delivered or dropped, nothing twice.
    EXPECT_NEAR(double(rig.timer.delivered() + rig.timer.dropped()), 2000.0 * 1193182 / 1193 / 1000, 2.0);
    rig.expectEvenlySpaced(1193, 1193); // emulated time moves only with delivered interrupts
}

TEST(TimerThread, NowRunsWithHostTimeButStopsShortOfTheNextInterrupt) {
    Rig rig;
    rig.timer.setDivisor(1193);
    rig.runUntil(1'000'000); // interrupt 1 at 0.9998 ms
    ASSERT_EQ(rig.timer.delivered(), 1u);
    std::uint64_t at = rig.target.hostTimes[0];
    rig.clock.set(at + 500'000); // half a period on
    EXPECT_EQ(rig.timer.now(), 1193u + 596u);
    rig.clock.set(at + 50'000'000); // long past the next deadline, not yet delivered
    EXPECT_EQ(rig.timer.now(), 2u * 1193u - 1u);
}

TEST(TimerThread, ReloadingTheDivisorRestartsTheRateFromThatMoment) {
    Rig rig;
    rig.runUntil(60'000'000); // one standard tick at 54.9 ms
    ASSERT_EQ(rig.timer.delivered(), 1u);
    std::uint64_t moment = rig.timer.now();
    EXPECT_EQ(rig.timer.setDivisor(1193), moment);
    std::uint64_t from = rig.clock.nanoseconds();
    // Emulated time runs on from the reload's moment and host time, not from
    // the last interrupt's host time.
    EXPECT_EQ(rig.timer.now(), moment);
    rig.clock.set(from + 500'000);
    EXPECT_EQ(rig.timer.now(), moment + 596);
    rig.runUntil(from + 10'000'000);
    EXPECT_EQ(rig.timer.delivered(), 1u + 10u);
    ASSERT_GE(rig.target.times.size(), 2u);
    EXPECT_EQ(rig.target.times[1], moment + 1193);
    // One period after the reload, delivered with its batch of four at the
    // fourth's deadline.
    EXPECT_EQ(rig.target.hostTimes[1], from + 3'999'389);
    EXPECT_EQ(rig.target.hostTimes[4], from + 3'999'389);
}

// A handler that the test holds inside until it lets go; it also calls the
// interrupt switches itself, as the player's handler does.
class HoldingTarget final : public InterruptTarget {
public:
    void interruptArrived() override {
        timer->enableInterrupts();
        timer->disableInterrupts();
        timer->enableInterrupts();
        inside = true;
        while (hold) std::this_thread::yield();
        inside = false;
        ++count;
    }
    void renderSlice() override {}

    TimerThread* timer = nullptr;
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
    std::atomic<int> count{0};
};

template <typename Condition>
bool eventually(Condition condition) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition())
        if (std::chrono::steady_clock::now() > giveUp) return false;
        else std::this_thread::yield();
    return true;
}

TEST(TimerThread, DisabledInterruptsWaitAndDisablingWaitsForARunningHandler) {
    SteppedClock clock;
    HoldingTarget target;
    TimerThread timer(clock, target);
    target.timer = &timer;
    timer.setDivisor(1193);
    target.hold = true;
    timer.start();
    ASSERT_TRUE(eventually([&] { return target.inside.load(); }));

    std::atomic<bool> disabled{false};
    std::atomic<bool> handlerRanOnDisable{true};
    std::atomic<int> countWhileDisabled{-1};
    std::atomic<bool> release{false};
    std::thread mainFlow([&] {
        timer.disableInterrupts();
        handlerRanOnDisable = target.inside.load();
        disabled = true;
        int count = target.count;
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        countWhileDisabled = target.count - count;
        while (!release) std::this_thread::yield();
        timer.enableInterrupts();
    });
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(disabled); // still waiting for the handler
    target.hold = false;
    ASSERT_TRUE(eventually([&] { return countWhileDisabled.load() >= 0; }));
    EXPECT_FALSE(handlerRanOnDisable);
    EXPECT_EQ(countWhileDisabled, 0);
    int before = target.count;
    release = true;
    EXPECT_TRUE(eventually([&] { return target.count > before + 10; }));
    mainFlow.join();
    timer.stop();
}

// Interrupt times, as the timer thread delivers them, for a main flow that
// reloads the divisor all the while.
class TimeLog final : public InterruptTarget {
public:
    void interruptArrived() override {
        std::lock_guard guard(lock);
        times.push_back(timer->now());
    }
    void renderSlice() override { (void)timer->now(); }
    std::uint64_t last() {
        std::lock_guard guard(lock);
        return times.empty() ? 0 : times.back();
    }

    TimerThread* timer = nullptr;
    std::mutex lock;
    std::vector<std::uint64_t> times;
};

TEST(TimerThread, ReloadingTheDivisorWhileInterruptsComeNeverMovesTimeBack) {
    MonotonicClock clock;
    TimeLog log;
    TimerThread timer(clock, log, TimerOptions{100'000, Pacer::defaultMaxBacklogNs});
    log.timer = &timer;
    timer.setDivisor(60); // about 20,000 interrupts a second
    timer.start();
    std::vector<std::string> faults;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        std::uint64_t before = log.last();
        std::uint64_t moment = timer.setDivisor(i % 2 ? 60 : 61);
        // The moment of a reload is never before an interrupt that came before it.
        if (moment < before && faults.size() < 5)
            faults.push_back("reload at " + std::to_string(moment) + " after an interrupt at " +
                             std::to_string(before));
        if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    timer.stop();
    std::lock_guard guard(log.lock);
    ASSERT_GT(log.times.size(), 1000u);
    for (std::size_t i = 1; i < log.times.size() && faults.size() < 10; ++i)
        if (log.times[i] <= log.times[i - 1])
            faults.push_back("interrupt " + std::to_string(i) + " at " + std::to_string(log.times[i]) + " after " +
                             std::to_string(log.times[i - 1]));
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The scheduling of the thread that delivers the interrupts, as seen from a
// handler.
class PolicyLog final : public InterruptTarget {
public:
    void interruptArrived() override {
        if (policy.load() == -2) policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    }
    void renderSlice() override {}
    std::atomic<int> policy{-2};
};

int policyOfTheTimerThread(TimerOptions options) {
    MonotonicClock clock;
    PolicyLog log;
    TimerThread timer(clock, log, options);
    timer.setDivisor(1193);
    timer.start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (log.policy.load() == -2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer.stop();
    return log.policy.load();
}

// Asked for, the thread runs real-time where the system allows it (as a
// thread of this test would); by default it keeps the scheduling it was born with.
TEST(TimerThread, RunsRealTimeWhenAskedAndTheSystemAllows) {
    const bool allowed = testing::realtimeSchedulingAllowed();
    TimerOptions realtime;
    realtime.realtimePriority = 2;
    EXPECT_EQ(policyOfTheTimerThread(realtime), allowed ? SCHED_FIFO : SCHED_OTHER);
    EXPECT_EQ(policyOfTheTimerThread(TimerOptions{}), SCHED_OTHER);
}

// A handler slower than the rate: the thread is always behind and catches
// up back to back.
class SlowHandler final : public InterruptTarget {
public:
    void interruptArrived() override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        while (std::chrono::steady_clock::now() < until) {}
        ++handled;
    }
    void renderSlice() override {}
    std::atomic<int> handled{0};
};

// With the system's limit on unbroken real-time work set as SDL sets it for
// the whole process (here lower still), a real-time timer thread that is
// behind for longer than the limit lives on: it breathes while it catches up.
TEST(TimerThread, CatchingUpAtRealTimePriorityOutlastsTheSystemsLimitOnRealTimeWork) {
    if (!testing::realtimeSchedulingAllowed()) GTEST_SKIP() << "real-time scheduling is not allowed here";
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{20'000, 40'000}; // microseconds: SIGXCPU, then SIGKILL
        if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) ::_exit(3);
        MonotonicClock clock;
        SlowHandler handler;
        TimerOptions options;
        options.realtimePriority = 2;
        TimerThread timer(clock, handler, options);
        timer.setDivisor(1193);
        timer.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        timer.stop();
        ::_exit(handler.handled.load() > 50 ? 0 : 4);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

} // namespace
} // namespace quandor
