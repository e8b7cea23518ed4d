// The bundled production from start to end, as a user runs it: keys y and 2
// on a terminal, the ten parts in order (each names itself in the window's
// title), the three songs recorded around them, and exit code 0.
#include "launcher/pty_session.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace quandor::testing {
namespace {

std::vector<std::string> partTitlesInOrder(const std::string& screen) {
    std::vector<std::string> titles;
    for (std::size_t at = screen.find("\x1b]2;"); at != std::string::npos; at = screen.find("\x1b]2;", at + 1)) {
        const std::size_t end = screen.find('\x07', at);
        if (end == std::string::npos) break;
        titles.push_back(screen.substr(at + 4, end - at - 4));
    }
    return titles;
}

// Seconds of the recording whose 20 ms blocks are not silent.
double soundingSeconds(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return 0;
    const auto block = static_cast<std::size_t>(info.samplerate / 50);
    std::vector<short> frames(block * static_cast<std::size_t>(info.channels));
    int sounding = 0;
    while (sf_readf_short(file, frames.data(), static_cast<sf_count_t>(block)) == static_cast<sf_count_t>(block)) {
        double sum = 0;
        for (short s : frames) sum += double(s) * s;
        if (std::sqrt(sum / static_cast<double>(frames.size())) > 30.0) ++sounding;
    }
    sf_close(file);
    return sounding / 50.0;
}

TEST(Show, TheBundledProductionRunsWholeWithItsThreeSongs) {
    const std::filesystem::path demo = std::filesystem::path(std::getenv("QUANDOR_BUILD_DIR")) / "demo";
    TempDir folder;
    for (const char* name : {"part1.", "part2.", "part3.", "part4.", "part5.", "part6.", "part7.", "part8.", "part9.",
                             "part13.", "part10.", "part11.", "part12."})
        std::filesystem::copy_file(demo / name, folder.file(name));

    QuandorSession session(folder.path(), {"QUANDOR_PART_SECONDS=0.6", "QUANDOR_AUDIO=wav:" + folder.file("show.wav"),
                                           "QUANDOR_TRACE=" + folder.file("trace")});
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForScreen("[Y/N]"));
    session.type("y");
    ASSERT_TRUE(session.waitForScreen("etc ..."));
    session.type("2");
    EXPECT_EQ(session.waitForExit(), 0);

    const std::vector<std::string> expected = {
        "part 1:", "part 2:", "part 3:", "part 4:", "part 5:", "part 6:", "part 7:", "part 8:", "part 9:", "part 13:"};
    const auto titles = partTitlesInOrder(session.screen());
    ASSERT_EQ(titles.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(titles[i].find(expected[i]), std::string::npos) << titles[i];

    // Three songs hooked and unhooked, each with its interrupts.
    std::istringstream trace(folder.read("trace"));
    std::vector<int> interruptsPerSong;
    for (std::string line; std::getline(trace, line);) {
        if (line == "hook") interruptsPerSong.push_back(0);
        else if (line.rfind("irq ", 0) == 0 && !interruptsPerSong.empty()) ++interruptsPerSong.back();
    }
    ASSERT_EQ(interruptsPerSong.size(), 3u);
    double playingSeconds = 0;
    for (int count : interruptsPerSong) {
        EXPECT_GT(count, 300);
        playingSeconds += count * 1193.0 / 1193182.0;
    }
    // The recording sounds for about as long as the songs were hooked.
    EXPECT_GT(soundingSeconds(folder.file("show.wav")), 0.7 * playingSeconds);
}

} // namespace
} // namespace quandor::testing
