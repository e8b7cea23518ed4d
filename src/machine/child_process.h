// Runs a child program as DOS 4B00h would: by its exact name in a directory
// (no shell, no PATH search), with no arguments and the launcher's
// environment, with signals as a fresh program has them.
#pragma once

#include <string>
#include <sys/types.h>

namespace quandor {

struct ChildOutcome {
    bool ran = false; // started and ended by itself: exit code in exitCode
    int exitCode = -1;
    int signal = 0; // killed by this signal
};

// A terminal of the machine's for the child (PartTerminal): it starts a
// session of its own with the terminal as its controlling terminal, on its
// standard output and error, and on its standard input too when input says.
struct ChildTerminal {
    std::string path;
    bool input = false;
};

// Starts ./name inside directory; false (with errno's value in error) when
// it cannot be started: missing, not executable, a directory, not a program.
// Without a terminal the child has the launcher's standard streams.
bool startChild(const std::string& directory, const char* name, pid_t& pid, int& error,
                const ChildTerminal* terminal = nullptr);
// Waits for it to end without reaping it: until it is reaped its pid stays
// its own, so another thread may still signal it without hitting a stranger.
// False when there is no such child.
bool awaitChildEnd(pid_t pid);
// Waits for it to end, through interruptions, and reaps it.
ChildOutcome waitForChild(pid_t pid);

} // namespace quandor
