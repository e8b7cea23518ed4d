// Whether this system lets a thread of this process run real-time at all
// (root, RLIMIT_RTPRIO or RealtimeKit), asked on a thread of its own so that
// the caller's scheduling stays as it was.
#pragma once

#include <sched.h>
#include <thread>

namespace quandor::testing {

inline bool realtimeSchedulingAllowed() {
    bool allowed = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = 1;
        allowed = ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
    }).join();
    return allowed;
}

} // namespace quandor::testing
