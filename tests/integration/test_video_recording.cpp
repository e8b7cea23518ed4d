// The launcher's video recording of a run (QUANDOR_RECORD), read back with
// FFmpeg's own tools: its length is the run's emulated time, its sound is
// the run's WAV recording sample for sample, a screen flash written just
// before a note starts shows no later than one picture after the note, and a run
// ended by a signal leaves a file that plays.
#include "integration/recording.h"
#include "integration/songs.h"
#include "launcher/pty_session.h"
#include "support/program_run.h"
#include "support/video_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace quandor::integration {
namespace {

using quandor::testing::QuandorSession;
using quandor::testing::TempDir;

using quandor::testing::decodeErrors;
using quandor::testing::lengthTolerance;
using quandor::testing::Picture;
using quandor::testing::pictureSeconds;
using quandor::testing::picturesOf;
using quandor::testing::videoDuration;

// The sound track decoded: 16-bit stereo, as the file holds it.
SoundFile soundTrackOf(const TempDir& folder, const std::string& path) {
    const std::string wav = folder.file("track.wav");
    EXPECT_EQ(quandor::testing::extractSoundTrack(path, wav), "");
    return readSoundFile(wav);
}

// A full screen of reverse-video blanks: the screen's ground goes from
// black to light grey.
constexpr char flashPart[] = "#!/bin/sh\n"
                             "printf '\\033[H\\033[7m'\n"
                             "i=0\n"
                             "while [ $i -lt 25 ]; do printf '%80s' ''; i=$((i+1)); done\n";

// part10. plays a tone of silence while part1. to part4. run; part4. flashes
// the screen and ends; part11., a tone from its first row, starts at once;
// part5. waits; there is no part12., so the run ends after part5.
TEST(VideoRecording, HoldsTheRunsSoundAndScreenOnOneTimeline) {
    TempDir folder;
    ModuleDescription silence = steadyTone();
    for (auto& sample : silence.samples) std::fill(sample.data.begin(), sample.data.end(), std::int8_t{0});
    folder.write("part10.", writeModule(silence));
    folder.write("part11.", writeModule(steadyTone()));
    for (int p = 1; p <= 3; ++p) folder.write("part" + std::to_string(p) + ".", "#!/bin/sh\nsleep 0.2\n", 0755);
    folder.write("part4.", flashPart, 0755);
    folder.write("part5.", "#!/bin/sh\nsleep 0.6\n", 0755);
    const std::string video = folder.file("run.mkv");
    QuandorSession session(folder.path(), {"QUANDOR_AUDIO=wav:" + folder.file("run.wav"), "QUANDOR_RECORD=" + video,
                                           "QUANDOR_OUTPUT=dac"});
    ASSERT_TRUE(session.started());
    session.type("y2");
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();
    EXPECT_NE(session.screen().find("quandor: recording: " + video + ", "), std::string::npos) << session.screen();
    EXPECT_EQ(session.screen().find("could not keep up"), std::string::npos) << session.screen();

    SoundFile wav = readSoundFile(folder.file("run.wav"));
    SoundFile track = soundTrackOf(folder, video);
    ASSERT_TRUE(wav.opened && track.opened);
    const double runSeconds = static_cast<double>(wav.frames()) / wav.rate;
    EXPECT_NEAR(videoDuration(video), runSeconds, lengthTolerance);
    EXPECT_EQ(track.rate, wav.rate);
    ASSERT_EQ(track.frames(), wav.frames());
    EXPECT_EQ(firstMismatch(track, 0, wav, 0, wav.frames()), "");

    // The note's onset in the sound, and the first picture of the flash.
    const std::size_t onset = firstNoteFrame(track);
    ASSERT_NE(onset, noFrame);
    const double onsetSeconds = static_cast<double>(onset) / track.rate;
    std::vector<Picture> pictures = picturesOf(video);
    ASSERT_FALSE(pictures.empty());
    EXPECT_NEAR(pictures.back().seconds + pictureSeconds, runSeconds, lengthTolerance);
    auto bright = std::find_if(pictures.begin(), pictures.end(), [](const Picture& p) { return p.brightness > 120; });
    ASSERT_NE(bright, pictures.end());
    // The flash comes first: between part4.'s last byte and part11.'s first
    // note the launcher reaps the part and changes songs, in emulated time
    // too (10 to 15 ms here). The picture never comes later than one
    // picture after the note.
    EXPECT_LE(bright->seconds, onsetSeconds + pictureSeconds) << "note at " << onsetSeconds << " s";
    EXPECT_GE(bright->seconds, onsetSeconds - 3 * pictureSeconds) << "note at " << onsetSeconds << " s";
    // Pictures every 1/60 s, none left out.
    for (std::size_t i = 1; i < pictures.size(); ++i)
        ASSERT_NEAR(pictures[i].seconds - pictures[i - 1].seconds, pictureSeconds, 0.002) << "picture " << i;
}

// SIGTERM while a part runs: the file is finished on the way out and plays
// up to that moment, in either container.
TEST(VideoRecording, ARunEndedBySigtermLeavesAFileThatPlays) {
    for (const char* name : {"run.mkv", "run.mp4"}) {
        SCOPED_TRACE(name);
        TempDir folder;
        folder.write("part10.", writeModule(steadyTone()));
        folder.write("part1.", "#!/bin/sh\necho started > started\nsleep 10\n", 0755);
        const std::string video = folder.file(name);
        QuandorSession session(folder.path(), {"QUANDOR_AUDIO=none", "QUANDOR_RECORD=" + video});
        ASSERT_TRUE(session.started());
        session.type("y2");
        ASSERT_TRUE(QuandorSession::waitForFile(folder.file("started")));
        ::usleep(300'000);
        ::kill(session.pid(), SIGTERM);
        EXPECT_EQ(session.waitForExit(), 128 + SIGTERM) << session.screen();
        EXPECT_NE(session.screen().find("quandor: recording: " + video + ", "), std::string::npos) << session.screen();
        EXPECT_EQ(decodeErrors(video), "");
        EXPECT_GT(videoDuration(video), 0.3);
    }
}

} // namespace
} // namespace quandor::integration
