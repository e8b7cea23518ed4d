// Where a module's parts lie in its file, by the loader's own rules: which
// records have data in the file, how long the pattern store is in either
// form, and what a file that ends early lacks.
#include "module/loader.h"
#include "module_writer/module_writer.h"
#include "song/module_layout.h"

#include <gtest/gtest.h>

namespace quandor {
namespace {

song::ModuleFile fileOf(const std::vector<std::uint8_t>& bytes, std::size_t keep) {
    song::ModuleFile file;
    file.path = "song.mod";
    file.size = keep;
    file.header.assign(bytes.begin(), bytes.begin() + static_cast<long>(std::min(keep, moduleHeaderSize)));
    return file;
}

SampleRecord withWords(int words) {
    SampleRecord record;
    record.name = "w" + std::to_string(words);
    record.data.assign(static_cast<std::size_t>(2 * words), 1);
    return record;
}

TEST(ModuleLayout, ReadsTheFileAsTheLoaderDoes) {
    struct Case {
        const char* signature;
        int channels;
        int instruments;
        std::uint64_t headerBytes;
    };
    for (const Case c : {Case{"M.K.", 4, 31, 1084}, Case{"6CHN", 6, 31, 1084}, Case{"", 4, 15, 600}}) {
        SCOPED_TRACE(c.signature);
        ModuleDescription module;
        module.signature = c.signature;
        module.channels = c.channels;
        module.title = "layout";
        module.songLength = 2;
        module.orders[1] = 2; // patterns 0 to 2
        for (int words : {0, 1, 2, 3, 40000}) module.samples.push_back(withWords(words));
        const std::vector<std::uint8_t> bytes = writeModule(module);
        const song::ModuleLayout layout = song::layoutOf(fileOf(bytes, bytes.size()));
        EXPECT_EQ(layout.title, "layout");
        EXPECT_EQ(layout.instruments, c.instruments);
        EXPECT_EQ(layout.signature != nullptr, c.instruments == longFormInstruments);
        EXPECT_EQ(layout.headerBytes, c.headerBytes);
        EXPECT_EQ(layout.patternBytes, 3u * static_cast<unsigned>(c.channels) * bytesPerPatternChannel);
        ASSERT_EQ(layout.samples.size(), static_cast<std::size_t>(c.instruments));
        // The loader reads no data for one or two words.
        const std::vector<std::uint32_t> fileBytes = {0, 0, 0, 6, 80000};
        for (std::size_t i = 0; i < fileBytes.size(); ++i) EXPECT_EQ(layout.samples[i].fileBytes, fileBytes[i]);
        EXPECT_EQ(layout.headerBytes + layout.patternBytes + layout.sampleBytes, bytes.size());
        EXPECT_GT(layout.samples[4].fileBytes, largestKeptSample);

        // Cut inside the patterns: all the samples and the rest of the patterns are missing.
        const std::uint64_t cut = layout.headerBytes + 100;
        const song::MissingBytes missing = song::missingBytes(layout, cut);
        EXPECT_EQ(missing.patterns, layout.patternBytes - 100);
        EXPECT_EQ(missing.samples, layout.sampleBytes);
    }
}

// What the load kept against what the file holds: a sample over the
// format's 64 KB is cut to what the loader keeps, one the card had no room
// for is left without data, and one of one or two words was never data.
TEST(ModuleLayout, TellsTheSamplesTheLoadCut) {
    song::ModuleLayout layout;
    layout.samples = {{1, "whole", 1000}, {2, "long", 80000}, {3, "no room", 4000}, {4, "two words", 0}};
    PlayerState loaded;
    loaded.instruments[1].length = 1000;
    loaded.instruments[2].length = static_cast<std::uint16_t>(largestKeptSample);
    const std::vector<song::CutSample> cut = song::cutSamples(layout, loaded);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].number, 2);
    EXPECT_EQ(cut[0].kept, largestKeptSample);
    EXPECT_EQ(cut[0].limit, song::CutSample::Limit::format);
    EXPECT_EQ(cut[1].number, 3);
    EXPECT_EQ(cut[1].fileBytes, 4000u);
    EXPECT_EQ(cut[1].kept, 0u);
    EXPECT_EQ(cut[1].limit, song::CutSample::Limit::card);
}

} // namespace
} // namespace quandor
