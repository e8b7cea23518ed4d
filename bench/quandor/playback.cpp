/*
 * Measures real-time playback in a process of its own, so that the CPU time read there is the
 * playback's alone. measurePlayback forks and starts this program again with playbackChildFlag,
 * which leads to runPlaybackChild. That plays the busy eight-channel song through SDL at the
 * timer's pace and sends its figures through a pipe as one line of text. writeFigures and
 * readFigures are the two ends of that line and must agree on its fields and their order.
 */
#include "playback.h"

#include "audio/sdl_sink.h"
#include "bench_songs.h"
#include "host_io/host_io.h"
#include "machine/child_process.h"
#include "machine/monotonic_clock.h"
#include "machine/paced_runner.h"
#include "platform/timing.h"
#include "song/song_time.h"
#include "song_run.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace quandor::bench {

namespace {

// Marks where the figures start, so that anything else printed to the same output before them is
// skipped.
constexpr const char* figuresTag = "quandor-playback";

// User and system time of all the process's threads, so the work of SDL's audio thread counts too.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakMemoryKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::unique_ptr<SdlSink> openSoundSystem() {
    // The sound libraries report a missing device on standard error at
    // length; the figures say which driver played.
    int savedError = dup(STDERR_FILENO);
    // savedError keeps the real standard error reachable while its descriptor points to /dev/null;
    // it is put back before the second attempt.
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    std::unique_ptr<SdlSink> sink = SdlSink::open();
    if (savedError >= 0) {
        dup2(savedError, STDERR_FILENO);
        close(savedError);
    }
    if (quiet >= 0) close(quiet);
    if (sink) return sink;
    // No device here: SDL's dummy driver still pulls frames at the device's pace.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The variable is set only after the normal open failed, so a working device is never passed
    // over for the dummy driver.
    return SdlSink::open();
}

void writeFigures(int out, const PlaybackFigures& f) {
    // The reader splits the line at white space. An empty name would shift every later field by
    // one, so it becomes "-", and spaces inside a name become underscores.
    std::string driver = f.driver.empty() ? "-" : f.driver;
    for (char& c : driver)
        if (c == ' ') c = '_';
    char line[512];
    int length =
        std::snprintf(line, sizeof line, "%s %d %s %d %.6f %.6f %llu %llu %llu %.3f %ld\n", figuresTag, f.ok ? 1 : 0,
                      driver.c_str(), f.deviceRate, f.wallSeconds, f.cpuSeconds,
                      static_cast<unsigned long long>(f.interrupts), static_cast<unsigned long long>(f.underruns),
                      static_cast<unsigned long long>(f.droppedFrames), f.latestUs, f.peakMemoryKb);
    // A line cut to the buffer goes out as cut (readFigures then finds it short).
    if (length > 0) (void)writeAll(out, line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

bool readFigures(const std::string& text, PlaybackFigures& f) {
    std::size_t at = text.find(figuresTag);
    if (at == std::string::npos) return false;
    int ok = 0;
    char driver[128] = {};
    unsigned long long interrupts = 0, underruns = 0, dropped = 0;
    // The 127 leaves room for the closing zero in driver. The conversions follow writeFigures'
    // order field by field.
    int read = std::sscanf(text.c_str() + at + std::strlen(figuresTag), " %d %127s %d %lf %lf %llu %llu %llu %lf %ld",
                           &ok, driver, &f.deviceRate, &f.wallSeconds, &f.cpuSeconds, &interrupts, &underruns, &dropped,
                           &f.latestUs, &f.peakMemoryKb);
    // All ten fields or nothing: a line cut short is refused. f may be partly filled by then, so
    // the caller must go by the result.
    if (read != 10) return false;
    f.ok = ok == 1;
    f.driver = driver;
    f.interrupts = interrupts;
    f.underruns = underruns;
    f.droppedFrames = dropped;
    return true;
}

} // namespace

// Writes a line even when it fails, with ok as 0, so that the parent can tell a missing sound
// system or song from a process that died.
int runPlaybackChild(double seconds, int out) {
    PlaybackFigures figures;
    SongFolder folder;
    std::unique_ptr<SdlSink> sink = openSoundSystem();
    if (!sink || !folder.write("part12.", busyEightChannelSong())) {
        writeFigures(out, figures);
        return 1;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    figures.driver = driver ? driver : "";
    figures.deviceRate = sink->deviceRate();

    // The run holds a pointer to the sink. The sink is declared earlier and therefore destroyed
    // later.
    SongRun run(folder, "part12.", sink.get());
    if (!run.playing()) {
        writeFigures(out, figures);
        return 1;
    }
    const auto interrupts = static_cast<std::uint64_t>(seconds * song::interruptsPerSecond);
    std::int64_t latestNs = 0;
    // Read only now, so opening the device and loading the song do not count as playback.
    double cpuBefore = processCpuSeconds();
    MonotonicClock clock;
    std::uint64_t start = clock.nanoseconds();
    // As play does it: one wake per batch of interrupts that fit in the
    // batch window, delivered back to back, then the frames up to the last
    // one go out.
    PacedRunner runner(clock);
    runner.restart(start, playerTimerDivisor);
    while (runner.pacer().taken() < interrupts) {
        const std::uint64_t wake = runner.nextWake();
        runner.sleepUntil(wake);
        std::uint64_t now = clock.nanoseconds();
        // How long after the planned wake the process really ran. An early wake gives a negative
        // value, which the maximum ignores.
        latestNs = std::max(latestNs, static_cast<std::int64_t>(now - wake));
        // Counts the interrupts whose time has come, so a late wake catches up in one go: with
        // three due, stepInterrupts gets 3. The limit in the inner loop keeps the total at exactly
        // the number asked for.
        std::uint64_t due = 0;
        while (runner.pacer().taken() < interrupts && runner.take(now)) ++due;
        run.machine().stepInterrupts(due);
        run.machine().deliverInterrupts(0);
    }
    std::uint64_t end = clock.nanoseconds();
    figures.cpuSeconds = processCpuSeconds() - cpuBefore;
    figures.wallSeconds = static_cast<double>(end - start) / 1e9;
    figures.interrupts = interrupts;
    figures.underruns = sink->underruns();
    figures.droppedFrames = sink->droppedFrames();
    figures.latestUs = static_cast<double>(latestNs) / 1000.0;
    // The peak covers the process's whole life, loading included, and not just the loop.
    figures.peakMemoryKb = peakMemoryKb();
    figures.ok = true;
    writeFigures(out, figures);
    return 0;
}

PlaybackFigures measurePlayback(double seconds) {
    PlaybackFigures figures;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        figures.error = std::string("pipe: ") + std::strerror(errno);
        return figures;
    }
    // Made before the fork, so the child only has to pass it on; 5 becomes "5.000000", which atof
    // reads back.
    std::string secondsText = std::to_string(seconds);
    pid_t child = fork();
    if (child < 0) {
        figures.error = std::string("fork: ") + std::strerror(errno);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return figures;
    }
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        char program[] = "/proc/self/exe";
        char flag[64];
        std::snprintf(flag, sizeof flag, "%s", playbackChildFlag);
        char* argv[] = {program, flag, secondsText.data(), nullptr};
        execv(program, argv);
        // Reached only if execv failed. _exit leaves the output buffers copied from the parent
        // unflushed, so nothing is printed twice.
        _exit(127);
    }
    // The parent must give up its write end, or the loop below would never see the end of the
    // data.
    close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t got = readRetrying(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    // Waits only after the pipe has been read to its end, so the child cannot be stuck writing to
    // a full pipe.
    waitForChild(child);
    // No complete line means that the process did not get as far as reporting; a complete line
    // with ok at 0 means that it reported a failure of its own.
    if (!readFigures(text, figures)) {
        figures.ok = false;
        figures.error = "the playback process gave no figures";
    } else if (!figures.ok) {
        figures.error = "no sound system to play through, or the song did not load";
    }
    return figures;
}

} // namespace quandor::bench
