// The signals that end the launcher (the stop signals: SIGINT, SIGTERM,
// SIGHUP) are blocked in every thread and taken by one watcher thread, so
// that the launcher can stop the sound, restore the terminal and see a
// running child end first.
// The watcher sleeps until a signal comes: it does not poll.
#pragma once

#include "host_io/stop_signals.h"

#include <functional>
#include <thread>

namespace quandor {

// In the calling thread and every thread it starts afterwards; also ignores
// SIGPIPE, so that writing to a closed output is an error, not an end.
void blockEndingSignals();

class SignalWatcher {
public:
    // fromProcess: sent by a process (kill), not by the terminal driver, which
    // gives it to the whole foreground group at once.
    explicit SignalWatcher(std::function<void(int signal, bool fromProcess)> onSignal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    std::function<void(int, bool)> onSignal_;
    StopSignalFd signals_;
    int wakePipe_[2] = {-1, -1}; // written once to stop the watcher
    std::thread thread_;
};

} // namespace quandor
