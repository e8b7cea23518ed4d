// How a run of the launcher ends by a stop signal, between the thread that
// takes the signal (the watcher) and the main flow, which may have a part
// running. The watcher notes the signal, passes it on to a running part, and
// waits for the main flow to wind down: a running part gets partGrace to end
// on the signal, then SIGKILL (the main flow waits for it without a limit,
// and only reaps it once it has left the child field here, so the watcher
// never signals a reused pid); once no part runs, the main flow has
// windDownLimit to wind down. Past either, the watcher ends the process
// itself (HostMachine's emergency exit).
#pragma once

#include "machine/run_account.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace quandor {

struct ChildOutcome;

// How long the main flow has to wind down by itself (it notices at its next
// platform call) before the process ends regardless.
inline constexpr auto windDownLimit = std::chrono::seconds(2);
// How long a running part has to end on the signal passed on to it before it
// is killed: no part outlives the launcher.
inline constexpr auto partGrace = std::chrono::seconds(1);

class RunEnding {
public:
    // The signal that ends the run, 0 while none came.
    int signal() const { return signal_.load(); }
    // The first ending signal is the run's; later ones change nothing.
    void note(int signal);

    // On the watcher's thread: the signal noted and passed on to a running
    // part when a process sent it (one from the terminal reached the part
    // with the whole foreground group).
    void passOn(int signal, bool fromProcess);
    // On the watcher's thread, once the machine was asked to stop: waits for
    // the main flow to wind down; false when it did not in time.
    bool awaitWindDown();

    // The main flow's part, started: it is given an ending signal that came
    // just before it could be told of it.
    void partStarted(pid_t pid);
    // The part has ended (not yet reaped): true when the watcher killed it
    // after its grace.
    bool partEnded();
    // How the part ended, in the account: a part ended by the run's own
    // signal did as it was asked.
    void account(RunAccount& account, const std::string& name, const ChildOutcome& outcome, bool killed) const;

    // The main flow winds down: the watcher waits no longer.
    void windingDown();

private:
    bool awaitPart(std::unique_lock<std::mutex>& guard);

    std::atomic<int> signal_{0};
    std::mutex lock_;
    std::condition_variable changed_;
    pid_t part_ = 0;
    bool partKilled_ = false; // by the watcher, after its grace
    bool exiting_ = false;
};

} // namespace quandor
