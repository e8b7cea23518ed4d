// The sink's ring, level control and resampler driven by a simulated device
// clock: the machine's interrupts on their exact schedule on one side, a
// device pulling its period on its own (drifting, stalling) clock on the
// other, minutes of simulated time in a few seconds.
#include "audio/device_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace quandor {
namespace {

constexpr double cardRate = 30870;
constexpr double interruptSeconds = 1193.0 / 1193182.0;
constexpr double stallSeconds = 0.25; // the SDL sink's: a pull this long after the last says stalled

// The largest magnitude in frames stereo frames.
int peak(const std::int16_t* samples, std::size_t frames) {
    int most = 0;
    for (std::size_t i = 0; i < 2 * frames; ++i) most = std::max(most, std::abs(int{samples[i]}));
    return most;
}

struct RunFigures {
    double maxAbsCorrection = 0;
    double finalCorrection = 0;
    double maxFillError = 0;      // smoothed fill away from the target, seconds, once settled
    double maxCorrectionRate = 0; // change of the correction per second
    double finalFillError = 0;
};

// Drives feed for seconds of simulated time: the producer writes each
// interrupt's frames (a 440 Hz tone), the device pulls a period every
// period / (rate * (1 + drift)) seconds, except while paused(t). As the SDL
// sink does, a pull after 250 ms without one says the device was stalled.
// While machineAway(t), the machine writes nothing, and then catches up at
// once with all the frames due meanwhile, as its thread does after a hiccup.
class Simulation {
public:
    explicit Simulation(DeviceFeed& feed) : feed_(feed), period_(960), pull_(2 * period_) {}

    RunFigures run(double seconds, double drift, const std::function<bool(double)>& paused = {},
                   const std::function<bool(double)>& machineAway = {}) {
        RunFigures figures;
        const double pullEvery = static_cast<double>(period_) / (feed_.deviceRate() * (1 + drift));
        double lastCorrection = feed_.correction();
        double lastCheck = time_;
        const double end = time_ + seconds;
        while (time_ < end) {
            double nextWrite = static_cast<double>(interrupt_ + 1) * interruptSeconds;
            double nextPull = static_cast<double>(pulls_ + 1) * pullEvery + pullShift_;
            if (nextWrite <= nextPull) {
                time_ = nextWrite;
                ++interrupt_;
                if (!machineAway || !machineAway(time_)) writeDue();
            } else {
                time_ = nextPull;
                ++pulls_;
                if (paused && paused(time_)) continue;
                feed_.pull(pull_.data(), period_,
                           time_ - lastPullTime_ > stallSeconds ? PullTiming::afterStall : PullTiming::onTime);
                lastPullTime_ = time_;
                ++pulled_;
            }
            if (time_ - lastCheck >= 0.1) {
                double correction = feed_.correction();
                figures.maxAbsCorrection = std::max(figures.maxAbsCorrection, std::abs(correction));
                figures.maxCorrectionRate =
                    std::max(figures.maxCorrectionRate, std::abs(correction - lastCorrection) / (time_ - lastCheck));
                lastCorrection = correction;
                lastCheck = time_;
                double error = (feed_.smoothedFill() - static_cast<double>(feed_.targetFrames())) / feed_.deviceRate();
                if (time_ > 2) figures.maxFillError = std::max(figures.maxFillError, std::abs(error));
                figures.finalFillError = error;
            }
        }
        figures.finalCorrection = feed_.correction();
        return figures;
    }

    const std::vector<std::int16_t>& lastPull() const { return pull_; }
    std::uint64_t pulled() const { return pulled_; } // pulls the device made
    void pullNow(PullTiming timing = PullTiming::onTime) { feed_.pull(pull_.data(), period_, timing); }

private:
    void writeDue() {
        auto due = static_cast<std::size_t>(time_ * cardRate) - written_;
        frames_.resize(2 * due);
        for (std::size_t i = 0; i < due; ++i) {
            double phase = 2 * M_PI * 440 * static_cast<double>(written_ + i) / cardRate;
            auto sample = static_cast<std::int16_t>(std::lround(8000 * std::sin(phase)));
            frames_[2 * i] = sample;
            frames_[2 * i + 1] = sample;
        }
        written_ += due;
        ASSERT_TRUE(feed_.write(frames_.data(), due, cardRate)) << feed_.error();
    }

    DeviceFeed& feed_;
    std::size_t period_;
    std::vector<std::int16_t> pull_;
    std::vector<std::int16_t> frames_;
    double time_ = 0;
    double pullShift_ = 0.0037; // the device's pulls fall between interrupts
    std::uint64_t interrupt_ = 0;
    std::uint64_t pulls_ = 0;
    std::size_t written_ = 0;
    double lastPullTime_ = 0;
    std::uint64_t pulled_ = 0;
};

DeviceFeed& startedFeed(std::unique_ptr<DeviceFeed>& holder) {
    holder = std::make_unique<DeviceFeed>(FeedLayout{});
    holder->requestFlush();
    holder->setAccepting(true);
    return *holder;
}

// A device clock 0.5 % fast or slow for ten minutes: the loop takes it up
// with the ratio alone, within its bound, slowly, and the ring never runs
// dry nor overflows.
TEST(DeviceFeed, HoldsItsLevelAgainstADeviceClockHalfAPercentOffForTenMinutes) {
    for (double drift : {+0.005, -0.005}) {
        SCOPED_TRACE(drift);
        std::unique_ptr<DeviceFeed> holder;
        DeviceFeed& feed = startedFeed(holder);
        Simulation simulation(feed);
        RunFigures figures = simulation.run(600, drift);
        SinkCounts counts = feed.counts();
        EXPECT_EQ(counts.underruns, 0u);
        EXPECT_EQ(counts.droppedFrames, 0u);
        EXPECT_EQ(counts.recentres, 0u);
        EXPECT_LE(figures.maxAbsCorrection, DeviceFeed::maxCorrection);
        EXPECT_NEAR(figures.finalCorrection, drift, 0.0002);
        // The fill stays well inside its margin (12 ms) and ends on target.
        EXPECT_LT(figures.maxFillError, 0.008);
        EXPECT_LT(std::abs(figures.finalFillError), 0.001);
        // The pitch glides: about 0.5 % (8.6 cents) per second at most,
        // when the loop first meets the device's clock.
        EXPECT_LT(figures.maxCorrectionRate, 0.0055);
    }
}

// Beyond the bound the loop cannot hold the level: the ring is moved back
// to its target now and then, each time once and counted, instead of a
// device period of silence or a cut block at every pull.
TEST(DeviceFeed, BeyondItsBoundReCentresInsteadOfRunningDryOrCutting) {
    struct Case {
        double drift;
        bool dropsFrames;
    };
    for (const Case& c : {Case{+0.015, false}, Case{-0.015, true}}) {
        SCOPED_TRACE(c.drift);
        std::unique_ptr<DeviceFeed> holder;
        DeviceFeed& feed = startedFeed(holder);
        Simulation simulation(feed);
        const double seconds = 120;
        simulation.run(seconds, c.drift);
        SinkCounts counts = feed.counts();
        EXPECT_EQ(counts.underruns, 0u);
        // The level wanders by |drift| - bound; each re-centre makes up at
        // least a few milliseconds of it.
        const double excess = (std::abs(c.drift) - DeviceFeed::maxCorrection) * seconds;
        EXPECT_GE(counts.recentres, 1u);
        EXPECT_LE(static_cast<double>(counts.recentres), excess / 0.005 + 1);
        if (c.dropsFrames) EXPECT_NEAR(static_cast<double>(counts.droppedFrames) / feed.deviceRate(), excess, 0.05);
        else EXPECT_EQ(counts.droppedFrames, 0u);
    }
}

// A device 60 ms late (a server's thread held up, too short to count as a
// stall) leaves the ring that much above its band. Cutting is heard, so the
// loop steers first, down to its bound; by then the smoothed fill has caught
// up with the ring, so the one re-centre that follows puts it back at its
// target, instead of leaving the latency high and the pitch low for seconds.
TEST(DeviceFeed, AFillAboveItsBandIsCutOnlyOnceTheCorrectionIsAtItsBound) {
    std::unique_ptr<DeviceFeed> holder;
    DeviceFeed& feed = startedFeed(holder);
    Simulation simulation(feed);
    simulation.run(10, 0.0);
    ASSERT_FALSE(feed.counts().any());
    simulation.run(0.06, 0.0, [](double) { return true; });
    double correctionAtCut = 0;
    for (double seconds = 0; seconds < 3 && feed.counts().recentres == 0; seconds += 0.005) {
        correctionAtCut = feed.correction();
        simulation.run(0.005, 0.0);
    }
    ASSERT_EQ(feed.counts().recentres, 1u) << "the ring was never re-centred";
    EXPECT_DOUBLE_EQ(correctionAtCut, -DeviceFeed::maxCorrection);
    RunFigures after = simulation.run(2, 0.0);
    EXPECT_LT(after.maxFillError, 0.008) << "the fill back at its target after the cut";
    SinkCounts counts = feed.counts();
    EXPECT_EQ(counts.recentres, 1u);
    EXPECT_EQ(counts.underruns, 0u);
}

// The device away for three seconds (a stopped server): the frames of that
// time are dropped and counted, and when it pulls again the stale ones go at
// once: the ring is back at its target within two seconds, not 100 ms late.
TEST(DeviceFeed, AfterAStallDropsStaleAudioAndComesBackToItsTarget) {
    std::unique_ptr<DeviceFeed> holder;
    DeviceFeed& feed = startedFeed(holder);
    Simulation simulation(feed);
    simulation.run(10, 0.0);
    SinkCounts before = feed.counts();
    ASSERT_FALSE(before.any());
    simulation.run(3, 0.0, [](double) { return true; });
    simulation.run(0.05, 0.0);
    SinkCounts after = feed.counts();
    EXPECT_EQ(after.recentres, 1u);
    EXPECT_EQ(after.underruns, 0u);
    // About the three seconds' worth, give or take the ring's content.
    EXPECT_NEAR(static_cast<double>(after.droppedFrames) / feed.deviceRate(), 3.0, 0.15);
    EXPECT_LE(feed.bufferedFrames(), feed.startFrames());
    RunFigures settled = simulation.run(2, 0.0);
    EXPECT_LT(std::abs(settled.finalFillError), 0.003);
    EXPECT_EQ(feed.counts().recentres, 1u);
}

// The machine's thread 60 ms late (a hiccup of the host), then catching up
// at once: the device runs dry, once, and the feed fills up again as at the
// start. It comes back with the fade in rather than a click, from the newest
// frames (the late ones dropped, counted), and the ring at its target, not
// 30 ms late for seconds.
TEST(DeviceFeed, AfterAnUnderrunFillsUpAgainAndFadesIn) {
    std::unique_ptr<DeviceFeed> holder;
    DeviceFeed& feed = startedFeed(holder);
    Simulation simulation(feed);
    simulation.run(10, 0.0);
    ASSERT_FALSE(feed.counts().any());
    simulation.run(0.06, 0.0, {}, [](double) { return true; });
    // The first pull with sound in it, once the machine is back.
    std::vector<std::int16_t> heard;
    for (int pulls = 0; pulls < 10 && heard.empty(); ++pulls) {
        std::uint64_t before = simulation.pulled();
        while (simulation.pulled() == before) simulation.run(0.001, 0.0);
        if (peak(simulation.lastPull().data(), 960) > 0) heard = simulation.lastPull();
    }
    ASSERT_FALSE(heard.empty()) << "the sound did not come back";
    std::size_t start = 0;
    while (heard[2 * start] == 0 && heard[2 * start + 1] == 0) ++start;
    ASSERT_LT(start + 48, std::size_t{960});
    const int firstMillisecond = peak(heard.data() + 2 * start, 48);
    EXPECT_LT(firstMillisecond, 2500) << "the sound came back without the fade in";
    RunFigures after = simulation.run(2, 0.0);
    EXPECT_LT(after.maxFillError, 0.008);
    SinkCounts counts = feed.counts();
    EXPECT_EQ(counts.underruns, 1u);
    EXPECT_GT(counts.droppedFrames, 0u);
    EXPECT_EQ(counts.recentres, 0u);
}

// The start ramps up from silence and the end ramps down to it, a few
// milliseconds each, so neither clicks.
TEST(DeviceFeed, FadesInAtTheStartAndOutAtTheEnd) {
    std::unique_ptr<DeviceFeed> holder;
    DeviceFeed& feed = startedFeed(holder);
    Simulation simulation(feed);
    // The first period played starts from silence: its first millisecond
    // stays far below the tone's 8,000, its last one reaches it.
    for (int pulls = 0; pulls < 20 && peak(simulation.lastPull().data(), 960) == 0; ++pulls) simulation.run(0.02, 0);
    const std::int16_t* first = simulation.lastPull().data();
    ASSERT_GT(peak(first, 960), 0) << "nothing played";
    std::size_t start = 0;
    while (start < 960 && first[2 * start] == 0 && first[2 * start + 1] == 0) ++start;
    ASSERT_LT(start + 48, std::size_t{960});
    EXPECT_LT(peak(first + 2 * start, 48), 2500);
    EXPECT_GT(peak(first + 2 * 912, 48), 7500);

    simulation.run(1, 0);
    feed.beginFadeOut();
    EXPECT_FALSE(feed.faded());
    simulation.pullNow();
    const std::int16_t* last = simulation.lastPull().data();
    EXPECT_GT(peak(last, 48), 5000);           // from full level...
    EXPECT_LT(peak(last + 2 * 144, 48), 2500); // ...down within 4 ms...
    EXPECT_EQ(peak(last + 2 * 192, 768), 0);   // ...and silence after
    EXPECT_TRUE(feed.faded());
    simulation.pullNow();
    EXPECT_EQ(peak(simulation.lastPull().data(), 960), 0);
}

// A device lost and opened again: what the ring held for the old device is
// seconds old by then and goes at the new device's first pull; it plays from
// the frames written since it opened. Levels tell them apart: +8,000 before
// the loss, 0 while no device took frames, -8,000 after the reopen.
TEST(DeviceFeed, AReopenedDevicePlaysNothingOfWhatTheRingHeldBefore) {
    std::unique_ptr<DeviceFeed> holder;
    DeviceFeed& feed = startedFeed(holder);
    std::vector<std::int16_t> heard;
    // Each millisecond the machine writes 48 frames at the device's rate; a
    // device there pulls a period every 20 ms.
    auto play = [&](int milliseconds, std::int16_t level, bool device) {
        std::vector<std::int16_t> block(2 * 48, level), out(2 * 960);
        for (int ms = 1; ms <= milliseconds; ++ms) {
            ASSERT_TRUE(feed.write(block.data(), 48, 48'000.0));
            if (device && ms % 20 == 0) {
                feed.pull(out.data(), 960, PullTiming::onTime);
                heard.insert(heard.end(), out.begin(), out.end());
            }
        }
    };
    play(1'000, 8'000, true);
    ASSERT_GT(*std::max_element(heard.begin(), heard.end()), 7'500) << "the old device played";
    ASSERT_GT(feed.bufferedFrames(), feed.targetFrames() / 2);
    feed.setAccepting(false); // lost
    play(300, 0, false);
    feed.requestFlush(); // opened again
    feed.setAccepting(true);
    heard.clear();
    play(500, -8'000, true);
    EXPECT_LT(*std::max_element(heard.begin(), heard.end()), 1'000) << "stale frames from before the loss played";
    EXPECT_LT(*std::min_element(heard.begin(), heard.end()), -7'500) << "the new frames did not play";
    EXPECT_EQ(feed.counts().underruns, 0u);
}

// A fresh device may pull back to back before the machine writes again: that
// is no stream that stopped, so the feed keeps filling up to its start level
// (no underrun, nothing played early) while the device asks for up to the
// start level and a period with no frame coming; a stream that really
// stopped (the end of a song) is played out at the pull that asks for more.
TEST(DeviceFeed, BackToBackPullsAtTheStartAreNoEndOfTheStream) {
    for (std::size_t pullFrames : {std::size_t{960}, std::size_t{512}}) {
        SCOPED_TRACE(pullFrames);
        std::unique_ptr<DeviceFeed> holder;
        DeviceFeed& feed = startedFeed(holder);
        std::vector<std::int16_t> tone(2 * 441);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(i % 2 ? 6000 : -6000);
        ASSERT_TRUE(feed.write(tone.data(), 441, 44'100.0)); // 10 ms: below the start level
        ASSERT_GT(feed.bufferedFrames(), 0u);
        ASSERT_LT(feed.bufferedFrames(), feed.startFrames());
        std::vector<std::int16_t> out(2 * pullFrames);
        auto pullIsLoud = [&] {
            feed.pull(out.data(), pullFrames, PullTiming::onTime);
            return std::any_of(out.begin(), out.end(), [](std::int16_t v) { return v != 0; });
        };
        EXPECT_FALSE(pullIsLoud()) << "the first pull played before the start level";
        // What the device asked for since the first pull found the level.
        const std::size_t patience = feed.startFrames() + 960;
        bool played = false;
        for (std::size_t asked = pullFrames; !played && asked <= patience + pullFrames; asked += pullFrames) {
            played = pullIsLoud();
            EXPECT_EQ(played, asked > patience) << "after " << asked << " frames asked for";
            if (!played) {
                EXPECT_EQ(feed.counts().underruns, 0u) << "after " << asked << " frames asked for";
            }
        }
        EXPECT_TRUE(played) << "a stream that stopped is played out";
    }
}

} // namespace
} // namespace quandor
