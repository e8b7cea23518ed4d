// quandor-bench: how fast the system renders its music, how long each
// interrupt job takes, and what real-time playback costs, each figure
// beside its aim.
#include "bench_songs.h"
#include "bundled.h"
#include "job_timing.h"
#include "launcher_cpu.h"
#include "playback.h"
#include "song/song_time.h"
#include "song_run.h"
#include "throughput.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quandor::bench {

namespace {

// The render aims are multiples of real time and are met at or above the figure. The others are
// upper limits that a figure must stay under: microseconds, fractions of one core and kilobytes.
constexpr double renderAimCardRate = 1'000;
constexpr double renderAim48k = 400;
constexpr double jobAimUs = 20;
constexpr double playbackAimShare = 0.03;
constexpr long memoryAimKb = 16 * 1024;
constexpr double promptAimShare = 0.005;
constexpr double playingAimShare = 0.01;

// The file names are what the songs are stored under in the temporary folder, and the case names
// in the report are built from these same objects.
constexpr BenchSong fourChannels{"4 channels", "4ch", "part10."};
constexpr BenchSong eightChannels{"8 channels", "8ch", "part12."};

// Keeps each case's counters for the report, and prints as the console does.
class RecordingReporter final : public benchmark::ConsoleReporter {
public:
    // A case that failed is left out of the map, so the report shows it as not run, though the
    // console still prints it. When a name comes up twice the later value wins.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            auto found = run.counters.find("music_x");
            if (found != run.counters.end()) musicFactor[run.benchmark_name()] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Keyed by the benchmark's full name. printRenderFigures looks its cases up by renderCaseName,
    // so a case must be registered under exactly that name to appear in the report.
    std::map<std::string, double> musicFactor;
};

const char* verdict(bool pass) { return pass ? "PASS" : "MISS"; }

// Goes through the fixed list of songs and targets and not through the map, so a case that a
// benchmark filter left out still gets its line, marked as not run.
void printRenderFigures(const RecordingReporter& reporter) {
    std::printf("\nRender speed: seconds of music per second of CPU, one core\n");
    for (const BenchSong* song : {&fourChannels, &eightChannels}) {
        for (RenderTarget target : {RenderTarget::cardRate, RenderTarget::sdlFilter, RenderTarget::fileFilter}) {
            auto found = reporter.musicFactor.find(renderCaseName(*song, target));
            std::printf("  %-10s  %-28s ", song->label, targetLabel(target));
            if (found == reporter.musicFactor.end()) {
                std::printf("%10s\n", "not run");
                continue;
            }
            std::printf("%9.0fx", found->second);
            // The aims are for rendering: the SDL sink's variable-rate filter
            // only ever runs in real time, where its cost is part of the
            // playback's share of a core (below).
            if (song == &eightChannels && target != RenderTarget::sdlFilter) {
                // Rendering at the card's own rate has the higher aim. For example, 450x is a MISS
                // at the card rate, against 1000x, but a PASS through the file filter, against
                // 400x.
                double aim = target == RenderTarget::cardRate ? renderAimCardRate : renderAim48k;
                std::printf("   aim >= %.0fx  %s", aim, verdict(found->second >= aim));
            }
            std::printf("\n");
        }
    }
    std::printf("  (the SDL sink's filter runs in real time only: its cost is in the playback's share below)\n");
}

// Prints one row per job, with the player ticks split in two below their row. The seconds are only
// for the heading; the interrupt and pass counts come from the report.
void printJobFigures(const JobReport& report, double seconds) {
    std::printf("\nInterrupt jobs, 8 channels, %.0f s of song (%llu interrupts): one deliverInterrupts(1) each,\n"
                "the job and the card's rendering up to that moment; fastest of %d passes per interrupt\n",
                seconds, static_cast<unsigned long long>(report.interrupts), report.passes);
    if (!report.ok) {
        std::printf("  not measured: the song did not load or did not play the same on every pass\n");
        return;
    }
    std::printf("  %-15s %7s %10s %10s %10s %12s\n", "job", "count", "median", "99.9th", "max", "worst seen");
    for (Job job : allJobs) {
        const JobTimes& t = report.of(job);
        std::printf("  %-15s %7llu %8.2fus %8.2fus %8.2fus %10.2fus", jobName(job),
                    static_cast<unsigned long long>(t.count), t.medianUs, t.p999Us, t.maxUs, t.worstSeenUs);
        // Judged on the 99.9th percentile, so a rare outlier in max does not decide it. The count
        // is checked because a job that never ran has a time of 0, which would otherwise pass.
        // Interrupts without a job have no aim.
        if (job != Job::none) std::printf("   aim < %.0fus  %s", jobAimUs, verdict(t.count > 0 && t.p999Us < jobAimUs));
        std::printf("\n");
        // These two rows divide the player ticks just printed, so their counts add up to that
        // row's. They have no worst-seen column because timeJobs takes that figure per job only.
        if (job == Job::playerTick) {
            for (auto [name, part] :
                 {std::pair{"  reading a row", &report.rowTicks}, std::pair{"  effect tick", &report.effectTicks}})
                std::printf("  %-15s %7llu %8.2fus %8.2fus %8.2fus\n", name,
                            static_cast<unsigned long long>(part->count), part->medianUs, part->p999Us, part->maxUs);
        }
    }
    std::printf("  (\"no job\" is the card's rendering of one interrupt's frames alone; \"worst seen\" is the\n"
                "  slowest of any pass, with what the rest of the machine took from it)\n");
}

// Prints what the playback process sent back, or the reason why there is nothing to print. The
// seconds are the length asked for; the time that really passed is f.wallSeconds.
void printPlaybackFigures(const PlaybackFigures& f, double seconds) {
    std::printf("\nReal-time playback, 8 channels, %.0f s at 1000.15 interrupts per second, SDL sink\n", seconds);
    if (!f.ok) {
        std::printf("  not measured: %s\n", f.error.c_str());
        return;
    }
    std::printf("  SDL driver \"%s\" at %d Hz, %llu interrupts in %.3f s, latest wake %.0f us after its batch's last "
                "deadline\n",
                f.driver.c_str(), f.deviceRate, static_cast<unsigned long long>(f.interrupts), f.wallSeconds,
                f.latestUs);
    // Shares are kept as fractions and multiplied by 100 only for printing, so the aim of 0.03
    // appears as 3 %.
    std::printf("  CPU share of one core   %7.2f %%   aim < %.0f %%  %s\n", 100 * f.cpuShare(), 100 * playbackAimShare,
                verdict(f.cpuShare() < playbackAimShare));
    std::printf("  underruns %llu, frames dropped %llu\n", static_cast<unsigned long long>(f.underruns),
                static_cast<unsigned long long>(f.droppedFrames));
    // With the dummy driver the underruns are still printed, but this note keeps them from being
    // read as a fault in playback.
    if (f.driver == "dummy")
        std::printf("  (SDL's dummy driver waits whole milliseconds between pulls, so it asks for frames faster\n"
                    "  than real time: its underruns say nothing about a real device)\n");
    // Both values are in kilobytes; dividing by 1024 shows the aim of 16384 as 16 MB.
    std::printf("  peak memory             %7.1f MB  aim < %ld MB  %s\n", static_cast<double>(f.peakMemoryKb) / 1024,
                memoryAimKb / 1024, verdict(f.peakMemoryKb < memoryAimKb));
}

void printLauncherFigures(const LauncherFigures& f, const std::string& program) {
    std::printf("\nThe launcher itself (%s) on a pseudo-terminal, no sound output, its children not counted\n",
                program.c_str());
    // Shared by both stretches so that they print alike. A stretch that was never reached still
    // has its default ok of false and prints as not measured. The aim is a fraction: 0.005 shows
    // as 0.5 %.
    auto line = [](const char* what, const LauncherStretch& s, double aim) {
        if (!s.ok) {
            std::printf("  %-26s not measured\n", what);
            return;
        }
        std::printf("  %-26s %6.2f %% of a core over %.1f s   aim < %.1f %%  %s   %7.0f wake-ups/s\n", what,
                    100 * s.cpuShare(), s.seconds, 100 * aim, verdict(s.cpuShare() < aim), s.wakeUpsPerSecond());
    };
    line("at its first question", f.atPrompt, promptAimShare);
    line("while its first song plays", f.playing, playingAimShare);
    // The error can stand beside good figures: if the song does not start, the stretch at the
    // question has already been measured and is printed above.
    if (!f.error.empty()) std::printf("  (%s)\n", f.error.c_str());
    std::printf("  (wake-ups: voluntary context switches of all its threads; the song's interrupt rate is 1000/s)\n");
}

// What runs when no flags are given: every part of the benchmark. The launcher's path comes from
// the build and can be replaced with --launcher-program.
struct Options {
    bool renderCases = true;
    bool jobs = true;
    bool playback = true;
    bool launcher = true;
    double launcherSeconds = 5;
    std::string launcherProgram = QUANDOR_LAUNCHER_PATH;
    double jobSeconds = 60;
    int jobPasses = 5;
    double playbackSeconds = 5;
};

void printUsage() {
    std::printf("quandor-bench [--no-render] [--no-jobs] [--no-playback] [--no-launcher] [--job-seconds S]\n"
                "              [--job-passes N] [--playback-seconds S] [--launcher-seconds S]\n"
                "              [--launcher-program PATH] [Google Benchmark flags]\n");
}

// Takes this program's own flags out of argv and leaves Google Benchmark's.
bool parseOptions(int& argc, char** argv, Options& options) {
    // argv[0] stays, so the first flag kept goes to slot 1. The array is compacted in place, which
    // works because kept never gets ahead of i.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A flag that needs a value but comes last matches nothing below and stays in argv. Google
        // Benchmark then reports it as unrecognized and run returns 2.
        bool hasValue = i + 1 < argc;
        if (arg == "--no-render") options.renderCases = false;
        else if (arg == "--no-jobs") options.jobs = false;
        else if (arg == "--no-playback") options.playback = false;
        else if (arg == "--no-launcher") options.launcher = false;
        else if (arg == "--launcher-seconds" && hasValue) options.launcherSeconds = std::atof(argv[++i]);
        else if (arg == "--launcher-program" && hasValue) options.launcherProgram = argv[++i];
        else if (arg == "--job-seconds" && hasValue) options.jobSeconds = std::atof(argv[++i]);
        else if (arg == "--job-passes" && hasValue) options.jobPasses = std::atoi(argv[++i]);
        else if (arg == "--playback-seconds" && hasValue) options.playbackSeconds = std::atof(argv[++i]);
        else if (arg == "-h" || arg == "--help") {
            printUsage();
            // False only means that the help was printed, so the caller ends with status 0.
            return false;
        } else argv[kept++] = argv[i];
    }
    argc = kept;
    // atoi gives 0 for text that is not a number. With no passes, timeJobs would never replace its
    // start values and would report them as times.
    if (options.jobPasses < 1) options.jobPasses = 1;
    return true;
}

// Takes all measurements first, one after the other, so that none competes with another for the
// machine, and then prints the report in one piece below the console output.
int run(int argc, char** argv) {
    // measurePlayback starts this same program with just this flag and the seconds. It is handled
    // before anything else, because that process must only play and write its figures to standard
    // output, which is a pipe there.
    if (argc == 3 && std::strcmp(argv[1], playbackChildFlag) == 0)
        return runPlaybackChild(std::atof(argv[2]), STDOUT_FILENO);

    Options options;
    // Our own flags must be gone before Google Benchmark sees the rest, since it rejects those it
    // does not know.
    if (!parseOptions(argc, argv, options)) return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    // Written even with --no-render, because the job timing plays the eight-channel song from this
    // folder as well.
    SongFolder folder;
    if (!folder.write(fourChannels.fileName, busyFourChannelSong()) ||
        !folder.write(eightChannels.fileName, busyEightChannelSong())) {
        std::fprintf(stderr, "quandor-bench: cannot write the songs to a temporary folder\n");
        return 1;
    }
    // A folder of its own: the bundled songs use the names part10. and part12. too and would
    // overwrite the made-up songs above.
    SongFolder bundledFolder;
    if (options.renderCases && !writeBundledSongs(bundledFolder)) {
        std::fprintf(stderr, "quandor-bench: cannot write the songs to a temporary folder\n");
        return 1;
    }

    RecordingReporter reporter;
    if (options.renderCases) {
        registerRenderCases(folder, fourChannels);
        registerRenderCases(folder, eightChannels);
        registerBundledCases(bundledFolder);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    JobReport jobs;
    if (options.jobs) {
        // The fraction is cut off. At the 1000.15 interrupts per second named in the playback
        // heading, 60 seconds make about 60,009, and timeJobs keeps several arrays of that length.
        auto interrupts = static_cast<std::uint64_t>(options.jobSeconds * song::interruptsPerSecond);
        jobs = timeJobs(folder, eightChannels.fileName, interrupts, options.jobPasses);
    }
    PlaybackFigures playback;
    if (options.playback) playback = measurePlayback(options.playbackSeconds);
    LauncherFigures launcher;
    if (options.launcher)
        launcher = measureLauncher(options.launcherProgram, QUANDOR_DEMO_DIR, options.launcherSeconds);

    std::printf("\n== Quandor benchmark report ==\n");
    if (options.renderCases) printRenderFigures(reporter);
    if (options.renderCases) printBundledFigures(reporter.musicFactor);
    if (options.jobs) printJobFigures(jobs, options.jobSeconds);
    if (options.playback) printPlaybackFigures(playback, options.playbackSeconds);
    if (options.launcher) printLauncherFigures(launcher, options.launcherProgram);
    // RUSAGE_SELF covers this process alone, so the playback process and the launcher are not in
    // the figure. Linux gives ru_maxrss in kilobytes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nPeak memory of this benchmark process (render cases and job timing): %.1f MB\n",
                static_cast<double>(usage.ru_maxrss) / 1024);
    benchmark::Shutdown();
    return 0;
}

} // namespace

} // namespace quandor::bench

int main(int argc, char** argv) { return quandor::bench::run(argc, argv); }
