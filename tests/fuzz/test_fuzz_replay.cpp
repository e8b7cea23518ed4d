// Every input the fuzzer once found a fault with, and the seed modules, run
// again through what the fuzzer runs: each must come through whole, leaving no
// file open, no memory taken and the timer vector as it was.
#include "fuzz_module.h"
#include "seed_modules.h"
#include "tracker_module/module_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quandor {
namespace {

constexpr int interrupts = 3000;

void expectClean(const ModuleRun& run) {
    EXPECT_EQ(run.openHandles, 0);
    EXPECT_EQ(run.paragraphsLost, 0);
    EXPECT_TRUE(run.timerVectorRestored);
    EXPECT_TRUE(run.interruptsEnabled);
}

TEST(FuzzReplay, FoundInputsComeThrough) {
    for (const auto& entry : std::filesystem::directory_iterator(QUANDOR_CRASH_DIR)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        for (song::PlayerKind player : everyPlayer)
            expectClean(playModuleBytes(bytes.data(), bytes.size(), interrupts, player));
        EXPECT_TRUE(trackerReadIsSound(bytes.data(), bytes.size()));
    }
}

// The seeds are modules in every form the loader reads: each loads and plays
// (the card hears from the player), so the fuzzer starts from songs that play.
TEST(FuzzReplay, SeedModulesLoadPlayAndComeThrough) {
    for (const auto& [name, bytes] : seedModules()) {
        SCOPED_TRACE(name);
        for (song::PlayerKind player : everyPlayer) {
            const ModuleRun run = playModuleBytes(bytes.data(), bytes.size(), interrupts, player);
            EXPECT_TRUE(run.loaded);
            EXPECT_GT(run.cardWritesWhilePlaying, 1000u);
            expectClean(run);
        }
        EXPECT_TRUE(trackerReadIsSound(bytes.data(), bytes.size()));
    }
}

// The seeds of the forms only the tracker module's reader reads: each reads
// (the cut one with its notice; the S3M ones with their stereo sample and
// AdLib parts told) and plays with the tracker player, and comes through the
// launcher's loader clean, whatever it makes of them. The S3M and XM seeds
// are read whole by their readers, so the fuzzer starts from modules that
// reach every part of them.
TEST(FuzzReplay, TrackerSeedModulesReadAndComeThrough) {
    for (const auto& [name, bytes] : trackerSeedModules()) {
        SCOPED_TRACE(name);
        tracker::Module module;
        std::string error;
        const bool s3m = name.starts_with("s3m-");
        const bool xm = name.starts_with("xm-");
        if (s3m || xm) {
            EXPECT_TRUE(s3m ? tracker::readS3m(bytes, module, error) : tracker::readXm(bytes, module, error)) << error;
            for (const auto& notice : module.notices)
                if (!s3m || (notice.find("stereo") == std::string::npos && notice.find("AdLib") == std::string::npos))
                    ADD_FAILURE() << notice;
            EXPECT_TRUE(tracker::readModule(bytes, module, error)) << error;
        } else {
            EXPECT_TRUE(tracker::readModule(bytes, module, error)) << error;
            EXPECT_EQ(module.notices.empty(), name != "mk-cut-sample");
        }
        EXPECT_TRUE(trackerReadIsSound(bytes.data(), bytes.size()));
        expectClean(playModuleBytes(bytes.data(), bytes.size(), interrupts));
        const ModuleRun tracked = playModuleBytes(bytes.data(), bytes.size(), interrupts, song::PlayerKind::tracker);
        EXPECT_TRUE(tracked.loaded);
        expectClean(tracked);
    }
}

// A real song cut at every byte length loads (or fails) and then plays its
// first rows without fault: the loader reads what the file lacks as 0, as
// the launcher does; the whole file plays.
TEST(FuzzReplay, EveryTruncationOfARealSongLoadsAndPlays) {
    const char* buildDir = std::getenv("QUANDOR_BUILD_DIR");
    ASSERT_NE(buildDir, nullptr);
    std::ifstream in(std::filesystem::path(buildDir) / "demo" / "part10.", std::ios::binary);
    std::vector<std::uint8_t> song((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(song.size(), 1084u);
    for (std::size_t size = 0; size <= song.size(); ++size) {
        SCOPED_TRACE(size);
        const ModuleRun run = playModuleBytes(song.data(), size, 600);
        if (size == song.size()) {
            EXPECT_TRUE(run.loaded);
            EXPECT_GT(run.cardWritesWhilePlaying, 1000u);
        }
        expectClean(run);
        EXPECT_TRUE(trackerReadIsSound(song.data(), size));
        // The tracker player refuses a file cut in its patterns and plays
        // the rest: a cut every 61 bytes, and the whole file.
        if (size % 61 == 0 || size == song.size()) {
            const ModuleRun tracked = playModuleBytes(song.data(), size, 600, song::PlayerKind::tracker);
            if (size == song.size()) {
                EXPECT_TRUE(tracked.loaded);
            }
            expectClean(tracked);
        }
        if (HasFailure()) break;
    }
}

} // namespace
} // namespace quandor
