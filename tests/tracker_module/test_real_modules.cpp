// The readers over real module files: every S3M and XM under the folder that
// QUANDOR_MODULE_DIR names (scripts/debian-modules collects Debian's game
// data packages' modules into one), told by their bytes, not their names.
// Disabled: it needs that folder. Run with --gtest_also_run_disabled_tests;
// each file's outcome and notices are printed, a refusal fails.
#include "tracker_module/module_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace quandor {
namespace {

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RealModules, DISABLED_EveryS3mAndXmReads) {
    const char* folder = std::getenv("QUANDOR_MODULE_DIR");
    if (folder == nullptr) GTEST_SKIP() << "QUANDOR_MODULE_DIR names no folder";
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());

    int read = 0;
    for (const auto& path : paths) {
        const auto bytes = fileBytes(path);
        const bool s3m = bytes.size() >= 48 && std::equal(bytes.begin() + 44, bytes.begin() + 48, "SCRM");
        const bool xm = bytes.size() >= 17 && std::equal(bytes.begin(), bytes.begin() + 17, "Extended Module: ");
        if (!s3m && !xm) continue;
        tracker::Module module;
        std::string error;
        const bool ok = s3m ? tracker::readS3m(bytes, module, error) : tracker::readXm(bytes, module, error);
        EXPECT_TRUE(ok) << path << ": " << error;
        if (!ok) continue;
        ++read;
        std::cout << path.string() << ": " << (s3m ? "S3M" : "XM") << " \"" << module.signature << "\", "
                  << module.channels << " channels, " << module.orders.size() << " orders, " << module.patterns.size()
                  << " patterns, " << module.instruments.size() << " instruments\n";
        for (const auto& notice : module.notices) std::cout << "    " << notice << "\n";
    }
    std::cout << read << " read\n";
}

} // namespace
} // namespace quandor
