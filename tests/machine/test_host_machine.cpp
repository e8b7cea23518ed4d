/*
 * Tests the host machine from outside, by starting a separate probe program and watching its exit
 * code, output and files. Each test makes a temporary directory, sometimes with a shell script as
 * the part to run, and starts a Probe there with chosen settings and a mode. It then types keys
 * through a pipe, closes the input or sends signals. The output is read back from files, mostly
 * after exitCode has seen the probe end. Waits are bounded, so a probe that hangs fails its test
 * instead of blocking the run.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quandor {
namespace {

using testing::readFile;

// The probe program in a directory of its own, its standard input a pipe
// that the test writes keys into, its output in files.
class Probe {
public:
    // Settings are NAME=value strings for the probe's environment. The directory is kept by
    // reference, so it must outlive the Probe.
    Probe(const testing::TempDir& dir, std::vector<std::string> settings, const char* mode = "prompt") : dir_(dir) {
        int input[2];
        // Close-on-exec keeps the pipe's write end out of the probe. If the probe held a copy,
        // closing ours would never give it the end of input.
        if (::pipe2(input, O_CLOEXEC) != 0) return;
        keys_ = input[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        // File actions run in the order they were added: the directory changes first, so the
        // relative names out and err are created inside it.
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> environment = std::move(settings);
        // Comes after the test's settings, so a test that sets QUANDOR_AUDIO itself has its value
        // found first.
        environment.emplace_back("QUANDOR_AUDIO=none");
        // The rest of the environment is passed on, but not the variables that configure the
        // machine, so the settings of whoever runs the tests cannot change a result.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ULTRASND=", 0) != 0 && std::string(*e).rfind("QUANDOR_", 0) != 0)
                environment.emplace_back(*e);
        // The pointers are collected only once the list is complete, because adding to it could
        // move the strings they point into.
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = QUANDOR_HOST_PROBE;
        std::string modeArgument = mode;
        char* argv[] = {program.data(), modeArgument.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
    }
    // A probe still running, for instance after a failed assertion or a timeout, is killed and
    // reaped here. exitCode sets pid_ to -1 once it has reaped the process, so its number is not
    // signalled after the system may have reused it.
    ~Probe() {
        endInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The probe may have ended already (a bad setting ends it at once): the
    // write then fails with EPIPE, whatever the timing, instead of raising
    // SIGPIPE in the test.
    void type(const std::string& text) {
        // SIGPIPE is blocked in this thread for the length of the write, so it stays pending and
        // can be taken away before the old mask returns.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        sigset_t before;
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
        // The result is ignored on purpose: a probe that has already ended is judged by its exit
        // code and output.
        [[maybe_unused]] auto n = ::write(keys_, text.data(), text.size());
        // A zero timeout makes the wait below return at once when no signal is pending.
        const timespec none{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &none); // the one this write raised, if any
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    // Setting keys_ to -1 makes a second call harmless; the destructor calls this again after a
    // test has done so.
    void endInput() {
        if (keys_ >= 0) ::close(keys_);
        keys_ = -1;
    }
    void signal(int number) { ::kill(pid_, number); }

    // The exit code, or -1 when it did not end within the time a loaded
    // machine may need.
    int exitCode() {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        // Polls without blocking so that the time limit can be checked between tries.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        // Death by a signal is reported as 1000 plus its number, beyond any exit code. A probe
        // killed by SIGTERM gives 1015, while one that handles it and exits with 128 + 15 gives
        // 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    std::string out() const { return readFile(dir_.path() + "/out"); }
    std::string err() const { return readFile(dir_.path() + "/err"); }

private:
    const testing::TempDir& dir_;
    pid_t pid_ = -1;
    int keys_ = -1;
};

// Gives up with false after 20 seconds, so callers assert on the result before relying on the
// file.
bool waitForFile(const std::string& path) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path))
        if (std::chrono::steady_clock::now() > giveUp) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

// What the probe writes first in prompt mode. Output equal to this alone means that no part ran to
// its end and none was reported as failed.
constexpr const char* prompt = "Is there a GUS installed in your computer ? [Y/N]\r\n";

struct KeysCase {
    const char* what;
    std::string keys;
    int exitCode;
    std::string output;
};

// Keys are typed straight after the start and the input is closed at once; the bytes wait in the
// pipe until the probe reads them. Exit code 1 is the Esc path and 0 the path that ran the part.
// An arrow key also begins with the Esc byte, so the case with a y after it shows that the whole
// sequence is taken as one key.
TEST(HostMachine, KeysFromStandardInputAtThePrompt) {
    const std::vector<KeysCase> cases = {
        {"Y runs the part", "y", 0, std::string(prompt) + "part one\nran\r\n"},
        {"keys no prompt acts on are passed over", "x!\r 7Y", 0, std::string(prompt) + "part one\nran\r\n"},
        {"Esc", "\x1b", 1, prompt},
        {"the end of input acts as Esc", "", 1, prompt},
        {"N is not an answer here", "n", 1, prompt},
        {"Ctrl-C acts as Esc", "\x03y", 1, prompt},
        {"an arrow key is not Esc", "\x1b[Ay", 0, std::string(prompt) + "part one\nran\r\n"},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        dir.write("part1.", "#!/bin/sh\necho part one\n", 0755);
        Probe probe(dir, {});
        probe.type(c.keys);
        probe.endInput();
        EXPECT_EQ(probe.exitCode(), c.exitCode);
        EXPECT_EQ(probe.out(), c.output);
        EXPECT_EQ(probe.err(), "");
    }
}

TEST(HostMachine, AMissingPartIsAFailureAndTheRunGoesOn) {
    testing::TempDir dir;
    Probe probe(dir, {});
    probe.type("y");
    probe.endInput();
    EXPECT_EQ(probe.exitCode(), 0);
    // No part1. was written to the directory, so the start fails. The probe says so and still ends
    // with 0.
    EXPECT_EQ(probe.out(), std::string(prompt) + "failed\r\n");
}

TEST(HostMachine, TheChildHasStandardInputWhileItRuns) {
    testing::TempDir dir;
    dir.write("part1.", "#!/bin/sh\nread line\necho \"child read $line\"\n", 0755);
    Probe probe(dir, {});
    probe.type("y");
    ASSERT_TRUE(waitForFile(dir.path() + "/.probe-pid"));
    // Typed while the child runs: the child's, not the prompt's.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Had the prompt's reader taken this line, the child would see only the end of input and echo
    // an empty name.
    probe.type("hello\n");
    probe.endInput();
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(probe.out(), std::string(prompt) + "child read hello\nran\r\n");
}

TEST(HostMachine, BadSettingsEndWithOneLineBeforeAnythingElse) {
    // Each value is wrong in its own way: out of range, not a number, an unknown word, an
    // unsupported file ending, or a path in a directory that does not exist.
    for (const char* setting : {"ULTRASND=999", "QUANDOR_MEMORY_KB=lots", "QUANDOR_CARD=loud", "QUANDOR_AUDIO=beeper",
                                "QUANDOR_TRACE=no/such/dir/trace", "QUANDOR_PART_SECONDS=abc", "QUANDOR_RECORD=run.avi",
                                "QUANDOR_RECORD=no/such/dir/run.mkv"}) {
        SCOPED_TRACE(setting);
        testing::TempDir dir;
        Probe probe(dir, {setting});
        probe.type("y");
        probe.endInput();
        EXPECT_EQ(probe.exitCode(), 1);
        // The prompt must not have appeared, although a y was waiting in the input.
        EXPECT_EQ(probe.out(), "");
        std::string err = probe.err();
        EXPECT_EQ(err.rfind("host_probe: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(HostMachine, WritingTheDivisorWithInterruptsEnabledStopsTheProgram) {
    testing::TempDir dir;
    Probe probe(dir, {}, "unguarded");
    // The probe aborts, so it dies by SIGABRT and does not exit with a code of its own.
    EXPECT_EQ(probe.exitCode(), 1000 + SIGABRT);
    EXPECT_EQ(probe.err(), "quandor: the timer divisor written with interrupts enabled\n");
}

// duringChild chooses whether the signal is sent at the prompt or while the part runs. childSaw is
// empty where no child was started.
struct SignalCase {
    const char* what;
    int signal;
    bool duringChild;
    int exitCode;
    const char* childSaw; // what the child wrote when it got a signal
};

TEST(HostMachine, EndingSignals) {
    const std::vector<SignalCase> cases = {
        {"SIGTERM at the prompt", SIGTERM, false, 128 + SIGTERM, ""},
        {"SIGHUP at the prompt", SIGHUP, false, 128 + SIGHUP, ""},
        {"SIGINT at the prompt acts as Esc", SIGINT, false, 1, ""},
        {"SIGTERM while a part runs reaches the part", SIGTERM, true, 128 + SIGTERM, "TERM\n"},
        {"SIGINT while a part runs reaches the part", SIGINT, true, 128 + SIGINT, "INT\n"},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        // The traps are set before the file started is created, so waiting for that file ensures
        // they are in place. The script sleeps in short steps because a shell runs a trap only
        // after its current command ends; 200 steps keep it alive for about ten seconds.
        dir.write("part1.",
                  "#!/bin/sh\n"
                  "trap 'echo TERM > saw; exit 7' TERM\n"
                  "trap 'echo INT > saw; exit 7' INT\n"
                  "touch started\n"
                  "i=0; while [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n",
                  0755);
        Probe probe(dir, {});
        ASSERT_TRUE(waitForFile(dir.path() + "/.probe-pid"));
        if (c.duringChild) {
            probe.type("y");
            ASSERT_TRUE(waitForFile(dir.path() + "/started"));
        } else {
            // The prompt is shown just before the keyboard is polled.
            auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (probe.out() != prompt && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // A little more time for the probe to get from showing the prompt to polling the
            // keyboard.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Goes to the probe's process alone, not to its group, so the child's file saw proves that
        // the probe passed the signal on.
        probe.signal(c.signal);
        // The child leaves with 7 from its trap, yet the probe must end with 128 plus the signal
        // number. SIGINT at the prompt is the exception and gives 1, like Esc.
        EXPECT_EQ(probe.exitCode(), c.exitCode);
        EXPECT_EQ(readFile(dir.path() + "/saw"), c.childSaw);
        EXPECT_EQ(probe.out(), prompt);
    }
}

TEST(HostMachine, TraceHasTheTimerEventsInOrder) {
    testing::TempDir dir;
    Probe probe(dir, {"QUANDOR_TRACE=trace"}, "timer");
    probe.endInput();
    ASSERT_EQ(probe.exitCode(), 0);
    std::vector<std::string> lines;
    std::istringstream trace(readFile(dir.path() + "/trace"));
    for (std::string line; std::getline(trace, line);) lines.push_back(line);
    // Guards the fixed positions read below, in particular lines.size() - 2.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "hook");
    EXPECT_EQ(lines[1], "divisor 1193");
    EXPECT_EQ(lines[2], "irq 1");
    EXPECT_EQ(lines[lines.size() - 2], "divisor 0");
    EXPECT_EQ(lines.back(), "unhook");
    // Interrupts counted one by one, each 55th passed on.
    unsigned expected = 1;
    // Starts after the hook and divisor lines and stops before the final two. expected is the
    // number the next irq line must carry, so a chain line belongs to expected - 1: after irq 55
    // it is 56, and 55 % 55 is 0.
    for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
        if (lines[i] == "chain") {
            EXPECT_EQ((expected - 1) % 55, 0u) << "chain after irq " << expected - 1;
            continue;
        }
        ASSERT_EQ(lines[i], "irq " + std::to_string(expected)) << "line " << i;
        ++expected;
    }
    // 120 interrupts are enough to pass both 55 and 110, the first two that are chained.
    EXPECT_GE(expected - 1, 120u);
}

} // namespace
} // namespace quandor
