/*
 * Opens a pseudo-terminal and, between start() and stop(), runs one thread that polls its master
 * side, a wake pipe and, if asked, standard input. Output goes from the master to standard output
 * and then to the copy; typed bytes go the other way, except interrupt characters while signals
 * are on, which become SIGINT for this process. stop() wakes the thread, joins it and restores the
 * settings saved by open(), so one object serves several parts in turn.
 */
#include "machine/part_terminal.h"

#include "host_io/host_io.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quandor {

std::unique_ptr<PartTerminal> PartTerminal::open(int columns, int rows, const termios* settings, bool relayInput,
                                                 Copy copy, std::string& error) {
    std::unique_ptr<PartTerminal> terminal(new PartTerminal);
    // Reads errno before the early return destroys the terminal, whose destructor closes what was
    // opened so far and could change it.
    auto failed = [&](const char* what) {
        error = std::string(what) + ": " + std::strerror(errno);
        return nullptr;
    };
    terminal->master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal->master_ < 0) return failed("no pseudo-terminal");
    if (::grantpt(terminal->master_) != 0 || ::unlockpt(terminal->master_) != 0) return failed("no pseudo-terminal");
    char name[128] = {};
    if (::ptsname_r(terminal->master_, name, sizeof name) != 0) return failed("no pseudo-terminal");
    terminal->path_ = name;
    terminal->slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal->slave_ < 0) return failed("no pseudo-terminal");
    if (settings) ::tcsetattr(terminal->slave_, TCSANOW, settings);
    ::tcgetattr(terminal->slave_, &terminal->initial_);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(terminal->master_, TIOCSWINSZ, &size);
    // Read to the end of what is there once the part has gone.
    ::fcntl(terminal->master_, F_SETFL, ::fcntl(terminal->master_, F_GETFL) | O_NONBLOCK);
    if (::pipe2(terminal->wake_, O_CLOEXEC | O_NONBLOCK) != 0) return failed("no pipe");
    terminal->relayInput_ = relayInput;
    terminal->copy_ = std::move(copy);
    return terminal;
}

PartTerminal::~PartTerminal() {
    stop();
    for (int fd : {master_, slave_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void PartTerminal::start() {
    if (thread_.joinable()) return;
    char drain[16];
    // The pipe is non-blocking, so this ends once it is empty. A wake byte left in it would make
    // the new relay return at its first poll.
    while (::read(wake_[0], drain, sizeof drain) > 0) {}
    thread_ = std::thread([this] { relay(); });
}

void PartTerminal::stop() {
    if (!thread_.joinable()) return;
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_[1], &byte, 1);
    thread_.join();
    // The next part gets the terminal as the first one did, whatever this one left.
    ::tcsetattr(slave_, TCSANOW, &initial_);
    ::tcflush(slave_, TCIFLUSH);
}

void PartTerminal::relay() {
    char buffer[4096];
    bool input = relayInput_;
    auto drainOutput = [&] {
        for (;;) {
            // The master is non-blocking: with nothing to read this gives -1 and ends the loop,
            // where a blocking read would keep the thread from seeing the wake pipe.
            const ssize_t n = readRetrying(master_, buffer, sizeof buffer);
            if (n <= 0) return;
            writeAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(n));
            if (copy_) copy_(buffer, static_cast<std::size_t>(n));
        }
    };
    for (;;) {
        // poll ignores a negative descriptor, so -1 switches input off and leaves the indexes as
        // they are.
        pollfd fds[3] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {input ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents & POLLIN) drainOutput();
        if (fds[1].revents & POLLIN) {
            // Bytes may have come in since the check above; this last drain gets them out before
            // stop() returns.
            drainOutput();
            return;
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = readRetrying(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                input = false; // the user's terminal is gone: the part reads on to its own end
                continue;
            }
            termios now{};
            // Asked anew for each read, since the part may change its settings at any time; with
            // ISIG off the interrupt character goes through as a plain byte.
            const bool signals = ::tcgetattr(slave_, &now) == 0 && (now.c_lflag & ISIG) != 0;
            std::size_t from = 0;
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
                if (!signals || static_cast<cc_t>(buffer[i]) != now.c_cc[VINTR]) continue;
                // Keys typed before the interrupt go first, and the character itself is left out:
                // for "ab", Ctrl-C, "d", i is 2, "ab" is written, from becomes 3 and "d" follows
                // after the loop.
                writeAll(master_, buffer + from, i - from);
                from = i + 1;
                ::kill(::getpid(), SIGINT);
            }
            writeAll(master_, buffer + from, static_cast<std::size_t>(n) - from);
        }
    }
}

} // namespace quandor
