// Runs the built quandor-player on a pseudo-terminal of a chosen size that
// the test holds both ends of: keys typed in, and every byte written to the
// screen fed to a small terminal model that keeps the cells and notes each
// write that would leave the window (past the last column, or a line feed
// on the last row, which scrolls).
#pragma once

#include "tools/run_tool.h"

#include <chrono>
#include <csignal>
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

// The part of a VT100 the display uses: cursor position, erase in line and
// display, private modes, printable ASCII. Anything else counts as a fault.
class ScreenModel {
public:
    ScreenModel(int width, int height)
        : width_(width), height_(height), cells_(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), ' ')) {}

    void feed(const std::string& bytes) {
        for (char c : bytes) take(c);
    }

    std::string row(int r) const { return cells_[static_cast<std::size_t>(r)]; }
    std::string text() const {
        std::string all;
        for (const auto& line : cells_) all += line + "\n";
        return all;
    }
    bool shows(const std::string& part) const {
        for (const auto& line : cells_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    // The first fault seen, empty when none.
    const std::string& fault() const { return fault_; }

private:
    void note(const std::string& what) {
        if (fault_.empty()) fault_ = what;
    }
    void take(char c) {
        const auto byte = static_cast<unsigned char>(c);
        if (!sequence_.empty()) {
            sequence_ += c;
            if (sequence_.size() == 2) {
                if (c != '[') note("ESC not followed by [");
                return;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                act(sequence_.substr(2, sequence_.size() - 3), c);
                sequence_.clear();
            }
            return;
        }
        if (c == 0x1B) {
            sequence_ = c;
        } else if (c == '\r') {
            column_ = 0;
        } else if (c == '\n') {
            if (row_ == height_ - 1) note("line feed on the last row");
            else ++row_;
        } else if (byte >= 0x20 && byte < 0x7F) {
            if (column_ >= width_) {
                note("write past the last column on row " + std::to_string(row_ + 1));
                return;
            }
            cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
            ++column_;
        } else {
            note("control byte " + std::to_string(byte));
        }
    }
    void act(const std::string& parameters, char final) {
        if (!parameters.empty() && parameters[0] == '?') return; // modes: cursor, wrap, alternate screen
        std::vector<int> numbers;
        std::size_t at = 0;
        while (at <= parameters.size()) {
            std::size_t end = parameters.find(';', at);
            if (end == std::string::npos) end = parameters.size();
            numbers.push_back(end > at ? std::stoi(parameters.substr(at, end - at)) : 0);
            at = end + 1;
        }
        auto number = [&](std::size_t i, int otherwise) { return i < numbers.size() && numbers[i] ? numbers[i] : otherwise; };
        switch (final) {
        case 'H':
            row_ = number(0, 1) - 1;
            column_ = number(1, 1) - 1;
            if (row_ >= height_ || column_ >= width_) note("cursor placed outside the window: " + parameters);
            if (row_ >= height_) row_ = height_ - 1;
            break;
        case 'K':
            for (int c = column_; c < width_; ++c) cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(c)] = ' ';
            break;
        case 'J':
            for (auto& line : cells_) line.assign(static_cast<std::size_t>(width_), ' ');
            break;
        case 'm': break;
        default: note(std::string("sequence ") + parameters + final);
        }
    }

    int width_, height_;
    std::vector<std::string> cells_;
    int row_ = 0, column_ = 0;
    std::string sequence_;
    std::string fault_;
};

class PlayerTerminal {
public:
    static constexpr auto limit = std::chrono::seconds(20);

    // stdinFile: a file given as standard input instead of the terminal.
    PlayerTerminal(const std::vector<std::string>& arguments, int width, int height,
                   const std::string& stdinFile = "")
        : model_(width, height) {
        termios settings{};
        ::cfmakeraw(&settings);
        settings.c_iflag = ICRNL;
        settings.c_lflag = ICANON | ISIG | IEXTEN;
        settings.c_oflag = 0;
        settings.c_cflag = CS8 | CREAD;
        settings.c_cc[VINTR] = 0x03;
        winsize size{static_cast<unsigned short>(height), static_cast<unsigned short>(width), 0, 0};
        if (::openpty(&master_, &slave_, nullptr, &settings, &size) != 0) return;

        std::vector<std::string> args{toolPath()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env{"SDL_AUDIODRIVER=dummy"};
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(master_);
            ::login_tty(slave_);
            if (!stdinFile.empty()) {
                int fd = ::open(stdinFile.c_str(), O_RDONLY);
                if (fd < 0) ::_exit(125);
                ::dup2(fd, STDIN_FILENO);
                ::close(fd);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(126);
        }
        ::close(slave_);
        slave_ = -1;
    }
    ~PlayerTerminal() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_})
            if (fd >= 0) ::close(fd);
    }
    PlayerTerminal(const PlayerTerminal&) = delete;
    PlayerTerminal& operator=(const PlayerTerminal&) = delete;

    bool started() const { return pid_ > 0; }
    void type(const std::string& bytes) {
        if (::write(master_, bytes.data(), bytes.size()) < 0) return;
    }
    void signal(int number) { ::kill(pid_, number); }

    // Reads the screen until the condition holds (true) or the limit passes.
    bool waitFor(const std::function<bool(const ScreenModel&)>& condition) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition(model_)) {
            if (std::chrono::steady_clock::now() > end || exited_) return false;
            drain(20);
            reap();
        }
        return true;
    }
    bool waitForText(const std::string& text) {
        return waitFor([&](const ScreenModel& screen) { return screen.shows(text); });
    }
    // Keeps reading for a while, whatever comes.
    void watch(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end && !exited_) {
            drain(10);
            reap();
        }
    }
    // The exit code (128 + signal when a signal ended it), -1 after the limit.
    int waitForExit(std::chrono::seconds within = limit) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (!exited_) {
            if (std::chrono::steady_clock::now() > end) return -1;
            drain(10);
            reap();
        }
        return code_;
    }
    bool exited() {
        reap();
        return exited_;
    }

    const ScreenModel& screen() const { return model_; }
    const std::string& bytes() const { return bytes_; }

private:
    void drain(int timeoutMs) {
        pollfd fd{master_, POLLIN, 0};
        while (::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN)) {
            char buffer[8192];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return;
            std::string chunk(buffer, static_cast<std::size_t>(n));
            bytes_ += chunk;
            model_.feed(chunk);
            timeoutMs = 0;
        }
    }
    void reap() {
        if (exited_) return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            drain(0);
        }
    }

    ScreenModel model_;
    std::string bytes_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
};

} // namespace quandor::testing
