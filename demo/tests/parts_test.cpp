/*
 * Starts every listed part as a child process, on a pipe and on a pseudo-terminal, and judges the
 * bytes it wrote, its wait status and the terminal modes it left. The run helpers do the starting,
 * ending and collecting, and hand back one record per run for the tests to check. The remaining
 * tests turn on the helpers' own deadline, using a script that refuses to end, and on the scene's
 * length setting and canvas, which are called directly in this process.
 */
#include "run_part.h"

#include "parts/scene.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace quandor::demo {
namespace {

using testing::Ending;

// The final dot belongs to the file name. part10. to part12. are absent because they are song
// files, not programs that draw.
const char* const parts[] = {"part1.", "part2.", "part3.", "part4.", "part5.",
                             "part6.", "part7.", "part8.", "part9.", "part13."};

// What the part writes last: attributes reset, cursor shown, main screen back.
constexpr const char* restoreSequence = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?1049l";

// Both flags have to be back: line input without echo still counts as not restored.
bool cooked(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

// The size check keeps size() - 24 from wrapping round on short output, which would make substr
// throw.
std::string describe(const std::string& part, const std::string& out) {
    return part + " wrote " + std::to_string(out.size()) + " bytes, ending \"" +
           (out.size() > 24 ? out.substr(out.size() - 24) : out) + "\"";
}

TEST(Parts, OnAPipePrintTheirTitleLineAndEnd) {
    for (const std::string part : parts) {
        const auto run = testing::runOnPipe(testing::partPath(part), "0.2");
        // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first.
        // ASSERT leaves the whole test, so the parts after a failing one are not run.
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << part << " status " << run.status;
        EXPECT_EQ(run.out.rfind("QUANDOR  -  part ", 0), 0u) << describe(part, run.out);
        // The first newline must be the last byte, so there is exactly one line. Empty output
        // would pass here, as npos equals 0 - 1, but the title check above has already failed it.
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << describe(part, run.out);
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << describe(part, run.out);
    }
}

TEST(Parts, OnATerminalDrawAndLeaveItAsTheyFoundIt) {
    for (const std::string part : parts) {
        const auto run = testing::runOnTerminal(testing::partPath(part), "0.2", Ending::byItself);
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << part << " status " << run.status;
        EXPECT_NE(run.out.find("\x1b[?1049h"), std::string::npos) << describe(part, run.out);
        EXPECT_NE(run.out.find("\x1b[H"), std::string::npos) << part << " drew no frame";
        // The 25 bytes of the sequence must be the very end of the output: anything drawn after
        // them would land on the user's main screen.
        EXPECT_EQ(run.out.rfind(restoreSequence), run.out.size() - std::string(restoreSequence).size())
            << describe(part, run.out);
        EXPECT_TRUE(cooked(run.after)) << part;
        // Comparing the whole flag word also catches changes that cooked() does not look at, such
        // as signal keys left off.
        EXPECT_EQ(run.after.c_lflag, run.before.c_lflag) << part;
        EXPECT_EQ(run.after.c_cc[VMIN], run.before.c_cc[VMIN]) << part;
    }
}

TEST(Parts, EndAtAKeyLongBeforeTheirTime) {
    for (const std::string part : parts) {
        // 600 seconds is far beyond the default deadline of 20, so a part that ignores the key is
        // killed and fails the status check.
        const auto run = testing::runOnTerminal(testing::partPath(part), "600", Ending::key);
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << part << " status " << run.status;
        EXPECT_NE(run.out.find(restoreSequence), std::string::npos) << describe(part, run.out);
        EXPECT_TRUE(cooked(run.after)) << part;
    }
}

TEST(Parts, EndOnASignalWithTheTerminalRestored) {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (const std::string part : parts)
        for (int signal : signals) {
            const auto run = testing::runOnTerminal(testing::partPath(part), "600", Ending::signal, signal);
            // The part must die of the signal itself. A handler that restores the terminal and
            // then calls exit would fail here, because the parent would see a normal exit.
            ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal)
                << part << " signal " << signal << " status " << run.status;
            EXPECT_NE(run.out.find(restoreSequence), std::string::npos) << describe(part, run.out);
            EXPECT_TRUE(cooked(run.after)) << part << " signal " << signal;
        }
}

// The harness itself: a part that ignores the signal it is ended with, and
// one that never closes its output, are killed at the deadline and fail the
// test instead of holding it until CTest's time-out.
TEST(PartHarness, APartThatDoesNotEndIsKilledAtTheDeadline) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/quandor-part-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string stubborn = std::string(folder) + "/stubborn.";
    {
        // The inner scope closes the script before it is run: until then its text may still be in
        // the buffer, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(stubborn);
        // An ignored signal stays ignored across exec, so sleep survives TERM too. The printed
        // escape is the first frame that runOnTerminal waits for before it signals. With exec,
        // sleep keeps the script's process id, so the kill reaches it and no child is left holding
        // the output open.
        script << "#!/bin/sh\ntrap '' TERM\nprintf '\\033[H'\nexec sleep 600\n";
    }
    std::filesystem::permissions(stubborn, std::filesystem::perms::owner_all);
    const auto deadline = std::chrono::milliseconds(1500);
    const auto start = std::chrono::steady_clock::now();
    testing::TerminalRun onTerminal;
    // This passes only if the statement raises exactly one non-fatal failure containing the text,
    // so the harness's own complaint does not fail the test.
    EXPECT_NONFATAL_FAILURE(onTerminal = testing::runOnTerminal(stubborn, "600", Ending::signal, SIGTERM, deadline),
                            "had not ended");
    EXPECT_TRUE(onTerminal.killedAtDeadline);
    EXPECT_TRUE(WIFSIGNALED(onTerminal.status) && WTERMSIG(onTerminal.status) == SIGKILL) << onTerminal.status;
    testing::PipeRun onPipe;
    EXPECT_NONFATAL_FAILURE(onPipe = testing::runOnPipe(stubborn, "600", deadline), "had not ended");
    EXPECT_TRUE(onPipe.killedAtDeadline);
    // Two runs of 1500 ms each must fit in 6000 ms, which leaves 3000 ms for starting and killing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4 * deadline);
    std::filesystem::remove_all(folder);
}

TEST(Scene, LengthSetting) {
    const struct {
        const char* setting;
        double seconds;
    } cases[] = {
        {nullptr, 7.0}, {"", 7.0},   {"0.2", 0.2}, {"0", 0.0},   {"12", 12.0},
        {"abc", 7.0},   {"-1", 7.0}, {"2s", 7.0},  {"nan", 7.0}, {"1e9", 7.0},
    };
    // "0" is a length of its own, not a missing one. Trailing text, a negative number, nan and a
    // value as large as 1e9 fall back to the default of 7.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(sceneSeconds(7.0, c.setting), c.seconds) << (c.setting ? c.setting : "(unset)");
}

TEST(Scene, CanvasClipsAndRendersOnlyChangedColours) {
    Canvas canvas(3, 2);
    canvas.clear(16);
    canvas.put(-1, 0, U'x', 1, 2);
    canvas.put(3, 1, U'x', 1, 2);
    canvas.put(0, 2, U'x', 1, 2);
    canvas.putText(1, 0, "ab", 9, 16);
    canvas.put(0, 1, U'█', 9, 16);
    canvas.put(2, 1, U'z', 3, 4); // the bottom right cell is never written
    // A colour code is sent only when the colours change: a and b share one, and the block on the
    // next row still uses it. The untouched cells fall back to 7 on 16. With false, the block's
    // three UTF-8 bytes become a plain #.
    EXPECT_EQ(canvas.render(true),
              "\x1b[H\x1b[38;5;7;48;5;16m \x1b[38;5;9;48;5;16mab\r\n\xe2\x96\x88\x1b[38;5;7;48;5;16m ");
    EXPECT_EQ(canvas.render(false), "\x1b[H\x1b[38;5;7;48;5;16m \x1b[38;5;9;48;5;16mab\r\n#\x1b[38;5;7;48;5;16m ");
}

} // namespace
} // namespace quandor::demo
