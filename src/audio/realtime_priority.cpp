/*
 * Asks the kernel for real-time scheduling of the calling thread, reading its present state afresh
 * instead of storing it, and makes a loop that has gone too long without a sleep take one.
 */
#include "audio/realtime_priority.h"

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace quandor {

namespace {
bool runsRealtimeAtLeast(int priority) {
    const int policy = ::sched_getscheduler(0);
    if (policy < 0) return false;
    // The kernel reports the fork flag inside the policy, which would then match neither constant.
    const int base = policy & ~SCHED_RESET_ON_FORK;
    sched_param now{};
    return (base == SCHED_FIFO || base == SCHED_RR) && ::sched_getparam(0, &now) == 0 && now.sched_priority >= priority;
}
} // namespace

bool raiseToRealtime(int priority) {
    // Linux applies these calls with pid 0 to the calling thread only.
    if (runsRealtimeAtLeast(priority)) return true;
    sched_param wanted{};
    wanted.sched_priority = priority;
    if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &wanted) == 0) return true;
    // Without the privilege, the limit says how high an unprivileged thread may go.
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        // With limit 1 and priority 2 this asks for 1; comparing as rlim_t keeps an unlimited
        // value from turning negative.
        wanted.sched_priority = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(priority)));
        if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &wanted) == 0) return true;
    }
    // Also true for a thread already real-time at a lower level that could not be raised.
    return runsRealtimeAtLeast(1);
}

void returnToNormalScheduling() {
    if (!runsRealtimeAtLeast(1)) return;
    sched_param normal{};
    normal.sched_priority = 0;
    ::sched_setscheduler(0, SCHED_OTHER, &normal);
}

void RealtimeBreather::breathe() {
    if (Clock::now() - lastRest_ < busyLimit) return;
    std::this_thread::sleep_for(pause);
    rested();
}

} // namespace quandor
