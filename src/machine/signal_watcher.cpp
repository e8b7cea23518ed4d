#include "machine/signal_watcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quandor {

namespace {
sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void blockEndingSignals() {
    sigset_t set = endingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

SignalWatcher::SignalWatcher(std::function<void(int, bool)> onSignal) : onSignal_(std::move(onSignal)) {
    sigset_t set = endingSignals();
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (signals_ < 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] {
        // Sleeps until a signal comes or the watcher is told to stop.
        for (;;) {
            pollfd fds[2] = {{signals_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            signalfd_siginfo info{};
            if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
            onSignal_(static_cast<int>(info.ssi_signo), info.ssi_code <= 0);
        }
    });
}

SignalWatcher::~SignalWatcher() {
    if (wakePipe_[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {signals_, wakePipe_[0], wakePipe_[1]})
        if (fd >= 0) ::close(fd);
}

} // namespace quandor
