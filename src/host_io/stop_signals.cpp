/*
 * Gives the stop signals two routes into ordinary code, both working from the list in
 * stopSignalNumbers. On the first, a thread blocks them and StopSignalFd reads them as data; on
 * the second, CaughtStopSignals installs a handler that stores the number in lastCaught for a loop
 * to poll.
 */
#include "host_io/stop_signals.h"

#include "host_io/host_io.h"

#include <sys/signalfd.h>
#include <unistd.h>

namespace quandor {

namespace {
volatile std::sig_atomic_t lastCaught = 0;

extern "C" void noteStopSignal(int signal) { lastCaught = signal; }
} // namespace

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : stopSignalNumbers) sigaddset(&set, signal);
    return set;
}

void blockStopSignals() {
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

HeldStopSignals::HeldStopSignals() {
    const sigset_t set = stopSignalSet();
    // Saves the whole earlier mask, so a stop signal that was already blocked stays blocked after
    // the destructor.
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

HeldStopSignals::~HeldStopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

StopSignalFd::StopSignalFd(Reads reads) {
    const sigset_t set = stopSignalSet();
    fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | (reads == Reads::noWait ? SFD_NONBLOCK : 0));
}

StopSignalFd::~StopSignalFd() {
    if (fd_ >= 0) ::close(fd_);
}

StopSignal StopSignalFd::take() const {
    signalfd_siginfo info{};
    // An empty non-blocking descriptor (EAGAIN) ends here too and gives number 0.
    if (readRetrying(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return {};
    // Linux gives signals sent by kill or sigqueue a code of 0 or less, and those the kernel
    // raises a positive one.
    return {static_cast<int>(info.ssi_signo), info.ssi_code <= 0};
}

CaughtStopSignals::CaughtStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(stopSignalNumbers); ++i)
        ::sigaction(stopSignalNumbers[i], &action, &saved_[i]);
}

CaughtStopSignals::~CaughtStopSignals() {
    for (std::size_t i = 0; i < std::size(stopSignalNumbers); ++i)
        ::sigaction(stopSignalNumbers[i], &saved_[i], nullptr);
}

int CaughtStopSignals::caught() { return lastCaught; }

} // namespace quandor
