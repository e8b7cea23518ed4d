// The bundled songs' renders and traces, byte for byte: each output's digest
// against the one pinned here, so that a change meant only to make the player,
// the card or the sound output faster cannot change what is heard or traced.
// They pin the launcher's own player (--player launcher), which stays exact.
#include "support/fingerprint.h"
#include "support/temp_dir.h"
#include "tools/run_tool.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace quandor::integration {
namespace {

using testing::bundledSong;
using testing::fnv1a64;
using testing::runTool;
using testing::TempDir;

std::string hex(std::uint64_t digest) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64 "u", digest);
    return text;
}

struct PinnedRender {
    const char* song;
    const char* card;  // --card
    const char* rate;  // --rate
    const char* stage; // line: the card's line out; dac: --dac
    std::uint64_t digest;
};

// One whole pass of each song, the WAV file's bytes, header included. The
// forms take each stage of the output path at least once on every song: the
// mix at the authentic card's own rate, the clean card's fixed rate, the line
// out and the raw DAC stream with its clamp, the offline resampler to 48 kHz.
// A change meant to change the sound updates these in the same commit, and
// says so; the failure gives each new line.
const PinnedRender renders[] = {
    {"part10.", "authentic", "native", "line", 0x8a20ec8a04b0fd15u},
    {"part10.", "authentic", "native", "dac", 0xba9b1138f675a02fu},
    {"part10.", "clean", "native", "line", 0x3bf1dae88632f85fu},
    {"part10.", "authentic", "48000", "line", 0xaa9f1a8a396c7107u},
    {"part11.", "authentic", "native", "line", 0xc09cdfba02100bf7u},
    {"part11.", "authentic", "native", "dac", 0xe8c12b5645f458cbu},
    {"part11.", "clean", "native", "line", 0x922049e4da8d9616u},
    {"part11.", "authentic", "48000", "line", 0x182b665dec3cc6fcu},
    {"part12.", "authentic", "native", "line", 0xcb85b4dfca8760fau},
    {"part12.", "authentic", "native", "dac", 0x7370b17d40594580u},
    {"part12.", "clean", "native", "line", 0x451aa2e17797c3f2u},
    {"part12.", "authentic", "48000", "line", 0x7807cbe3fa91138cu},
};

struct PinnedTrace {
    const char* song;
    const char* interrupts; // --interrupts
    std::uint64_t digest;
};

// quandor-player trace's standard output: the load, the start and ten seconds
// of interrupts. Updated as the renders are.
const PinnedTrace traces[] = {
    {"part10.", "10000", 0x965eecb44b242302u},
    {"part11.", "10000", 0x271661697155f040u},
    {"part12.", "10000", 0xddda964cb719d15eu},
};

TEST(PinnedSound, BundledSongsRenderToThePinnedBytes) {
    TempDir scratch;
    const std::string out = scratch.file("render.wav");
    for (const PinnedRender& pinned : renders) {
        std::vector<std::string> arguments{"render",  bundledSong(pinned.song), "-o", out, "--force", "--player",
                                           "launcher"};
        arguments.insert(arguments.end(), {"--card", pinned.card, "--rate", pinned.rate});
        if (std::string(pinned.stage) == "dac") arguments.push_back("--dac");
        // QUANDOR_OUTPUT as the line case needs it, whatever the test's environment says.
        auto run = runTool(scratch.path(), arguments, {"QUANDOR_OUTPUT=line"});
        const std::string row = std::string("{\"") + pinned.song + "\", \"" + pinned.card + "\", \"" + pinned.rate +
                                "\", \"" + pinned.stage + "\", ";
        ASSERT_EQ(run.exitCode, 0) << row << run.err;
        const std::uint64_t digest = fnv1a64(testing::readFile(out));
        EXPECT_EQ(hex(digest), hex(pinned.digest)) << "the render now gives " << row << hex(digest) << "},";
    }
}

TEST(PinnedSound, BundledSongsTraceThePinnedBytes) {
    TempDir scratch;
    for (const PinnedTrace& pinned : traces) {
        auto run = runTool(scratch.path(), {"trace", bundledSong(pinned.song), "--interrupts", pinned.interrupts,
                                            "--player", "launcher"});
        const std::string row = std::string("{\"") + pinned.song + "\", \"" + pinned.interrupts + "\", ";
        ASSERT_EQ(run.exitCode, 0) << row << run.err;
        const std::uint64_t digest = fnv1a64(run.out);
        EXPECT_EQ(hex(digest), hex(pinned.digest)) << "the trace now gives " << row << hex(digest) << "},";
    }
}

} // namespace
} // namespace quandor::integration
