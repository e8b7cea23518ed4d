#include "audio/sdl_sink.h"

#include "audio/device_feed.h"
#include "audio/device_loop.h"
#include "audio/realtime_priority.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace quandor {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto firstOpenWait = std::chrono::milliseconds(1500);
constexpr auto fadeWait = std::chrono::milliseconds(120);
constexpr auto threadWait = std::chrono::milliseconds(200);
constexpr auto stallGap = std::chrono::milliseconds(250); // a device silent this long was stalled, not late
constexpr int resamplerDelayMs = 8;                       // soxr's variable-rate filter, measured: 372 frames at 48 kHz
constexpr int leastMarginMs = 4;

// The steady latency from writeFrames to the server's output: the ring's
// mean fill (half a period and the margin), the period the server holds,
// and the resampler. The margin is what is left of the latency asked for:
// 12 ms at the defaults (50 ms, 20 ms periods).
int marginMsFor(const SdlSinkOptions& options) {
    return std::max(leastMarginMs, options.latencyMs - options.periodMs * 3 / 2 - resamplerDelayMs);
}

// More latency buys a longer device period as well as a wider margin. The
// period is what the server holds for the device (SDL asks it for one period
// of buffer): its slack against its own thread being late, which a real-time
// producer does not help (PulseAudio's main thread, which relays the client's
// frames, runs at normal scheduling). Two fifths of the latency, 20 ms at the
// default 50 ms and at least, 40 ms at 100 ms, at most 100 ms.
int periodMsFor(int latencyMs) { return std::clamp(latencyMs * 2 / 5, 20, 100); }

// SDL and the libraries under it (ALSA above all) write their complaints to
// standard error, over the program's own screen. SDL's log goes to a
// function that drops it; ALSA's error handler is set through the library SDL
// itself loads (the same instance: dlopen counts references), when it is on
// the system at all. Redirecting fd 2 instead would also swallow what other
// threads print meanwhile, so it is not done.
extern "C" void dropSdlLog(void*, int, SDL_LogPriority, const char*) {}
extern "C" void dropAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        SDL_LogSetOutputFunction(&dropSdlLog, nullptr);
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&dropAlsaError);
            // Kept loaded for good, so that the handler stays in place.
        }
    });
}

} // namespace

// Everything the device thread and SDL's callback touch. The sink and its
// device thread own it together, so an abandoned thread never outlives it.
struct SdlSink::Shared final : DevicePort {
    explicit Shared(const SdlSinkOptions& o) : options(o), feed(feedLayout(o)) {}

    SdlSinkOptions options;
    DeviceFeed feed;
    std::atomic<bool> deviceOpen{false};
    std::atomic<bool> timedBySleep{false};
    std::atomic<Clock::rep> lastPull{0}; // 0: no pull since the device opened
    SDL_AudioDeviceID device = 0;        // the device thread's own

    std::mutex lock;
    std::condition_variable changed;
    bool stopRequested = false;
    bool threadDone = false;
    enum class First { pending, opened, failed } first = First::pending;
    std::string firstError;

    static void pullFrames(void* context, std::uint8_t* stream, int length) {
        auto& shared = *static_cast<Shared*>(context);
        // SDL's thread (a new one at each open) fills the server's buffer of
        // one period: it asks once for real-time scheduling above the
        // producer's, since SDL itself gets it only through RealtimeKit.
        thread_local bool raised = false;
        if (!raised) {
            raised = true;
            raiseToRealtime(deviceRealtimePriority);
        }
        Clock::rep now = Clock::now().time_since_epoch().count();
        Clock::rep last = shared.lastPull.exchange(now, std::memory_order_relaxed);
        const bool stalled = last != 0 && Clock::duration(now - last) > stallGap;
        shared.feed.pull(reinterpret_cast<std::int16_t*>(stream),
                         static_cast<std::size_t>(length) / (2 * sizeof(std::int16_t)),
                         stalled ? PullTiming::afterStall : PullTiming::onTime);
    }

    // The device thread's port (device_loop.h), on SDL's device.
    bool open(std::string& error) override {
        device = openDevice(error);
        if (device == 0) return false;
        const char* name = SDL_GetCurrentAudioDriver();
        std::string driverName = name ? name : "";
        // dummy and disk pace themselves with SDL_Delay, a clock slower than
        // real time by the sleep's overshoot.
        timedBySleep.store(driverName == "dummy" || driverName == "disk", std::memory_order_relaxed);
        feed.requestFlush();
        lastPull.store(0, std::memory_order_relaxed);
        feed.setAccepting(true);
        deviceOpen.store(true, std::memory_order_release);
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void firstTried(bool opened, const std::string& error) override {
        {
            std::lock_guard guard(lock);
            first = opened ? First::opened : First::failed;
            firstError = error;
        }
        changed.notify_all();
    }

    bool lost() override { return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED; }

    void close() override {
        feed.setAccepting(false);
        deviceOpen.store(false, std::memory_order_release);
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device = 0;
    }

    bool stopWithin(Duration wait) override {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, wait, [this] { return stopRequested; });
    }

    // Returns the opened device, or 0 with error set.
    SDL_AudioDeviceID openDevice(std::string& error) {
        // SDL's audio thread fills the server's one-period buffer: with every
        // core busy it must not wait its turn behind them. SDL asks
        // RealtimeKit for real-time scheduling with this hint (and without
        // RealtimeKit leaves its thread at normal priority); the first pull
        // asks the kernel itself where the system allows it (pullFrames).
        SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return 0;
        }
        SDL_AudioSpec want{};
        want.freq = options.rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = static_cast<Uint16>(options.rate * options.periodMs / 1000);
        want.callback = &Shared::pullFrames;
        want.userdata = this;
        // No changes allowed: SDL converts to whatever the device has, so the
        // rate stays the same across reopens.
        SDL_AudioDeviceID opened = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (opened == 0) {
            error = SDL_GetError();
            if (error.empty()) error = "the device did not open";
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        return opened;
    }

    // The device thread: the loop over SDL's device, then SDL's per-thread
    // data (its error text), which it keeps for threads it did not make until
    // told otherwise.
    void run() {
        runDeviceLoop(*this, feed);
        SDL_TLSCleanup();
        {
            std::lock_guard guard(lock);
            threadDone = true;
        }
        changed.notify_all();
    }
};

FeedLayout SdlSink::feedLayout(const SdlSinkOptions& options) {
    FeedLayout layout;
    layout.deviceRate = options.rate;
    layout.periodFrames = static_cast<std::size_t>(options.rate) * static_cast<std::size_t>(options.periodMs) / 1000;
    layout.marginFrames =
        static_cast<std::size_t>(options.rate) * static_cast<std::size_t>(marginMsFor(options)) / 1000;
    return layout;
}

SdlSinkOptions SdlSink::optionsFromEnvironment() {
    SdlSinkOptions options;
    if (const char* text = std::getenv("QUANDOR_AUDIO_LATENCY_MS")) {
        char* end = nullptr;
        long ms = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && ms >= 30 && ms <= 500) options.latencyMs = static_cast<int>(ms);
    }
    options.periodMs = periodMsFor(options.latencyMs);
    return options;
}

std::unique_ptr<SdlSink> SdlSink::open(int preferredRate) {
    std::string reason;
    SdlSinkOptions options = optionsFromEnvironment();
    options.rate = preferredRate;
    return open(reason, options);
}

std::unique_ptr<SdlSink> SdlSink::open(std::string& reason, const SdlSinkOptions& options) {
    quietSoundLibraries();
    auto shared = std::make_shared<Shared>(options);
    std::thread thread([shared] { shared->run(); });
    bool failed = false;
    {
        std::unique_lock guard(shared->lock);
        // A server that does not answer (stopped) does not hold the program
        // up for long: the sink plays once the device thread gets through.
        shared->changed.wait_for(guard, firstOpenWait, [&] { return shared->first != Shared::First::pending; });
        if (shared->first == Shared::First::failed) {
            failed = true;
            reason = shared->firstError;
        }
    }
    if (failed) {
        thread.join(); // it ends by itself after a first failure
        return nullptr;
    }
    return std::unique_ptr<SdlSink>(new SdlSink(std::move(shared), std::move(thread)));
}

SdlSink::SdlSink(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

SdlSink::~SdlSink() {
    Shared& shared = *shared_;
    if (shared.deviceOpen.load(std::memory_order_acquire)) {
        // Fade out, then give the device one more period of silence so that
        // the ramp's end, not a cut, is the last thing it plays.
        shared.feed.beginFadeOut();
        auto until = Clock::now() + fadeWait;
        while (!shared.feed.faded() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (shared.feed.faded()) std::this_thread::sleep_for(std::chrono::milliseconds(shared.options.periodMs + 5));
    }
    bool done;
    {
        std::unique_lock guard(shared.lock);
        shared.stopRequested = true;
        shared.changed.notify_all();
        done = shared.changed.wait_for(guard, threadWait, [&] { return shared.threadDone; });
    }
    if (done) thread_.join();
    else thread_.detach(); // stuck in the server: it holds its own share of everything it uses
}

void SdlSink::writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) {
    shared_->feed.write(frames, count, frameRate);
}

SinkCounts SdlSink::counts() const { return shared_->feed.counts(); }
int SdlSink::deviceRate() const { return shared_->options.rate; }
std::size_t SdlSink::bufferedFrames() const { return shared_->feed.bufferedFrames(); }
std::size_t SdlSink::targetFrames() const { return shared_->feed.targetFrames(); }
double SdlSink::smoothedFill() const { return shared_->feed.smoothedFill(); }
bool SdlSink::playsToAListener() const { return !shared_->timedBySleep.load(std::memory_order_relaxed); }

} // namespace quandor
