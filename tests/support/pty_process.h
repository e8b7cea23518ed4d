// A program on a pseudo-terminal that the test holds both ends of: keys typed
// into it (or into a pipe that is its standard input instead), the screen's
// bytes read back, the terminal's settings looked at after the program has
// gone, and every wait bounded by a deadline. The program is killed when the
// object goes while it still runs.
#pragma once

#include "support/program_run.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace quandor::testing {

// Standard input: the terminal, a pipe the test writes into, or a file.
enum class Input { terminal, pipe, file };

struct PtyOptions {
    const termios* settings = nullptr; // the terminal's at the start; null: a new terminal's default
    unsigned short columns = 80;
    unsigned short rows = 25;
    Input input = Input::terminal;
    std::string inputFile; // with Input::file
};

class PtyProcess {
public:
    using Clock = std::chrono::steady_clock;

    PtyProcess(const std::vector<std::string>& argv, const std::string& folder,
               const std::vector<std::string>& environment, const PtyOptions& options = {}) {
        winsize size{options.rows, options.columns, 0, 0};
        if (::openpty(&master_, &slave_, nullptr, options.settings, &size) != 0) return;
        ::tcgetattr(slave_, &initial_);
        int inputPipe[2] = {-1, -1};
        if (options.input == Input::pipe && ::pipe(inputPipe) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(master_);
            ::login_tty(slave_);
            if (options.input == Input::pipe) {
                ::dup2(inputPipe[0], STDIN_FILENO);
                ::close(inputPipe[0]);
                ::close(inputPipe[1]);
            } else if (options.input == Input::file) {
                const int fd = ::open(options.inputFile.c_str(), O_RDONLY);
                if (fd < 0) ::_exit(127);
                ::dup2(fd, STDIN_FILENO);
                ::close(fd);
            }
            execInChild(argv, folder, environment);
        }
        if (options.input == Input::pipe) {
            ::close(inputPipe[0]);
            pipe_ = inputPipe[1];
        }
    }
    ~PtyProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_, pipe_})
            if (fd >= 0) ::close(fd);
    }
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Into the terminal, or into the pipe when standard input is one.
    void type(const std::string& bytes) {
        int fd = pipe_ >= 0 ? pipe_ : master_;
        if (::write(fd, bytes.data(), bytes.size()) < 0) return;
    }
    void closeInput() {
        if (pipe_ >= 0) ::close(pipe_);
        pipe_ = -1;
    }

    // Reads the screen until it holds text (true) or the deadline passes.
    bool waitForScreen(const std::string& text, Clock::time_point deadline) {
        while (screen_.find(text) == std::string::npos) {
            if (Clock::now() > deadline || exited()) return screen_.find(text) != std::string::npos;
            drain(50);
        }
        return true;
    }

    // Waits for the end, reading the screen meanwhile: the waitpid status, or
    // -1 when the deadline passed first (the program still runs).
    int waitForExit(Clock::time_point deadline) {
        while (!exited()) {
            if (Clock::now() > deadline) return -1;
            drain(10);
        }
        drain(0); // what it wrote just before it ended is still in the terminal
        return status_;
    }

    void signal(int number) const {
        if (pid_ > 0 && !exited_) ::kill(pid_, number);
    }

    // Reads what the program writes for up to timeoutMs (less once something
    // came); each piece also goes to the output watcher, when one is set.
    void read(int timeoutMs) { drain(timeoutMs); }
    void watchOutput(std::function<void(const std::string&)> watcher) { watcher_ = std::move(watcher); }

    // Whether it has ended (reaped here); what it wrote last is read first.
    bool exited() {
        if (!exited_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            drain(0);
        }
        return exited_;
    }

    const std::string& screen() const { return screen_; }
    const termios& initialSettings() const { return initial_; }
    termios currentSettings() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }

private:
    void drain(int timeoutMs) {
        pollfd fd{master_, POLLIN, 0};
        while (::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN)) {
            char buffer[4096];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return;
            screen_.append(buffer, static_cast<std::size_t>(n));
            if (watcher_) watcher_(std::string(buffer, static_cast<std::size_t>(n)));
            timeoutMs = 0;
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int pipe_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
    termios initial_{};
    std::string screen_;
    std::function<void(const std::string&)> watcher_;
};

} // namespace quandor::testing
