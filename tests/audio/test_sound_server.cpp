// Playback through a real sound server: a private PulseAudio with a null
// sink, SDL's pulseaudio driver, the sink's monitor recorded and lined up
// with the offline render. quandor-player play end to end (a song without a
// gap, quiet and with every core busy; the server killed and back; the
// server stopped; no server at all), and the SDL sink in this process where
// the moment a frame is written has to be known (the latency).
#include "audio/sdl_sink.h"
#include "module_writer/module_writer.h"

#include "sound_server.h"
#include "sound_test_support.h"
#include "stream_match.h"
#include "support/video_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

// The sink tests here open devices in this process too: under LeakSanitizer
// it meets libpulse's own leak of a killed server's context, as the programs
// do (sound_libraries.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace quandor {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::buildDir;
using testing::Child;
using testing::playSeconds;
using testing::renderOf;
using testing::seconds;
using testing::slurp;
using testing::SoundServer;
using testing::SteadyClock;
using testing::TempDir;

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SoundServer::available()) GTEST_SKIP() << "pulseaudio and parec are not installed (scripts/setup)";
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
    }

    // extra: settings of the environment; arguments: more for play.
    Child play(const std::string& song, const std::vector<std::string>& extra = {},
               const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> env = server.environment({"SDL_AUDIODRIVER=pulseaudio"});
        env.insert(env.end(), extra.begin(), extra.end());
        // --loop: play plays on until it is told to stop, whatever the song's length.
        std::vector<std::string> argv{buildDir() + "/quandor-player", "play", "--loop", "--player", "launcher", song};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return Child(argv, env, dir.file("play.err"));
    }

    // Types q and returns how long play took to end, in seconds.
    double quit(Child& player, SteadyClock::time_point& pressed) {
        pressed = SteadyClock::now();
        player.type("q");
        int code = player.wait(testing::exitWait);
        EXPECT_EQ(code, 0) << slurp(dir.file("play.err"));
        return seconds(SteadyClock::now() - pressed);
    }

    static std::string part(const char* name) { return buildDir() + "/demo/" + name; }

    // A song played through the server comes out as the render has it: every
    // chunk right after the one before, no silence, nothing skipped or twice.
    // serverGapsPerMinute: short gaps allowed where the sink counted nothing
    // (the server's own buffer of one period ran out: SDL's thread was late).
    // video: play records into it (--record) as it plays.
    void expectWholeSong(const char* song, const char* label, const std::vector<std::string>& settings = {},
                         double serverGapsPerMinute = 0, const std::string& video = "") {
        const double length = playSeconds();
        std::vector<std::int16_t> render = renderOf(dir, part(song), length + 10);
        Child player =
            play(part(song), settings, video.empty() ? std::vector<std::string>{} : std::vector{"--record"s, video});
        ASSERT_TRUE(player.started());
        std::this_thread::sleep_for(std::chrono::duration<double>(length));
        SteadyClock::time_point pressed;
        double toExit = quit(player, pressed);
        std::this_thread::sleep_for(300ms);
        server.recorder()->stop();
        std::vector<std::int16_t> recorded = server.recorder()->samples();
        testing::StreamMatch m = testing::matchStreams(recorded, render, 3 * 48'000);
        std::printf("[ %s ] %s, %.0f s: %s\n", label, song, length, m.describe().c_str());
        EXPECT_GT(static_cast<double>(m.chunks), (length - 3) * 48'000 / 1024 * 0.8) << m.describe();
        EXPECT_EQ(m.gapChunks, 0u) << m.describe();
        EXPECT_LE(static_cast<double>(m.shortGaps), std::floor(serverGapsPerMinute * (length / 60 + 1)))
            << m.describe();
        EXPECT_EQ(m.skips, 0u) << m.describe();
        EXPECT_EQ(m.repeats, 0u) << m.describe();
        EXPECT_EQ(m.unplaced, 0u) << m.describe();
        // From q to silence at the server: the fade, what the server still
        // held, and the recorder's own 5 ms.
        std::size_t last = testing::lastLoudFrame(recorded, recorded.size() / 2, 100);
        ASSERT_NE(last, std::string::npos);
        double toSilence = seconds(server.recorder()->arrivalOf(last) - pressed);
        std::printf("[ %s ] q to exit %.0f ms, q to silence %.0f ms\n", label, 1000 * toExit, 1000 * toSilence);
        EXPECT_LT(toExit, testing::exitWithin);
        EXPECT_LT(toSilence, testing::silenceWithin);
        // No fault is counted, nothing is said; but for a recording, the one
        // line that names it (and none saying it could not keep up).
        const std::string said = slurp(dir.file("play.err"));
        if (video.empty()) {
            EXPECT_EQ(said, "") << "no fault is counted, nothing is said";
        } else {
            EXPECT_EQ(said.rfind("quandor-player: recording: " + video + ", ", 0), 0u) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_EQ(testing::decodeErrors(video), "");
        }
    }

    TempDir dir;
    SoundServer server;
};

// Quiet, and with play recording what it plays into a video file at the
// same time: its encoder's thread takes nothing from the sound.
class PlayedSongTest : public SoundServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlayedSongTest, MatchesTheRenderWithoutAGap) {
    if (GetParam()) expectWholeSong("part10.", "recording", {}, 0, dir.file("play.mkv"));
    else expectWholeSong("part10.", "quiet");
}

INSTANTIATE_TEST_SUITE_P(SoundServerTest, PlayedSongTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Recording" : "Quiet";
                         });

TEST_F(SoundServerTest, PlayedSongMatchesTheRenderWithEveryCoreBusy) {
    if (std::system("command -v stress-ng > /dev/null 2>&1") != 0) GTEST_SKIP() << "stress-ng is not installed";
    Child stress(
        {"stress-ng", "--cpu", "0", "--timeout", std::to_string(static_cast<int>(playSeconds()) + 60) + "s", "--quiet"},
        server.environment(), dir.file("stress.err"));
    std::this_thread::sleep_for(500ms);
    // With every core busy, the machine's thread and SDL's run real-time
    // where the system allows it; 100 ms of latency buys a 40 ms device
    // period, the server's slack against its own thread being late, and a
    // 32 ms margin: no gap at all. At normal priority SDL's thread is late for
    // the server about once a minute: a millisecond's gap the sink does not see.
    expectWholeSong("part12.", "loaded", {"QUANDOR_AUDIO_LATENCY_MS=100"},
                    testing::realtimeSchedulingAllowed() ? 0 : 1);
}

// The server killed while play plays: the song goes on (the timeline is
// kept), and once a server is back the sound comes back, on time in the
// song, within soundBackWithin; play counts one reopen.
TEST_F(SoundServerTest, KilledServerIsReopenedAndTheSongGoesOn) {
    std::vector<std::int16_t> render = renderOf(dir, part("part11."), 40);
    Child player = play(part("part11."));
    std::this_thread::sleep_for(4s);
    server.kill();
    std::this_thread::sleep_for(2s);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    std::this_thread::sleep_for(6s);
    ASSERT_TRUE(player.running()) << "play ended with the server, exit " << player.wait(0ms) << ": "
                                  << slurp(dir.file("play.err"));
    SteadyClock::time_point pressed;
    quit(player, pressed);
    server.recorder()->stop();
    std::vector<std::int16_t> recorded = server.recorder()->samples();
    std::size_t first = testing::firstLoudFrame(recorded, 0);
    ASSERT_NE(first, std::string::npos) << "no sound after the server came back";
    double resumed = seconds(server.recorder()->arrivalOf(first) - server.opened());
    std::string said = slurp(dir.file("play.err"));
    EXPECT_NE(said.find(" 1 reopens"), std::string::npos) << said;
    // Underruns counted as the device came back: the song is followed from
    // where the device settled (followFromResume).
    const std::uint64_t underruns = testing::underrunsSaid(said);
    const std::size_t from = testing::followFromResume(recorded, underruns);
    std::printf("[ killed ] sound back %.2f s after the server; %llu underruns, followed from %.0f ms after it\n",
                resumed, static_cast<unsigned long long>(underruns),
                1000.0 * static_cast<double>(from - first) / SoundServer::rate);
    EXPECT_LT(resumed, testing::soundBackWithin);

    // Where the song is when it comes back: 6 s and more have gone by (4
    // before the kill, 2 without a server, the restart), not 4.
    testing::StreamMatch m = testing::matchStreams(recorded, render, 40 * 48'000);
    std::printf("[ killed ] after the restart: %s\n", m.describe().c_str());
    EXPECT_GT(m.firstRendered, 6u * 48'000);
    EXPECT_GT(m.chunks, 0u) << m.describe();
    EXPECT_EQ(m.gapChunks, 0u) << m.describe();
    EXPECT_EQ(m.skips + m.repeats + m.unplaced, 0u) << m.describe();
}

// Before a song plays, play maps it with a pass as fast as a render; for a
// long song that is work of seconds, done at normal priority. At real-time
// priority it held a core from everything else, and the system ended play
// by the limit on unbroken real-time work that SDL sets (RLIMIT_RTTIME).
TEST_F(SoundServerTest, PlayMapsALongSongAndPlaysItWhereRealTimeIsAllowed) {
    // Speed 31 at tempo 32: a row lasts 2.6 s, eight orders of one pattern
    // take 22 minutes, and the map stops at its 20-minute limit.
    ModuleDescription song;
    song.title = "long";
    Pattern slow = emptyPattern(4);
    slow.rows[0][0] = Cell{0, 0, 0xF, 31};
    slow.rows[0][1] = Cell{0, 0, 0xF, 32};
    song.patterns = {slow};
    song.songLength = 8;
    dir.write("long.mod", writeModule(song));
    Child player = play(dir.file("long.mod"));
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(player.running()) << "play ended, exit " << player.wait(0ms) << ": " << slurp(dir.file("play.err"));
    SteadyClock::time_point pressed;
    quit(player, pressed);
}

// The server stopped (SIGSTOP): q and SIGTERM still end play at once.
TEST_F(SoundServerTest, PlayEndsAtOnceWhileTheServerIsStopped) {
    for (int signal : {0, SIGTERM}) {
        SCOPED_TRACE(signal);
        Child player = play(part("part10."), {testing::stuckThreadLeakCheckOff});
        std::this_thread::sleep_for(1500ms);
        server.pause();
        std::this_thread::sleep_for(500ms);
        SteadyClock::time_point asked = SteadyClock::now();
        if (signal == 0) player.type("q");
        else player.signal(signal);
        int code = player.wait(testing::exitWait);
        double took = seconds(SteadyClock::now() - asked);
        server.resume();
        std::printf("[ stopped ] %s ended play in %.0f ms\n", signal ? "SIGTERM" : "q", 1000 * took);
        EXPECT_EQ(code, signal ? 128 + signal : 0) << slurp(dir.file("play.err"));
        EXPECT_LT(took, testing::exitWithin);
        std::this_thread::sleep_for(300ms);
    }
}

// No server: play runs silent and says why in one line of its own words,
// with none of the sound libraries' messages, whichever driver SDL tries.
TEST(SoundServerAbsent, PlayGivesTheReasonInOneLine) {
    TempDir dir;
    SoundServer absent; // its folder and environment, never started
    for (const char* driver : {"SDL_AUDIODRIVER=pulseaudio", "SDL_AUDIODRIVER=no-such-driver", ""}) {
        SCOPED_TRACE(driver);
        std::vector<std::string> extra;
        if (*driver) extra.emplace_back(driver);
        Child player({buildDir() + "/quandor-player", "play", "--loop", buildDir() + "/demo/part10."},
                     absent.environment(extra), dir.file("play.err"));
        std::this_thread::sleep_for(500ms);
        player.type("q");
        EXPECT_EQ(player.wait(3s), 0);
        std::string said = slurp(dir.file("play.err"));
        std::printf("[ no server ] %s: %s", *driver ? driver : "no driver set", said.c_str());
        EXPECT_EQ(said.rfind("quandor-player: no sound device: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// The SDL sink in this process, fed in real time with a 30 ms tone burst
// every half second: the moment each burst is written and the moment it
// reaches the server's recorder give the output latency.
class SinkLatency {
public:
    explicit SinkLatency(SdlSink& sink) : sink_(sink), producer_([this] { produce(); }) {}
    ~SinkLatency() { stop(); }
    void stop() {
        running_ = false;
        if (producer_.joinable()) producer_.join();
    }
    // The latencies of the bursts written in [from, to), in seconds.
    std::vector<double> latencies(const testing::Recorder& recorder, SteadyClock::time_point from,
                                  SteadyClock::time_point to) {
        std::vector<std::int16_t> samples = recorder.samples();
        std::vector<SteadyClock::time_point> arrivals;
        std::size_t at = 0;
        while ((at = testing::firstLoudFrame(samples, at, 1000)) != std::string::npos) {
            arrivals.push_back(recorder.arrivalOf(at));
            at += 48'000 / 4; // past this burst
        }
        std::vector<double> result;
        std::lock_guard guard(lock_);
        for (SteadyClock::time_point written : written_) {
            if (written < from || written >= to) continue;
            auto it = std::lower_bound(arrivals.begin(), arrivals.end(), written);
            if (it != arrivals.end() && *it - written < 400ms) result.push_back(seconds(*it - written));
        }
        return result;
    }

private:
    void produce() {
        constexpr double rate = 30870;
        const auto start = SteadyClock::now();
        std::vector<std::int16_t> block;
        std::uint64_t made = 0;
        for (std::uint64_t k = 1; running_; ++k) {
            auto deadline = start + std::chrono::nanoseconds(k * 1193 * 1'000'000'000ull / 1193182);
            std::this_thread::sleep_until(deadline);
            auto due = static_cast<std::uint64_t>(seconds(deadline - start) * rate) - made;
            block.assign(2 * due, 0);
            for (std::uint64_t i = 0; i < due; ++i) {
                std::uint64_t frame = made + i;
                std::uint64_t inCycle = frame % static_cast<std::uint64_t>(rate / 2);
                if (inCycle == 0) {
                    std::lock_guard guard(lock_);
                    written_.push_back(SteadyClock::now());
                }
                if (inCycle < static_cast<std::uint64_t>(rate * 0.03)) {
                    auto v = static_cast<std::int16_t>(12000 *
                                                       std::sin(2 * M_PI * 1000 * static_cast<double>(frame) / rate));
                    block[2 * i] = block[2 * i + 1] = v;
                }
            }
            made += due;
            sink_.writeFrames(block.data(), due, rate);
        }
    }

    SdlSink& sink_;
    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::vector<SteadyClock::time_point> written_;
    std::thread producer_;
};

double median(std::vector<double> values) {
    if (values.empty()) return 1e9;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct DriverSetting {
    DriverSetting() { ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1); }
    ~DriverSetting() { ::unsetenv("SDL_AUDIODRIVER"); }
};

// Points this process at the server (SDL reads the environment when it opens).
void useServer(const SoundServer& server) {
    for (const std::string& entry : server.environment()) {
        std::size_t eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        if (name.rfind("PULSE_", 0) == 0 || name == "XDG_RUNTIME_DIR")
            ::setenv(name.c_str(), entry.substr(eq + 1).c_str(), 1);
    }
}

// The output latency at its target (50 ms from writeFrames to the server),
// and back there within two seconds after the server was stopped
// for three: the stale audio of the stop is dropped, not played late.
TEST_F(SoundServerTest, SinkLatencyIsAtItsTargetAndComesBackAfterAStall) {
    useServer(server);
    DriverSetting driver;
    std::string reason;
    auto sink = SdlSink::open(reason, SdlSinkOptions{});
    ASSERT_NE(sink, nullptr) << reason;
    SinkLatency bursts(*sink);
    std::this_thread::sleep_for(6s);
    auto stopped = SteadyClock::now();
    server.pause();
    std::this_thread::sleep_for(3s);
    server.resume();
    auto resumed = SteadyClock::now();
    std::this_thread::sleep_for(6s);
    bursts.stop();
    std::vector<double> before = bursts.latencies(*server.recorder(), stopped - 4s, stopped);
    std::vector<double> after = bursts.latencies(*server.recorder(), resumed + 2s, SteadyClock::now());
    std::printf("[ latency ] before the stop: median %.1f ms, max %.1f ms over %zu bursts; from 2 s after it: median "
                "%.1f ms, max %.1f ms over %zu; %llu re-centres, %llu frames dropped\n",
                1000 * median(before), before.empty() ? 0 : 1000 * *std::max_element(before.begin(), before.end()),
                before.size(), 1000 * median(after),
                after.empty() ? 0 : 1000 * *std::max_element(after.begin(), after.end()), after.size(),
                static_cast<unsigned long long>(sink->counts().recentres),
                static_cast<unsigned long long>(sink->counts().droppedFrames));
    ASSERT_GE(before.size(), 6u);
    ASSERT_GE(after.size(), 6u);
    // 50 ms to the server, and the recorder's own 5 ms blocks and its wake-ups.
    EXPECT_LT(median(before), 0.060);
    EXPECT_LT(*std::max_element(after.begin(), after.end()), median(before) + 0.015);
    EXPECT_GE(sink->counts().recentres, 1u);
}

// Closing the sink while the server is stopped takes a bounded time: the
// device thread stuck in the server is left behind, safely.
TEST_F(SoundServerTest, SinkClosesInBoundedTimeWhileTheServerIsStopped) {
    useServer(server);
    DriverSetting driver;
    std::string reason;
    auto sink = SdlSink::open(reason, SdlSinkOptions{});
    ASSERT_NE(sink, nullptr) << reason;
    {
        SinkLatency bursts(*sink);
        std::this_thread::sleep_for(1s);
    }
    server.pause();
    std::this_thread::sleep_for(300ms);
    auto asked = SteadyClock::now();
    sink.reset();
    double took = seconds(SteadyClock::now() - asked);
    std::printf("[ stopped ] the sink closed in %.0f ms\n", 1000 * took);
    EXPECT_LT(took, testing::endWithin);
    server.resume();
}

} // namespace
} // namespace quandor
