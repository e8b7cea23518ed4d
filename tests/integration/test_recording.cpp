// The launcher's recording of a run on the host machine, held against the
// offline render of the same song and against the trace of its timer.
#include "integration/recording.h"
#include "integration/songs.h"
#include "launcher/pty_session.h"
#include "tools/run_tool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quandor::integration {
namespace {

using quandor::testing::Input;
using quandor::testing::QuandorSession;
using quandor::testing::TempDir;

struct LauncherRun {
    int exitCode = -1;
    std::string screen;
};

// Answers Y and port 220, then waits for the run to end.
LauncherRun runLauncher(const TempDir& folder, const std::vector<std::string>& environment, Input input) {
    QuandorSession session(folder.path(), environment, input);
    LauncherRun run;
    if (!session.started()) return run;
    session.type("y2");
    run.exitCode = session.waitForExit();
    run.screen = session.screen();
    return run;
}

enum class Stage { line, dac };

SoundFile renderOffline(const TempDir& folder, const std::string& song, const std::string& card, double seconds,
                        Stage stage = Stage::line) {
    std::vector<std::string> arguments = {"render",    folder.file(song),
                                          "-o",        folder.file("render.wav"),
                                          "--rate",    "native",
                                          "--card",    card,
                                          "--seconds", std::to_string(seconds),
                                          "--force",   "--player",
                                          "launcher"};
    if (stage == Stage::dac) arguments.emplace_back("--dac");
    auto tool = quandor::testing::runTool(folder.path(), arguments);
    EXPECT_EQ(tool.exitCode, 0) << tool.err;
    return readSoundFile(folder.file("render.wav"));
}

struct RecordingCase {
    const char* card;
    int channels;
    const char* signature;
    double rate;
};

// From the song's first note on, the frames that the launcher recorded
// while its parts ran are the frames that quandor-player renders offline:
// the frame grid starts at the hook on both machines and every port access
// of an interrupt falls at that interrupt's moment. Heard on the DAC: the
// mix is switched on by the main flow at a host moment, and the line out's
// filter would carry that moment's frame into everything after it.
TEST(LauncherRecording, EqualsTheOfflineRenderWhileTheFirstSongPlays) {
    constexpr double partSeconds = 1.0;
    constexpr int parts = 4;
    const RecordingCase cases[] = {
        {"authentic", 4, "M.K.", 617400.0 / 20},
        {"clean", 8, "8CHN", 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.card) + " card, " + c.signature);
        TempDir folder;
        folder.write("part10.", writeModule(busySong(c.channels, c.signature)));
        for (int p = 1; p <= parts; ++p) folder.write("part" + std::to_string(p) + ".", "#!/bin/sh\nsleep 1\n", 0755);
        // No part11.: the run ends after part4. as a song that cannot be loaded ends it.
        LauncherRun run = runLauncher(folder,
                                      {"QUANDOR_AUDIO=wav:" + folder.file("run.wav"),
                                       std::string("QUANDOR_CARD=") + c.card, "QUANDOR_OUTPUT=dac"},
                                      Input::pipe);
        ASSERT_EQ(run.exitCode, 0) << run.screen;

        SoundFile recorded = readSoundFile(folder.file("run.wav"));
        SoundFile rendered = renderOffline(folder, "part10.", c.card, parts * partSeconds + 0.5, Stage::dac);
        ASSERT_TRUE(recorded.opened && rendered.opened);
        EXPECT_EQ(recorded.rate, std::lround(c.rate));
        EXPECT_EQ(rendered.rate, std::lround(c.rate));

        std::size_t a = firstNoteFrame(recorded);
        std::size_t b = firstNoteFrame(rendered);
        ASSERT_NE(a, noFrame);
        ASSERT_NE(b, noFrame);
        // The song plays at least as long as its parts sleep; stop short of that.
        auto count = static_cast<std::size_t>((parts * partSeconds - 0.05) * c.rate);
        EXPECT_EQ(firstMismatch(recorded, a, rendered, b, count), "");
    }
}

// Parts that end, crash or leave the terminal raw do not touch the sound:
// the recording runs on without a hole from hook to unhook, as long as the
// interrupts that the trace counts, and a held tone keeps its phase
// throughout, frame for frame as rendered offline. Heard on the DAC, where
// the sound ends with the stop's write (the line out then settles).
TEST(LauncherRecording, HasNoHoleAcrossPartsThatStartAndEnd) {
    TempDir folder;
    folder.write("part10.", writeModule(steadyTone()));
    folder.write("part1.", "#!/bin/sh\nsleep 0.4\n", 0755);
    folder.write("part2.", "#!/bin/sh\nsleep 0.3\nkill -SEGV $$\n", 0755);
    folder.write("part3.", "#!/bin/sh\nstty raw -echo\nsleep 0.3\n", 0755);
    folder.write("part4.", "#!/bin/sh\nsleep 0.3\nexit 3\n", 0755);
    LauncherRun run = runLauncher(folder,
                                  {"QUANDOR_AUDIO=wav:" + folder.file("run.wav"),
                                   "QUANDOR_TRACE=" + folder.file("run.trace"), "QUANDOR_OUTPUT=dac"},
                                  Input::terminal);
    ASSERT_EQ(run.exitCode, 0) << run.screen;

    std::vector<PlaybackSpan> spans = readPlaybackSpans(folder.file("run.trace"));
    ASSERT_EQ(spans.size(), 1u);
    ASSERT_TRUE(spans[0].unhooked);
    EXPECT_TRUE(spans[0].consecutive) << "a gap after irq " << spans[0].firstGapAfter;

    SoundFile recorded = readSoundFile(folder.file("run.wav"));
    ASSERT_TRUE(recorded.opened);
    const double rate = recorded.rate;
    const double lastInterrupt = framesOfInterrupts(spans[0].interrupts, rate);
    SoundFile rendered = renderOffline(folder, "part10.", "authentic", lastInterrupt / rate + 0.1, Stage::dac);
    ASSERT_TRUE(rendered.opened);
    ASSERT_EQ(rendered.rate, recorded.rate);

    // The offline render starts at the hook: the recording's hook frame lies
    // as far before its first note.
    std::size_t renderedNote = firstNoteFrame(rendered);
    std::size_t recordedNote = firstNoteFrame(recorded);
    ASSERT_NE(renderedNote, noFrame);
    ASSERT_NE(recordedNote, noFrame);
    ASSERT_GE(recordedNote, renderedNote);
    std::size_t hook = recordedNote - renderedNote;
    // Sound ends with the stop's mix-control write, after the last interrupt
    // and before the next one would have come.
    auto span = static_cast<double>(endOfSound(recorded) - hook);
    EXPECT_GE(span, lastInterrupt - 2) << spans[0].interrupts << " interrupts";
    EXPECT_LE(span, framesOfInterrupts(spans[0].interrupts + 1, rate) + 2) << spans[0].interrupts << " interrupts";

    auto count = static_cast<std::size_t>(std::min(span, lastInterrupt));
    ASSERT_GT(count, renderedNote);
    EXPECT_EQ(firstMismatch(recorded, recordedNote, rendered, renderedNote, count - renderedNote), "");
}

} // namespace
} // namespace quandor::integration
