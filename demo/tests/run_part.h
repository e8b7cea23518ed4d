// Runs a built part with its standard output on a pipe or on a
// pseudo-terminal, and reports what it wrote, how it ended and the
// terminal's modes afterwards.
#pragma once

#include <csignal>
#include <string>
#include <termios.h>

namespace quandor::demo::testing {

std::string partPath(const std::string& name);

struct PipeRun {
    int status = -1; // as from waitpid
    std::string out;
};

PipeRun runOnPipe(const std::string& path, const std::string& seconds);

enum class Ending { byItself, key, signal };

struct TerminalRun {
    int status = -1;
    std::string out;
    termios before{};
    termios after{};
};

// With Ending::key or Ending::signal the part is given a long time and is
// ended, once its first frame is out, by a key press or by `signal`.
TerminalRun runOnTerminal(const std::string& path, const std::string& seconds, Ending ending, int signal = SIGTERM);

} // namespace quandor::demo::testing
