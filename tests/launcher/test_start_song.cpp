// startSongOnCard: the launcher's steps to a playing song, ended by a load
// result instead of the program's end.
#include "launcher_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quandor {
namespace {

TEST(StartSongOnCard, GivesTheLoadResultAndNeverEndsTheProgram) {
    struct Case {
        const char* name;
        bool fileMissing;
        std::uint32_t memoryParagraphs;
        bool playing;
        std::uint16_t loadError;
    };
    const Case cases[] = {
        {"a good song", false, 600 * 64, true, loadErrorNone},
        {"a missing file", true, 600 * 64, false, loadErrorOpenFailed},
        // The pattern store fits, the 64 KB staging block does not.
        {"a song too large for memory", false, 1000, false, loadErrorNoMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherRig rig(c.memoryParagraphs);
        if (c.fileMissing) rig.fake.files.erase("part10.");

        LoadResult result;
        ASSERT_NO_THROW(result = startSongOnCard(*rig.system, 0x240, "part10."));
        EXPECT_EQ(result.playing, c.playing);
        EXPECT_EQ(result.loadError, c.loadError);
        EXPECT_EQ(rig.system->launcher.songPlaying, c.playing);
        EXPECT_EQ(rig.fake.readTimerVector() == rig.fake.biosHandler(), !c.playing);
        EXPECT_EQ(std::count(rig.fake.log.begin(), rig.fake.log.end(), "text mode"), 0);
        EXPECT_EQ(rig.fake.openHandles(), 0);
        // The card was set up at the port given, and only there.
        ASSERT_FALSE(rig.ports.lines.empty());
        EXPECT_TRUE(std::all_of(rig.ports.lines.begin(), rig.ports.lines.end(), [](const std::string& line) {
            const std::string port = line.substr(line.find(' ') + 1, 4);
            return port == "0240" || port == "0246" || (port >= "0340" && port <= "034f");
        }));
        stopSong(rig.system->launcher);
        EXPECT_TRUE(rig.fake.readTimerVector() == rig.fake.biosHandler());
    }
}

// The same card traffic and the same memory as the launcher's run, up to
// the moment its first part starts.
TEST(StartSongOnCard, DoesWhatTheLaunchersRunDoesBeforeItsFirstPart) {
    LauncherRig launcherRun;
    launcherRun.probe.interruptsPerPart = 0;
    ASSERT_EQ(launcherRun.run({0x15, 0x05}), 0); // a card, port 240
    std::vector<std::string> runUntilPart;
    for (const auto& line : launcherRun.fake.log) {
        if (line == "run part1.") break;
        runUntilPart.push_back(line);
    }

    LauncherRig tool;
    ASSERT_TRUE(startSongOnCard(*tool.system, 0x240, "part10.").playing);
    EXPECT_EQ(tool.fake.log, runUntilPart);
    const std::vector<std::string>& toolPorts = tool.ports.lines;
    ASSERT_LE(toolPorts.size(), launcherRun.ports.lines.size());
    EXPECT_TRUE(std::equal(toolPorts.begin(), toolPorts.end(), launcherRun.ports.lines.begin()));
    stopSong(tool.system->launcher);
}

} // namespace
} // namespace quandor
