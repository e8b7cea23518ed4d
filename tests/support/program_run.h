// Runs a program to its end with its standard output and error on pipes, its
// standard input from a file, in a folder of its own and with settings added
// to the test's environment. A program still running at the deadline is
// killed (and said to be).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quandor::testing {

struct ProgramOptions {
    std::string folder = ".";
    std::vector<std::string> environment; // "NAME=value", on top of the test's own
    std::string input = "/dev/null";
    std::chrono::milliseconds deadline{60'000};
    // Standard output and error into these files (read back at the end)
    // instead of pipes, for a program that behaves otherwise on a file.
    std::string outputFile;
    std::string errorFile;
};

struct ProgramRun {
    int status = -1;   // as from waitpid; -1 when it did not start
    int exitCode = -1; // the exit code, 128 + the signal's number when a signal ended it
    std::string out;
    std::string err;
    bool killedAtDeadline = false;
};

// The exit code a shell would report for a waitpid status.
inline int exitCodeOf(int status) {
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// After fork, in the child: the settings, the folder and the program, or exit
// code 127 when the program cannot be run.
[[noreturn]] inline void execInChild(const std::vector<std::string>& argv, const std::string& folder,
                                     const std::vector<std::string>& environment) {
    for (const std::string& setting : environment) {
        const auto equals = setting.find('=');
        if (equals != std::string::npos)
            ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

inline std::string readWhole(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

inline ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {}) {
    ProgramRun run;
    // Each of standard output and error: a pipe read here, or a named file.
    const std::string* files[2] = {&options.outputFile, &options.errorFile};
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    for (int i = 0; i < 2; ++i) {
        if (files[i]->empty() && ::pipe2(pipes[i], O_CLOEXEC) != 0) {
            for (auto& ends : pipes)
                for (int fd : ends)
                    if (fd >= 0) ::close(fd);
            return run;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int input = ::open(options.input.c_str(), O_RDONLY);
        if (input < 0) ::_exit(127);
        ::dup2(input, STDIN_FILENO);
        for (int i = 0; i < 2; ++i) {
            const int fd =
                files[i]->empty() ? pipes[i][1] : ::open(files[i]->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) ::_exit(127);
            ::dup2(fd, STDOUT_FILENO + i);
        }
        execInChild(argv, options.folder, options.environment);
    }
    pollfd fds[2] = {{pipes[0][0], POLLIN, 0}, {pipes[1][0], POLLIN, 0}};
    int open = 0;
    for (int i = 0; i < 2; ++i) {
        if (pipes[i][1] >= 0) ::close(pipes[i][1]);
        if (fds[i].fd >= 0) ++open;
    }
    if (pid < 0) {
        for (const pollfd& fd : fds)
            if (fd.fd >= 0) ::close(fd.fd);
        return run;
    }
    const auto late = [&] { return std::chrono::steady_clock::now() - start > options.deadline; };
    std::string* texts[2] = {&run.out, &run.err};
    while (open > 0 && !late()) {
        if (::poll(fds, 2, 50) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    while (::waitpid(pid, &run.status, WNOHANG) != pid) {
        if (late()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &run.status, 0);
            run.killedAtDeadline = true;
            break;
        }
        ::usleep(5'000);
    }
    run.exitCode = exitCodeOf(run.status);
    for (int i = 0; i < 2; ++i)
        if (!files[i]->empty()) *texts[i] = readWhole(*files[i]);
    return run;
}

} // namespace quandor::testing
