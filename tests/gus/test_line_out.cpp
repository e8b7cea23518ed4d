// The line-out stage heard as a listener would: DC goes, music stays.
#include "gus/line_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quandor::gus {
namespace {

constexpr unsigned fractionBits = 24;

std::int64_t atFullPrecision(double sample) { return std::llround(std::ldexp(sample, fractionBits)); }

// Runs a mono signal through both channels; returns the left output.
std::vector<int> filtered(LineOut& line, const std::vector<double>& signal) {
    std::vector<std::int64_t> mix(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) mix[i] = atFullPrecision(signal[i]) - 5;
    std::vector<std::int16_t> out(2 * signal.size());
    line.process(mix.data(), mix.data(), 5, 5, fractionBits, out.data(), signal.size());
    std::vector<int> left(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        EXPECT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
        left[i] = out[2 * i];
    }
    return left;
}

double rms(const std::vector<int>& samples, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(samples.size() - from));
}

TEST(LineOut, HeldDcReachesTheListenerAsAStepThatDiesWithinOneSecond) {
    struct Case {
        double rate;
        double level;
    };
    for (Case c : {Case{30'870, 3'200}, Case{30'870, -32'767}, Case{19'293.75, 32'767}, Case{44'100, 12'000}}) {
        LineOut line;
        line.setRate(c.rate);
        auto second = static_cast<std::size_t>(c.rate);
        std::vector<int> out = filtered(line, std::vector<double>(2 * second, c.level));
        EXPECT_NEAR(out[0], c.level, 1.0) << "the step passes at once, rate " << c.rate;
        EXPECT_LT(std::abs(out[second / 4]), std::abs(c.level) * 0.02) << "a quarter of a second later it has decayed";
        for (std::size_t i = second; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "frame " << i << ", rate " << c.rate;
    }
}

TEST(LineOut, TonesPassWithinATenthOfADecibel) {
    for (double frequency : {40.0, 100.0, 1'000.0, 10'000.0}) {
        for (double rate : {30'870.0, 44'100.0}) {
            LineOut line;
            line.setRate(rate);
            std::vector<double> tone(static_cast<std::size_t>(2 * rate));
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = 16'000 * std::sin(2 * std::numbers::pi * frequency * double(i) / rate);
            std::vector<int> out = filtered(line, tone);
            std::vector<int> reference(tone.begin(), tone.end());
            auto settled = static_cast<std::size_t>(rate); // the start transient is gone after a second
            double gainDb = 20 * std::log10(rms(out, settled) / rms(reference, settled));
            EXPECT_NEAR(gainDb, 0.0, 0.1) << frequency << " Hz at " << rate;
        }
    }
}

TEST(LineOut, ClipsOnceAtTheOutputAndKeepsItsStateUnclipped) {
    LineOut line;
    line.setRate(30'870);
    // A mix 50 % over full scale is clipped, but the filter decays from the
    // true level: it crosses full scale only after ln(1.5) / (2 pi fc).
    std::vector<int> out = filtered(line, std::vector<double>(30'870, 49'000));
    EXPECT_EQ(out[0], 32'767);
    auto crossing =
        static_cast<std::size_t>(std::log(49'000.0 / 32'767.0) / (2 * std::numbers::pi * lineOutCornerHz) * 30'870);
    EXPECT_EQ(out[crossing - 20], 32'767);
    EXPECT_LT(out[crossing + 20], 32'767);
}

TEST(LineOut, AMutedDacLeavesTheLineToSettleFromWhereItWas) {
    LineOut line;
    line.setRate(30'870);
    filtered(line, std::vector<double>(30'870, 8'000)); // charged, the output back near 0
    std::vector<std::int16_t> out(2 * 30'870);
    line.process(nullptr, nullptr, 0, 0, fractionBits, out.data(), 30'870);
    EXPECT_NEAR(out[0], -8'000, 1) << "the DAC dropping to 0 is a step down";
    EXPECT_EQ(out[2 * 30'869], 0);
}

TEST(LineOut, ARateChangeKeepsTheLineCharged) {
    LineOut line;
    line.setRate(30'870);
    std::vector<int> before = filtered(line, std::vector<double>(300, 8'000));
    line.setRate(44'100);
    std::vector<int> after = filtered(line, std::vector<double>(1, 8'000));
    EXPECT_NEAR(after[0], before.back(), 8) << "one frame's decay, no jump back to the full step";
}

// The filter as written down, one frame at a time: the previous output times
// the pole, rounded at 24 bits, plus the input's step, in a state 16 bits
// below the output step; each output rounded to the nearest step and clipped.
class PlainLineOut {
public:
    void setRate(double rate) {
        pole_ = std::llround(std::ldexp(std::exp(-2 * std::numbers::pi * lineOutCornerHz / rate), 24));
    }
    void process(const std::int64_t* left, const std::int64_t* right, std::int64_t offsetLeft, std::int64_t offsetRight,
                 std::int16_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            out[2 * i] = step(0, left ? (left[i] + offsetLeft) >> 8 : 0);
            out[2 * i + 1] = step(1, right ? (right[i] + offsetRight) >> 8 : 0);
        }
    }

private:
    std::int16_t step(int side, std::int64_t in) {
        std::int64_t y = in - lastIn_[side] + ((pole_ * lastOut_[side] + (1 << 23)) >> 24);
        lastIn_[side] = in;
        lastOut_[side] = y;
        return static_cast<std::int16_t>(std::clamp<std::int64_t>((y + (1 << 15)) >> 16, -32768, 32767));
    }
    std::int64_t pole_ = 0;
    std::int64_t lastIn_[2] = {0, 0};
    std::int64_t lastOut_[2] = {0, 0};
};

// The stage gives the plain filter's bits on every mix path: runs of any
// length (across its internal chunks), silent runs between them, rate
// changes, and sums from quiet to the largest 32 voices can make, clipped.
TEST(LineOut, GivesThePlainFiltersBitsOnEveryPath) {
    std::uint64_t seed = 7;
    auto next = [&seed] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return seed >> 11;
    };
    constexpr std::int64_t largestSum = std::int64_t{1} << 44; // 32 voices at full scale, at 24 bits
    for (SimdPath path : {SimdPath::scalar, SimdPath::avx2, SimdPath::avx512}) {
        if (!simdPathAvailable(path)) continue;
        SCOPED_TRACE(simdPathName(path));
        LineOut line(mixKernels(path).clamp);
        PlainLineOut plain;
        std::vector<std::int64_t> left(700), right(700);
        std::vector<std::int16_t> got(1400), want(1400);
        for (int run = 0; run < 400; ++run) {
            if (run % 100 == 0) {
                const double rate = run % 200 == 0 ? 30'870 : 44'100;
                line.setRate(rate);
                plain.setRate(rate);
            }
            const std::size_t count = 1 + next() % left.size();
            const std::int64_t range = run % 3 == 0 ? largestSum : std::int64_t{1} << (20 + next() % 20);
            for (std::size_t i = 0; i < count; ++i) {
                left[i] = static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(2 * range)) - range;
                right[i] = i % 500 < 250 ? range - 1 : -range; // a square wave: steps at full size
            }
            const bool silent = run % 7 == 3;
            const std::int64_t offset = static_cast<std::int64_t>(next() % 100'000) - 50'000;
            line.process(silent ? nullptr : left.data(), silent ? nullptr : right.data(), offset, -offset, fractionBits,
                         got.data(), count);
            plain.process(silent ? nullptr : left.data(), silent ? nullptr : right.data(), offset, -offset, want.data(),
                          count);
            ASSERT_TRUE(std::equal(want.begin(), want.begin() + 2 * static_cast<std::ptrdiff_t>(count), got.begin()))
                << "run " << run << ", " << count << " frames";
        }
    }
}

} // namespace
} // namespace quandor::gus
