/*
 * Drives one soxr converter over interleaved stereo samples. setInputRate chooses between passing
 * frames straight through and a converter, which restart builds from the stored rates and
 * correction. The header's convert and flush then call step until the input is used up or the
 * filter is empty. When soxr refuses, its text is kept in error_ and the call returns false.
 */
#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>

namespace quandor {

namespace {
constexpr std::size_t outputBlockFrames = 4096;
} // namespace

// Two samples per frame, so output_ holds 8,192 values for 4,096 frames.
Resampler::Resampler(double outputRate, ResampleQuality quality)
    : outputRate_(outputRate), quality_(quality), output_(2 * outputBlockFrames) {}

Resampler::~Resampler() {
    if (converter_) soxr_delete(converter_);
}

bool Resampler::setInputRate(double rate) {
    // The same rate keeps the filter's history; after a failed start there is no converter, so the
    // call tries again.
    if (rate == inputRate_ && (passThrough_ || converter_)) return true;
    if (converter_) {
        soxr_delete(converter_);
        converter_ = nullptr;
    }
    inputRate_ = rate;
    // Equal rates still need a converter in realTime, where setRateCorrection must be able to bend
    // the ratio.
    passThrough_ = rate == outputRate_ && quality_ == ResampleQuality::offline;
    if (passThrough_) return true;
    return restart();
}

bool Resampler::restart() {
    if (converter_) {
        soxr_delete(converter_);
        converter_ = nullptr;
    }
    // No dither: a render must give the same bytes on every run.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    if (quality_ == ResampleQuality::offline) {
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        converter_ = soxr_create(inputRate_, outputRate_, 2, &failure, &io, &quality, &runtime);
    } else {
        // A variable-rate converter is made for its largest input/output
        // ratio, then set to the one wanted.
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
        double nominal = inputRate_ / outputRate_;
        // The ratio is largest at a correction of -0.01: 30,870 to 48,000 Hz gives 0.643125 /
        // 0.99, about 0.6496.
        converter_ = soxr_create(nominal / (1 - maxRateCorrection), 1, 2, &failure, &io, &quality, &runtime);
        if (!failure && converter_) failure = soxr_set_io_ratio(converter_, nominal / (1 + correction_), 0);
    }
    if (failure || !converter_) {
        error_ = failure ? failure : "resampler could not be made";
        if (converter_) soxr_delete(converter_);
        converter_ = nullptr;
        return false;
    }
    return true;
}

bool Resampler::setRateCorrection(double correction) {
    correction = std::clamp(correction, -maxRateCorrection, maxRateCorrection);
    if (quality_ != ResampleQuality::realTime || correction == correction_) return true;
    correction_ = correction;
    // The value stays in correction_, and restart applies it when it makes the converter.
    if (!converter_) return true;
    // Slewed over about 10 ms of output, so that a change never steps the pitch.
    auto slew = static_cast<std::size_t>(outputRate_ / 100);
    soxr_error_t failure = soxr_set_io_ratio(converter_, inputRate_ / outputRate_ / (1 + correction_), slew);
    if (failure) {
        error_ = failure;
        return false;
    }
    return true;
}

bool Resampler::step(const std::int16_t* frames, std::size_t count, std::size_t& used, std::size_t& made) {
    if (!converter_) return false;
    // Counts are in frames, not samples; null input, as flush passes, tells soxr that the input
    // has ended.
    soxr_error_t failure = soxr_process(converter_, frames, count, &used, output_.data(), outputBlockFrames, &made);
    if (failure) {
        error_ = failure;
        return false;
    }
    return true;
}

} // namespace quandor
