// A check over a folder of real modules, off by default: every *.s3m and
// *.xm in the folder that QUANDOR_MODULE_FOLDER names (scripts/debian-modules
// gathers some) is read, played on the headless machine for its one pass
// (until a row comes again or F00 ends it, or 20 minutes) and its sound taken: no notice
// but the memory rule's for a file whose samples do not fit in the card,
// sound to within a few seconds of the end or past the song's last note.
// What the player said is listed with the file.
// Run with
//   QUANDOR_MODULE_FOLDER=DIR tracker_player_tests --gtest_also_run_disabled_tests
//     --gtest_filter='Forms/FolderPlay.*'
#include "player_rig.h"
#include "song/song_passes.h"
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

// The memory rule's own notices (what was kept as 8-bit or left out of
// card memory) are what the player must say of a file too big for the card.
bool memoryNotice(const std::string& notice) { return notice.find("card's memory") != std::string::npos; }

class FolderPlay : public ::testing::TestWithParam<const char*> {};

TEST_P(FolderPlay, DISABLED_EveryOnePlaysItsPassWithSoundAndWithoutANotice) {
    const char* folder = std::getenv("QUANDOR_MODULE_FOLDER");
    if (folder == nullptr) GTEST_SKIP() << "QUANDOR_MODULE_FOLDER names no folder";
    const std::string extension = GetParam();
    const std::vector<std::filesystem::path> files = quandor::testing::folderFiles(folder, extension);
    ASSERT_FALSE(files.empty()) << "no *" << extension << " in " << folder;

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
        for (const std::string& notice : player.notices())
            if (!memoryNotice(notice)) ADD_FAILURE() << notice;

        // One interrupt at a time, to see the last note start; the pass
        // ends where a row is read a second time, as the tools count it.
        song::SongPasses passes;
        bool back = false;
        std::uint64_t interrupts = 0, lastNote = 0;
        for (; interrupts < 20ull * 60 * 1000 && !back; ++interrupts) {
            const bool readsRow = player.nextInterruptReadsRow();
            machine.deliverInterrupts(1);
            back = (readsRow && passes.rowEndsPass(player.position())) || player.ended(); // F00 ends it too
            for (unsigned c = 0; c < channels && !back; ++c)
                if (player.replay().channel(c).start == VoiceStart::note) lastNote = interrupts;
        }
        player.stop();
        machine.deliverInterrupts(0);
        const std::vector<int>& peaks = sink.peaks();
        std::size_t lastLoud = 0;
        for (std::size_t s = 0; s < peaks.size(); ++s)
            if (peaks[s] > static_cast<int>(quietPeak)) lastLoud = s + 1;
        // Sound to the end, or to the last note where the song's own last
        // rows hold none (within a few seconds: the notes of samples left
        // out of card memory are silent).
        const bool soundToTheEnd = lastLoud + 5 >= peaks.size() || (lastLoud + 5) * 1000 > lastNote;
        EXPECT_TRUE(soundToTheEnd) << "sound ends at " << lastLoud << " s of " << peaks.size() << ", the last note at "
                                   << lastNote / 1000 << " s";
        EXPECT_TRUE(back) << "no pass end within 20 minutes";
        const bool quiet = std::none_of(player.notices().begin(), player.notices().end(),
                                        [](const std::string& notice) { return !memoryNotice(notice); });
        if (soundToTheEnd && back && quiet) ++clean;
        std::printf("%-44s %2u channels %3zu orders %5.1f s, sound to %zu s, last note at %llu s, loudest %d\n",
                    name.c_str(), channels, orders, static_cast<double>(interrupts) / 1000.0, lastLoud,
                    static_cast<unsigned long long>(lastNote / 1000),
                    peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end()));
        for (const std::string& notice : player.notices()) std::printf("    %s\n", notice.c_str());
    }
    std::printf("%u of %zu %s files played their pass cleanly\n", clean, files.size(), extension.c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, FolderPlay, ::testing::Values(".s3m", ".xm"),
                         [](const ::testing::TestParamInfo<const char*>& form) { return std::string(form.param + 1); });

} // namespace
} // namespace quandor::tracker::test
