// Every input the fuzzer once found a fault with, and the seed modules, run
// again through the fuzzer's own entry: each must come through whole.
#include "seed_modules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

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

} // namespace
} // namespace quandor
