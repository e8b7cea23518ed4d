/*
 * Checks how the real-time levels rank against each other and what raiseToRealtime does to the
 * thread that calls it. The cases that change scheduling do so inside onAThread, and ofThisThread
 * reads the result back from the kernel rather than trusting the return value alone. What is
 * expected depends on the machine: one case accepts either outcome according to realtimeAllowed,
 * while those that need a raised thread skip without the privilege.
 */
#include "audio/realtime_priority.h"
#include "support/realtime.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quandor {
namespace {

struct Scheduling {
    int policy = -1; // without SCHED_RESET_ON_FORK
    bool resetOnFork = false;
    int priority = -1;
};

Scheduling ofThisThread() {
    Scheduling s;
    int policy = ::sched_getscheduler(0);
    // The kernel returns the flag or-ed into the policy, so it is masked off here; otherwise a
    // raised thread would not compare equal to SCHED_FIFO.
    s.policy = policy & ~SCHED_RESET_ON_FORK;
    s.resetOnFork = (policy & SCHED_RESET_ON_FORK) != 0;
    sched_param param{};
    if (::sched_getparam(0, &param) == 0) s.priority = param.sched_priority;
    return s;
}

bool realtimeAllowed() { return testing::realtimeSchedulingAllowed(); }

// Each case runs on a thread of its own: the test runner's stays as it was.
template <typename F>
void onAThread(F f) {
    // Joining before returning keeps the caller's locals alive for lambdas that capture by
    // reference.
    std::thread(f).join();
}

TEST(RealtimePriority, TheProducerSitsBelowTheDeviceThreadAndBelowTheServer) {
    EXPECT_GT(producerRealtimePriority, 0);
    EXPECT_LT(producerRealtimePriority, deviceRealtimePriority);
    EXPECT_LT(deviceRealtimePriority, 5); // PulseAudio's own threads, by default
}

TEST(RealtimePriority, AThreadRunsFifoAtTheLevelAskedWhereAllowedAndIsLeftAloneElsewhere) {
    const bool allowed = realtimeAllowed();
    onAThread([&] {
        const Scheduling before = ofThisThread();
        ASSERT_EQ(before.policy, SCHED_OTHER);
        const bool raised = raiseToRealtime(producerRealtimePriority);
        const Scheduling after = ofThisThread();
        EXPECT_EQ(raised, allowed);
        if (raised) {
            EXPECT_EQ(after.policy, SCHED_FIFO);
            EXPECT_TRUE(after.resetOnFork);
            // Without root, a soft RLIMIT_RTPRIO below the level asked can keep the thread from
            // reaching it, so the exact priority is checked only when no such limit applies.
            rlimit limit{};
            const bool limited = ::geteuid() != 0 && ::getrlimit(RLIMIT_RTPRIO, &limit) == 0 &&
                                 limit.rlim_cur < static_cast<rlim_t>(producerRealtimePriority);
            if (!limited) {
                EXPECT_EQ(after.priority, producerRealtimePriority);
            }
            EXPECT_GE(after.priority, 1);
        } else {
            EXPECT_EQ(after.policy, before.policy);
            EXPECT_EQ(after.priority, before.priority);
        }
    });
}

TEST(RealtimePriority, AThreadAlreadyHigherStaysWhereItIs) {
    if (!realtimeAllowed() || ::geteuid() != 0) GTEST_SKIP() << "needs the privilege to run real-time at any level";
    onAThread([] {
        sched_param param{};
        param.sched_priority = deviceRealtimePriority + 3;
        // SCHED_RR differs from the SCHED_FIFO a raise gives, so a thread that was set again would
        // show in the policy as well as in the priority.
        ASSERT_EQ(::sched_setscheduler(0, SCHED_RR, &param), 0);
        EXPECT_TRUE(raiseToRealtime(producerRealtimePriority));
        const Scheduling after = ofThisThread();
        EXPECT_EQ(after.policy, SCHED_RR);
        EXPECT_EQ(after.priority, deviceRealtimePriority + 3);
    });
}

// A program started from a real-time thread (the launcher's parts) must not
// inherit it: a child of its own could spin at real-time priority.
TEST(RealtimePriority, AChildStartedFromARaisedThreadRunsAtNormalPriority) {
    if (!realtimeAllowed()) GTEST_SKIP() << "real-time scheduling is not allowed here";
    onAThread([] {
        ASSERT_TRUE(raiseToRealtime(producerRealtimePriority));
        pid_t child = ::fork();
        // The child reports through its exit status and leaves by _exit, so it never runs the test
        // runner's own exit handlers.
        if (child == 0) ::_exit(::sched_getscheduler(0) == SCHED_OTHER ? 0 : 1);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept real-time scheduling";
    });
}

} // namespace
} // namespace quandor
