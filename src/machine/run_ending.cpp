#include "machine/run_ending.h"

#include "machine/child_process.h"

#include <csignal>
#include <utility>

namespace quandor {

void RunEnding::note(int signal) {
    int none = 0;
    signal_.compare_exchange_strong(none, signal);
}

void RunEnding::passOn(int signal, bool fromProcess) {
    note(signal);
    std::lock_guard guard(lock_);
    if (part_ > 0 && fromProcess) ::kill(part_, signal);
}

// The main flow ends once no part runs (one that starts now is given the
// signal as it starts).
bool RunEnding::awaitWindDown() {
    std::unique_lock guard(lock_);
    for (;;) {
        if (exiting_) return true;
        if (part_ > 0) {
            if (!awaitPart(guard)) return false;
            continue;
        }
        if (!changed_.wait_for(guard, windDownLimit, [this] { return exiting_ || part_ > 0; })) return false;
    }
}

// The running part's grace, then SIGKILL. False when even that did not end
// it in time.
bool RunEnding::awaitPart(std::unique_lock<std::mutex>& guard) {
    const pid_t running = part_;
    auto gone = [this, running] { return part_ != running; };
    if (changed_.wait_for(guard, partGrace, gone)) return true;
    // Not reaped while it is in the part field: the pid is still its own.
    partKilled_ = true;
    ::kill(running, SIGKILL);
    return changed_.wait_for(guard, windDownLimit, gone);
}

void RunEnding::partStarted(pid_t pid) {
    {
        std::lock_guard guard(lock_);
        part_ = pid;
        if (int pending = signal_.load(); pending != 0) ::kill(pid, pending);
    }
    changed_.notify_all();
}

bool RunEnding::partEnded() {
    bool killed = false;
    {
        std::lock_guard guard(lock_);
        part_ = 0;
        killed = std::exchange(partKilled_, false);
    }
    changed_.notify_all();
    return killed;
}

void RunEnding::account(RunAccount& account, const std::string& name, const ChildOutcome& outcome, bool killed) const {
    if (killed) account.partKilled(name, signal(), partGrace);
    else if (outcome.signal != 0 && outcome.signal != signal()) account.partEndedBySignal(name, outcome.signal);
}

void RunEnding::windingDown() {
    {
        std::lock_guard guard(lock_);
        exiting_ = true;
    }
    changed_.notify_all();
}

} // namespace quandor
