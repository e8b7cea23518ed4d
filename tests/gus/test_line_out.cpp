// The line-out stage heard as a listener would: DC goes, music stays.
#include "gus/line_out.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
} // namespace quandor::gus
