// render: the song through the emulated card into a WAV or FLAC file (or WAV
// on standard output), as fast as the machine goes. The file starts with the
// card's output at the moment the player's handler is hooked; interrupt k
// falls k * 1193 timer clocks after it.
//
// By default it ends after --loops passes through the song (one), each ended
// by the rule in song/song_passes.h. The row that would start another pass has been
// read but not heard: its voices are only touched by the voice passes 4 and
// 5 interrupts later, so the file ends with the last frame before them. No
// render runs past 20 minutes.
//
// Ctrl-C (SIGINT), SIGTERM or SIGHUP stop it between two interrupts: the
// file is finished with what was rendered (its header true) and the exit
// code is 128 + the signal's number.
#include "audio/file_sink.h"
#include "commands.h"
#include "host_io/stop_signals.h"
#include "session.h"
#include "song/module_layout.h"
#include "song/song_passes.h"
#include "song/song_time.h"
#include "stereo_width.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quandor::tool {

namespace {

int terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string progressLine(double fraction, double seconds, int columns) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    auto whole = static_cast<int>(seconds);
    const std::string figures = fmt::format("{:3.0f}%  {}:{:02d}", 100 * fraction, whole / 60, whole % 60);
    // The last column stays free: a line that fills it wraps on some terminals.
    const int room = columns - 1;
    const int barWidth = std::min(30, room - static_cast<int>(figures.size()) - 3);
    if (barWidth < 5) return figures.substr(0, static_cast<std::size_t>(std::max(room, 0)));
    const int filled = static_cast<int>(fraction * barWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(static_cast<std::size_t>(barWidth), '-');
    return "[" + bar + "] " + figures;
}

class Progress {
public:
    explicit Progress(bool shown) : shown_(shown) {}
    void show(double fraction, double seconds) {
        if (!shown_) return;
        fmt::print(stderr, "\r{}\033[K", progressLine(fraction, seconds, terminalColumns()));
        std::fflush(stderr);
    }
    void done() {
        if (shown_) fmt::print(stderr, "\r\033[K");
    }

private:
    bool shown_;
};

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// At most this many interrupts are delivered in one go (a second's worth).
constexpr std::uint64_t longestQuietRun = 1000;

} // namespace

int runRender(const RenderOptions& options) {
    const bool toStandardOutput = options.output == "-";
    if (toStandardOutput && ::isatty(STDOUT_FILENO) == 1)
        return report(exitUsage, "-o -: standard output is a terminal; send it to a file or a pipe");
    if (!toStandardOutput && isFolder(options.output))
        return report(exitUsage, options.output + ": is a folder; -o takes a file name ending in .wav or .flac");
    auto type = toStandardOutput ? std::optional(SoundFileType::wav) : soundFileTypeOf(options.output);
    if (!type) return report(exitUsage, options.output + ": cannot tell the file type from its ending (.wav or .flac)");
    song::ModuleFile file;
    std::string error;
    HeadlessOptions machine;
    if (!prepareSong(options.file, FileCheck::looksLikeModule, options.player, file, machine, error))
        return report(exitUsage, error);

    FileSinkOptions output;
    output.path = toStandardOutput ? "standard output" : options.output;
    output.type = *type;
    output.overwrite = options.force;
    output.outputRate = options.rate;
    output.fadeSeconds = options.fadeSeconds;
    // The machine runs from the start; the file leaves out what comes before.
    output.skipSeconds = options.startSeconds;
    if (toStandardOutput) output.descriptor = STDOUT_FILENO;
    if (!toStandardOutput && !options.force && ::access(options.output.c_str(), F_OK) == 0)
        return report(exitUsage, options.output + ": already exists (--force overwrites it)");

    const bool bySong = options.seconds <= 0;
    if (options.startSeconds + options.seconds > song::longestPassSeconds)
        return report(exitUsage, fmt::format("--start {} with --seconds {} runs past the 20-minute limit",
                                             options.startSeconds, options.seconds));
    const double seconds = bySong ? song::longestPassSeconds - options.startSeconds : options.seconds;
    // Refused before a byte is written: a file the format cannot hold. The
    // highest rate the card or --rate gives is 48,000 frames a second.
    const double highestRate = options.rate ? options.rate : 44100.0;
    if (static_cast<double>(soundFileCapacityFrames(*type)) < seconds * highestRate)
        return report(exitUsage, output.path + ": a render this long does not fit in a WAV file (FLAC holds it)");

    auto sink = FileSink::create(output, error);
    if (!sink) return report(exitFailure, error);

    machine.cardMode = options.card;
    machine.cardOutput = options.stage;
    StereoWidth stereo(*sink, options.stereo);
    machine.sink = &stereo;
    Session session(file, machine, options.player);
    if (!session.start(defaultCardBase, error)) {
        sink.reset();
        if (!toStandardOutput) std::remove(options.output.c_str());
        return report(exitUsage, error);
    }
    for (const std::string& notice : session.notices()) report(exitOk, notice);

    std::uint64_t limit = song::interruptsFor(std::min(options.startSeconds + seconds, song::longestPassSeconds));
    if (!bySong) {
        // The file's length is exact; a few interrupts more give the
        // converter enough frames to reach it.
        double rate = options.rate ? options.rate : std::round(session.machine().card().frameRate());
        sink->setMaxFrames(static_cast<std::uint64_t>(std::llround(seconds * rate)));
        limit += 4;
    }

    CaughtStopSignals signals;
    Progress progress(::isatty(STDERR_FILENO) == 1);
    song::SongPasses passes;
    bool ended = false;
    std::uint64_t k = 0;
    for (; k < limit && !sink->full() && CaughtStopSignals::caught() == 0; ++k) {
        // A song that stops (F00) ends here, whatever passes were asked for.
        if (bySong && song::noRowComesAgain(session.player())) {
            ended = true;
            break;
        }
        // Interrupts that read no row go in one call: the rows are what the
        // song's end is told by; the file and the sink do not care, and the
        // card renders in blocks as long as the player's own port accesses
        // allow.
        std::uint64_t quiet = std::min(
            {bySong ? session.player().interruptsBeforeNextRow() : longestQuietRun, longestQuietRun, limit - k - 1});
        if (quiet > 0) {
            session.machine().stepInterrupts(quiet);
            k += quiet;
        }
        if (bySong) {
            if (session.stepInterrupt() && passes.rowEndsPass(session.player().position()) &&
                passes.passesDone() >= options.loops) {
                ended = true;
                break;
            }
        } else {
            session.machine().stepInterrupts(1);
        }
        if (k % 2000 <= quiet) {
            const song::SongPosition at = session.player().position();
            const unsigned length = session.player().songLength();
            double position = at.order ? (at.order - 1) + at.row / 64.0 : 0;
            double songFraction = length ? position / length : 0;
            double fraction = bySong ? (passes.passesDone() + songFraction) / options.loops
                                     : (song::secondsOf(k) - options.startSeconds) / seconds;
            progress.show(fraction, song::secondsOf(k));
        }
    }
    // Every frame up to the last interrupt is in the file; the stop's own
    // accesses come after it.
    session.machine().deliverInterrupts(0);
    session.stop();
    progress.done();
    const bool closed = sink->close();
    if (const int stopSignal = CaughtStopSignals::caught(); stopSignal != 0) {
        report(exitOk, fmt::format("{}: stopped by a signal after {:.1f} s; the file holds what was rendered",
                                   output.path, song::secondsOf(k)));
        return 128 + stopSignal;
    }
    if (!closed) return report(exitFailure, sink->error());
    if (ended && song::secondsOf(k) <= options.startSeconds) {
        if (!toStandardOutput) std::remove(options.output.c_str());
        return report(exitUsage, fmt::format("{}: --start {} is past the song's end ({:.1f} s)", file.path,
                                             options.startSeconds, song::secondsOf(k)));
    }
    if (bySong && !ended)
        report(exitOk, fmt::format("{}: cut at the 20-minute limit, before the end of pass {} of {}", output.path,
                                   passes.passesDone() + 1, options.loops));
    return exitOk;
}

} // namespace quandor::tool
