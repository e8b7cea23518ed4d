/*
 * Each song gets one benchmark case per render target. A case builds its sink and starts its song
 * outside the timed loop, then times batches of interrupts and turns their total into music per
 * CPU second. Cases run after registration, so the folder has to outlive them.
 */
#include "throughput.h"

#include "sinks.h"
#include "song/song_time.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace quandor::bench {

namespace {

// About a second of music per iteration: long enough that the card renders
// in the block sizes it uses in play.
constexpr std::uint64_t interruptsPerIteration = 1000;

std::unique_ptr<FrameSink> makeSink(RenderTarget target) {
    switch (target) {
    case RenderTarget::cardRate: return std::make_unique<CountingSink>();
    case RenderTarget::sdlFilter: return std::make_unique<ResamplingSink>(48'000, ResampleQuality::realTime);
    case RenderTarget::fileFilter: return std::make_unique<ResamplingSink>(48'000, ResampleQuality::offline);
    }
    return nullptr;
}

void renderSong(benchmark::State& state, const SongFolder& folder, const BenchSong& song, RenderTarget target) {
    std::unique_ptr<FrameSink> sink = makeSink(target);
    // The run keeps a raw pointer to the sink, so the sink is declared first and destroyed last.
    SongRun run(folder, song.fileName, sink.get());
    if (!run.playing()) {
        state.SkipWithError("the song did not load");
        return;
    }
    std::uint64_t interrupts = 0;
    for (auto _ : state) {
        // The song plays on from one iteration to the next; it is not restarted.
        run.machine().deliverInterrupts(interruptsPerIteration);
        interrupts += interruptsPerIteration;
    }
    // The cast gives null for the counting sink, which cannot fail. A failed resampler skips its
    // work, so its timing would look too fast.
    if (auto* resampling = dynamic_cast<ResamplingSink*>(sink.get()); resampling && resampling->failed()) {
        state.SkipWithError("the resampler failed");
        return;
    }
    // kIsRate divides by CPU time: 100 iterations, about 100 s of music, in 0.5 s of CPU give
    // about 200.
    state.counters["music_x"] = benchmark::Counter(song::secondsOf(interrupts), benchmark::Counter::kIsRate);
    state.counters["card_Hz"] = run.machine().card().frameRate();
}

} // namespace

const char* targetLabel(RenderTarget target) {
    switch (target) {
    case RenderTarget::cardRate: return "card rate";
    case RenderTarget::sdlFilter: return "48 kHz, SDL sink's filter";
    case RenderTarget::fileFilter: return "48 kHz, file sink's filter";
    }
    return "";
}

std::string renderCaseName(const BenchSong& song, RenderTarget target) {
    const char* suffix = target == RenderTarget::cardRate    ? "card_rate"
                         : target == RenderTarget::sdlFilter ? "48k_sdl"
                                                             : "48k_file";
    return std::string("render/") + song.key + "/" + suffix;
}

void registerRenderCases(const SongFolder& folder, const BenchSong& song) {
    for (RenderTarget target : {RenderTarget::cardRate, RenderTarget::sdlFilter, RenderTarget::fileFilter}) {
        // The song is copied into the case, but its strings are still the caller's pointers.
        benchmark::RegisterBenchmark(renderCaseName(song, target).c_str(), [&folder, song,
                                                                            target](benchmark::State& state) {
            renderSong(state, folder, song, target);
        })->Unit(benchmark::kMillisecond);
    }
}

} // namespace quandor::bench
