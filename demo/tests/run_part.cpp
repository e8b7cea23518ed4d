/*
 * Runs one part with its length passed in the environment, ends it as asked and gathers the
 * outcome in a record. Missing the deadline both sets a flag and fails the calling test. On a
 * terminal, one end time covers the wait for the first frame and the wait for the exit, so the two
 * together cannot take twice the deadline.
 */
#include "run_part.h"

#include "support/program_run.h"
#include "support/pty_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace quandor::demo::testing {

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

std::string partPath(const std::string& name) {
    // With the variable unset, the path is relative to the working directory, as in ./demo/part1.
    const char* dir = std::getenv("QUANDOR_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/demo/" + name;
}

PipeRun runOnPipe(const std::string& path, const std::string& seconds, std::chrono::milliseconds deadline) {
    quandor::testing::ProgramOptions options;
    options.environment = {"QUANDOR_PART_SECONDS=" + seconds, "LANG=C.UTF-8"};
    options.deadline = deadline;
    const auto run = quandor::testing::runProgram({path}, options);
    if (run.killedAtDeadline)
        ADD_FAILURE() << path << " had not ended " << deadline.count() << " ms after it started; killed";
    return {run.status, run.out, run.killedAtDeadline};
}

TerminalRun runOnTerminal(const std::string& path, const std::string& seconds, Ending ending, int signal,
                          std::chrono::milliseconds deadline) {
    TerminalRun run;
    const auto end = Clock::now() + deadline;
    // The system's default settings for a new terminal: cooked and echoing.
    quandor::testing::PtyProcess part({path}, ".", {"QUANDOR_PART_SECONDS=" + seconds, "LANG=C.UTF-8"});
    if (!part.started()) return run;
    run.before = part.initialSettings();
    // Input sent before the first frame could reach the part before it has set up its terminal and
    // signal handling.
    if (ending != Ending::byItself && part.waitForScreen("\x1b[H", end)) {
        if (ending == Ending::key) {
            part.type("q");
        } else {
            part.signal(signal);
        }
    }
    run.status = part.waitForExit(end);
    // Here -1 means still running. The end time has passed, so the wait after the kill gets five
    // seconds of its own, and status then reports SIGKILL.
    if (run.status == -1) {
        part.signal(SIGKILL);
        run.status = part.waitForExit(Clock::now() + std::chrono::seconds(5));
        run.killedAtDeadline = true;
        ADD_FAILURE() << path << " had not ended " << deadline.count() << " ms after it started; killed";
    }
    run.out = part.screen();
    // The slave is still open here, so its modes can be read after the part has gone.
    run.after = part.currentSettings();
    return run;
}

} // namespace quandor::demo::testing
