/*
 * Measures how fast the player renders three bundled songs, compared with a bare mix loop timed in
 * the same run. The songs have to be written to the folder first, because registering the cases
 * loads each one to find the length of its pass. Once the benchmarks have run, the report looks
 * their speeds up by case name and prints each as a ratio to the loop's, with a verdict where
 * there is a goal.
 */
#include "bundled.h"

#include "bare_mix.h"
#include "sinks.h"

#include "demo/songs/songs.h"
#include "gus/mix_kernels.h"
#include "machine/settings.h"
#include "song/song_map.h"
#include "song/song_time.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace quandor::bench {

namespace {

// key goes into the case names; fileName must match a name that writeBundledSongs writes.
struct BundledSong {
    const char* key;
    const char* fileName;
};

// The 8ch song has to stay third: the 600 s case and the goals pick it by index 2.
constexpr std::array<BundledSong, 3> bundledSongs{{{"4ch", "part10."}, {"6ch", "part11."}, {"8ch", "part12."}}};

// 617,400 / 20 = 30,870 Hz. The printed heading spells this figure out as text, so the two must
// change together.
constexpr double cardRate = 617'400.0 / 20;
constexpr double steadySeconds = 600;
// Goals, as multiples of the bare loop's speed.
constexpr double goalOnePass = 1.5;
constexpr double goalSteady = 2.0;
constexpr double goal48k = 0.5;

const char* bareCase = "bare_mix/8_voices";

// Registration and report both build their names here, for example "bundled/8ch/48k/one_pass"; a
// name that differs between them would show up as "not run".
std::string caseName(const BundledSong& song, const char* target) {
    return std::string("bundled/") + song.key + "/" + target;
}

// Interrupts in one pass, by quandor-player render's rule (song_passes.h);
// a song that does not end within the longest pass renders all of it.
std::uint64_t onePassInterrupts(const SongFolder& folder, const char* fileName) {
    SongRun run(folder, fileName, nullptr);
    // 0 stands for a song that did not load; renderPass turns it into a skipped case with an
    // error.
    if (!run.playing()) return 0;
    const std::uint64_t pass = song::onePassInterrupts(run);
    return pass > 0 ? pass : song::longestPassInterrupts();
}

// renderPass calls this inside the timed loop, so a 48 kHz case also pays for setting up its
// resampler.
std::unique_ptr<FrameSink> sinkFor(bool at48k) {
    if (at48k) return std::make_unique<ResamplingSink>(48'000, ResampleQuality::offline);
    return std::make_unique<CountingSink>();
}

// Loads and plays the song from the start for the interrupts, as render
// does: load, upload and all, the interrupts before the next row read in one
// call, the one that reads it on its own.
void renderPass(benchmark::State& state, const SongFolder& folder, const char* fileName, std::uint64_t interrupts,
                bool at48k) {
    if (interrupts == 0) {
        state.SkipWithError("the song did not load");
        return;
    }
    for (auto _ : state) {
        // Declared before the run, so that it is destroyed after the run that was given its
        // pointer.
        std::unique_ptr<FrameSink> sink = sinkFor(at48k);
        SongRun run(folder, fileName, sink.get());
        for (std::uint64_t k = 0; k < interrupts; ++k) {
            // The last bound keeps the total exact, and cannot wrap since k < interrupts. With 10
            // interrupts and 6 before each next row, the loop steps 6 + 1, then 2 + 1; k += quiet
            // and the loop's own ++k account for both calls.
            std::uint64_t quiet =
                std::min({run.player().interruptsBeforeNextRow(), std::uint64_t{1000}, interrupts - k - 1});
            if (quiet > 0) run.machine().stepInterrupts(quiet);
            run.machine().stepInterrupts(1);
            k += quiet;
        }
        run.machine().deliverInterrupts(0);
    }
    // kIsRate divides by the measured time, which gives seconds of music per second, the same unit
    // as the bare loop's counter.
    state.counters["music_x"] = benchmark::Counter(
        song::secondsOf(interrupts * static_cast<std::uint64_t>(state.iterations())), benchmark::Counter::kIsRate);
}

// Samples and voices are built once, outside the timing. The voices keep their positions between
// iterations, so each iteration renders the second that follows the one before.
void bareLoop(benchmark::State& state) {
    // Eight looped samples of a few KB at song pitches, panned apart.
    std::vector<std::vector<std::int8_t>> samples;
    std::array<BareVoice, 8> voices{};
    const std::array<double, 8> steps = {0.27, 0.25, 0.23, 0.54, 0.13, 0.30, 1.02, 0.41};
    for (std::size_t v = 0; v < voices.size(); ++v) {
        std::uint32_t length = 4000 + 700 * static_cast<std::uint32_t>(v);
        // bareMix reads data[index + 1] even at the last point, hence the extra byte; i % length
        // gives it the value of point 0.
        std::vector<std::int8_t> data(length + 1);
        for (std::uint32_t i = 0; i <= length; ++i)
            data[i] = static_cast<std::int8_t>(std::lround(90 * std::sin(0.05 * (i % length))));
        samples.push_back(std::move(data));
        // The data pointer survives the growth of samples, because moving a vector hands over its
        // buffer. The two gains add up to 240 for each voice: 40 and 200 for the first, 180 and 60
        // for the last.
        voices[v] = {samples.back().data(),
                     100,
                     length,
                     0,
                     static_cast<std::uint32_t>(std::lround(steps[v] * 65536)),
                     static_cast<std::int32_t>(40 + 20 * v),
                     static_cast<std::int32_t>(200 - 20 * v)};
    }
    const auto frames = static_cast<std::size_t>(cardRate);
    std::vector<std::int16_t> out(2 * frames);
    for (auto _ : state) {
        bareMix(voices.data(), static_cast<int>(voices.size()), out.data(), frames);
        // These two calls keep the compiler from dropping the writes to out, which nothing else
        // reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // One second of music at the card's rate per iteration.
    state.counters["music_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// Stops at the first song that fails to write, so a false result can leave later ones unwritten.
bool writeBundledSongs(const SongFolder& folder) {
    return folder.write("part10.", writeModule(demo::composeChipSong())) &&
           folder.write("part11.", writeModule(demo::composeAmbientSong())) &&
           folder.write("part12.", writeModule(demo::composeDrivingSong()));
}

// The cases hold folder by reference and run later, so it must outlive the benchmark run. song and
// pass are copied into each case.
void registerBundledCases(const SongFolder& folder) {
    benchmark::RegisterBenchmark(bareCase, bareLoop)->Unit(benchmark::kMillisecond);
    for (const BundledSong& song : bundledSongs) {
        std::uint64_t pass = onePassInterrupts(folder, song.fileName);
        benchmark::RegisterBenchmark(caseName(song, "card_rate/one_pass").c_str(), [&folder, song,
                                                                                    pass](benchmark::State& state) {
            renderPass(state, folder, song.fileName, pass, false);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(caseName(song, "48k/one_pass").c_str(), [&folder, song,
                                                                              pass](benchmark::State& state) {
            renderPass(state, folder, song.fileName, pass, true);
        })->Unit(benchmark::kMillisecond);
    }
    const BundledSong& eight = bundledSongs[2];
    // This count comes from the clock and not from the song, so it needs no loaded file.
    auto steady = static_cast<std::uint64_t>(steadySeconds * song::interruptsPerSecond);
    benchmark::RegisterBenchmark(caseName(eight, "card_rate/600s").c_str(), [&folder, eight,
                                                                             steady](benchmark::State& state) {
        renderPass(state, folder, eight.fileName, steady, false);
    })->Unit(benchmark::kMillisecond);
}

void printBundledFigures(const std::map<std::string, double>& musicFactor) {
    std::printf("\nThe bundled songs against the bare 8-voice mix loop (speeds as seconds of music per second,\n"
                "the loop's at the card's 30,870 Hz), mix path \"%s\"\n",
                gus::simdPathName(simdPathSetting()));
    auto bare = musicFactor.find(bareCase);
    // Without a positive speed for the loop there is nothing to divide by, so the whole table is
    // left out.
    if (bare == musicFactor.end() || bare->second <= 0) {
        std::printf("  %s not run\n", bareCase);
        return;
    }
    std::printf("  %-34s %9.0fx\n", "bare loop, 8 voices", bare->second);
    // A goal of 0 prints the ratio without a verdict. With the loop at 200x and a song at 300x the
    // ratio is 1.50, which passes a goal of 1.5.
    auto row = [&](const std::string& name, const char* label, double goal) {
        auto found = musicFactor.find(name);
        if (found == musicFactor.end()) {
            std::printf("  %-34s %10s\n", label, "not run");
            return;
        }
        double ratio = found->second / bare->second;
        std::printf("  %-34s %9.0fx  %5.2f of the loop", label, found->second, ratio);
        if (goal > 0) std::printf("   goal >= %.1f  %s", goal, ratio >= goal ? "PASS" : "MISS");
        std::printf("\n");
    };
    for (const BundledSong& song : bundledSongs) {
        // Compares addresses, so the loop variable has to be a reference; a copy would match no
        // element.
        bool eight = &song == &bundledSongs[2];
        row(caseName(song, "card_rate/one_pass"), (std::string(song.fileName) + " one pass, card rate").c_str(),
            eight ? goalOnePass : 0);
        row(caseName(song, "48k/one_pass"), (std::string(song.fileName) + " one pass, 48 kHz").c_str(),
            eight ? goal48k : 0);
    }
    row(caseName(bundledSongs[2], "card_rate/600s"), "part12. 600 s, card rate", goalSteady);
}

} // namespace quandor::bench
