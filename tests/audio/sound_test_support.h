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

// The recording from its first loud frame on, or from 0.1 s later when
// underruns were counted (the device ran dry as it came back): what the test
// then lines up with the render. The frame it starts at, npos without sound.
inline std::size_t followFromResume(std::vector<std::int16_t>& recorded, std::uint64_t underruns) {
    std::size_t first = firstLoudFrame(recorded, 0);
    if (first == std::string::npos) return first;
    std::size_t from = std::min(first + (underruns > 0 ? SoundServer::rate / 10 : 0), recorded.size() / 2);
    recorded.erase(recorded.begin(), recorded.begin() + static_cast<std::ptrdiff_t>(2 * from));
    return from;
}

// The song rendered offline at the server's rate, length seconds of it.
inline std::vector<std::int16_t> renderOf(const TempDir& dir, const std::string& song, double length) {
    std::string out = dir.file("render.wav");
    Child render({buildDir() + "/quandor-player", "render", song, "-o", out, "--rate",
                  std::to_string(SoundServer::rate), "--seconds", std::to_string(length), "--force"},
                 ownEnvironment(), dir.file("render.err"));
    EXPECT_EQ(render.wait(std::chrono::seconds(120)), 0) << slurp(dir.file("render.err"));
    SoundFile file = readSoundFile(out);
    EXPECT_EQ(file.rate, SoundServer::rate);
    return file.samples;
}

} // namespace quandor::testing
