// play: the song in real time. The loop delivers the machine's interrupts as
// the pacer finds them due on the monotonic clock, interrupt k at k * 1193 /
// 1,193,182 s after the start, and the card's frames go to the sound device.
#include "audio/null_sink.h"
#include "audio/sdl_sink.h"
#include "commands.h"
#include "live_display.h"
#include "machine/pacer.h"
#include "machine/terminal_mode.h"
#include "session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace quandor::tool {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto redrawEvery = std::chrono::milliseconds(50);

// The song time of interrupt k.
Clock::duration interruptTime(std::uint64_t k) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(pitTicksToNs(k * playerTimerDivisor)));
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// The terminal's alternate screen with the cursor hidden, put back on exit.
class Screen {
public:
    Screen() : shown_(::isatty(STDOUT_FILENO) == 1) {
        if (shown_) writeAll(STDOUT_FILENO, "\033[?1049h\033[?25l\033[H\033[2J");
    }
    ~Screen() {
        if (shown_) writeAll(STDOUT_FILENO, "\033[?25h\033[?1049l");
    }
    bool shown() const { return shown_; }
    void size(int& width, int& height) const {
        winsize size{};
        width = 80;
        height = 24;
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            width = size.ws_col;
            height = size.ws_row;
        }
    }

private:
    bool shown_;
};

// SIGINT, SIGTERM and SIGHUP arrive as readable bytes instead of ending the
// program, so that the terminal and the sound are always put back.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
        // Blocked before any thread starts, so the sound system's threads inherit it.
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        fd_ = ::signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~StopSignals() {
        if (fd_ >= 0) ::close(fd_);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    int fd() const { return fd_; }
    // The signal that came, or 0.
    int take() const {
        signalfd_siginfo info{};
        return ::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
    }

private:
    sigset_t set_{};
    sigset_t previous_{};
    int fd_ = -1;
};

// q, Esc (alone, not the start of an escape sequence) and Ctrl-C stop.
bool stopKeyIn(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        if (c == 'q' || c == 'Q' || c == 0x03) return true;
        if (c == 0x1B) {
            if (i + 1 == count) return true;
            if (bytes[i + 1] == '[' || bytes[i + 1] == 'O') {
                ++i;
                while (i + 1 < count && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E)) ++i;
                ++i; // the sequence's final byte
            }
        }
    }
    return false;
}

} // namespace

int runPlay(const PlayOptions& options) {
    ModuleFile file;
    std::string error;
    HeadlessOptions machine;
    if (!prepareSong(options.file, true, file, machine, error)) return report(exitUsage, error);

    StopSignals signals;
    std::unique_ptr<SdlSink> device = SdlSink::open();
    NullSink silence;
    machine.cardBase = options.port;
    machine.cardMode = options.card;
    machine.sink = device ? static_cast<FrameSink*>(device.get()) : &silence;
    Session session(file, machine);
    if (!session.start(options.port, error)) return report(exitUsage, error);

    TerminalMode keyboard(STDIN_FILENO);
    keyboard.enterRaw();
    Screen screen;
    bool inputOpen = true;
    bool stop = false;
    int stopSignal = 0;
    DisplayFacts facts;
    facts.fileName = file.name;
    facts.deviceRate = device ? device->deviceRate() : 0;

    // Deadlines in nanoseconds of the steady clock; further behind than the
    // pacer's backlog limit, the interrupts are dropped.
    auto nanoseconds = [](Clock::time_point t) {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    };
    Pacer pacer;
    pacer.restart(nanoseconds(Clock::now()), playerTimerDivisor);
    std::uint64_t delivered = 0;
    Clock::time_point nextRedraw = Clock::now();
    while (!stop) {
        Clock::time_point now = Clock::now();
        std::uint64_t due = 0;
        while (pacer.take(nanoseconds(now))) ++due;
        if (due > 0) {
            session.machine().deliverInterrupts(due);
            delivered += due;
        }

        pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 2, 0) > 0) {
            if (fds[0].revents & POLLIN) {
                stopSignal = signals.take();
                stop = true;
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                char bytes[64];
                ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
                if (n > 0)
                    stop = stop || stopKeyIn(bytes, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR)
                    inputOpen = false; // the end of input does not stop the song
            }
        }

        if (screen.shown() && now >= nextRedraw) {
            int width, height;
            screen.size(width, height);
            facts.cardRate = session.machine().card().frameRate();
            facts.underruns = device ? device->underruns() : 0;
            facts.seconds = std::chrono::duration<double>(interruptTime(delivered)).count();
            writeAll(STDOUT_FILENO, drawDisplay(session.state(), session.machine().card(), facts, width, height));
            nextRedraw = now + redrawEvery;
        }
        Clock::time_point wake{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(pacer.nextDeadline()))};
        std::this_thread::sleep_until(screen.shown() ? std::min(wake, nextRedraw) : wake);
    }
    session.stop();
    // Ended by a signal: the shell's convention, 128 and its number.
    return stopSignal ? 128 + stopSignal : exitOk;
}

} // namespace quandor::tool
