// Plays the card's frames through the host's sound system with SDL2.
// Supports: any card rate, converted to the device's rate by soxr's
// variable-rate converter; a level control that keeps the ring between the
// machine's thread and the device at its target whatever the two clocks do
// (within ±0.6 %, see device_feed.h); a device period of 20 ms and a ring
// kept at half a period plus a 12 ms margin: 50 ms from the card to the
// server's output in all (QUANDOR_AUDIO_LATENCY_MS asks for more, the rest
// going into the margin, for a machine with every core busy); underruns,
// dropped frames, re-centres and reopens counted; a lost device (the server
// killed) reopened with a back-off while the machine plays on; stale audio
// dropped after a stall; a 4 ms fade at the end; none of the sound
// libraries' own messages on the terminal.
// Lacks: device selection, mono devices, SDL's device-removed event (the
// device's status is polled every 20 ms instead, which needs no event loop).
//
// Threads: writeFrames runs on the machine's thread and only touches the
// ring and the resampler; SDL's callback pulls from the ring; every SDL call
// that can wait on the server (init, open, pause, close) runs on the sink's
// own device thread. Closing waits a bounded time for the fade and the
// device thread; a thread still stuck in the server (stopped with SIGSTOP)
// is then left to finish on its own, owning everything it touches.
#pragma once

#include "audio/device_feed.h"
#include "audio/frame_sink.h"
#include "audio/sdl_sink_options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace quandor {

class SdlSink final : public FrameSink {
public:
    // Null when no device opens; reason then says why, in SDL's words.
    static std::unique_ptr<SdlSink> open(std::string& reason, const SdlSinkOptions& options);
    static std::unique_ptr<SdlSink> open(int preferredRate = 48'000);
    // The options from the environment: QUANDOR_AUDIO_LATENCY_MS (30 to 500).
    static SdlSinkOptions optionsFromEnvironment();
    // The feed a device opened with these options gets: its period, and a
    // margin of what the latency leaves beyond the ring's half period, the
    // server's period and the resampler.
    static FeedLayout feedLayout(const SdlSinkOptions& options);
    ~SdlSink() override;
    SdlSink(const SdlSink&) = delete;
    SdlSink& operator=(const SdlSink&) = delete;

    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override;
    SinkCounts counts() const override;

    int deviceRate() const;
    std::size_t bufferedFrames() const;
    std::size_t targetFrames() const;
    double smoothedFill() const;
    // False for SDL's dummy and disk drivers, which are no sound device: they
    // time their pulls with sleeps, so their counts say nothing of the sound.
    bool playsToAListener() const;
    std::uint64_t underruns() const { return counts().underruns; }
    std::uint64_t droppedFrames() const { return counts().droppedFrames; }

    struct Shared;

private:
    explicit SdlSink(std::shared_ptr<Shared> shared, std::thread thread);
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace quandor
