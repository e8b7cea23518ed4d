// Stereo 16-bit rate conversion with libsoxr, for the sinks: the card's rate
// in, the sink's rate out. Output goes through a buffer made once, so
// converting a block allocates nothing once the converter exists; a new input
// rate makes a new converter.
// offline: soxr's long fixed-ratio filter; equal rates pass straight through.
// realTime: soxr's variable-rate converter, whose ratio can be nudged while it
// runs (setRateCorrection) and whose output comes out in step with its input
// (48 or 49 frames for every 31 in at 30,870 -> 48,000 Hz, instead of the
// fixed filter's 1,331-frame blocks every 27.7 ms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct soxr;

namespace quandor {

enum class ResampleQuality {
    realTime, // variable ratio, output in step with the input, about 8 ms of delay
    offline,  // the long fixed-ratio filter
};

class Resampler {
public:
    Resampler(double outputRate, ResampleQuality quality);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    double outputRate() const { return outputRate_; }
    double inputRate() const { return inputRate_; }
    // Starts conversion from a new rate, dropping what the old converter
    // still held (flush before, to keep it). False when soxr refuses it.
    bool setInputRate(double rate);

    // realTime only: makes (1 + correction) times as many output frames as
    // the nominal ratio would, |correction| <= maxRateCorrection; takes effect
    // smoothly over the next block of output.
    static constexpr double maxRateCorrection = 0.01;
    bool setRateCorrection(double correction);

    // Converts frames at the input rate; emit(frames, count) takes each block
    // of output, interleaved left/right.
    template <class Emit>
    bool convert(const std::int16_t* frames, std::size_t count, Emit&& emit) {
        if (passThrough_) {
            if (count > 0) emit(frames, count);
            return true;
        }
        while (count > 0) {
            std::size_t used = 0;
            std::size_t made = 0;
            if (!step(frames, count, used, made)) return false;
            if (made > 0) emit(output_.data(), made);
            frames += 2 * used;
            count -= used;
            if (used == 0 && made == 0) return false;
        }
        return true;
    }

    // Ends the input: emits what the filter still holds, then starts afresh.
    template <class Emit>
    bool flush(Emit&& emit) {
        if (passThrough_ || !converter_) return true;
        for (;;) {
            std::size_t used = 0;
            std::size_t made = 0;
            if (!step(nullptr, 0, used, made)) return false;
            if (made == 0) break;
            emit(output_.data(), made);
        }
        return restart();
    }

    const std::string& error() const { return error_; }

private:
    bool step(const std::int16_t* frames, std::size_t count, std::size_t& used, std::size_t& made);
    bool restart();

    double outputRate_;
    double inputRate_ = 0;
    ResampleQuality quality_;
    bool passThrough_ = false;
    double correction_ = 0;
    soxr* converter_ = nullptr;
    std::vector<std::int16_t> output_;
    std::string error_;
};

} // namespace quandor
