#include "audio/device_feed.h"

#include <algorithm>
#include <cmath>

namespace quandor {

namespace {
// The loop, in seconds of fill error e: correction = -(kProportional e +
// kIntegral ∫e), on the fill low-passed with time constant fillSmoothing,
// slewed at most slewLimit per second. Critically damped with a natural
// period of about 9 s: a device 0.5 % off from the start moves the fill by
// about 5 ms at most and is taken up within 10 s; the device's period-long
// sawtooth in the fill is cut to a pitch ripple far below a cent.
constexpr double kProportional = 1.5;  // per second
constexpr double kIntegral = 0.5;      // per second squared
constexpr double fillSmoothing = 0.25; // seconds
constexpr double steerEvery = 0.01;    // seconds of output between ratio updates
constexpr double slewLimit = 0.005;    // the correction's fastest change, per second (8.6 cents)
constexpr double fadeSeconds = 0.004;
constexpr std::size_t capPeriods = 4; // the ring holds at most this many periods above its target

std::size_t ringSizeFor(const FeedLayout& layout) {
    return layout.periodFrames / 2 + layout.marginFrames + capPeriods * layout.periodFrames + layout.periodFrames;
}
} // namespace

DeviceFeed::DeviceFeed(const FeedLayout& layout)
    : layout_(layout), target_(layout.periodFrames / 2 + layout.marginFrames),
      start_(layout.periodFrames + layout.marginFrames), cap_(target_ + capPeriods * layout.periodFrames),
      fadeFrames_(static_cast<std::size_t>(layout.deviceRate * fadeSeconds)), ring_(ringSizeFor(layout)),
      resampler_(layout.deviceRate, ResampleQuality::realTime) {
    cap_ = std::min(cap_, ring_.capacity());
    fill_ = static_cast<double>(target_);
}

SinkCounts DeviceFeed::counts() const {
    SinkCounts counts;
    counts.underruns = underruns_.load(std::memory_order_relaxed);
    counts.droppedFrames = dropped_.load(std::memory_order_relaxed);
    counts.recentres = recentres_.load(std::memory_order_relaxed);
    counts.reopens = reopens_.load(std::memory_order_relaxed);
    return counts;
}

bool DeviceFeed::write(const std::int16_t* frames, std::size_t count, double frameRate) {
    if (failed_) return false;
    if (count == 0) return true;
    if (frameRate != resampler_.inputRate() && !resampler_.setInputRate(frameRate)) {
        failed_ = true;
        return false;
    }
    if (!resampler_.convert(frames, count, [this](const std::int16_t* out, std::size_t made) { deliver(out, made); }))
        failed_ = true;
    return !failed_;
}

void DeviceFeed::deliver(const std::int16_t* frames, std::size_t count) {
    if (!accepting_.load(std::memory_order_acquire)) {
        dropped_.fetch_add(count, std::memory_order_relaxed);
        return;
    }
    std::size_t level = ring_.buffered();
    std::size_t room = level < cap_ ? cap_ - level : 0;
    std::size_t taken = ring_.push(frames, std::min(count, room));
    // Before a fresh device's first pull the ring only keeps the newest
    // frames for it: nothing is lost from playback yet.
    if (taken < count && playing_.load(std::memory_order_acquire))
        dropped_.fetch_add(count - taken, std::memory_order_relaxed);
    steer(count);
}

void DeviceFeed::steer(std::size_t made) {
    const double rate = layout_.deviceRate;
    std::uint64_t flushes = flushes_.load(std::memory_order_acquire);
    if (flushes != seenFlushes_) {
        // A fresh start on a (re)opened device: the fill starts over from the
        // start level; the integral keeps the clock difference it learned.
        seenFlushes_ = flushes;
        fill_ = static_cast<double>(target_);
    }
    if (!playing_.load(std::memory_order_acquire)) {
        // Nothing to steer while the device fills up or has not started.
        fill_ = static_cast<double>(target_);
        return;
    }
    // A device that stopped pulling (stalled) tells the loop nothing about
    // its clock: hold the correction until it pulls again, then start the
    // fill's average afresh.
    std::uint64_t pulls = pulls_.load(std::memory_order_acquire);
    if (pulls == seenPulls_) {
        framesSincePull_ += made;
        if (framesSincePull_ > 2 * layout_.periodFrames) {
            holding_ = true;
            return;
        }
    } else {
        seenPulls_ = pulls;
        framesSincePull_ = 0;
        if (holding_) {
            holding_ = false;
            fill_ = static_cast<double>(target_);
        }
    }
    const double dt = static_cast<double>(made) / rate;
    fill_ += (static_cast<double>(ring_.buffered()) - fill_) * std::min(1.0, dt / fillSmoothing);
    smoothedFill_.store(fill_, std::memory_order_relaxed);
    sinceSteer_ += made;
    if (static_cast<double>(sinceSteer_) < steerEvery * rate) return;
    const double step = static_cast<double>(sinceSteer_) / rate;
    sinceSteer_ = 0;

    const double error = (fill_ - static_cast<double>(target_)) / rate;
    integral_ = std::clamp(integral_ - kIntegral * error * step, -maxCorrection, maxCorrection);
    double correction = std::clamp(integral_ - kProportional * error, -maxCorrection, maxCorrection);
    correction = std::clamp(correction, correction_ - slewLimit * step, correction_ + slewLimit * step);
    correction_ = correction;

    // Beyond the bound the fill leaves its band: move the ring back to its
    // target once, rather than let it run dry a period at a time or cut
    // every block at a full ring. High, only with the correction at its
    // limit (the cap is far); low, at once, as running dry is heard at once.
    const double margin = static_cast<double>(layout_.marginFrames);
    const double period = static_cast<double>(layout_.periodFrames);
    if (correction <= -maxCorrection && fill_ > static_cast<double>(target_) + period + margin) {
        // Counted by the consumer when it drops them.
        discardRequest_.fetch_add(static_cast<std::size_t>(fill_ - static_cast<double>(target_)),
                                  std::memory_order_acq_rel);
        fill_ = static_cast<double>(target_);
    } else if (fill_ < static_cast<double>(target_) - 0.6 * margin) {
        static constexpr std::int16_t silence[2 * 1024] = {};
        auto missing = static_cast<std::size_t>(static_cast<double>(target_) - fill_);
        while (missing > 0) {
            std::size_t taken = ring_.push(silence, std::min<std::size_t>(missing, 1024));
            if (taken == 0) break;
            missing -= taken;
        }
        recentres_.fetch_add(1, std::memory_order_relaxed);
        fill_ = static_cast<double>(target_);
    }
    correctionNow_.store(correction, std::memory_order_relaxed);
    if (!resampler_.setRateCorrection(correction)) failed_ = true;
}

void DeviceFeed::pull(std::int16_t* out, std::size_t count, PullTiming timing) {
    if (flushRequested_.exchange(false, std::memory_order_acq_rel)) {
        std::size_t mark = flushMark_.load(std::memory_order_relaxed);
        std::size_t pulled = ring_.pulledTotal();
        if (mark > pulled) ring_.discard(mark - pulled);
        discardRequest_.store(0, std::memory_order_relaxed);
        priming_ = true;
        playedSinceFlush_ = false;
        playing_.store(false, std::memory_order_release);
        flushes_.fetch_add(1, std::memory_order_acq_rel);
    }
    pulls_.fetch_add(1, std::memory_order_release);
    std::size_t asked = discardRequest_.exchange(0, std::memory_order_acq_rel);
    if (timing == PullTiming::afterStall && !priming_) {
        // The device was away; what came in meanwhile is late: keep only the
        // start level (this re-centre stands for any the loop asked for meanwhile).
        std::size_t level = ring_.buffered();
        if (level > start_) {
            dropped_.fetch_add(ring_.discard(level - start_), std::memory_order_relaxed);
            recentres_.fetch_add(1, std::memory_order_relaxed);
            rampInLeft_ = fadeFrames_;
        }
    } else if (asked > 0 && !priming_) {
        dropped_.fetch_add(ring_.discard(asked), std::memory_order_relaxed);
        recentres_.fetch_add(1, std::memory_order_relaxed);
        rampInLeft_ = fadeFrames_;
    }
    if (fadeOutRequested_.load(std::memory_order_acquire) && !fadingOut_) {
        fadingOut_ = true;
        rampOutLeft_ = priming_ ? 0 : fadeFrames_;
    }
    if (fadingOut_ && rampOutLeft_ == 0) {
        std::fill(out, out + 2 * count, std::int16_t{0});
        faded_.store(true, std::memory_order_release);
        return;
    }
    if (priming_) {
        // Filling up to the start level; a stream that stopped coming (the
        // end of a song) is played out as it is rather than held back. A
        // device may pull back to back (a fresh stream fills the server's
        // buffer at once), so the stream counts as stopped only once the
        // device asked for more than the start level and a period without a
        // frame coming, not at the first two pulls that find the same level.
        std::size_t level = ring_.buffered();
        primingIdleFrames_ = level > 0 && level == primingLevel_ ? primingIdleFrames_ + count : 0;
        primingLevel_ = level;
        bool idle = primingIdleFrames_ > start_ + layout_.periodFrames;
        if (level < start_ && !idle) {
            std::fill(out, out + 2 * count, std::int16_t{0});
            return;
        }
        // A device slow to start (a server's first block) finds more than
        // the start level: play from the newest frames, not late ones.
        if (level > start_ + layout_.periodFrames) {
            std::size_t gone = ring_.discard(level - start_);
            if (playedSinceFlush_) dropped_.fetch_add(gone, std::memory_order_relaxed);
        }
        priming_ = false;
        playedSinceFlush_ = true;
        playing_.store(true, std::memory_order_release);
        rampInLeft_ = fadeFrames_;
    }
    std::size_t got = ring_.pull(out, count);
    if (got < count) {
        std::fill(out + 2 * got, out + 2 * count, std::int16_t{0});
        underruns_.fetch_add(1, std::memory_order_relaxed);
        priming_ = true;
        playing_.store(false, std::memory_order_release);
    }
    rampIn(out, got);
    if (fadingOut_) rampOut(out, count);
}

void DeviceFeed::rampIn(std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count && rampInLeft_ > 0; ++i, --rampInLeft_) {
        float gain = 1.0f - static_cast<float>(rampInLeft_) / static_cast<float>(fadeFrames_ + 1);
        out[2 * i] = static_cast<std::int16_t>(std::lround(out[2 * i] * gain));
        out[2 * i + 1] = static_cast<std::int16_t>(std::lround(out[2 * i + 1] * gain));
    }
}

void DeviceFeed::rampOut(std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        float gain = static_cast<float>(rampOutLeft_) / static_cast<float>(fadeFrames_ + 1);
        out[2 * i] = static_cast<std::int16_t>(std::lround(out[2 * i] * gain));
        out[2 * i + 1] = static_cast<std::int16_t>(std::lround(out[2 * i + 1] * gain));
        if (rampOutLeft_ > 0) --rampOutLeft_;
    }
    if (rampOutLeft_ == 0) faded_.store(true, std::memory_order_release);
}

} // namespace quandor
