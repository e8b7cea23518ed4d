// Real-time scheduling for the threads that carry the sound, as audio
// programs ask for it: with every core busy, a thread at normal priority
// waits its turn behind all the others and is late for the sound server, whose
// buffer then runs dry (a gap, and a repeat where the server rewinds). Where
// the system allows it (root, or RLIMIT_RTPRIO), a thread is moved to
// SCHED_FIFO at a low level; elsewhere nothing changes and nothing fails.
//
// The levels stay low in the 1..99 range, below the sound server's own
// threads (PulseAudio's default is 5) and far below the kernel's, and the
// producer sits below the thread that fills the device. A real-time thread
// must never spin: both sleep between their batches (the producer until its
// next batch of interrupts, the device thread until the server asks), the
// producer breathes while it catches up (RealtimeBreather, below), and
// SCHED_RESET_ON_FORK keeps a child started from one at normal priority.
#pragma once

#include <chrono>

namespace quandor {

// The machine's thread that makes the card's frames (the launcher's timer
// thread, play's pacing loop).
inline constexpr int producerRealtimePriority = 2;
// The sound library's thread that fills the server's buffer from the ring.
inline constexpr int deviceRealtimePriority = 4;

// Moves the calling thread to SCHED_FIFO at priority (or at RLIMIT_RTPRIO,
// when that is lower but not zero), unless it runs real-time at that level or
// above already. True when it runs real-time afterwards; false, with its
// scheduling unchanged, where the system does not allow it.
bool raiseToRealtime(int priority);

// Back to normal scheduling for the calling thread, once it has no more
// sound to make (what runs after, such as the exit's own work, may be long).
void returnToNormalScheduling();

// A thread that runs real-time without sleeping is ended by the system once
// it has used up RLIMIT_RTTIME: SIGXCPU at the soft limit, SIGKILL at the
// hard one. SDL sets 100 and 200 ms for the whole process as it asks
// RealtimeKit for its audio thread, whether or not that answers. A
// real-time loop that is behind catches up back to back, and where that is
// slow (a sanitizer build, a loaded machine) a quarter of a second of backlog
// takes longer than the limit. Such a loop calls rested() after each of its
// sleeps and breathe() between its steps: once it has gone busyLimit
// without a sleep, breathe sleeps for a moment, and the system's count
// starts afresh. The count starts afresh only when the thread really left
// the processor: a sleep so short that its timer fires before the thread is
// switched out (50 us on two busy cores of a virtual machine, now and then)
// counts for nothing, so the moment is half a millisecond, 5 % of a
// catch-up's pace.
class RealtimeBreather {
public:
    static constexpr std::chrono::milliseconds busyLimit{10};
    static constexpr std::chrono::microseconds pause{500};

    void rested() { lastRest_ = Clock::now(); }
    void breathe();

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastRest_ = Clock::now();
};

} // namespace quandor
