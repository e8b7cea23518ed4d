// render -o FILE.mkv / .mp4, read back with FFmpeg's own tools: its sound
// is the WAV render of the same options frame for frame, its pictures come
// every 1/60 s for the sound's whole length, and a note is seen when it is
// heard, --start or not.
#include "support/video_probe.h"
#include "tools/tool_fixture.h"

namespace quandor {
namespace {

using namespace testing;

TEST(PlayerToolVideo, TheSoundIsTheWavRendersAndThePicturesSpanIt) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(1)));
    struct Case {
        const char* video;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"pass.mkv", {}},
        {"pass.mp4", {"--player", "launcher"}},
        {"two.mkv", {"--loops", "2", "--stereo", "0"}},
        {"tail.mkv", {"--start", "1.5", "--seconds", "2", "--fade", "0.5"}},
        {"rate.mp4", {"--seconds", "1.25", "--rate", "48000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        std::vector<std::string> render{"render", module, "--force"};
        render.insert(render.end(), c.options.begin(), c.options.end());
        std::vector<std::string> wav = render;
        wav.insert(wav.end(), {"-o", scratch.file("sound.wav")});
        render.insert(render.end(), {"-o", scratch.file(c.video)});
        ToolRun run = scratch.run(render);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ASSERT_EQ(scratch.run(wav).exitCode, 0);

        ASSERT_EQ(extractSoundTrack(scratch.file(c.video), scratch.file("track.wav")), "");
        const SoundFile track = readSoundFile(scratch.file("track.wav"));
        const SoundFile expected = readSoundFile(scratch.file("sound.wav"));
        ASSERT_TRUE(track.opened && expected.opened);
        EXPECT_EQ(track.rate, expected.rate);
        EXPECT_EQ(track.frames(), expected.frames());
        EXPECT_TRUE(track.samples == expected.samples) << "the sound track is the WAV render's, sample for sample";

        const double seconds = static_cast<double>(expected.frames()) / expected.rate;
        EXPECT_NEAR(videoDuration(scratch.file(c.video)), seconds, lengthTolerance);
        const std::vector<Picture> pictures = picturesOf(scratch.file(c.video));
        ASSERT_FALSE(pictures.empty());
        EXPECT_NEAR(pictures.front().seconds, 0, 1e-6);
        EXPECT_NEAR(pictures.back().seconds + pictureSeconds, seconds, lengthTolerance);
        for (std::size_t i = 1; i < pictures.size(); ++i)
            ASSERT_NEAR(pictures[i].seconds - pictures[i - 1].seconds, pictureSeconds, 0.002) << "picture " << i;
    }
}

// Silence, then every channel's note at row 16: the channel lines light up
// (the level bars fill, the notes and "play" come) in the picture of the
// note's onset, the one after it at the latest.
TEST(PlayerToolVideo, ANoteIsSeenWhenItIsHeard) {
    Scratch scratch;
    ModuleDescription module = song(1);
    module.patterns[0] = emptyPattern(4);
    for (auto& cell : module.patterns[0].rows[16]) cell = {1, 428, 0, 0};
    module.patterns[0].rows[40][0] = {0, 0, 0xF, 0}; // the song stops there
    const std::string path = scratch.write("onset.mod", writeModule(module));
    for (const char* start : {"0", "1"}) {
        SCOPED_TRACE(std::string("--start ") + start);
        const std::string video = scratch.file("onset.mkv");
        ToolRun run = scratch.run({"render", path, "--force", "--start", start, "-o", video});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(extractSoundTrack(video, scratch.file("track.wav")), "");
        const SoundFile track = readSoundFile(scratch.file("track.wav"));
        std::size_t onset = 0;
        while (onset < track.samples.size() && std::abs(int{track.samples[onset]}) < 1000) ++onset;
        ASSERT_LT(onset, track.samples.size());
        const double onsetSeconds = static_cast<double>(onset / 2) / track.rate;

        // The picture that differs most from the one before, past the
        // first ones (from the song before its first row).
        const std::vector<Picture> pictures = picturesOf(video);
        ASSERT_GT(pictures.size(), 20u);
        std::size_t change = 12;
        for (std::size_t i = change; i < pictures.size(); ++i)
            if (std::abs(pictures[i].brightness - pictures[i - 1].brightness) >
                std::abs(pictures[change].brightness - pictures[change - 1].brightness))
                change = i;
        EXPECT_GE(pictures[change].seconds, onsetSeconds - pictureSeconds) << "note at " << onsetSeconds << " s";
        EXPECT_LE(pictures[change].seconds, onsetSeconds + pictureSeconds) << "note at " << onsetSeconds << " s";
    }
}

} // namespace
} // namespace quandor
