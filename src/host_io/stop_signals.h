// The signals that stop the launcher's run and the tools: Ctrl-C (SIGINT),
// SIGTERM and SIGHUP. A program takes them one of two ways: blocked and read
// from a descriptor (the launcher's watcher, play), so that nothing ends
// before the terminal and the sound are put back; or caught by a handler
// that only notes them, for a loop that looks between two steps without a
// system call each time (render).
#pragma once

#include <csignal>
#include <iterator>

namespace quandor {

inline constexpr int stopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};
sigset_t stopSignalSet();

// Blocked in the calling thread and every thread it starts afterwards: they
// wait until a StopSignalFd reads them.
void blockStopSignals();

// Blocked as by blockStopSignals for the lifetime of this object, then the
// calling thread's mask as it was.
class HeldStopSignals {
public:
    HeldStopSignals();
    ~HeldStopSignals();
    HeldStopSignals(const HeldStopSignals&) = delete;
    HeldStopSignals& operator=(const HeldStopSignals&) = delete;

private:
    sigset_t previous_{};
};

struct StopSignal {
    int number = 0;           // 0: none
    bool fromProcess = false; // sent by a process (kill), not by the terminal driver
};

// The blocked stop signals as a descriptor (a signalfd) that poll(2) waits
// on beside other input. Open fails (fd() < 0) unless they are blocked.
class StopSignalFd {
public:
    enum class Reads { wait, noWait };
    explicit StopSignalFd(Reads reads);
    ~StopSignalFd();
    StopSignalFd(const StopSignalFd&) = delete;
    StopSignalFd& operator=(const StopSignalFd&) = delete;

    int fd() const { return fd_; }
    // The next signal that came; none when no signal waits (Reads::noWait) or
    // the read failed.
    StopSignal take() const;

private:
    int fd_ = -1;
};

// Each stop signal noted by a handler for the lifetime of this object, then
// the actions as they were. One at a time in a process.
class CaughtStopSignals {
public:
    CaughtStopSignals();
    ~CaughtStopSignals();
    CaughtStopSignals(const CaughtStopSignals&) = delete;
    CaughtStopSignals& operator=(const CaughtStopSignals&) = delete;

    // The last stop signal caught, 0 before any.
    static int caught();

private:
    struct sigaction saved_[std::size(stopSignalNumbers)]{};
};

} // namespace quandor
