// Four threads share the host machine. The main flow runs the launcher; the
// timer thread delivers interrupts and feeds the sound; the keyboard reader
// turns standard input into key codes; the signal watcher takes SIGINT,
// SIGTERM and SIGHUP. Who touches what:
//
// | field                     | threads                               | guard                                |
// |---------------------------|---------------------------------------|--------------------------------------|
// | bus, card, trace, vector  | main, timer                           | the board's bus lock                 |
// | card's output buffer      | main and timer fill it, timer takes   | bus lock; handed over outside it     |
// | sink                      | timer; main once the timer has ended  | one writer at a time                 |
// |                           | (shutdown), watcher so (emergency)    |                                      |
// | gridAwaitsRate            | main                                  | bus lock                             |
// | timeline (divisor, count) | main (setDivisor, now), timer         | TimerThread's state lock             |
// | interrupt flag (the gate) | main sets, timer waits on it          | TimerThread's gate lock + condition  |
// | DOS memory, files, the    | main                                  | none: main flow only                 |
// | song being read, played   |                                       |                                      |
// | account                   | main notes, main reads at the end     | its own lock                         |
// | keyboard latch            | reader pushes, watcher presses Esc,   | the latch's own lock + condition     |
// |                           | main reads, timer wakes, watcher frees|                                      |
// | terminal settings         | main, watcher (emergency)             | TerminalMode's lock                  |
// | keyboard taken or lent,   | main                                  | none: main flow only                 |
// | shutDown                  |                                       |                                      |
// | screen (lent, title)      | main lends; main or watcher           | TerminalScreen's atomics, taken back |
// |                           | (emergency) puts it back              | by exchange                          |
// | keyboard's atPrompt       | main writes, watcher reads            | atomic                               |
// | recorder                  | main and the part terminal's relay    | the recorder's own lock; its sound   |
// |                           | write bytes; sound as the sink        | is written as the sink is            |
// | part terminal             | main starts and stops its relay       | its relay thread alone in between    |
// | ending (signal, part,      | watcher notes the signal (main for    | RunEnding: the signal atomic, set    |
// | winding down)             | Ctrl-C read as a byte), signals the   | once; the rest under its lock and    |
// |                           | part, waits; main starts and reaps    | condition                            |
// |                           | parts, winds down                     |                                      |
//
// Ending a run (run_ending.h): the watcher records the signal, passes it on
// to a running part, asks the timer to stop (without waiting for it) and
// releases the keyboard latch; the main flow notices at its next platform
// call, unwinds and winds down (shutdown). Only the watcher waits with a
// time-out; when the main flow has not wound down in time, the watcher
// finishes the trace and the sound file itself and ends the process.
#include "machine/host_machine.h"

#include "audio/audio_output.h"
#include "audio/realtime_priority.h"
#include "host_io/host_io.h"
#include "machine/child_process.h"
#include "machine/host_keyboard.h"
#include "machine/key_decoder.h"
#include "machine/monotonic_clock.h"
#include "machine/part_terminal.h"
#include "machine/run_account.h"
#include "machine/run_ending.h"
#include "machine/signal_watcher.h"
#include "machine/terminal_screen.h"
#include "machine/timer_thread.h"
#include "record/recorder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace quandor {

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};

// The card's frames to the sound output and to the recording both.
class SplitSink final : public FrameSink {
public:
    SplitSink(FrameSink* first, FrameSink& second) : first_(first), second_(second) {}
    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        if (first_) first_->writeFrames(frames, count, frameRate);
        second_.writeFrames(frames, count, frameRate);
    }

private:
    FrameSink* first_;
    FrameSink& second_;
};
} // namespace

struct HostMachine::Impl final : public InterruptTarget {
    Impl(HostMachine& board, std::FILE* traceOut, std::unique_ptr<FrameSink> output)
        : pc(board), traceFile(traceOut), sink(std::move(output)), timer(hostClock, *this, timerOptions()),
          keyboard(board.latch()) {}

    // The host clock sleeps for real: the timer thread may run in real time.
    static TimerOptions timerOptions() {
        TimerOptions options;
        options.realtimePriority = producerRealtimePriority;
        return options;
    }

    void interruptArrived() override { pc.interrupt(); }

    // After each batch of interrupts, with interrupts open again: the frames
    // their handlers rendered go out, and a main flow polling the keyboard
    // port looks again.
    void interruptDone() override {
        pc.deliverFrames();
        pc.latch().wake();
    }

    void renderSlice() override { pc.renderUpTo(timer.now()); }

    // SIGINT: Esc at a prompt, else the end.
    void interruptKey(bool fromProcess) {
        if (keyboard.atPrompt()) {
            pc.latch().press(escMakeCode);
            return;
        }
        endBySignal(SIGINT, fromProcess);
    }

    // On the watcher's thread: the machine asked to stop, the main flow
    // given its time to wind down, the process ended if it does not.
    void endBySignal(int signal, bool fromProcess) {
        ending.passOn(signal, fromProcess);
        timer.requestStop();
        pc.latch().release();
        if (!ending.awaitWindDown()) emergencyExit();
    }

    // The main flow did not wind down: what it would have finished is
    // finished here, then the process ends.
    [[noreturn]] void emergencyExit() {
        // The timer thread writes the sink: only once it has ended is the
        // sound file this thread's to finish.
        if (timer.waitEnded(std::chrono::milliseconds(200))) {
            if (sink) sink->finish();
            if (recorder) recorder->finish();
        }
        std::unique_lock bus(pc.busLock(), std::try_to_lock);
        if (bus.owns_lock() && traceFile) std::fflush(traceFile.get());
        keyboard.restoreTerminal();
        screen.putBack(TerminalScreen::ModeReset::ifLent);
        ::_exit(128 + ending.signal());
    }

    // The main flow ends at its next platform call once a signal asked for it.
    void checkEnding() {
        if (int signal = ending.signal(); signal != 0 && !timer.inInterrupt()) throw ProgramExit{128 + signal};
    }

    HostMachine& pc;
    std::unique_ptr<std::FILE, CloseFile> traceFile;
    std::unique_ptr<FrameSink> sink;
    MonotonicClock hostClock;
    TimerThread timer;

    HostKeyboard keyboard;
    TerminalScreen screen;

    RunEnding ending;
    bool shutDown = false;
    std::unique_ptr<SignalWatcher> signals;

    // The recording of the run (QUANDOR_RECORD): the parts on a terminal of
    // the machine's, so that their bytes pass through it.
    std::unique_ptr<record::Recorder> recorder;
    std::unique_ptr<SplitSink> split;
    std::unique_ptr<PartTerminal> partTerminal;

    RunAccount account;
    // The file the program has open, for the account of a load that runs
    // short of memory: the program reads one song at a time.
    std::uint16_t songHandle = 0;
    std::string songName;
    bool songPlayed = false; // main flow only
};

std::unique_ptr<HostMachine> HostMachine::create(const HostSettings& settings, std::string& error) {
    blockEndingSignals();

    std::unique_ptr<std::FILE, CloseFile> traceFile;
    if (!settings.tracePath.empty()) {
        traceFile.reset(std::fopen(settings.tracePath.c_str(), "we"));
        if (!traceFile) {
            error = "QUANDOR_TRACE: cannot create '" + settings.tracePath + "': " + std::strerror(errno);
            return nullptr;
        }
    }
    std::string audioError;
    std::unique_ptr<FrameSink> sink = openAudioTarget(settings.audio, audioError);
    if (!sink) {
        error = "QUANDOR_AUDIO: " + audioError;
        return nullptr;
    }

    PcOptions options;
    options.cardBase = settings.cardBase;
    options.memoryKb = settings.memoryKb;
    options.cardMode = settings.cardMode;
    options.cardOutput = settings.cardOutput;
    options.sink = sink.get();
    options.trace = traceFile.get();
    std::unique_ptr<HostMachine> machine(new HostMachine(options, traceFile.release(), std::move(sink)));
    Impl& m = *machine->impl_;
    if (!settings.recordPath.empty() && !machine->startRecording(settings.recordPath, error)) {
        error = "QUANDOR_RECORD: " + error;
        return nullptr;
    }
    m.keyboard.start();
    m.timer.start();
    // Last: a signal that came before waits, blocked, until the watcher takes it.
    m.signals = std::make_unique<SignalWatcher>([&m](int signal, bool fromProcess) {
        if (signal == SIGINT) m.interruptKey(fromProcess);
        else m.endBySignal(signal, fromProcess);
    });
    return machine;
}

HostMachine::HostMachine(const PcOptions& options, std::FILE* traceFile, std::unique_ptr<FrameSink> sink)
    : Pc(options), impl_(std::make_unique<Impl>(*this, traceFile, std::move(sink))) {}

// Before the timer and the keyboard start: the recorder takes the card's
// frames in the sink's place, and the screen's and the parts' bytes.
bool HostMachine::startRecording(const std::string& path, std::string& error) {
    Impl& m = *impl_;
    int columns = 80;
    int rows = 25;
    if (m.screen.isTerminal()) m.screen.size(columns, rows);
    record::RecorderOptions options;
    options.path = path;
    options.columns = columns;
    options.rows = rows;
    m.recorder = record::Recorder::open(
        options, [this] { return now(); }, error);
    if (!m.recorder) return false;
    record::Recorder& recorder = *m.recorder;
    // The part's terminal starts as the user's was when the launcher began.
    termios settings{};
    const bool inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    const bool known = ::tcgetattr(STDIN_FILENO, &settings) == 0 || ::tcgetattr(STDOUT_FILENO, &settings) == 0;
    m.partTerminal = PartTerminal::open(
        columns, rows, known ? &settings : nullptr, inputIsTerminal,
        [&recorder](const char* bytes, std::size_t count) { recorder.screenBytes(bytes, count); }, error);
    if (!m.partTerminal) return false;
    m.screen.copyTo([&recorder](std::string_view bytes) { recorder.screenBytes(bytes.data(), bytes.size()); });
    m.split = std::make_unique<SplitSink>(m.sink.get(), recorder.sound());
    setSink(m.split.get());
    return true;
}

HostMachine::~HostMachine() { shutdown(); }

void HostMachine::shutdown() {
    Impl& m = *impl_;
    if (m.shutDown) return;
    m.shutDown = true;
    m.ending.windingDown();
    m.timer.enableInterrupts(); // a prompt left them disabled
    m.timer.stop();
    m.keyboard.stop();
    m.keyboard.restoreTerminal();
    m.screen.putBack(TerminalScreen::ModeReset::ifLent); // a run ended by a signal did not set text mode
    m.signals.reset();
    // The timer thread has ended: the main flow is now the sink's one writer.
    renderUpTo(m.timer.now());
    flushTrace();
    if (m.recorder) {
        m.recorder->finish();
        m.account.recording(m.recorder->account());
    }
    // How the sound went matters only when there was music to hear.
    if (m.songPlayed && m.sink) {
        m.account.soundNote(m.sink->note());
        const SinkCounts counts = m.sink->counts();
        m.account.soundFaults(counts.underruns, counts.droppedFrames);
    }
}

std::uint64_t HostMachine::now() const { return impl_->timer.now(); }

std::uint64_t HostMachine::reloadTimer(std::uint16_t divisor) { return impl_->timer.setDivisor(divisor); }

// The vector and the divisor change under CLI: otherwise an interrupt could
// come between the two writes, with the new handler at the old rate (and the
// host cannot make the pair atomic for the program).
void HostMachine::checkTimerWrite(const char* what) {
    Impl& m = *impl_;
    if (m.timer.inInterrupt() || m.timer.interruptsDisabled()) return;
    std::fprintf(stderr, "quandor: %s written with interrupts enabled\n", what);
    std::abort();
}

void HostMachine::checkpoint() { impl_->checkEnding(); }

void HostMachine::printText(const char* text) {
    impl_->checkEnding();
    if (!text) return;
    const char* end = text;
    while (*end && *end != '$') ++end;
    // A screen that is gone takes nothing: DOS would not notice either.
    writeAll(STDOUT_FILENO, text, static_cast<std::size_t>(end - text));
    if (impl_->recorder) impl_->recorder->screenBytes(text, static_cast<std::size_t>(end - text));
}

void HostMachine::setTextMode() {
    impl_->checkEnding();
    // Mode 3 on a terminal: the screen as the user had it before the parts.
    impl_->screen.putBack(TerminalScreen::ModeReset::always);
}

bool HostMachine::runProgram(const char* name, const ExecParameterBlock&) {
    Impl& m = *impl_;
    m.checkEnding();
    ChildTerminal terminal;
    if (m.partTerminal) {
        // The child has the keyboard and a terminal of the machine's that
        // the user's shows.
        m.keyboard.lend();
        terminal.path = m.partTerminal->path();
        terminal.input = m.partTerminal->relaysInput();
    } else {
        m.keyboard.release(); // the child has the keyboard and the terminal to itself
    }
    m.screen.lend();
    pid_t pid = 0;
    int error = 0;
    const std::string shownName = name ? name : "";
    if (m.partTerminal) m.partTerminal->start();
    if (!startChild(".", name, pid, error, m.partTerminal ? &terminal : nullptr)) {
        if (m.partTerminal) m.partTerminal->stop();
        struct stat info {};
        const bool folder = HostFiles::isPlainName(name) && ::stat(name, &info) == 0 && S_ISDIR(info.st_mode);
        m.account.partNotStarted(shownName, folder ? EISDIR : error);
        return false;
    }
    m.ending.partStarted(pid);
    awaitChildEnd(pid);
    if (m.partTerminal) m.partTerminal->stop(); // all the part wrote is out
    const bool killed = m.ending.partEnded();
    const ChildOutcome outcome = waitForChild(pid);
    m.ending.account(m.account, shownName, outcome, killed);
    // The next step gets the terminal as the launcher found it, whatever the part left.
    m.keyboard.restoreTerminal();
    m.checkEnding();
    return outcome.ran;
}

// The program opens only its songs, so a file it cannot open is a song not
// loaded.
bool HostMachine::openFile(const char* name, std::uint16_t& handle) {
    Impl& m = *impl_;
    if (!Pc::openFile(name, handle)) {
        m.account.songNotOpened(name ? name : "", errno);
        return false;
    }
    m.songHandle = handle;
    m.songName = name;
    return true;
}

bool HostMachine::closeFile(std::uint16_t handle) {
    Impl& m = *impl_;
    if (handle == m.songHandle) {
        m.songHandle = 0;
        m.songName.clear();
    }
    return Pc::closeFile(handle);
}

// Memory is asked for while a song loads; without it the load fails.
bool HostMachine::allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) {
    Impl& m = *impl_;
    if (Pc::allocateMemory(paragraphs, block)) return true;
    if (m.songHandle != 0) m.account.songShortOfMemory(m.songName);
    return false;
}

// A handler hooked means a song on the card: the user chose it, and its
// sound is worth an account.
void HostMachine::writeTimerVector(TimerHandler handler) {
    Pc::writeTimerVector(handler);
    if (hooked()) impl_->songPlayed = true;
}

std::vector<std::string> HostMachine::account() const { return impl_->account.lines(); }

std::uint8_t HostMachine::readKeyboardData() {
    Impl& m = *impl_;
    m.checkEnding();
    if (m.timer.inInterrupt()) {
        bool fresh = false;
        return latch().read(fresh);
    }
    m.keyboard.setAtPrompt(m.timer.interruptsDisabled());
    m.keyboard.take();
    // The program polls the port: with nothing new, sleep until a key, the
    // next interrupt or the end of the run. Ctrl-C is Esc at a prompt, else
    // the end of the run.
    KeyboardLatch::Read read =
        latch().readWaiting(m.keyboard.atPrompt() ? KeyboardLatch::CtrlC::asEsc : KeyboardLatch::CtrlC::asInterrupt);
    if (read.interrupt) {
        m.ending.note(SIGINT);
        m.timer.requestStop();
        m.checkEnding();
    }
    return read.code;
}

void HostMachine::disableInterrupts() { impl_->timer.disableInterrupts(); }

void HostMachine::enableInterrupts() {
    Impl& m = *impl_;
    if (m.timer.inInterrupt()) return;
    m.keyboard.setAtPrompt(false);
    m.timer.enableInterrupts();
}

} // namespace quandor
