// What the tests through the private sound server share: the build's
// programs, files read whole, and the offline render of a song at the
// server's rate to line a recording up with.
#pragma once

#include "sound_server.h"
#include "stream_match.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace quandor::testing {

inline std::string buildDir() {
    const char* dir = std::getenv("QUANDOR_BUILD_DIR");
    return dir ? dir : ".";
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline std::vector<std::string> ownEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

inline double seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Bounds on what a user feels, one set for every machine the tests may run
// on, down to two cores with both busy: each is several times what a quiet
// machine measures, and each test prints its figure.
// - A program ends within 1.5 s of q or a stop signal: the fade (at most
//   120 ms), the device's last period and its close take about 0.3 s on two
//   loaded cores, the rest is the loaded machine's scheduling. Under
//   AddressSanitizer the end is waited for but not timed: the kernel's
//   teardown of the process (its shadow memory beside the sound server's
//   shared pools) alone took from 0.2 s to more than 6 s on two busy cores,
//   none of it the program's work. So under ThreadSanitizer, whose end of a
//   process took 3.5 s there, the sound gone at the server within 76 ms.
// - The sound is gone at the server within 0.25 s of q or the signal: the
//   fade and what the server still holds (0.1 s at most on a quiet machine).
// - Sound comes back within 3 s of a returned server: the sink's retries
//   wait at most 0.8 s between them, a fresh stream then has to start.
// endWithin bounds the program's own work to end (a sink's close measured in
// this process), exitWithin the program ended as its parent sees it (under
// either sanitizer only a limit to the wait).
inline constexpr double endWithin = 1.5;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double exitWithin = 30.0;
#else
inline constexpr double exitWithin = endWithin;
#endif
inline constexpr double silenceWithin = 0.25;
// A whole song played through the server holds music from at most 3 s after
// play starts (its start, the song's map, the device's open). Under
// ThreadSanitizer that start took 5.5 s on two busy cores, the instrumented
// map most of it: there the test plays this much longer, so that the start
// is waited for, not timed.
#if defined(__SANITIZE_THREAD__)
inline constexpr double startAllowance = 10.0;
#else
inline constexpr double startAllowance = 0.0;
#endif
inline constexpr double soundBackWithin = 3.0;
// How long a test waits for a program that should end before it fails it.
inline constexpr std::chrono::milliseconds exitWait{static_cast<int>(1000 * exitWithin) + 2000};

// How long the whole-song runs play: QUANDOR_SOUND_SECONDS (scripts/sound-test
// sets a whole song's length), else a short run.
inline double playSeconds() {
    const char* text = std::getenv("QUANDOR_SOUND_SECONDS");
    double value = text ? std::atof(text) : 0;
    return value > 0 ? value : 15;
}

// The underruns in a program's line on its sound ("...sound: N underruns,
// ..."), 0 when it gives none.
inline std::uint64_t underrunsSaid(const std::string& text) {
    const std::size_t at = text.find("sound: ");
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 7, nullptr, 10);
}

// The recording from where a device that came back settled: its first loud
// frame on or, when underruns were counted, from the end of the last run of
// 1 ms of exact silence within half a second of that frame (a fresh stream's
// first pulls can outrun the ring's start level on a loaded machine; the ring
// then fills up again once, or more often, and how soon depends on the
// machine). What the test then lines up with the render, and any gap after it
// is still one. The frame it starts at, npos without sound.
inline std::size_t followFromResume(std::vector<std::int16_t>& recorded, std::uint64_t underruns) {
    const std::size_t first = firstLoudFrame(recorded, 0);
    if (first == std::string::npos) return first;
    std::size_t from = first;
    if (underruns > 0) {
        constexpr std::size_t gapFrames = SoundServer::rate / 1000;
        const std::size_t until = std::min(first + SoundServer::rate / 2, recorded.size() / 2);
        std::size_t run = 0;
        for (std::size_t i = first; i < until; ++i) {
            const bool zero = recorded[2 * i] == 0 && recorded[2 * i + 1] == 0;
            if (!zero && run >= gapFrames) from = i;
            run = zero ? run + 1 : 0;
        }
    }
    recorded.erase(recorded.begin(), recorded.begin() + static_cast<std::ptrdiff_t>(2 * from));
    return from;
}

// The song rendered offline at the server's rate, length seconds of it.
inline std::vector<std::int16_t> renderOf(const TempDir& dir, const std::string& song, double length) {
    std::string out = dir.file("render.wav");
    Child render({buildDir() + "/quandor-player", "render", song, "-o", out, "--rate",
                  std::to_string(SoundServer::rate), "--seconds", std::to_string(length), "--force", "--player",
                  "launcher"},
                 ownEnvironment(), dir.file("render.err"));
    EXPECT_EQ(render.wait(std::chrono::seconds(120)), 0) << slurp(dir.file("render.err"));
    SoundFile file = readSoundFile(out);
    EXPECT_EQ(file.rate, SoundServer::rate);
    return file.samples;
}

} // namespace quandor::testing
