// A check over a folder of real modules, off by default: every *.s3m in the
// folder that QUANDOR_MODULE_FOLDER names (scripts/debian-modules gathers
// some) is read, played on the headless machine for its one pass (until the
// order goes back, or 20 minutes) and its sound taken: no sample left out of
// card memory, sound to within a few seconds of the end. What the reader
// mended or dropped (its notices) is listed with the file.
// Run with
//   QUANDOR_MODULE_FOLDER=DIR tracker_player_tests --gtest_also_run_disabled_tests
//     --gtest_filter='S3mFolder.*'
#include "player_rig.h"
#include "support/module_folder.h"
#include "tracker_module/module_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace quandor::tracker::test {
namespace {

// The loudest sample of each second of sound.
class LoudnessSink final : public FrameSink {
public:
    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        for (std::size_t f = 0; f < count; ++f) {
            if (framesInSecond_ == 0) peaks_.push_back(0);
            for (std::size_t side = 0; side < 2; ++side)
                peaks_.back() = std::max(peaks_.back(), std::abs(int{frames[2 * f + side]}));
            if (++framesInSecond_ >= frameRate) framesInSecond_ = 0;
        }
    }
    const std::vector<int>& peaks() const { return peaks_; }

private:
    std::vector<int> peaks_;
    double framesInSecond_ = 0;
};

TEST(S3mFolder, DISABLED_EveryS3mPlaysItsPassWithSoundAndWithoutANotice) {
    const char* folder = std::getenv("QUANDOR_MODULE_FOLDER");
    if (folder == nullptr) GTEST_SKIP() << "QUANDOR_MODULE_FOLDER names no folder";
    const std::vector<std::filesystem::path> files = quandor::testing::folderFiles(folder, ".s3m");
    ASSERT_FALSE(files.empty()) << "no *.s3m in " << folder;

    constexpr unsigned quietPeak = 64; // about -54 dB full scale
    unsigned clean = 0;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes = quandor::testing::fileBytes(path);
        Module module;
        std::string error;
        if (!readModule(bytes, module, error)) {
            ADD_FAILURE() << error;
            continue;
        }
        LoudnessSink sink;
        HeadlessOptions options;
        options.sink = &sink;
        HeadlessMachine machine(options);
        TrackerSongPlayer player(machine, machine.ports());
        const unsigned channels = module.channels;
        const std::size_t orders = module.orders.size();
        const std::vector<std::string> readerNotices = module.notices;
        ASSERT_TRUE(player.start(port, std::move(module)).playing);
        for (std::size_t n = readerNotices.size(); n < player.notices().size(); ++n)
            ADD_FAILURE() << player.notices()[n];

        unsigned highest = 0;
        bool back = false;
        std::uint64_t interrupts = 0;
        for (; interrupts < 20ull * 60 * 1000 && !back; interrupts += 50) {
            machine.deliverInterrupts(50);
            const unsigned order = player.position().order;
            back = order < highest;
            highest = std::max(highest, order);
        }
        player.stop();
        machine.deliverInterrupts(0);
        const std::vector<int>& peaks = sink.peaks();
        std::size_t lastLoud = 0;
        for (std::size_t s = 0; s < peaks.size(); ++s)
            if (peaks[s] > static_cast<int>(quietPeak)) lastLoud = s + 1;
        const bool soundToTheEnd = lastLoud + 5 >= peaks.size();
        EXPECT_TRUE(soundToTheEnd) << "sound ends at " << lastLoud << " s of " << peaks.size();
        EXPECT_TRUE(back) << "no pass end within 20 minutes";
        if (soundToTheEnd && back && player.notices().size() == readerNotices.size()) ++clean;
        std::printf("%-36s %2u channels %3zu orders %5.1f s, sound to %zu s, loudest %d\n", name.c_str(), channels,
                    orders, static_cast<double>(interrupts) / 1000.0, lastLoud,
                    peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end()));
        for (const std::string& notice : readerNotices) std::printf("    read: %s\n", notice.c_str());
    }
    std::printf("%u of %zu S3M files played their pass cleanly\n", clean, files.size());
}

} // namespace
} // namespace quandor::tracker::test
