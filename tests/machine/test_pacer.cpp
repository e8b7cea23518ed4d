#include "machine/paced_runner.h"
#include "machine/pacer.h"
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quandor {
namespace {

constexpr std::uint64_t ms = 1'000'000;

// Interrupts taken at each of the host moments, in order.
std::vector<std::uint64_t> takenAt(Pacer& pacer, const std::vector<std::uint64_t>& moments) {
    std::vector<std::uint64_t> counts;
    for (std::uint64_t host : moments) {
        std::uint64_t n = 0;
        while (pacer.take(host)) ++n;
        counts.push_back(n);
    }
    return counts;
}

TEST(Pacer, DeadlinesAreAbsoluteAndExactForAnyLength) {
    Pacer pacer;
    pacer.restart(5 * ms, 1193);
    EXPECT_EQ(pacer.nextDeadline(), 5 * ms + 999'847); // 1193 / 1,193,182 s
    EXPECT_FALSE(pacer.take(5 * ms + 999'846));
    EXPECT_TRUE(pacer.take(5 * ms + 999'847));
    EXPECT_FALSE(pacer.take(5 * ms + 999'847)); // one per deadline
    // Interrupt 1,193,182 falls exactly 1193 s on: no rounding adds up.
    EXPECT_EQ(pacer.deadline(1'193'182), 5 * ms + 1193ull * 1'000'000'000);
    // Divisor 0 is 65,536 ticks.
    pacer.restart(0, 0);
    EXPECT_EQ(pacer.nextDeadline(), 54'925'401u);
}

TEST(Pacer, LateInterruptsComeBackToBackAndAreCounted) {
    Pacer pacer;
    pacer.restart(0, 1193);
    // On time twice, then 10 ms late: ten interrupts due at once, nine of
    // them past the next one's deadline.
    EXPECT_EQ(takenAt(pacer, {1 * ms, 2 * ms, 12 * ms}), (std::vector<std::uint64_t>{1, 1, 10}));
    EXPECT_EQ(pacer.late(), 9u);
    EXPECT_EQ(pacer.dropped(), 0u);
    EXPECT_EQ(pacer.taken(), 12u);
}

TEST(Pacer, ABacklogBeyondTheLimitIsDroppedAndCounted) {
    const struct {
        std::uint64_t maxBacklogNs;
        std::uint64_t stallNs;
        std::uint64_t dropped;
        std::uint64_t replayed;
    } cases[] = {
        // A quarter of a second is replayed whole, not one interrupt more.
        {Pacer::defaultMaxBacklogNs, 250 * ms, 0, 250},
        {Pacer::defaultMaxBacklogNs, 1000 * ms, 750, 250},
        {50 * ms, 1000 * ms, 950, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stallNs);
        Pacer pacer(c.maxBacklogNs);
        pacer.restart(0, 1193);
        std::uint64_t before = takenAt(pacer, {10 * ms})[0]; // 10 interrupts by 10 ms
        std::uint64_t host = 10 * ms + c.stallNs;
        std::uint64_t replayed = takenAt(pacer, {host})[0];
        EXPECT_EQ(pacer.dropped(), c.dropped);
        EXPECT_EQ(replayed, c.replayed);
        // Everything due is either delivered or dropped, nothing twice.
        EXPECT_EQ(before + replayed + pacer.dropped(), host * 1193182 / 1193 / 1'000'000'000);
        // The deadlines moved on by whole periods: the next one is in the future.
        EXPECT_GT(pacer.nextDeadline(), host);
        EXPECT_LE(pacer.nextDeadline(), host + 999'848);
    }
}

TEST(Pacer, RestartCountsAfreshFromItsOrigin) {
    Pacer pacer;
    pacer.restart(0, 0);
    EXPECT_EQ(takenAt(pacer, {60 * ms})[0], 1u);
    pacer.restart(60 * ms, 1193);
    EXPECT_EQ(pacer.taken(), 0u);
    EXPECT_EQ(pacer.nextDeadline(), 60 * ms + 999'847);
    EXPECT_EQ(pacer.dropped(), 0u);
}

// A clock that is wherever the test puts it; sleeping moves it there.
class SteppedClock final : public HostClock {
public:
    std::uint64_t nanoseconds() override { return now; }
    void sleepUntil(std::uint64_t ns) override { now = std::max(now, ns); }
    std::uint64_t now = 0;
};

// The runner stepped by hand in host nanoseconds: a pause delivers nothing,
// and resuming counts from that moment, so the paused second never comes
// back as a burst of interrupts.
TEST(PacedRunner, APauseHoldsTheSongAndResumingCountsAfresh) {
    constexpr std::uint64_t start = 7 * ms;
    constexpr std::uint64_t batch = 3'999'389; // 4 interrupts of 1193 / 1,193,182 s
    SteppedClock clock;
    PacedRunner runner(clock, PacingOptions{Pacer::defaultMaxBacklogNs, 4 * ms});
    runner.restart(start, playerTimerDivisor);
    EXPECT_EQ(runner.nextWake(), start + batch);
    runner.sleepUntil(runner.nextWake());
    EXPECT_EQ(clock.now, start + batch);
    EXPECT_EQ(runner.takeDue(start + 100 * ms), 100u);

    runner.pause();
    EXPECT_TRUE(runner.paused());
    for (const std::uint64_t at : {101u, 600u, 1100u}) EXPECT_EQ(runner.takeDue(start + at * ms), 0u) << at << " ms";

    const std::uint64_t resumed = start + 1100 * ms;
    runner.resume(resumed);
    EXPECT_FALSE(runner.paused());
    EXPECT_EQ(runner.takeDue(resumed), 0u) << "nothing of the pause is made up";
    EXPECT_EQ(runner.nextWake(), resumed + batch);
    EXPECT_EQ(runner.takeDue(resumed + 100 * ms), 100u);
    EXPECT_EQ(runner.pacer().dropped(), 0u);
}

} // namespace
} // namespace quandor
