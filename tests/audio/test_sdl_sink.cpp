#include "audio/audio_output.h"
#include "audio/null_sink.h"
#include "audio/sdl_sink.h"
#include "audio/sound_device.h"

#include "support/sound_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quandor {
namespace {

using testing::stereoTone;
using testing::TempDir;

struct SdlEnvironment {
    explicit SdlEnvironment(const char* driver, const std::string& diskFile = {}) {
        ::setenv("SDL_AUDIODRIVER", driver, 1);
        if (!diskFile.empty()) ::setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
    }
    ~SdlEnvironment() {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }
};

std::vector<std::int16_t> readRawFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The disk driver writes what the callback hands it, in real time: the
// sink must deliver the card's stream converted to the device's rate.
TEST(SdlSink, DeliversTheConvertedStreamToTheDevice) {
    TempDir dir;
    const std::string output = dir.file("device.raw");
    SdlEnvironment environment("disk", output);
    auto sink = SdlSink::open(48000);
    ASSERT_NE(sink, nullptr) << "SDL's disk audio driver is not available";
    EXPECT_EQ(sink->deviceRate(), 48000);

    const double cardRate = 617400.0 / 20;
    const std::size_t frames = 12348; // 0.4 s
    auto tone = stereoTone(frames, cardRate, 441);
    // The machine hands over about 31 frames per interrupt; keep the ring
    // about 40 ms full, as a real-time producer would.
    const std::size_t block = 31;
    for (std::size_t done = 0; done < frames; done += block) {
        while (sink->bufferedFrames() > 1920) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sink->writeFrames(tone.data() + 2 * done, std::min(block, frames - done), cardRate);
    }
    for (int wait = 0; wait < 500 && sink->bufferedFrames() > 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the device's last buffer
    EXPECT_EQ(sink->droppedFrames(), 0u);
    sink.reset();

    auto samples = readRawFrames(output);
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            first = std::min(first, i / 2);
            last = i / 2;
        }
    }
    ASSERT_LT(first, samples.size()) << "the device got only silence";
    const double expected = static_cast<double>(frames) * 48000 / cardRate; // 19200
    // Short by the converter's filter delay at most (what it still holds
    // when the stream ends), never longer than the stream.
    const auto span = static_cast<double>(last - first + 1);
    EXPECT_GT(span, expected * 0.95);
    EXPECT_LT(span, expected * 1.01);
}

TEST(SdlSink, WithoutADeviceTheTargetDropsFramesSilently) {
    SdlEnvironment environment("no-such-driver");
    EXPECT_EQ(SdlSink::open(), nullptr);
    std::string error;
    auto sink = openAudioTarget("sdl", error);
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(error.empty());
    EXPECT_NE(dynamic_cast<NullSink*>(sink.get()), nullptr);
    std::int16_t frame[2] = {1, 2};
    sink->writeFrames(frame, 1, 30870);
}

TEST(AudioTarget, SettingsGiveTheirSinksOrAnError) {
    TempDir dir;
    SdlEnvironment environment("dummy");
    enum Kind { null, sdl, file, error };
    struct Case {
        std::string setting;
        Kind kind;
        std::string message;
    };
    const std::string wav = dir.file("run.wav");
    const std::string missing = dir.file("none/run.wav");
    const Case cases[] = {
        {"none", null, ""},
        {"sdl", sdl, ""},
        {"wav:" + wav, file, ""},
        {"wav:" + missing, error, missing + ": No such file or directory"},
        {"wav:", error, "wav: needs a file name (wav:PATH)"},
        {"", error, "unknown audio target \"\" (sdl, wav:PATH or none)"},
        {"SDL", error, "unknown audio target \"SDL\" (sdl, wav:PATH or none)"},
        {"file:x.wav", error, "unknown audio target \"file:x.wav\" (sdl, wav:PATH or none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::string message;
        auto sink = openAudioTarget(c.setting, message);
        EXPECT_EQ(message, c.message);
        switch (c.kind) {
        case null: EXPECT_NE(dynamic_cast<NullSink*>(sink.get()), nullptr); break;
        case sdl: EXPECT_NE(dynamic_cast<SoundDevice*>(sink.get()), nullptr); break;
        case file: EXPECT_NE(sink, nullptr); break;
        case error: EXPECT_EQ(sink, nullptr); break;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(wav));
}

// More latency asked for also lengthens the device period (the server's own
// buffer), two fifths of it, from 20 ms at the default up to 100 ms.
TEST(SdlSink, TheLatencyAskedForSetsTheDevicePeriodToo) {
    struct Case {
        const char* latency;
        int latencyMs;
        int periodMs;
    };
    for (const Case& c : {Case{nullptr, 50, 20}, Case{"30", 30, 20}, Case{"50", 50, 20}, Case{"70", 70, 28},
                          Case{"100", 100, 40}, Case{"500", 500, 100}, Case{"20", 50, 20}}) {
        SCOPED_TRACE(c.latency ? c.latency : "unset");
        if (c.latency) ::setenv("QUANDOR_AUDIO_LATENCY_MS", c.latency, 1);
        else ::unsetenv("QUANDOR_AUDIO_LATENCY_MS");
        SdlSinkOptions options = SdlSink::optionsFromEnvironment();
        EXPECT_EQ(options.latencyMs, c.latencyMs);
        EXPECT_EQ(options.periodMs, c.periodMs);
    }
    ::unsetenv("QUANDOR_AUDIO_LATENCY_MS");
    EXPECT_EQ(SdlSink::optionsFromEnvironment().periodMs, SdlSinkOptions{}.periodMs);
}

// The latency asked for is the whole way from the machine to the server's
// output: the ring's mean fill (half a period and the margin), the period
// the server holds and the resampler's 8 ms. The margin gets what is left,
// and at least 4 ms.
TEST(SdlSink, TheMarginIsWhatTheServersPeriodAndTheResamplerLeaveOfTheLatency) {
    struct Case {
        int latencyMs;
        int periodMs;
        int marginMs;
    };
    for (const Case& c :
         {Case{50, 20, 12}, Case{70, 28, 20}, Case{100, 40, 32}, Case{500, 100, 342}, Case{30, 20, 4}}) {
        SCOPED_TRACE(c.latencyMs);
        FeedLayout layout = SdlSink::feedLayout(SdlSinkOptions{44'100, c.periodMs, c.latencyMs});
        EXPECT_EQ(layout.deviceRate, 44'100);
        EXPECT_EQ(layout.periodFrames, static_cast<std::size_t>(441 * c.periodMs / 10));
        EXPECT_EQ(layout.marginFrames, static_cast<std::size_t>(441 * c.marginMs / 10));
    }
}

} // namespace
} // namespace quandor
