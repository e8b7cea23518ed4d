// Plays the card's frames through the host's sound system with SDL2.
// Supports: any card rate, converted with soxr to the device's own rate (made
// anew when the card's rate changes); a device buffer of about 10 ms and a
// ring of about 100 ms between the machine's timer thread and the device;
// underruns (the device asked for more than the ring held) and dropped frames
// (the ring was full) counted; playback starts once 20 ms are buffered.
// Lacks: drift correction between the machine's clock and the device's (over
// a long run the ring slowly fills or drains), device selection, mono devices.
#pragma once

#include "audio/frame_ring.h"
#include "audio/frame_sink.h"
#include "audio/resampler.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace quandor {

class SdlSink final : public FrameSink {
public:
    // Null when SDL has no audio device to give.
    static std::unique_ptr<SdlSink> open(int preferredRate = 48'000);
    ~SdlSink() override;
    SdlSink(const SdlSink&) = delete;
    SdlSink& operator=(const SdlSink&) = delete;

    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override;

    int deviceRate() const { return deviceRate_; }
    std::size_t bufferedFrames() const { return ring_.buffered(); }
    std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    std::uint64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }

private:
    SdlSink();
    bool openDevice(int preferredRate);
    static void pullFrames(void* context, std::uint8_t* stream, int length);
    void push(const std::int16_t* frames, std::size_t count);

    std::uint32_t device_ = 0;
    bool audioInitialised_ = false;
    int deviceRate_ = 0;
    std::size_t startLevel_ = 0;
    std::size_t maxLevel_ = 0;
    FrameRing ring_;
    std::unique_ptr<Resampler> resampler_;
    bool resamplerFailed_ = false;
    std::atomic<bool> started_{false};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace quandor
