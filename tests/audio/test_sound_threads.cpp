// Which threads of quandor-player play run real-time while it plays through
// a real sound server: where the system allows it, the pacing loop (the
// program's main thread) at the producer's level and SDL's audio thread above
// it; the sink's own thread (device calls, status polls) stays as it was.
#include "audio/realtime_priority.h"

#include "sound_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <string>
#include <thread>

namespace quandor {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::SoundServer;
using testing::TempDir;

struct ThreadScheduling {
    std::string name;
    int policy = -1;
    int priority = -1;
};

// Every thread of process pid: its name and its scheduling.
std::map<pid_t, ThreadScheduling> threadsOf(pid_t pid) {
    std::map<pid_t, ThreadScheduling> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const pid_t tid = std::atoi(entry.path().filename().c_str());
        ThreadScheduling t;
        std::ifstream(entry.path() / "comm") >> t.name;
        t.policy = ::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
        sched_param param{};
        if (::sched_getparam(tid, &param) == 0) t.priority = param.sched_priority;
        threads[tid] = t;
    }
    return threads;
}

TEST(SoundThreads, PlayFeedsTheServerFromRealTimeThreadsWhereAllowed) {
    if (!SoundServer::available()) GTEST_SKIP() << "pulseaudio and parec are not installed (scripts/setup)";
    if (!testing::realtimeSchedulingAllowed()) GTEST_SKIP() << "real-time scheduling is not allowed here";
    SoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    TempDir dir;
    const char* build = std::getenv("QUANDOR_BUILD_DIR");
    const std::string root = build ? build : ".";
    Child player({root + "/quandor-player", "play", "--loop", root + "/demo/part10."},
                 server.environment({"SDL_AUDIODRIVER=pulseaudio"}), dir.file("play.err"));
    ASSERT_TRUE(player.started());
    std::map<pid_t, ThreadScheduling> threads;
    const auto until = std::chrono::steady_clock::now() + 10s;
    bool audioThread = false;
    bool pacingRaised = false;
    while (!(audioThread && pacingRaised) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        // SDL's thread asks at its first pull; the pacing loop once the song
        // is mapped, which takes a while in a sanitizer build. Give both a few.
        threads = threadsOf(player.pid());
        for (const auto& [tid, t] : threads)
            audioThread = audioThread || (t.name.rfind("SDLAudioP", 0) == 0 && t.policy == SCHED_FIFO);
        pacingRaised = threads.count(player.pid()) && threads[player.pid()].policy == SCHED_FIFO;
    }
    std::this_thread::sleep_for(200ms);
    threads = threadsOf(player.pid());
    player.type("q");
    EXPECT_EQ(player.wait(3s), 0);

    ASSERT_TRUE(threads.count(player.pid())) << "no such process";
    const ThreadScheduling& pacing = threads[player.pid()];
    EXPECT_EQ(pacing.policy, SCHED_FIFO) << "the pacing loop";
    EXPECT_EQ(pacing.priority, producerRealtimePriority) << "the pacing loop";
    int audio = 0;
    for (const auto& [tid, t] : threads) {
        SCOPED_TRACE(t.name + " " + std::to_string(tid));
        if (t.name.rfind("SDLAudioP", 0) == 0) {
            ++audio;
            EXPECT_EQ(t.policy, SCHED_FIFO);
            EXPECT_GE(t.priority, deviceRealtimePriority);
        } else if (tid != player.pid()) {
            // Threads made after the loop raised itself would inherit it.
            EXPECT_EQ(t.policy, SCHED_OTHER);
        }
    }
    EXPECT_EQ(audio, 1) << "SDL's audio thread";
}

} // namespace
} // namespace quandor
