// Runs a built part with its standard output on a pipe or on a
// pseudo-terminal, and reports what it wrote, how it ended and the
// terminal's modes afterwards. A part that has not ended by the deadline is
// killed and the test fails.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <termios.h>

namespace quandor::demo::testing {

std::string partPath(const std::string& name);

// Generous even for a sanitizer build on a busy machine: a part asked to end
// ends within a fraction of a second.
inline constexpr std::chrono::milliseconds partDeadline{20000};

struct PipeRun {
    int status = -1; // as from waitpid
    std::string out;
    bool killedAtDeadline = false;
};

PipeRun runOnPipe(const std::string& path, const std::string& seconds,
                  std::chrono::milliseconds deadline = partDeadline);

enum class Ending { byItself, key, signal };

struct TerminalRun {
    int status = -1;
    std::string out;
    termios before{};
    termios after{};
    bool killedAtDeadline = false;
};

// With Ending::key or Ending::signal the part is given a long time and is
// ended, once its first frame is out, by a key press or by `signal`.
TerminalRun runOnTerminal(const std::string& path, const std::string& seconds, Ending ending, int signal = SIGTERM,
                          std::chrono::milliseconds deadline = partDeadline);

} // namespace quandor::demo::testing
