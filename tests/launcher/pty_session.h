// Runs the built quandor in a folder of its own, on a pseudo-terminal that
// the test holds both ends of: keys are typed into it, the screen's bytes
// read back, the terminal's settings looked at after the run, and the exit
// awaited with a time limit.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

#include "support/temp_dir.h"

namespace quandor::testing {

inline std::string quandorPath() {
    const char* dir = std::getenv("QUANDOR_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/quandor";
}

enum class Input { terminal, pipe };

// The terminal's settings at the start: exact (no echo, no output
// processing, so the screen holds the launcher's bytes as written) or as a
// login leaves a terminal.
enum class Settings { exact, normal };

class QuandorSession {
public:
    static constexpr auto limit = std::chrono::seconds(20);

    // environment: "NAME=value" entries on top of the test's own environment.
    QuandorSession(const std::string& folder, const std::vector<std::string>& environment,
                   Input input = Input::terminal, Settings start = Settings::exact) {
        termios settings{};
        ::cfmakeraw(&settings);
        if (start == Settings::exact) {
            // A cooked terminal that neither echoes nor rewrites line ends, so
            // the screen holds exactly the bytes written to it.
            settings.c_iflag = ICRNL;
            settings.c_lflag = ICANON | ISIG | IEXTEN;
            settings.c_oflag = 0;
            settings.c_cflag = CS8 | CREAD;
        } else {
            // As a terminal is after a login ("stty sane"): keys echoed, line
            // editing, "\n" written as "\r\n".
            settings.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL | IUTF8;
            settings.c_oflag = OPOST | ONLCR;
            settings.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
            settings.c_cflag = CS8 | CREAD | HUPCL;
            settings.c_cc[VQUIT] = 0x1C;
            settings.c_cc[VERASE] = 0x7F;
            settings.c_cc[VKILL] = 0x15;
            settings.c_cc[VEOF] = 0x04;
            settings.c_cc[VSUSP] = 0x1A;
            settings.c_cc[VMIN] = 1;
            settings.c_cc[VTIME] = 0;
        }
        settings.c_cc[VINTR] = 0x03;
        winsize size{25, 80, 0, 0};
        if (::openpty(&master_, &slave_, nullptr, &settings, &size) != 0) return;
        ::tcgetattr(slave_, &initial_);
        int inputPipe[2] = {-1, -1};
        if (input == Input::pipe && ::pipe(inputPipe) != 0) return;

        std::vector<std::string> env(environment);
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = quandorPath();

        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(master_);
            ::login_tty(slave_);
            if (input == Input::pipe) {
                ::dup2(inputPipe[0], STDIN_FILENO);
                ::close(inputPipe[0]);
                ::close(inputPipe[1]);
            }
            if (::chdir(folder.c_str()) != 0) ::_exit(125);
            char* argv[] = {program.data(), nullptr};
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(126);
        }
        if (input == Input::pipe) {
            ::close(inputPipe[0]);
            pipe_ = inputPipe[1];
        }
    }

    ~QuandorSession() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_, pipe_})
            if (fd >= 0) ::close(fd);
    }
    QuandorSession(const QuandorSession&) = delete;
    QuandorSession& operator=(const QuandorSession&) = delete;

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

    // Reads the screen until it holds text (true) or the limit passes.
    bool waitForScreen(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (screen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            drain(50);
        }
        return true;
    }

    // Waits for a file in the folder to appear (a part's sign of life).
    static bool waitForFile(const std::string& path) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(path) || std::filesystem::file_size(path) == 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            ::usleep(10'000);
        }
        return true;
    }

    // The exit code (128 + signal when a signal ended it), -1 after the limit.
    int waitForExit() {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!exited_) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            drain(10);
        }
        drain(0);
        return code_;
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
            timeoutMs = 0;
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int pipe_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
    termios initial_{};
    std::string screen_;
};

// Whether a process has ended (gone, or a zombie waiting for its parent).
inline bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

} // namespace quandor::testing
