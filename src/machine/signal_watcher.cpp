#include "machine/signal_watcher.h"

#include <cerrno>
#include <csignal>
#include <ctime>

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
    thread_ = std::thread([this] {
        sigset_t set = endingSignals();
        const timespec poll{0, 20'000'000}; // how soon the watcher notices it should stop
        while (!stopping_) {
            siginfo_t info{};
            int signal = ::sigtimedwait(&set, &info, &poll);
            if (signal > 0) onSignal_(signal, info.si_code <= 0);
        }
    });
}

SignalWatcher::~SignalWatcher() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

} // namespace quandor
