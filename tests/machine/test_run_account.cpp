// The run's account as the user reads it after the run: names with nothing
// in them a terminal would act on, the grace a killed part had, and the
// sound's faults whenever there were any.
#include "machine/run_account.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor {
namespace {

TEST(RunAccount, NamesShowTheBytesATerminalActsOnEscaped) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"part1.", "part1."},
        {"a\x1b[2Jb", "a\\x1B[2Jb"},
        {"del\x7f", "del\\x7F"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"tab\tline\n", "tab\\x09line\\x0A"},
        {"back\\x1b", "back\\x5Cx1b"}, // a backslash of the name's own cannot pass for an escape
        {"~ ok", "~ ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunAccount::printable(c.name), c.shown);
    }
    // The sound library's reason, as it reaches the account.
    RunAccount account;
    account.soundNote("no sound device: \x7f\x1b]0;title\x07");
    EXPECT_EQ(account.lines(), std::vector<std::string>{"no sound device: \\x7F\\x1B]0;title\\x07"});
}

TEST(RunAccount, AKilledPartSaysTheGraceItHadInSeconds) {
    const struct {
        int graceMs;
        std::string line;
    } cases[] = {
        {1000, "part2.: part did not end within 1 s of SIGTERM: killed"},
        {1500, "part2.: part did not end within 1.5 s of SIGTERM: killed"},
        {250, "part2.: part did not end within 0.25 s of SIGTERM: killed"},
    };
    for (const auto& c : cases) {
        RunAccount account;
        account.partKilled("part2.", SIGTERM, std::chrono::milliseconds(c.graceMs));
        EXPECT_EQ(account.lines(), std::vector<std::string>{c.line});
    }
}

TEST(RunAccount, SoundFaultsAreToldWhenEitherCountIsNotZero) {
    const struct {
        std::uint64_t underruns;
        std::uint64_t dropped;
        std::vector<std::string> lines;
    } cases[] = {
        {0, 0, {}},
        {3, 0, {"sound: 3 underruns, 0 frames dropped"}},
        {0, 193'783, {"sound: 0 underruns, 193783 frames dropped"}},
        {3, 512, {"sound: 3 underruns, 512 frames dropped"}},
    };
    for (const auto& c : cases) {
        RunAccount account;
        account.soundFaults(c.underruns, c.dropped);
        EXPECT_EQ(account.lines(), c.lines) << c.underruns << " underruns, " << c.dropped << " dropped";
    }
}

} // namespace
} // namespace quandor
