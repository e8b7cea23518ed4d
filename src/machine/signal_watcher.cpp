/*
 * Runs a callback on a thread of its own for each stop signal taken. The thread sleeps in poll on
 * two descriptors, the signals and a pipe, and the destructor writes to the pipe to end it.
 */
#include "machine/signal_watcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quandor {

void blockEndingSignals() {
    blockStopSignals();
    std::signal(SIGPIPE, SIG_IGN);
}

SignalWatcher::SignalWatcher(std::function<void(int, bool)> onSignal)
    : onSignal_(std::move(onSignal)), signals_(StopSignalFd::Reads::wait) {
    // Without both descriptors no thread starts, and the callback is never called.
    if (signals_.fd() < 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] {
        // Sleeps until a signal comes or the watcher is told to stop.
        for (;;) {
            pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the signals, so a stop wins when both are ready.
            if (fds[1].revents != 0) return;
            if (const StopSignal signal = signals_.take(); signal.number != 0)
                onSignal_(signal.number, signal.fromProcess);
        }
    });
}

SignalWatcher::~SignalWatcher() {
    if (wakePipe_[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
    }
    // Joined before the pipe is closed, as the thread still polls it.
    if (thread_.joinable()) thread_.join();
    for (int fd : wakePipe_)
        if (fd >= 0) ::close(fd);
}

} // namespace quandor
