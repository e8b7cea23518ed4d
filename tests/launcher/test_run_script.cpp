// The run script: songs around their parts, parts that are missing, songs
// that cannot be loaded, and the memory shrink at start-up.
#include "launcher_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quandor {
namespace {

const std::vector<std::uint8_t> answerPort220{0x15, 0x03};

// The events of a whole run with sound: each song loaded, hooked before its
// parts and taken out, its pattern store released, after them.
std::vector<std::string> fullRunWithSound() {
    return {"open part10.", "hook",         "divisor 1193", "run part1.",  "run part2.",   "run part3.",
            "run part4.",   "divisor 0",    "unhook",       "free 64",     "open part11.", "hook",
            "divisor 1193", "run part5.",   "divisor 0",    "unhook",      "free 96",      "open part12.",
            "hook",         "divisor 1193", "run part6.",   "run part7.",  "run part8.",   "run part9.",
            "divisor 0",    "unhook",       "free 128",     "run part13.", "text mode",    "exit 0"};
}

TEST(RunScript, SongsPlayAcrossTheirPartsAndMissingPartsArePassedOver) {
    const std::vector<std::vector<std::string>> missingSets{{}, {"part3."}, {"part1.", "part5.", "part13."}};
    for (const auto& missing : missingSets) {
        LauncherRig rig;
        for (const auto& name : missing) rig.fake.files.erase(name);
        const std::uint32_t freeAtStart = rig.fake.freeParagraphs();
        SCOPED_TRACE("missing parts: " + std::to_string(missing.size()));

        ASSERT_EQ(rig.run(answerPort220), 0);
        EXPECT_EQ(rig.scriptEvents(), fullRunWithSound());
        ASSERT_EQ(rig.probe.parts.size(), partNames.size());
        for (const auto& part : rig.probe.parts) {
            EXPECT_EQ(part.songHooked, part.name != "part13.") << part.name;
            EXPECT_TRUE(part.interruptsOn) << part.name;
            EXPECT_TRUE(part.blockAsDescribed) << part.name;
        }
        EXPECT_FALSE(rig.system->launcher.songPlaying);
        EXPECT_TRUE(rig.fake.readTimerVector() == rig.fake.biosHandler());
        EXPECT_GT(rig.fake.biosTicks, 0u) << "the saved handler was not chained while the songs played";
        // The shrink gave back everything above the program; every block since is back.
        EXPECT_GE(rig.fake.freeParagraphs(), freeAtStart);
        EXPECT_EQ(rig.fake.openHandles(), 0);
    }
}

TEST(RunScript, WithoutSoundPartsRunWithTheDescribedBlock) {
    LauncherRig rig;
    ASSERT_EQ(rig.run({0x31}), 0);
    ASSERT_EQ(rig.probe.parts.size(), partNames.size());
    for (const auto& part : rig.probe.parts) {
        EXPECT_FALSE(part.songHooked) << part.name;
        EXPECT_TRUE(part.interruptsOn) << part.name;
        EXPECT_TRUE(part.blockAsDescribed) << part.name;
    }
}

struct FailedLoadCase {
    const char* name;
    const char* song;
    bool fileMissing; // else: too little memory for it
    std::uint32_t memoryParagraphs;
    std::uint16_t loadError;
};

TEST(RunScript, SongThatCannotBeLoadedEndsTheRunAtOnce) {
    const FailedLoadCase cases[] = {
        {"first song missing", "part10.", true, 600 * 64, loadErrorOpenFailed},
        {"second song missing", "part11.", true, 600 * 64, loadErrorOpenFailed},
        {"third song missing", "part12.", true, 600 * 64, loadErrorOpenFailed},
        // The first song's pattern store fits, its 64 KB staging block does not.
        {"no memory for the first song", "part10.", false, 1000, loadErrorNoMemory},
        // Room for a small song and the staging block, not for 30 patterns of 8 channels.
        {"no memory for the third song", "part12.", false, sampleStagingParagraphs + 200, loadErrorNoMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherRig rig(c.memoryParagraphs);
        if (c.fileMissing) rig.fake.files.erase(c.song);
        else if (std::string(c.song) == "part12.") rig.fake.files["part12."] = writeModule(smallSong(8, 30));

        ASSERT_EQ(rig.run(answerPort220), 0);
        std::vector<std::string> expected = fullRunWithSound();
        const auto open = std::find(expected.begin(), expected.end(), std::string("open ") + c.song);
        expected.erase(open + 1, expected.end());
        if (c.fileMissing) expected.back() += " failed";
        expected.insert(expected.end(), {"text mode", "exit 0"});
        EXPECT_EQ(rig.scriptEvents(), expected);
        EXPECT_EQ(rig.system->loader.loadError, c.loadError);
        EXPECT_FALSE(rig.system->launcher.songPlaying);
        EXPECT_TRUE(rig.fake.readTimerVector() == rig.fake.biosHandler());
    }
}

TEST(StartUp, MemoryShrinkKeepsEverythingUpToTheTopOfTheStack) {
    struct ShrinkCase {
        EntryRegisters entry; // prefix, stack segment, stack pointer
        std::uint16_t paragraphs;
    };
    const ShrinkCase cases[] = {
        {{0x1000, 0x13C0, 0x0400}, 0x0400}, {{0x1000, 0x13C0, 0x0401}, 0x0401}, // a part paragraph counts whole
        {{0x1000, 0x13C0, 0x040F}, 0x0401}, {{0x1000, 0x13C0, 0x0000}, 0x03C0},
        {{0x0800, 0x0800, 0x0010}, 0x0001}, {{0x1000, 0x2000, 0xFFFF}, 0x2000}, // the rounding does not wrap at 16 bits
        {{0x0100, 0x9000, 0xFFF1}, 0x9F00},
    };
    for (const auto& c : cases) {
        LauncherRig rig;
        rig.probe.entry = c.entry;
        ASSERT_EQ(rig.run({0x01}), 1);
        ASSERT_FALSE(rig.fake.log.empty());
        EXPECT_EQ(rig.fake.log.front(), "resize " + std::to_string(c.paragraphs))
            << std::hex << "psp " << c.entry.programSegmentPrefix << " ss " << c.entry.stackSegment << " sp "
            << c.entry.stackPointer;
    }
}

} // namespace
} // namespace quandor
