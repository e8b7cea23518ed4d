/*
 * Starts small shell scripts in a temporary directory and checks how a start failed or how the
 * child ended. startChild gives a pid or an errno value; the pid then goes to waitForChild, which
 * reaps the child and reports its exit code or signal. awaitChildEnd can come between the two,
 * since it waits for the end without reaping.
 */
#include "machine/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace quandor {
namespace {

using testing::readFile;

// The last three fields count only when starts is true. exitCode is -1 for a child that a signal
// ended.
struct ChildCase {
    const char* name;
    bool starts;
    int startError; // when it does not start
    bool ran;
    int exitCode;
    int signal;
};

TEST(ChildProcess, RunsByExactNameAndReportsHowItEnded) {
    testing::TempDir dir;
    dir.write("part1.", "#!/bin/sh\nexit 0\n", 0755);
    dir.write("part2.", "#!/bin/sh\nexit 3\n", 0755);
    // The shell signals itself, so exit 0 is not reached and the signal is what gets reported.
    dir.write("part3.", "#!/bin/sh\nkill -TERM $$\nexit 0\n", 0755);
    dir.write("part4.", "#!/bin/sh\nexit 0\n", 0644);
    dir.write("part5.", "exit 0\n", 0755); // no interpreter line: not a program
    std::filesystem::create_directory(dir.path() + "/part6.");
    std::filesystem::create_directory(dir.path() + "/sub");
    // This script exists and is executable, so the ENOENT expected for it comes from the directory
    // in its name, not from a missing file.
    dir.write("sub/part7.", "#!/bin/sh\nexit 0\n", 0755);

    const std::vector<ChildCase> cases = {
        {"part1.", true, 0, true, 0, 0},
        {"part2.", true, 0, true, 3, 0},
        {"part3.", true, 0, false, -1, SIGTERM},
        {"part4.", false, EACCES, false, -1, 0},
        {"part5.", false, ENOEXEC, false, -1, 0},
        {"part6.", false, EACCES, false, -1, 0},
        {"part9.", false, ENOENT, false, -1, 0},
        {"part1", false, ENOENT, false, -1, 0}, // the point belongs to the name
        {"sub/part7.", false, ENOENT, false, -1, 0},
        {"../part1.", false, ENOENT, false, -1, 0},
        {"", false, ENOENT, false, -1, 0},
    };
    for (const ChildCase& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = 0;
        int error = 0;
        bool started = startChild(dir.path(), c.name, pid, error);
        ASSERT_EQ(started, c.starts) << std::strerror(error);
        if (!started) {
            EXPECT_EQ(error, c.startError) << std::strerror(error);
            continue;
        }
        ChildOutcome outcome = waitForChild(pid);
        EXPECT_EQ(outcome.ran, c.ran);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.signal, c.signal);
    }
}

// Awaited, an ended child keeps its pid (a zombie) until it is reaped, so it
// can still be signalled without the pid meaning another process.
TEST(ChildProcess, AnAwaitedChildIsHeldUntilReaped) {
    testing::TempDir dir;
    dir.write("part1.", "#!/bin/sh\nexit 5\n", 0755);
    pid_t pid = 0;
    int error = 0;
    ASSERT_TRUE(startChild(dir.path(), "part1.", pid, error)) << std::strerror(error);
    ASSERT_TRUE(awaitChildEnd(pid));
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the command name, which stands in parentheses and may contain some
    // itself, so the search runs from the end.
    ASSERT_NE(stat.rfind(") Z "), std::string::npos) << stat;
    // Signalling a zombie succeeds without effect, so the exit code below is still 5.
    EXPECT_EQ(::kill(pid, SIGKILL), 0);
    ChildOutcome outcome = waitForChild(pid);
    EXPECT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_FALSE(awaitChildEnd(pid));
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(ChildProcess, GetsNoArgumentsTheEnvironmentAndUnblockedSignals) {
    testing::TempDir dir;
    dir.write("part1.",
              "#!/bin/sh\n"
              "echo \"$#:$0:$QUANDOR_CHILD_MARK\" > seen\n"
              "kill -TERM $$\n"
              "echo survived >> seen\n",
              0755);
    ::setenv("QUANDOR_CHILD_MARK", "inherited", 1);
    // The launcher keeps the ending signals blocked for its watcher thread.
    sigset_t ending;
    sigset_t previous;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    // A blocked mask passes through fork and exec. If startChild left it in place, the script's
    // own SIGTERM would stay pending and the script would go on to write its second line.
    pthread_sigmask(SIG_BLOCK, &ending, &previous);

    pid_t pid = 0;
    int error = 0;
    ASSERT_TRUE(startChild(dir.path(), "part1.", pid, error)) << std::strerror(error);
    ChildOutcome outcome = waitForChild(pid);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::unsetenv("QUANDOR_CHILD_MARK");

    // The child runs with the directory as its working directory: $0 is ./part1. and seen lands
    // there.
    EXPECT_EQ(readFile(dir.path() + "/seen"), "0:./part1.:inherited\n");
    EXPECT_EQ(outcome.signal, SIGTERM);
}

} // namespace
} // namespace quandor
