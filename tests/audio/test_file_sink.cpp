/*
 * Writes generated stereo samples through a FileSink into a temporary directory, then reads the
 * finished file back and compares its format, length and samples with what went in. Each round
 * trip runs in the same order: create the sink from its options, feed it in uneven blocks, close
 * it, and only then open the file. The options vary from test to test: output rate, length limit,
 * size capacity, fade and overwriting. The remaining tests check refused creation and how a path's
 * ending selects the file type.
 */
#include "audio/file_sink.h"

#include "support/signal.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace quandor {
namespace {

using testing::readSoundFile;
using testing::stereoTone;
using testing::TempDir;

// The card hands frames over in blocks of its own size; feed uneven ones.
void feed(FileSink& sink, const std::vector<std::int16_t>& samples, double rate) {
    // The sizes are used in turn, so block borders fall at irregular places; a sink that kept its
    // position per block rather than per frame would show up as a mismatch.
    static constexpr std::size_t blocks[] = {1, 31, 7, 256, 30, 1000};
    std::size_t frames = samples.size() / 2;
    std::size_t done = 0;
    for (std::size_t i = 0; done < frames; ++i) {
        // The last block is cut to what is left, so exactly the given frames go in: 5000 frames
        // are three rounds of 1325, then 1, 31, 7, 256, 30 and a final 700.
        std::size_t count = std::min(blocks[i % std::size(blocks)], frames - done);
        sink.writeFrames(samples.data() + 2 * done, count, rate);
        done += count;
    }
}

std::unique_ptr<FileSink> makeSink(const FileSinkOptions& options) {
    std::string error;
    auto sink = FileSink::create(options, error);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the sink.
    EXPECT_NE(sink, nullptr) << error;
    return sink;
}

TEST(FileSink, NativeRateRoundTripIsExact) {
    struct Case {
        const char* name;
        SoundFileType type;
        double rate;
        int format;
    };
    const Case cases[] = {
        {"out.wav", SoundFileType::wav, 617400.0 / 20, SF_FORMAT_WAV},
        {"out.flac", SoundFileType::flac, 617400.0 / 20, SF_FORMAT_FLAC},
        {"clean.wav", SoundFileType::wav, 44100.0, SF_FORMAT_WAV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto samples = stereoTone(5000, c.rate, 440);
        samples[0] = 32767; // the extremes survive too
        samples[1] = -32768;
        FileSinkOptions options{dir.file(c.name), c.type};
        auto sink = makeSink(options);
        feed(*sink, samples, c.rate);
        ASSERT_TRUE(sink->close()) << sink->error();

        auto file = readSoundFile(options.path);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.format & SF_FORMAT_TYPEMASK, c.format);
        EXPECT_EQ(file.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        // The file holds a whole number of hertz, hence the rounding; 617400 / 20 is exactly
        // 30870.
        EXPECT_EQ(file.rate, static_cast<int>(std::lround(c.rate)));
        EXPECT_EQ(file.channels, 2);
        ASSERT_EQ(file.samples.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(file.samples[i], samples[i]) << "first mismatch at sample 0x" << std::hex << i;
    }
}

TEST(FileSink, FixedRateConvertsLengthAndKeepsTheTone) {
    struct Case {
        double inputRate;
        std::uint32_t outputRate;
    };
    const Case cases[] = {{617400.0 / 20, 48000}, {617400.0 / 20, 44100}, {617400.0 / 32, 44100}, {44100, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.inputRate) + " -> " + std::to_string(c.outputRate));
        TempDir dir;
        // The cast drops the fraction: 617400 / 32 is 19293.75, so that case feeds 19293 frames, a
        // little under a second.
        const auto inputFrames = static_cast<std::size_t>(c.inputRate); // one second
        FileSinkOptions options{dir.file("out.wav"), SoundFileType::wav};
        options.outputRate = c.outputRate;
        auto sink = makeSink(options);
        feed(*sink, stereoTone(inputFrames, c.inputRate, 1000), c.inputRate);
        ASSERT_TRUE(sink->close()) << sink->error();

        auto file = readSoundFile(options.path);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.rate, static_cast<int>(c.outputRate));
        // Computed from the frames really fed, not from a full second: 19293 frames at 19293.75 Hz
        // make about 44098.3 at 44100 Hz, not 44100.
        const double expected = static_cast<double>(inputFrames) * c.outputRate / c.inputRate;
        EXPECT_NEAR(static_cast<double>(file.frames()), expected, 2.0);
        // The tone keeps its pitch.
        EXPECT_NEAR(testing::frequencyOfLeft(file.samples, file.rate), 1000, 0.5);
    }
}

TEST(FileSink, RateChangeInTheRunIsConvertedToTheFirstRate) {
    TempDir dir;
    FileSinkOptions options{dir.file("out.wav"), SoundFileType::wav};
    auto sink = makeSink(options);
    const double first = 617400.0 / 20;
    feed(*sink, stereoTone(30870, first, 500), first);
    // One second at the second rate. Converted to the first it adds another 30870 frames; written
    // unconverted it would add 44100 and play too slowly.
    feed(*sink, stereoTone(44100, 44100, 500), 44100);
    ASSERT_TRUE(sink->close()) << sink->error();

    auto file = readSoundFile(options.path);
    EXPECT_EQ(file.rate, 30870);
    EXPECT_NEAR(static_cast<double>(file.frames()), 2 * 30870.0, 2.0);
}

TEST(FileSink, LimitEndsTheFileAtExactlyThatLength) {
    // Zero leaves the input's rate as it is. At 48000 the 20000 frames fed would become about
    // 31098, so the limit is shown to count frames of the output, not of the input.
    for (std::uint32_t rate : {0u, 48000u}) {
        SCOPED_TRACE(rate);
        TempDir dir;
        FileSinkOptions options{dir.file("out.wav"), SoundFileType::wav};
        options.outputRate = rate;
        options.maxFrames = 12345;
        auto sink = makeSink(options);
        feed(*sink, stereoTone(20000, 30870, 440), 30870);
        EXPECT_TRUE(sink->full());
        // Stopping at the requested length is a success, although more frames were fed after the
        // sink was full.
        ASSERT_TRUE(sink->close());
        EXPECT_EQ(readSoundFile(options.path).frames(), 12345u);
    }
}

TEST(FileSink, WavStopsAtItsSizeLimitWithItsHeaderTrue) {
    // The RIFF size, 36 header bytes and the data, is a 32-bit count: the
    // capacity is the most frames for which it still fits.
    const std::uint64_t capacity = soundFileCapacityFrames(SoundFileType::wav);
    // A stereo 16-bit frame takes 4 bytes. With 1073741814 frames the size is 4294967292, which
    // fits; one frame more makes 4294967296, one past the largest 32-bit value.
    EXPECT_LE(36 + 4 * capacity, 0xFFFF'FFFFull);
    EXPECT_GT(36 + 4 * (capacity + 1), 0xFFFF'FFFFull);
    EXPECT_GT(capacity, 1200ull * 48000) << "quandor-player's longest render fits";

    // The same stop, at a stand-in capacity: what fits is kept, and the file
    // says how much it holds.
    TempDir dir;
    FileSinkOptions options{dir.file("out.wav"), SoundFileType::wav};
    options.capacityFrames = 5000;
    auto sink = makeSink(options);
    feed(*sink, stereoTone(20000, 30870, 440), 30870);
    // Unlike a requested length, running out of capacity loses sound the caller wanted, so close()
    // reports failure even though the file stays readable.
    EXPECT_FALSE(sink->close());
    EXPECT_EQ(sink->error(), options.path + ": a WAV file holds at most 4 GiB of sound; the rest was left out "
                                            "(FLAC has no such limit)");
    auto file = readSoundFile(options.path);
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.frames(), 5000u);
}

TEST(FileSink, FadeOutEndsTheFileInSilence) {
    TempDir dir;
    const auto samples = stereoTone(30870, 30870, 440);
    FileSinkOptions options{dir.file("out.wav"), SoundFileType::wav};
    options.fadeSeconds = 0.5;
    auto sink = makeSink(options);
    feed(*sink, samples, 30870);
    ASSERT_TRUE(sink->close()) << sink->error();
    auto file = readSoundFile(options.path);
    ASSERT_EQ(file.samples.size(), samples.size());
    const std::size_t fadeFrames = 15435;
    // An index into interleaved samples, hence the factor of two: the fade begins at frame 15435,
    // sample 30870.
    const std::size_t fadeStart = 2 * (30870 - fadeFrames);
    for (std::size_t i = 0; i < fadeStart; ++i) ASSERT_EQ(file.samples[i], samples[i]) << "sample " << i;
    for (std::size_t i = fadeStart; i < samples.size(); ++i) {
        // The frames still to come after this one, over the fade's length. The 1 or 2 gives both
        // channels of a frame the same gain: samples 30870 and 30871 both get 15434 / 15435, and
        // the last frame gets exactly 0.
        const double gain = static_cast<double>(samples.size() - i - (i % 2 ? 1 : 2)) / 2 / fadeFrames;
        // Half a step allows for rounding to a whole sample; the tiny extra absorbs floating-point
        // error when the product lies right at a half.
        ASSERT_NEAR(file.samples[i], samples[i] * gain, 0.5 + 1e-9) << "sample " << i;
    }
}

TEST(FileSink, CreationFailuresNameThePathAndTheCause) {
    TempDir dir;
    const std::string existing = dir.file("taken.wav");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // sink tries the path.
    std::ofstream(existing) << "keep me";

    std::string error;
    EXPECT_EQ(FileSink::create({existing, SoundFileType::wav}, error), nullptr);
    EXPECT_EQ(error, existing + ": File exists");
    std::ifstream kept(existing);
    std::string contents((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(contents, "keep me");

    const std::string nowhere = dir.file("no/such/dir.wav");
    EXPECT_EQ(FileSink::create({nowhere, SoundFileType::wav}, error), nullptr);
    EXPECT_EQ(error, nowhere + ": No such file or directory");

    // The third field permits replacing the file that was refused above.
    FileSinkOptions overwrite{existing, SoundFileType::wav, true};
    auto sink = FileSink::create(overwrite, error);
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(sink->close());
    EXPECT_TRUE(readSoundFile(existing).opened); // an empty, valid file
}

TEST(FileSink, TypeComesFromTheEnding) {
    struct Case {
        const char* path;
        std::optional<SoundFileType> type;
    };
    // Case is ignored and only the last ending counts: a dot in a directory name does not matter,
    // a bare "wav" has no ending, and ".flac.txt" is judged by ".txt".
    const Case cases[] = {
        {"a.wav", SoundFileType::wav},
        {"dir.x/A.WAV", SoundFileType::wav},
        {"song.FlAc", SoundFileType::flac},
        {"song.mp3", std::nullopt},
        {"wav", std::nullopt},
        {".flac.txt", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(soundFileTypeOf(c.path), c.type) << c.path;
}

} // namespace
} // namespace quandor
