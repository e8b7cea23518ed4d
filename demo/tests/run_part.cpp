#include "run_part.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quandor::demo::testing {

namespace {

[[noreturn]] void execPart(const std::string& path, const std::string& seconds) {
    ::setenv("QUANDOR_PART_SECONDS", seconds.c_str(), 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

// Reads what is there within `milliseconds`; false at the end of the output.
bool readSome(int fd, std::string& out, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && errno == EINTR;
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
}

using Clock = std::chrono::steady_clock;

// Past the deadline: the part is killed, reaped, and the test fails.
void killAtDeadline(pid_t pid, const std::string& path, std::chrono::milliseconds deadline, int& status,
                    bool& killed) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    killed = true;
    ADD_FAILURE() << path << " had not ended " << deadline.count() << " ms after it started; killed";
}

// Waits for the part to end, up to the deadline.
void reap(pid_t pid, const std::string& path, Clock::time_point start, std::chrono::milliseconds deadline,
          int& status, bool& killed) {
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() - start > deadline) return killAtDeadline(pid, path, deadline, status, killed);
        ::usleep(10000);
    }
}

} // namespace

std::string partPath(const std::string& name) {
    const char* dir = std::getenv("QUANDOR_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/demo/" + name;
}

PipeRun runOnPipe(const std::string& path, const std::string& seconds, std::chrono::milliseconds deadline) {
    PipeRun run;
    const auto start = Clock::now();
    int fds[2];
    if (::pipe(fds) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        execPart(path, seconds);
    }
    ::close(fds[1]);
    while (readSome(fds[0], run.out, 50)) {
        if (Clock::now() - start > deadline) {
            killAtDeadline(pid, path, deadline, run.status, run.killedAtDeadline);
            break;
        }
    }
    ::close(fds[0]);
    if (!run.killedAtDeadline) reap(pid, path, start, deadline, run.status, run.killedAtDeadline);
    return run;
}

TerminalRun runOnTerminal(const std::string& path, const std::string& seconds, Ending ending, int signal,
                          std::chrono::milliseconds deadline) {
    TerminalRun run;
    const auto start = Clock::now();
    int master = -1, slave = -1;
    winsize size{25, 80, 0, 0};
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
    ::tcgetattr(slave, &run.before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        if (slave > STDERR_FILENO) ::close(slave);
        execPart(path, seconds);
    }
    // The slave stays open here, so its modes can be read after the part has gone.
    bool ended = ending == Ending::byItself;
    for (;;) {
        if (Clock::now() - start > deadline) {
            killAtDeadline(pid, path, deadline, run.status, run.killedAtDeadline);
            break;
        }
        if (!readSome(master, run.out, 50)) break;
        if (!ended && run.out.find("\x1b[H") != std::string::npos) {
            if (ending == Ending::key) {
                const char key = 'q';
                (void)!::write(master, &key, 1);
            } else {
                ::kill(pid, signal);
            }
            ended = true;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.status = status;
            // What the part wrote just before it ended is still in the terminal.
            for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
                const std::size_t before = run.out.size();
                readSome(master, run.out, 0);
                if (run.out.size() == before) break;
            }
            break;
        }
    }
    if (run.status == -1) reap(pid, path, start, deadline, run.status, run.killedAtDeadline);
    ::tcgetattr(slave, &run.after);
    ::close(master);
    ::close(slave);
    return run;
}

} // namespace quandor::demo::testing
