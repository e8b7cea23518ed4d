// render: the song through the emulated card into a WAV or FLAC file (or WAV
// on standard output), as fast as the machine goes; or into a video file
// (.mkv, .mp4) of play's display and the same sound, the display drawn for
// each picture from the song as it is at the picture's moment. The file
// starts with the card's output at the moment the player's handler is
// hooked; interrupt k falls k * 1193 timer clocks after it.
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
#include "levels.h"
#include "live_display.h"
#include "render_video.h"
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

// A video's screen, the size of the VGA's text mode.
constexpr int videoColumns = 80;
constexpr int videoRows = 25;
// The level bars rise at each picture and fall as fast as play's, which
// redraws every 50 ms: three pictures.
constexpr double fallsAPicture = 1.0 / 3;

// The interrupts delivered whose song shows at a moment of song time: those
// at or before it.
std::uint64_t interruptsBy(double seconds) {
    return static_cast<std::uint64_t>(std::floor(seconds * song::interruptsPerSecond + 1e-9));
}

} // namespace

int runRender(const RenderOptions& options) {
    const bool toStandardOutput = options.output == "-";
    if (toStandardOutput && ::isatty(STDOUT_FILENO) == 1)
        return report(exitUsage, "-o -: standard output is a terminal; send it to a file or a pipe");
    if (!toStandardOutput && isFolder(options.output))
        return report(exitUsage,
                      options.output + ": is a folder; -o takes a file name ending in .wav, .flac, .mkv or .mp4");
    const auto container = toStandardOutput ? std::nullopt : record::videoContainerOf(options.output);
    auto type = toStandardOutput ? std::optional(SoundFileType::wav) : soundFileTypeOf(options.output);
    if (!type && !container)
        return report(exitUsage,
                      options.output + ": cannot tell the file type from its ending (.wav, .flac, .mkv or .mp4)");
    song::ModuleFile file;
    std::string error;
    HeadlessOptions machine;
    if (!prepareSong(options.file, FileCheck::looksLikeModule, options.player, file, machine, error))
        return report(exitUsage, error);

    const std::string name = toStandardOutput ? "standard output" : options.output;
    FileSinkOptions output;
    // A video's sound is what the file sink would write, given to the video instead.
    output.path = container ? "" : name;
    output.type = type.value_or(SoundFileType::wav);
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
    if (!container && static_cast<double>(soundFileCapacityFrames(*type)) < seconds * highestRate)
        return report(exitUsage, name + ": a render this long does not fit in a WAV file (FLAC holds it)");

    std::unique_ptr<RenderVideo> video;
    if (container) {
        video = RenderVideo::open(options.output, videoColumns, videoRows, error);
        if (!video) return report(exitFailure, error);
        output.tap = [&video](const std::int16_t* frames, std::size_t count, std::uint32_t rate) {
            video->sound(frames, count, rate);
        };
    }
    auto removeOutput = [&] {
        video.reset();
        if (!toStandardOutput) std::remove(options.output.c_str());
    };
    auto sink = FileSink::create(output, error);
    if (!sink) return report(exitFailure, error);

    machine.cardMode = options.card;
    machine.cardOutput = options.stage;
    StereoWidth stereo(*sink, options.stereo);
    machine.sink = &stereo;
    Session session(file, machine, options.player);
    if (!session.start(defaultCardBase, error)) {
        sink.reset();
        removeOutput();
        return report(exitUsage, error);
    }
    for (const std::string& notice : session.notices()) report(exitOk, notice);

    // The video's pictures: picture n shows the song at --start + n/60 s,
    // as the interrupts up to that moment leave it.
    DisplayFacts facts;
    LevelMeters meters;
    if (video) {
        facts = songFacts(file, session.texts(), mapSong(file, machine, defaultCardBase, options.player), 1, 1);
        facts.looping = !bySong || options.loops > 1;
        facts.stereoPercent = options.stereo;
        facts.player = playerName(options.player);
    }
    const double lastPictureBefore = bySong ? song::longestPassSeconds : seconds; // from the file's start
    auto pictureDueAt = [&] { return interruptsBy(options.startSeconds + video->nextMoment()); };
    auto drawPicture = [&](std::uint64_t delivered) {
        GusCard& card = session.machine().card();
        const song::SongView view = session.player().view();
        meters.update(card, static_cast<int>(view.channelCount), fallsAPicture);
        for (std::size_t c = 0; c < facts.levels.size(); ++c) facts.levels[c] = meters.bar(static_cast<int>(c));
        facts.cardRate = card.frameRate();
        facts.fileRate = static_cast<int>(sink->fileRate() ? sink->fileRate()
                                          : options.rate   ? options.rate
                                                           : std::lround(card.frameRate()));
        facts.seconds = song::secondsOf(delivered);
        video->picture(drawDisplay(view, card, facts, videoColumns, videoRows));
    };
    // Every picture whose moment the interrupts delivered have reached.
    auto drawDue = [&](std::uint64_t delivered) {
        if (!video || video->nextMoment() >= lastPictureBefore || pictureDueAt() > delivered) return;
        // The card's state up to the moment, as the display reads it.
        session.machine().deliverInterrupts(0);
        while (video->nextMoment() < lastPictureBefore && pictureDueAt() <= delivered && !video->failed())
            drawPicture(delivered);
    };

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
    for (; k < limit && !sink->full() && CaughtStopSignals::caught() == 0 && !(video && video->failed()); ++k) {
        // A song that stops (F00) ends here, whatever passes were asked for.
        if (bySong && song::noRowComesAgain(session.player())) {
            ended = true;
            break;
        }
        drawDue(k);
        // Interrupts that read no row go in one call: the rows are what the
        // song's end is told by; the file and the sink do not care, and the
        // card renders in blocks as long as the player's own port accesses
        // allow.
        std::uint64_t quiet = std::min(
            {bySong ? session.player().interruptsBeforeNextRow() : longestQuietRun, longestQuietRun, limit - k - 1});
        // Nor past the next picture's moment.
        if (video && video->nextMoment() < lastPictureBefore)
            if (const std::uint64_t due = pictureDueAt(); due > k) quiet = std::min(quiet, due - k - 1);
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
    if (video) {
        // The pictures up to the sound's end, the song as the last interrupt left it.
        const double rate = sink->fileRate() ? sink->fileRate() : std::round(session.machine().card().frameRate());
        const double fileSeconds = rate > 0 ? static_cast<double>(sink->framesWritten()) / rate : 0;
        while (video->nextMoment() < fileSeconds && !video->failed()) drawPicture(k);
    }
    session.stop();
    progress.done();
    bool closed = sink->close();
    if (video) closed = video->finish() && closed;
    const std::string failure = video ? name + ": " + video->error() : sink->error();
    if (const int stopSignal = CaughtStopSignals::caught(); stopSignal != 0) {
        report(exitOk, fmt::format("{}: stopped by a signal after {:.1f} s; the file holds what was rendered", name,
                                   song::secondsOf(k)));
        return 128 + stopSignal;
    }
    if (!closed) return report(exitFailure, failure);
    if (ended && song::secondsOf(k) <= options.startSeconds) {
        removeOutput();
        return report(exitUsage, fmt::format("{}: --start {} is past the song's end ({:.1f} s)", file.path,
                                             options.startSeconds, song::secondsOf(k)));
    }
    if (bySong && !ended)
        report(exitOk, fmt::format("{}: cut at the 20-minute limit, before the end of pass {} of {}", name,
                                   passes.passesDone() + 1, options.loops));
    return exitOk;
}

} // namespace quandor::tool
