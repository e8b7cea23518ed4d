// What stands between the machine's frames and a sound device that pulls on
// its own clock: the resampler to the device's rate, the ring, and the level
// control that keeps the ring at its target by nudging the resampler's ratio.
// No thread, no clock and no device in here: the producer calls write() with
// the card's frames, the consumer calls pull() for a device period, so a test
// can drive both sides with a simulated device clock.
//
// Level control: a PI loop on the ring's fill, low-passed, steers the
// resampler's output rate by at most ±maxCorrection (0.6 %, 10 cents; device
// clocks are within ±0.5 % of their nominal rate, most within 0.1 %). A
// correction of c plays the music c faster or slower, a constant pitch offset
// equal to the clock difference it cancels, changed over seconds, never in
// steps. The emulated timeline is never touched: the card, the trace and any
// recording stay exact. Beyond the bound the fill leaves its band; the ring is
// then re-centred once (stale audio dropped, or silence put in before it runs
// dry), counted, and the loop holds it there again.
#pragma once

#include "audio/frame_ring.h"
#include "audio/frame_sink.h"
#include "audio/resampler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quandor {

struct FeedLayout {
    int deviceRate = 48'000;
    std::size_t periodFrames = 960; // what the device takes at each pull
    std::size_t marginFrames = 576; // kept beyond half a period against hiccups and the loop's excursions
};

// How a device's pull came: on its period, or after it stopped pulling for
// much longer than a period (stalled).
enum class PullTiming { onTime, afterStall };

class DeviceFeed {
public:
    static constexpr double maxCorrection = 0.006;

    explicit DeviceFeed(const FeedLayout& layout);
    DeviceFeed(const DeviceFeed&) = delete;
    DeviceFeed& operator=(const DeviceFeed&) = delete;

    // The ring's mean fill the loop aims at, and where a pull starts from
    // after an underrun or a flush.
    std::size_t targetFrames() const { return target_; }
    std::size_t startFrames() const { return start_; }
    std::size_t capacityFrames() const { return cap_; }
    int deviceRate() const { return layout_.deviceRate; }

    // Producer. While the device is not taking frames (accepting false), the
    // frames are still converted, so that the stream stays continuous, and
    // then dropped and counted. False when the resampler failed.
    bool write(const std::int16_t* frames, std::size_t count, double frameRate);
    void setAccepting(bool accepting) { accepting_.store(accepting, std::memory_order_release); }

    // Consumer: fills count frames, silence where the ring has none. After a
    // stall (no pull for much longer than a period) what the ring holds
    // beyond its start level is stale and goes.
    void pull(std::int16_t* out, std::size_t count, PullTiming timing);
    // Before a (re)opened device starts, while nothing is accepted: at its
    // first pull, what the ring holds from before goes, and playback starts
    // again from the start level with the frames written since.
    void requestFlush() {
        flushMark_.store(ring_.pushedTotal(), std::memory_order_relaxed);
        flushRequested_.store(true, std::memory_order_release);
    }
    // The next pulls ramp down to silence over a few milliseconds; faded()
    // turns true once the ramp has gone out.
    void beginFadeOut() { fadeOutRequested_.store(true, std::memory_order_release); }
    bool faded() const { return faded_.load(std::memory_order_acquire); }

    SinkCounts counts() const;
    void countReopen() { reopens_.fetch_add(1, std::memory_order_relaxed); }
    std::size_t bufferedFrames() const { return ring_.buffered(); }
    // The loop's current state: the smoothed fill and the ratio correction.
    double smoothedFill() const { return smoothedFill_.load(std::memory_order_relaxed); }
    double correction() const { return correctionNow_.load(std::memory_order_relaxed); }
    const std::string& error() const { return resampler_.error(); }

private:
    void deliver(const std::int16_t* frames, std::size_t count);
    void steer(std::size_t made);
    void rampIn(std::int16_t* out, std::size_t count);
    void rampOut(std::int16_t* out, std::size_t count);

    FeedLayout layout_;
    std::size_t target_;
    std::size_t start_;
    std::size_t cap_;
    std::size_t fadeFrames_;
    FrameRing ring_;
    Resampler resampler_;
    bool failed_ = false;

    // Producer's side of the loop.
    double fill_ = 0;     // low-passed ring fill, frames
    double integral_ = 0; // the loop's integral term, as a correction
    double correction_ = 0;
    std::size_t sinceSteer_ = 0;
    std::uint64_t seenFlushes_ = 0;
    std::uint64_t seenPulls_ = 0;
    std::size_t framesSincePull_ = 0;
    bool holding_ = false;
    std::atomic<bool> accepting_{false};
    std::atomic<std::size_t> discardRequest_{0}; // producer asks, consumer drops
    std::atomic<double> smoothedFill_{0};
    std::atomic<double> correctionNow_{0};

    // Consumer's side.
    bool priming_ = true;
    bool playedSinceFlush_ = false;
    std::size_t primingLevel_ = 0;      // the fill at the last pull while filling up
    std::size_t primingIdleFrames_ = 0; // asked for since the fill last changed
    std::atomic<bool> playing_{false};  // the consumer takes from the ring (not filling up)
    std::size_t rampInLeft_ = 0;
    std::size_t rampOutLeft_ = 0;
    bool fadingOut_ = false;
    std::atomic<bool> flushRequested_{false};
    std::atomic<std::size_t> flushMark_{0};
    std::atomic<std::uint64_t> flushes_{0};
    std::atomic<std::uint64_t> pulls_{0};
    std::atomic<bool> fadeOutRequested_{false};
    std::atomic<bool> faded_{false};

    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> recentres_{0};
    std::atomic<std::uint64_t> reopens_{0};
};

} // namespace quandor
