// play: songs in real time. The loop delivers the machine's interrupts as
// the pacer finds them due on the monotonic clock, interrupt k at k * 1193 /
// 1,193,182 s after the start, and the card's frames go to the sound device
// through the output volume. Everything the keys change is outside the
// player's logic: a pause stops delivering interrupts, a seek sets the song
// position with the speed and tempo found for it (song/song_map.h), a mute
// silences the channel's voice through the song player while the song goes
// on, the volume and the stereo separation act on the frames after the card.
// A seek by seconds goes to the order before the moment (by the map) and
// steps on to it silently.
//
// --record: the frames after the volume go to the recording as well as to
// the device, and every drawing of the display to its screen. The
// recording's clock is the sound it has been given: a pause, a silent seek
// or the time between two files leaves no gap in it, and each drawing shows
// from the moment of the frames heard before it.
#include "audio/audio_output.h"
#include "audio/null_sink.h"
#include "audio/realtime_priority.h"
#include "audio/sound_device.h"
#include "commands.h"
#include "host_io/host_io.h"
#include "host_io/stop_signals.h"
#include "levels.h"
#include "live_display.h"
#include "machine/monotonic_clock.h"
#include "machine/paced_runner.h"
#include "machine/settings.h"
#include "machine/terminal_mode.h"
#include "machine/terminal_screen.h"
#include "output_volume.h"
#include "play_keys.h"
#include "player/player.h"
#include "playlist.h"
#include "record/recorder.h"
#include "record/video_file.h"
#include "session.h"
#include "song/song_map.h"
#include "song/song_passes.h"
#include "song/song_time.h"
#include "stereo_width.h"
#include "terminal_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quandor::tool {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto redrawEvery = std::chrono::milliseconds(50);

// The pacer's host time: nanoseconds of the steady clock.
std::uint64_t pacerTime(Clock::time_point t) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

// SIGINT, SIGTERM and SIGHUP arrive as readable bytes instead of ending the
// program, so that the terminal and the sound are always put back. Blocked
// before any thread starts, so the sound system's threads inherit it.
struct StopSignals {
    HeldStopSignals held;
    StopSignalFd reads{StopSignalFd::Reads::noWait};

    int fd() const { return reads.fd(); }
    // The signal that came, or 0.
    int take() const { return reads.take().number; }
};

// One line on standard error at the end of play, when the sound had faults.
void reportSoundFaults(const SinkCounts& c) {
    if (!c.any()) return;
    writeAll(STDERR_FILENO, "quandor-player: sound: " + std::to_string(c.underruns) + " underruns, " +
                                std::to_string(c.droppedFrames) + " frames dropped, " + std::to_string(c.recentres) +
                                " re-centres, " + std::to_string(c.reopens) + " reopens\n");
}

// Where the keys come from: standard input, or the controlling terminal
// when standard input holds the module; none when that is no terminal.
class KeySource {
public:
    explicit KeySource(bool standardInputTaken) {
        if (!standardInputTaken) {
            fd_ = STDIN_FILENO;
        } else {
            own_ = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
            if (own_ >= 0 && ::isatty(own_) != 1) {
                ::close(own_);
                own_ = -1;
            }
            fd_ = own_;
        }
        mode_ = std::make_unique<TerminalMode>(fd_);
        if (fd_ >= 0) mode_->enterRaw();
    }
    ~KeySource() {
        mode_.reset();
        if (own_ >= 0) ::close(own_);
    }
    KeySource(const KeySource&) = delete;
    KeySource& operator=(const KeySource&) = delete;
    int fd() const { return open_ ? fd_ : -1; }
    void ended() { open_ = false; }

private:
    int fd_ = -1;
    int own_ = -1;
    bool open_ = true;
    std::unique_ptr<TerminalMode> mode_;
};

// Frames pass on, or are dropped while a seek steps the song on silently.
class SinkGate final : public FrameSink {
public:
    explicit SinkGate(FrameSink& next) : next_(next) {}
    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        if (open_) next_.writeFrames(frames, count, frameRate);
    }
    void setOpen(bool open) { open_ = open; }

private:
    FrameSink& next_;
    bool open_ = true;
};

// The order (0-based) to seek to for a moment of song time: the last one the
// map's pass reached at or before it; the first for a moment before its row.
unsigned orderBefore(const song::SongMap& map, std::uint64_t moment, unsigned songLength) {
    unsigned found = 0;
    for (unsigned i = 0; i < songLength && i < map.orders.size(); ++i) {
        const song::OrderStart& start = map.orders[i];
        if (start.reached && start.interrupt <= moment && start.interrupt >= map.orders[found].interrupt) found = i;
    }
    return found;
}

// The frames heard, to the device and to the recording.
class RecordingTap final : public FrameSink {
public:
    explicit RecordingTap(FrameSink& device) : device_(device) {}
    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        device_.writeFrames(frames, count, frameRate);
        if (!recorder_ || count == 0 || frameRate <= 0) return;
        recorder_->sound().writeFrames(frames, count, frameRate);
        seconds_ += static_cast<double>(count) / frameRate;
    }
    void record(record::Recorder& recorder) { recorder_ = &recorder; }
    // The recording's moment, in ticks of the PC's timer clock.
    std::uint64_t ticks() const { return static_cast<std::uint64_t>(std::llround(seconds_ * pitClockHz)); }

private:
    FrameSink& device_;
    record::Recorder* recorder_ = nullptr;
    double seconds_ = 0;
};

// What play records on, when --record is given: the screen is the
// terminal's size when play began (80x25 when it is no terminal), and the
// display is drawn for it at that size whatever the terminal's is now.
struct Recording {
    record::Recorder* recorder = nullptr;
    const RecordingTap* tap = nullptr;
    int columns = 80;
    int rows = 25;
};

enum class Outcome { songEnded, nextFile, previousFile, quit, interrupted, failed };

// The pacing loop makes the card's frames: with a device to feed it runs
// real-time where the system allows it, below the device's thread (asked
// after the device opened, so that the sink's threads do not inherit it).
// Only for a device that plays to a listener: SDL's dummy and disk drivers
// pull on a timer of their own, and a real-time loop gains nothing there.
// Only for the loop itself, which sleeps between batches: the long work
// before it (the song's map, a pass as fast as a render) would hold a core
// from everything else at real-time priority, and the system ends a process
// whose real-time thread works on without a sleep (RLIMIT_RTTIME, which SDL
// sets).
PacingOptions pacingFor(const SoundDevice* device) {
    PacingOptions options;
    if (device && device->playsToAListener()) options.realtimePriority = producerRealtimePriority;
    return options;
}

class Run {
public:
    Run(const PlayOptions& options, HeadlessOptions machine, OutputVolume& volume, StereoWidth& stereo, SinkGate& gate,
        const SoundDevice* device, StopSignals& signals, KeySource& keys, AlternateScreen& screen, Recording recording)
        : options_(options), machine_(machine), volume_(volume), stereo_(stereo), gate_(gate), device_(device),
          signals_(signals), keys_(keys), screen_(screen), recording_(recording), looping_(options.loop) {}

    // The exit code: 128 + the signal's number after a signal (Ctrl-C as a
    // key is SIGINT's), else 2 when a file could not be loaded, else 0.
    int playAll(const std::vector<song::ModuleFile>& files) {
        std::size_t index = 0;
        while (index < files.size()) {
            switch (playFile(files[index], static_cast<int>(index), static_cast<int>(files.size()))) {
            case Outcome::songEnded:
            case Outcome::nextFile:
            case Outcome::failed: ++index; break;
            case Outcome::previousFile: index = index > 0 ? index - 1 : 0; break;
            case Outcome::quit: return failures_.empty() ? exitOk : exitUsage;
            case Outcome::interrupted: return 128 + signal_;
            }
        }
        return failures_.empty() ? exitOk : exitUsage;
    }

    const std::vector<std::string>& failures() const { return failures_; }
    const std::vector<std::string>& notices() const { return notices_; }

private:
    Outcome playFile(const song::ModuleFile& file, int number, int count) {
        std::string error;
        const song::SongMap map = mapSong(file, machine_, options_.port, options_.player);
        Session session(file, machine_, options_.player);
        if (!session.start(options_.port, error)) {
            failures_.push_back(error);
            return Outcome::failed;
        }
        // What the player says of the song (what the reader mended, what
        // does not fit in the card's memory) waits for the screen to be back.
        for (std::string& notice : session.notices())
            if (std::find(notices_.begin(), notices_.end(), notice) == notices_.end())
                notices_.push_back(std::move(notice));
        song::SongPlayer& player = session.player();
        DisplayFacts facts = songFacts(file, session.texts(), map, number + 1, count);
        facts.deviceRate = device_ ? device_->deviceRate() : 0;
        facts.player = playerName(options_.player);
        LevelMeters meters;
        song::SongPasses passes;

        // Further behind than its backlog limit, the runner drops interrupts;
        // after a pause it counts afresh from the moment play resumes. The
        // loop wakes once per batch of interrupts that fit in the batch window
        // and delivers them back to back: their emulated times are exact,
        // the sound device gets the frames at most that much later.
        PacedRunner runner(clock_, pacingFor(device_));
        runner.enterRealtime();
        const Clock::time_point start = Clock::now();
        runner.restart(pacerTime(start), playerTimerDivisor);
        std::uint64_t delivered = 0;
        std::uint64_t songTime = 0; // interrupts of song time, moved by seeks
        Clock::time_point nextRedraw = start;
        // The display is drawn for the terminal, and for the recording even when
        // standard output is no terminal.
        const bool drawn = screen_.shown() || recording_.recorder;
        Outcome outcome = Outcome::quit;
        bool done = false;
        while (!done) {
            Clock::time_point now = Clock::now();
            if (!runner.paused()) {
                const std::uint64_t due = runner.takeDue(pacerTime(now));
                for (std::uint64_t i = 0; i < due && !done; ++i) {
                    const bool readsRow = session.stepInterrupt();
                    runner.breathe();
                    ++delivered;
                    ++songTime;
                    // Looping, the song goes round again: the next pass
                    // counts from here.
                    const bool passEnds =
                        (readsRow && passes.rowEndsPass(player.position())) || song::noRowComesAgain(player);
                    if (passEnds && !looping_) {
                        outcome = Outcome::songEnded;
                        done = true;
                    }
                }
                // The frames up to the last interrupt go out now, not at
                // the next port access.
                if (due > 0) session.machine().deliverInterrupts(0);
                if (done) break;
            }

            bool redraw = false;
            pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {keys_.fd(), POLLIN, 0}};
            if (::poll(fds, 2, 0) > 0) {
                if (fds[0].revents & POLLIN) {
                    signal_ = signals_.take();
                    outcome = Outcome::interrupted;
                    break;
                }
                if (fds[1].revents & (POLLIN | POLLHUP)) {
                    char bytes[64];
                    const ssize_t n = readRetrying(keys_.fd(), bytes, sizeof bytes);
                    if (n > 0) {
                        for (const KeyPress& key : decodeKeys(bytes, static_cast<std::size_t>(n)))
                            pending_.push_back(key);
                    } else {
                        keys_.ended(); // the end of input does not stop the song
                    }
                }
            }
            // Keys typed after one that changes the file act on the next file.
            while (!pending_.empty() && !done) {
                const KeyPress key = pending_.front();
                pending_.pop_front();
                redraw = true;
                switch (key.action) {
                case KeyAction::pause:
                    if (runner.paused()) runner.resume(pacerTime(now));
                    else runner.pause();
                    break;
                case KeyAction::previousOrder:
                case KeyAction::nextOrder:
                case KeyAction::restart:
                    if (const auto target = seekTarget(key.action, player.position().order, player.songLength())) {
                        songTime = song::seekToOrder(player, map, *target);
                        passes.restart();
                    }
                    break;
                case KeyAction::nextFile:
                    outcome = Outcome::nextFile;
                    done = true;
                    break;
                case KeyAction::previousFile:
                    outcome = Outcome::previousFile;
                    done = true;
                    break;
                case KeyAction::backSeconds:
                case KeyAction::forwardSeconds: {
                    const double to = song::secondsOf(songTime) + seekSeconds(key.action);
                    const std::uint64_t moment = to > 0 ? song::interruptsFor(to) : 0;
                    if (moment >= map.onePassInterrupts) break; // past the end: nothing after it
                    if (player.songLength() == 0) break;
                    songTime = song::seekToOrder(player, map, orderBefore(map, moment, player.songLength()));
                    passes.restart();
                    // On to the moment, unheard; a row met a second time
                    // ends the stepping there.
                    gate_.setOpen(false);
                    while (songTime < moment) {
                        const bool readsRow = session.stepInterrupt();
                        ++songTime;
                        if (readsRow && passes.rowEndsPass(player.position())) break;
                    }
                    session.machine().deliverInterrupts(0);
                    gate_.setOpen(true);
                    break;
                }
                case KeyAction::louder: volume_.louder(); break;
                case KeyAction::quieter: volume_.quieter(); break;
                case KeyAction::wider: stereo_.wider(); break;
                case KeyAction::narrower: stereo_.narrower(); break;
                case KeyAction::nextChannels: {
                    const unsigned next = facts.firstChannel + channelsAPage;
                    facts.firstChannel = next < player.view().channelCount ? next : 0;
                    break;
                }
                case KeyAction::mute:
                    if (const song::SongView view = player.view(); key.channel >= 0) {
                        const unsigned channel = facts.firstChannel + static_cast<unsigned>(key.channel);
                        if (channel < view.channelCount) player.setMuted(channel, !view.channels[channel].muted);
                    }
                    break;
                case KeyAction::loop: looping_ = !looping_; break;
                case KeyAction::quit:
                    outcome = Outcome::quit;
                    done = true;
                    break;
                case KeyAction::interrupt:
                    signal_ = SIGINT;
                    outcome = Outcome::interrupted;
                    done = true;
                    break;
                }
            }
            if (done) break;

            if (drawn && (redraw || now >= nextRedraw)) {
                int width = recording_.columns, height = recording_.rows;
                if (screen_.shown()) screen_.size(width, height);
                const song::SongView view = player.view();
                meters.update(session.machine().card(), static_cast<int>(view.channelCount));
                for (std::size_t c = 0; c < facts.levels.size(); ++c) facts.levels[c] = meters.bar(static_cast<int>(c));
                facts.cardRate = session.machine().card().frameRate();
                const SinkCounts counts = device_ ? device_->counts() : SinkCounts{};
                facts.underruns = counts.underruns;
                facts.droppedFrames = counts.droppedFrames;
                facts.seconds = song::secondsOf(songTime);
                facts.paused = runner.paused();
                facts.looping = looping_;
                facts.volumePercent = volume_.percent();
                facts.stereoPercent = stereo_.percent();
                std::string bytes = drawDisplay(view, session.machine().card(), facts, width, height);
                if (screen_.shown()) writeAll(STDOUT_FILENO, bytes);
                // Each drawing fills the whole screen: of those at one moment
                // of the recording (a pause goes on drawing) the first is
                // enough, and they do not pile up in its queue.
                if (recording_.recorder && recording_.tap->ticks() != lastRecorded_) {
                    lastRecorded_ = recording_.tap->ticks();
                    if (width != recording_.columns || height != recording_.rows)
                        bytes = drawDisplay(view, session.machine().card(), facts, recording_.columns, recording_.rows);
                    recording_.recorder->screenBytes(bytes.data(), bytes.size());
                }
                nextRedraw = now + redrawEvery;
            }
            Clock::time_point wake = runner.paused() ? now + std::chrono::milliseconds(5)
                                                     : Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::nanoseconds(runner.nextWake())));
            const Clock::time_point until = drawn ? std::min(wake, nextRedraw) : wake;
            if (Clock::now() < until) runner.sleepUntil(pacerTime(until));
        }
        runner.leaveRealtime();
        session.stop();
        return outcome;
    }

    const PlayOptions& options_;
    HeadlessOptions machine_;
    OutputVolume& volume_;
    StereoWidth& stereo_;
    SinkGate& gate_;
    const SoundDevice* device_;
    StopSignals& signals_;
    KeySource& keys_;
    AlternateScreen& screen_;
    Recording recording_;
    std::uint64_t lastRecorded_ = ~std::uint64_t{0}; // the recording's moment of its last drawing
    MonotonicClock clock_;                           // the pacing loop's, the steady clock's own
    bool looping_;
    int signal_ = 0;
    std::deque<KeyPress> pending_;
    std::vector<std::string> failures_;
    std::vector<std::string> notices_;
};

} // namespace

int runPlay(const PlayOptions& options) {
    std::string error;
    if (!options.record.empty() && !record::videoContainerOf(options.record))
        return report(exitUsage, options.record + ": --record takes a file name ending in .mkv or .mp4");
    HeadlessOptions machine;
    machine.memoryKb = HostSettings{}.memoryKb;
    if (!readMemorySetting([](const char* name) { return std::getenv(name); }, machine.memoryKb, error))
        return report(exitUsage, error);
    Playlist playlist;
    if (!playlist.build(options.files, options.player, error)) return report(exitUsage, printableText(error));

    StopSignals signals;
    std::string deviceReason;
    std::unique_ptr<SoundDevice> device = SoundDevice::open(deviceReason, SoundDevice::optionsFromEnvironment());
    if (!device) writeAll(STDERR_FILENO, "quandor-player: " + noSoundDevice(deviceReason) + "\n");
    NullSink silence;
    // The card's frames: through the gate, the stereo separation and the
    // volume to the device, and to the recording.
    RecordingTap tap(device ? static_cast<FrameSink&>(*device) : silence);
    OutputVolume volume(tap);
    StereoWidth stereo(volume, options.stereo);
    SinkGate gate(stereo);
    machine.cardBase = options.port;
    machine.cardMode = options.card;
    machine.cardOutput = options.stage;
    machine.sink = &gate;

    // After the signals are held: the recorder's thread inherits their mask.
    Recording recording;
    std::unique_ptr<record::Recorder> recorder;
    if (!options.record.empty()) {
        if (const TerminalScreen terminal; terminal.isTerminal()) terminal.size(recording.columns, recording.rows);
        record::RecorderOptions settings;
        settings.path = options.record;
        settings.columns = recording.columns;
        settings.rows = recording.rows;
        recorder = record::Recorder::open(
            settings, [&tap] { return tap.ticks(); }, error);
        if (!recorder) return report(exitFailure, "--record: " + error);
        tap.record(*recorder);
        recording.recorder = recorder.get();
        recording.tap = &tap;
        recorder->screenBytes(displayModes, sizeof displayModes - 1);
    }

    int code = exitOk;
    std::vector<std::string> failures;
    std::vector<std::string> notices;
    {
        KeySource keys(playlist.readsStandardInput());
        AlternateScreen screen; // the terminal's alternate screen, put back on exit
        Run run(options, machine, volume, stereo, gate, device.get(), signals, keys, screen, recording);
        code = run.playAll(playlist.files());
        failures = run.failures();
        notices = run.notices();
    }
    // After the screen and the terminal are back as they were.
    for (const std::string& notice : notices) report(exitOk, printableText(notice));
    for (const std::string& failure : failures) report(exitUsage, printableText(failure));
    // The device is done with before the recording is finished: what is
    // left to encode takes a while, and a device still open would run dry.
    const bool listened = device && device->playsToAListener();
    const SinkCounts counts = device ? device->counts() : SinkCounts{};
    device.reset();
    if (recorder) {
        recorder->finish();
        for (const std::string& line : recorder->account()) report(exitOk, line);
    }
    if (listened) reportSoundFaults(counts);
    return code;
}

} // namespace quandor::tool
