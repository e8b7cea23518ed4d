// A check over a folder of real modules, off by default: every *.mod in the
// folder that QUANDOR_MODULE_FOLDER names (scripts/debian-modules gathers
// some) must read, and read without a notice. Each file that does not is
// reported with its reason or its notices; one that is of another form by
// its marks (an XM named .mod) is listed as such. Every S3M and XM there,
// told by its marks whatever its name, must be read by its form's reader;
// what it mended is listed. Run with
//   QUANDOR_MODULE_FOLDER=DIR tracker_module_tests --gtest_also_run_disabled_tests
//     --gtest_filter='ModuleFolder.*'
#include "support/module_folder.h"
#include "tracker_module/module_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace quandor {
namespace {

TEST(ModuleFolder, DISABLED_EveryModReadsWithoutANotice) {
    const char* folder = std::getenv("QUANDOR_MODULE_FOLDER");
    if (folder == nullptr) GTEST_SKIP() << "QUANDOR_MODULE_FOLDER names no folder";
    const std::vector<std::filesystem::path> files = testing::folderFiles(folder, ".mod");
    ASSERT_FALSE(files.empty()) << "no *.mod in " << folder;

    int clean = 0;
    int otherForm = 0;
    for (const auto& path : files) {
        const std::vector<std::uint8_t> bytes = testing::fileBytes(path);
        const std::string name = path.filename().string();
        if (tracker::formOf(bytes) != tracker::ModuleForm::mod) {
            std::printf("%-48s of another form by its marks\n", name.c_str());
            ++otherForm;
            continue;
        }
        tracker::Module module;
        std::string error;
        const bool read = tracker::readModule(bytes, module, error);
        if (!read) {
            ADD_FAILURE() << name << ": " << error;
            continue;
        }
        for (const std::string& notice : module.notices) ADD_FAILURE() << name << ": " << notice;
        if (module.notices.empty()) ++clean;
        std::printf("%-48s %-4s %2u channels %3zu orders %3zu patterns%s\n", name.c_str(),
                    module.signature.empty() ? "(15)" : module.signature.c_str(), module.channels, module.orders.size(),
                    module.patterns.size(), module.notices.empty() ? "" : " (notices)");
    }
    std::printf("%d of %zu read without a notice, %d of another form\n", clean, files.size(), otherForm);
}

TEST(ModuleFolder, DISABLED_EveryS3mAndXmReads) {
    const char* folder = std::getenv("QUANDOR_MODULE_FOLDER");
    if (folder == nullptr) GTEST_SKIP() << "QUANDOR_MODULE_FOLDER names no folder";
    const std::vector<std::filesystem::path> files = testing::folderFiles(folder);

    int read = 0;
    int seen = 0;
    for (const auto& path : files) {
        const std::vector<std::uint8_t> bytes = testing::fileBytes(path);
        const tracker::ModuleForm form = tracker::formOf(bytes);
        if (form == tracker::ModuleForm::mod) continue;
        ++seen;
        const std::string name = path.filename().string();
        tracker::Module module;
        std::string error;
        const bool s3m = form == tracker::ModuleForm::s3m;
        if (!(s3m ? tracker::readS3m(bytes, module, error) : tracker::readXm(bytes, module, error))) {
            ADD_FAILURE() << name << ": " << error;
            continue;
        }
        ++read;
        std::printf("%-48s %-3s %-22s %2u channels %3zu orders %3zu patterns %3zu instruments\n", name.c_str(),
                    s3m ? "S3M" : "XM", module.signature.c_str(), module.channels, module.orders.size(),
                    module.patterns.size(), module.instruments.size());
        for (const std::string& notice : module.notices) std::printf("    %s\n", notice.c_str());
    }
    std::printf("%d of %d S3M and XM modules read\n", read, seen);
}

} // namespace
} // namespace quandor
