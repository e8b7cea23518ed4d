// Every input the fuzzer once found a fault with, and the seed modules, run
// again through the fuzzer's own entry: each must come through whole.
#include "seed_modules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
void playModuleBytes(const std::uint8_t* data, std::size_t size, int interrupts);

namespace quandor {
namespace {

TEST(FuzzReplay, FoundInputsComeThrough) {
    for (const auto& entry : std::filesystem::directory_iterator(QUANDOR_CRASH_DIR)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}

TEST(FuzzReplay, SeedModulesComeThrough) {
    for (const auto& [name, bytes] : seedModules()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}

// A real song cut at every byte length loads (or fails) and then plays its
// first rows without fault: the loader reads what the file lacks as 0.
TEST(FuzzReplay, EveryTruncationOfARealSongLoadsAndPlays) {
    const char* buildDir = std::getenv("QUANDOR_BUILD_DIR");
    ASSERT_NE(buildDir, nullptr);
    std::ifstream in(std::filesystem::path(buildDir) / "demo" / "part10.", std::ios::binary);
    std::vector<std::uint8_t> song((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(song.size(), 1084u);
    for (std::size_t size = 0; size <= song.size(); ++size) playModuleBytes(song.data(), size, 600);
}

} // namespace
} // namespace quandor
