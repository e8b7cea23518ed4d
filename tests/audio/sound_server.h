// A PulseAudio server of the test's own: a null sink at 48 kHz and a native
// socket in a private folder, never the user's server. Started, stopped
// (SIGSTOP), killed and restarted by the test; killed at the end whatever
// happens. The sink's monitor is recorded by parec, each block stamped with
// the moment it arrived, and programs run with their environment pointed at
// this server only.
#pragma once

#include "support/realtime.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quandor::testing {

// For a program that ends while its sound thread is stuck in a stopped
// server (left behind on purpose): the leak check at its exit cannot stop
// that thread (LeakSanitizer's tracer fails on it), so it is off there.
inline const std::string stuckThreadLeakCheckOff = "ASAN_OPTIONS=detect_leaks=0";

using SteadyClock = std::chrono::steady_clock;

// A child process with its standard input a pipe the test writes to and its
// standard error kept in a file. Killed (SIGKILL) when dropped still running.
class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::string& errorPath, int outFd = -1);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void type(const std::string& text);
    void signal(int number);
    // The exit code (128 + signal when killed), or -1 when still running after wait.
    int wait(std::chrono::milliseconds wait);
    bool running();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
};

// Everything read from a parec process, with arrival times.
class Recorder {
public:
    Recorder(const std::vector<std::string>& environment, const std::string& source, const std::string& errorPath);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    struct Block {
        std::size_t firstFrame;
        std::size_t frames;
        SteadyClock::time_point arrived;
    };
    // Waits until frames have come (the server's sink is running), or the time is up.
    bool waitForFrames(std::size_t frames, std::chrono::milliseconds wait);
    std::vector<std::int16_t> samples() const;
    std::vector<Block> blocks() const;
    std::size_t frames() const;
    // The arrival time of frame index (the block it came in), or nullopt-like max.
    SteadyClock::time_point arrivalOf(std::size_t frame) const;
    void stop();

private:
    void readAll();

    pid_t pid_ = -1;
    int output_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    std::vector<std::int16_t> samples_;
    std::vector<Block> blocks_;
    std::vector<std::uint8_t> partial_;
};

class SoundServer {
public:
    static constexpr int rate = 48'000;
    // False when pulseaudio or parec is not installed.
    static bool available();

    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts the server and waits (at most 5 s) until it answers; then
    // starts a recorder on the monitor and waits until the sink runs.
    bool start(std::string& error);
    void kill();
    void pause();  // SIGSTOP
    void resume(); // SIGCONT
    bool running() const { return pid_ > 0; }

    // The environment for a program that should use this server: the
    // test's own, with PULSE_SERVER and the paths pointed here.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
    // When the last start opened the programs' socket.
    SteadyClock::time_point opened() const { return opened_; }
    const std::string& folder() const { return folder_; }
    Recorder* recorder() { return recorder_.get(); }
    std::string log() const;

private:
    std::vector<std::string> environmentFor(bool rig, const std::vector<std::string>& extra = {}) const;

    std::string folder_;
    SteadyClock::time_point opened_;
    pid_t pid_ = -1;
    int starts_ = 0;
    std::unique_ptr<Recorder> recorder_;
};

} // namespace quandor::testing
