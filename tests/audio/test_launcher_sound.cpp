// The launcher through a real sound server: the built quandor on a
// pseudo-terminal, answered y and 2, its parts in a folder of its own, its
// card played through SDL's pulseaudio driver into a private PulseAudio
// whose null sink's monitor is recorded and lined up with the offline
// render. The first song across its parts without a gap (a key during the
// show ending only the part on the screen), the server killed during the
// show and back, the server stopped while SIGTERM comes, and no server;
// the account the launcher gives after the run.
#include "launcher/pty_session.h"
#include "sound_server.h"
#include "sound_test_support.h"
#include "stream_match.h"
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quandor {
namespace {

using namespace std::chrono_literals;
using testing::buildDir;
using testing::PtyProcess;
using testing::seconds;
using testing::SoundServer;
using testing::SteadyClock;
using testing::TempDir;

const char* const partNames[] = {"part1.", "part2.", "part3.", "part4.", "part5.",
                                 "part6.", "part7.", "part8.", "part9.", "part13."};

// A folder with the ten parts and the bundled production's three songs.
// A part is a shell script that notes its name and process and then runs
// its body, or one of the bundled production's scenes. Scripts still
// running when the test ends (it failed and killed the launcher) are ended
// here, by the process they noted.
class Production {
public:
    Production() {
        for (const char* name : partNames) script(name, "sleep 0.1\n");
        for (const char* song : {"part10.", "part11.", "part12."}) bundled(song);
    }
    ~Production() {
        std::istringstream pids(folder.read("pids"));
        for (pid_t pid; pids >> pid;)
            if (!testing::processEnded(pid)) ::kill(pid, SIGKILL);
    }
    Production(const Production&) = delete;
    Production& operator=(const Production&) = delete;

    void script(const std::string& name, const std::string& body) const {
        folder.write(name, "#!/bin/sh\necho " + name + " >> parts.log\necho $$ >> pids\n" + body, 0755);
    }
    void bundled(const std::string& name) const {
        std::filesystem::copy_file(std::filesystem::path(buildDir()) / "demo" / name, folder.file(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::string> partsRun() const {
        std::vector<std::string> names;
        std::istringstream log(folder.read("parts.log"));
        for (std::string line; std::getline(log, line);) names.push_back(line);
        return names;
    }

    TempDir folder;
};

bool sameTerminalMode(const termios& now, const termios& before) {
    return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag && now.c_lflag == before.c_lflag &&
           now.c_cflag == before.c_cflag;
}

// The launcher on a terminal of its own, with exactly the given environment
// (nothing of the test's own that could lead it to another sound server).
class Launcher {
public:
    Launcher(const Production& production, const std::vector<std::string>& environment)
        : settings_(testing::startSettings(testing::Settings::exact)),
          process_(arguments(environment), production.folder.path(), {}, options()) {}

    static constexpr auto limit = 20s;

    bool started() const { return process_.started(); }
    // Answers the two questions: a card, at port 220.
    bool answer() {
        if (!process_.waitForScreen("[Y/N]", SteadyClock::now() + limit)) return false;
        process_.type("y");
        if (!process_.waitForScreen("etc ...", SteadyClock::now() + limit)) return false;
        process_.type("2");
        return true;
    }
    bool waitForScreen(const std::string& text, std::chrono::milliseconds wait = limit) {
        return process_.waitForScreen(text, SteadyClock::now() + wait);
    }
    // Reads the screen meanwhile, as the terminal would.
    void sleep(std::chrono::duration<double> time) {
        auto until = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(time);
        while (SteadyClock::now() < until && !process_.exited()) process_.read(10);
        std::this_thread::sleep_until(until);
    }
    void type(const std::string& keys) { process_.type(keys); }
    void signal(int number) const { process_.signal(number); }
    bool running() { return !process_.exited(); }
    // The exit code, -1 when it still runs after wait.
    int waitForExit(std::chrono::milliseconds wait = limit) {
        return testing::exitCodeOf(process_.waitForExit(SteadyClock::now() + wait));
    }
    bool terminalRestored() const { return sameTerminalMode(process_.currentSettings(), process_.initialSettings()); }
    const std::string& screen() const { return process_.screen(); }

private:
    static std::vector<std::string> arguments(const std::vector<std::string>& environment) {
        std::vector<std::string> argv{"/usr/bin/env", "-i"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back(buildDir() + "/quandor");
        return argv;
    }
    testing::PtyOptions options() const {
        testing::PtyOptions o;
        o.settings = &settings_;
        return o;
    }

    termios settings_;
    PtyProcess process_;
};

class LauncherSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SoundServer::available()) GTEST_SKIP() << "pulseaudio and parec are not installed (scripts/setup)";
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> settings{"SDL_AUDIODRIVER=pulseaudio"};
        settings.insert(settings.end(), extra.begin(), extra.end());
        return server.environment(settings);
    }

    TempDir dir;
    Production production;
    SoundServer server;
};

// The first song through the server as the render has it, across the four
// parts it plays under: a key during the second part ends that part only
// (the next one starts, the song plays on), and SIGTERM during the fourth
// ends the run within exitWithin, exit code 143, the terminal restored,
// the sound faded out. The moments the first part's title reached the
// terminal, the music reached the server and SIGTERM was sent give the
// output latency, at the song's first note and steady from 2 s on, and
// SIGTERM to silence; no sound fault is counted in the account.
TEST_F(LauncherSoundTest, FirstSongMatchesTheRenderAcrossItsParts) {
    // Four scenes, each ending by itself; the second one ended by a key.
    const double partSeconds = std::max(3.0, testing::playSeconds() / 3.5);
    for (const char* part : {"part1.", "part2.", "part3.", "part4."}) production.bundled(part);
    Launcher launcher(production, environment({"QUANDOR_PART_SECONDS=" + std::to_string(partSeconds)}));
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(launcher.answer()) << launcher.screen();
    ASSERT_TRUE(launcher.waitForScreen("part 1:")) << launcher.screen();
    const auto songStarted = SteadyClock::now();
    ASSERT_TRUE(launcher.waitForScreen("part 2:")) << launcher.screen();
    launcher.sleep(std::chrono::duration<double>(partSeconds / 2));
    const auto keyed = SteadyClock::now();
    launcher.type("x");
    ASSERT_TRUE(launcher.waitForScreen("part 3:", 2s)) << "a key did not end the part";
    const double keyToNext = seconds(SteadyClock::now() - keyed);
    ASSERT_TRUE(launcher.running()) << "a key during the show ended the run";
    ASSERT_TRUE(launcher.waitForScreen("part 4:")) << launcher.screen();
    launcher.sleep(std::chrono::duration<double>(partSeconds / 2));
    ASSERT_EQ(launcher.screen().find("part 5:"), std::string::npos) << "the second song began";
    const auto terminated = SteadyClock::now();
    launcher.signal(SIGTERM);
    const int code = launcher.waitForExit(testing::exitWait);
    const double toExit = seconds(SteadyClock::now() - terminated);
    EXPECT_EQ(code, 143);
    EXPECT_LT(toExit, testing::exitWithin);
    EXPECT_TRUE(launcher.terminalRestored());
    std::this_thread::sleep_for(300ms);
    server.recorder()->stop();

    const double played = seconds(terminated - songStarted);
    std::vector<std::int16_t> render = testing::renderOf(dir, production.folder.file("part10."), played + 10);
    std::vector<std::int16_t> recorded = server.recorder()->samples();
    testing::StreamMatch m = testing::matchStreams(recorded, render, 3 * SoundServer::rate);
    std::printf("[ launcher ] part10., %.1f s under four parts: %s\n", played, m.describe().c_str());
    EXPECT_GT(static_cast<double>(m.chunks), (played - 3) * SoundServer::rate / 1024 * 0.8) << m.describe();
    EXPECT_EQ(m.gapChunks, 0u) << m.describe();
    EXPECT_EQ(m.shortGaps, 0u) << m.describe();
    EXPECT_EQ(m.skips, 0u) << m.describe();
    EXPECT_EQ(m.repeats, 0u) << m.describe();
    EXPECT_EQ(m.unplaced, 0u) << m.describe();

    // Render frame n left the card n / rate after the song began; the part's
    // title comes a moment after that (the part's own start), so these
    // are at most a few milliseconds short.
    auto latency = [&](std::size_t recordedFrame, std::size_t renderedFrame) {
        return seconds(server.recorder()->arrivalOf(recordedFrame) - songStarted) -
               static_cast<double>(renderedFrame) / SoundServer::rate;
    };
    // Every chunk's latency, from 2 s into the song on (the start's
    // transient over): the steady latency and how far it strays.
    std::vector<double> steady;
    for (const auto& [rec, ren] : m.placed)
        if (ren > 2 * SoundServer::rate) steady.push_back(latency(rec, ren));
    ASSERT_GE(steady.size(), 20u);
    std::sort(steady.begin(), steady.end());
    const double atStart = latency(m.firstRecorded, m.firstRendered);
    const double low = steady[steady.size() / 20], middle = steady[steady.size() / 2],
                 high = steady[steady.size() - 1 - steady.size() / 20];
    std::size_t last = testing::lastLoudFrame(recorded, recorded.size(), 100);
    ASSERT_NE(last, std::string::npos);
    const double toSilence = seconds(server.recorder()->arrivalOf(last) - terminated);
    std::printf("[ launcher ] output latency %.0f ms at the song's first note; from 2 s on median %.0f ms, 5-95 %% "
                "%.0f-%.0f ms; a key to the next part %.0f ms; SIGTERM to exit %.0f ms, to silence %.0f ms\n",
                1000 * atStart, 1000 * middle, 1000 * low, 1000 * high, 1000 * keyToNext, 1000 * toExit,
                1000 * toSilence);
    EXPECT_LT(middle, 0.070);
    EXPECT_LT(high - low, 0.030) << "the latency wandered";
    EXPECT_LT(toSilence, testing::silenceWithin);
    EXPECT_EQ(launcher.screen().find("quandor: sound:"), std::string::npos) << "a sound fault was counted";
}

// The server killed during the show and started again: the run goes on (the
// parts start on time, the song keeps its timeline), and the sound comes
// back within soundBackWithin of the server, where the song then is. The
// bundled song repeats its patterns (one passage sounds again 6.9 s later,
// one part of a chunk's worth close enough to 0.47 s later), so the recording
// is looked for in the render within a quarter second of where the song
// should be, not over all of it: a song that is not there is not placed.
TEST_F(LauncherSoundTest, KilledServerIsReopenedAndTheShowGoesOn) {
    for (const char* part : {"part1.", "part2.", "part3."}) production.script(part, "sleep 3\n");
    production.script("part4.", "exec sleep 60\n");
    Launcher launcher(production, environment());
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(launcher.answer()) << launcher.screen();
    ASSERT_TRUE(testing::QuandorSession::waitForFile(production.folder.file("parts.log")));
    const auto songStarted = SteadyClock::now(); // the first part has begun: the song plays
    launcher.sleep(4s);
    server.kill();
    launcher.sleep(2s);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    launcher.sleep(6s);
    ASSERT_TRUE(launcher.running()) << "the launcher ended with the server: " << launcher.screen();
    EXPECT_EQ(production.partsRun(), (std::vector<std::string>{"part1.", "part2.", "part3.", "part4."}));
    launcher.signal(SIGTERM);
    EXPECT_EQ(launcher.waitForExit(testing::exitWait), 143);
    server.recorder()->stop();

    // The account after the run counts the song's frames made while no
    // device was open.
    const std::string& screen = launcher.screen();
    const std::size_t account = screen.find("quandor: sound: ");
    ASSERT_NE(account, std::string::npos) << screen;
    const std::string line = screen.substr(account, screen.find_first_of("\r\n", account) - account);
    EXPECT_EQ(line.find(" 0 frames dropped"), std::string::npos) << line;
    // Underruns counted as the device came back: the song is followed from
    // where the device settled (followFromResume).
    const std::uint64_t underruns = testing::underrunsSaid(line);

    std::vector<std::int16_t> recorded = server.recorder()->samples();
    const std::size_t first = testing::firstLoudFrame(recorded, 0);
    ASSERT_NE(first, std::string::npos) << "no sound after the server came back";
    const double resumed = seconds(server.recorder()->arrivalOf(first) - server.opened());
    EXPECT_LT(resumed, testing::soundBackWithin);
    const std::size_t from = testing::followFromResume(recorded, underruns);
    // Where the song should be at that moment: its time since it began, less
    // about 50 ms on the way to the server.
    const double expected = seconds(server.recorder()->arrivalOf(from) - songStarted) - 0.05;
    const auto renderFrom = static_cast<std::size_t>(std::max(0.0, expected - 0.25) * SoundServer::rate);
    std::vector<std::int16_t> render = testing::renderOf(dir, production.folder.file("part10."), 40);
    ASSERT_GT(render.size(), 2 * renderFrom);
    render.erase(render.begin(), render.begin() + static_cast<std::ptrdiff_t>(2 * renderFrom));
    testing::StreamMatch m = testing::matchStreams(recorded, render, SoundServer::rate / 2);
    const double found = static_cast<double>(renderFrom + m.firstRendered - m.firstRecorded) / SoundServer::rate;
    std::printf("[ launcher killed ] sound back %.2f s after the server, %.2f s into the song (%.2f s expected), "
                "followed from %.0f ms after it; after it: %s; the account: %s\n",
                resumed, found, expected, 1000.0 * static_cast<double>(from - first) / SoundServer::rate,
                m.describe().c_str(), line.c_str());
    // 6 s and more of the song have gone by (4 before the kill, 2 without a
    // server, the restart), not 4: the song is where its time says.
    EXPECT_GT(found, 6.0);
    EXPECT_NEAR(found, expected, 0.1);
    EXPECT_GT(static_cast<double>(m.chunks), 4.5 * SoundServer::rate / 1024) << m.describe();
    EXPECT_EQ(m.gapChunks, 0u) << m.describe();
    EXPECT_EQ(m.shortGaps, 0u) << m.describe();
    EXPECT_EQ(m.skips + m.repeats + m.unplaced, 0u) << m.describe();
}

// The server stopped (SIGSTOP) while a part runs, then SIGTERM to the
// launcher: it ends within exitWithin all the same, exit code 143, the
// part ended with it and the terminal restored.
TEST_F(LauncherSoundTest, EndsAtOnceOnSigtermWhileTheServerIsStopped) {
    production.script("part1.", "echo $$ > part.pid\nexec sleep 60\n");
    Launcher launcher(production, environment({testing::stuckThreadLeakCheckOff}));
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(launcher.answer()) << launcher.screen();
    ASSERT_TRUE(testing::QuandorSession::waitForFile(production.folder.file("part.pid")));
    const pid_t part = std::stoi(production.folder.read("part.pid"));
    launcher.sleep(1500ms);
    server.pause();
    launcher.sleep(500ms);
    const auto asked = SteadyClock::now();
    launcher.signal(SIGTERM);
    const int code = launcher.waitForExit(testing::exitWait);
    const double took = seconds(SteadyClock::now() - asked);
    server.resume();
    std::printf("[ launcher stopped ] SIGTERM ended the launcher in %.0f ms\n", 1000 * took);
    EXPECT_EQ(code, 143);
    EXPECT_LT(took, testing::exitWithin);
    EXPECT_TRUE(launcher.terminalRestored());
    bool partEnded = false;
    for (int i = 0; i < 100 && !partEnded; ++i) {
        partEnded = testing::processEnded(part);
        if (!partEnded) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(partEnded) << "the part was left running";
}

// What the launcher wrote after the port's question, its terminal control
// sequences taken out.
std::string textAfterQuestions(const std::string& screen) {
    std::size_t from = screen.find("etc ...");
    std::string text;
    for (std::size_t i = from == std::string::npos ? 0 : from + 7; i < screen.size(); ++i) {
        if (screen[i] == '\x1b') {
            if (i + 1 < screen.size() && screen[i + 1] == ']') {
                i = std::min(screen.find('\x07', i), screen.size());
                continue;
            }
            if (i + 1 < screen.size() && screen[i + 1] == '[') {
                i += 2; // ESC [, then parameters up to the final byte
                while (i < screen.size() && !(screen[i] >= 0x40 && screen[i] <= 0x7E)) ++i;
                continue;
            }
            ++i; // ESC and one byte (ESC 7, ESC 8)
            continue;
        }
        text += screen[i];
    }
    return text;
}

// No server: the whole run goes on, silent, to exit code 0, whichever driver
// SDL tries, with none of the sound libraries' messages on the terminal; the
// account after the run names the missing device and why, in one line.
TEST(LauncherSoundAbsent, RunGoesOnSilentlyAndTheAccountSaysWhy) {
    SoundServer absent; // its folder and environment, never started
    for (const char* driver : {"SDL_AUDIODRIVER=pulseaudio", ""}) {
        SCOPED_TRACE(driver);
        Production production;
        std::vector<std::string> extra;
        if (*driver) extra.emplace_back(driver);
        Launcher launcher(production, absent.environment(extra));
        ASSERT_TRUE(launcher.started());
        ASSERT_TRUE(launcher.answer()) << launcher.screen();
        ASSERT_EQ(launcher.waitForExit(), 0) << launcher.screen();
        EXPECT_EQ(production.partsRun(), std::vector<std::string>(std::begin(partNames), std::end(partNames)));
        EXPECT_TRUE(launcher.terminalRestored());
        const std::string said = textAfterQuestions(launcher.screen());
        std::printf("[ launcher, no server ] %s: after the questions %s\n", *driver ? driver : "no driver set",
                    ::testing::PrintToString(said).c_str());
        // The account's line quotes the library's reason; nothing else may
        // come from the libraries.
        std::size_t accounts = 0;
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("quandor: no sound device: ", 0) == 0) {
                ++accounts;
                EXPECT_GT(line.size(), std::string("quandor: no sound device: ").size()) << "no reason given";
                continue;
            }
            for (const char* library : {"ALSA", "alsa", "pulse", "Pulse", "jack", "Jack", "SDL"})
                EXPECT_EQ(line.find(library), std::string::npos) << line;
        }
        EXPECT_EQ(accounts, 1u) << said;
    }
}

} // namespace
} // namespace quandor
