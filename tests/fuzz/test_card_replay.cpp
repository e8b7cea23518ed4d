// Every card-port program the card fuzzer once found a fault with, and its
// seeds cut at many lengths, run again through the fuzzer's own entry: each
// must come through (the entry aborts on a fault).
#include "card_program.h"
#include "seed_card_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace quandor {
namespace {

TEST(CardFuzzReplay, FoundProgramsComeThrough) {
    for (const auto& entry : std::filesystem::directory_iterator(QUANDOR_CARD_CRASH_DIR)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        runCardProgram(bytes.data(), bytes.size());
    }
}

TEST(CardFuzzReplay, SeedsAndCutsOfThemComeThrough) {
    for (const auto& [name, bytes] : seedCardPrograms()) {
        SCOPED_TRACE(name);
        ASSERT_GT(bytes.size(), 100u);
        for (std::size_t size = 0; size < bytes.size(); size += 1 + size / 8) runCardProgram(bytes.data(), size);
        runCardProgram(bytes.data(), bytes.size());
    }
}

} // namespace
} // namespace quandor
