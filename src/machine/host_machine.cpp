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
// | keyboardActive, shutDown  | main                                  | none: main flow only                 |
// | screen (lent, title)      | main lends; main or watcher           | TerminalScreen's atomics, taken back |
// |                           | (emergency) puts it back              | by exchange                          |
// | atPrompt                  | main writes, watcher reads            | atomic                               |
// | pendingSignal             | watcher (main for Ctrl-C read as a    | atomic, set once (compare-exchange)  |
// |                           | byte) writes, main reads              |                                      |
// | child, childKilled        | main writes child, watcher signals it,| endLock + endChanged                 |
// |                           | waits for it to end, may kill it      |                                      |
// | exiting                   | main sets, watcher waits on it        | endLock + endChanged                 |
//
// Ending a run: the watcher records the signal, passes it on to a running
// child, asks the timer to stop (without waiting for it) and releases the
// keyboard latch; the main flow notices at its next platform call, unwinds
// and winds down (shutdown). Only the watcher waits with a time-out: a
// running child gets partGrace to end on the signal, then SIGKILL (the main
// flow waits for it without a limit, and only reaps it once it has left the
// child field, so the watcher never signals a reused pid); once no child
// runs, if the main flow has not wound down after windDownLimit, the watcher
// finishes the trace and the sound file itself and ends the process.
#include "machine/host_machine.h"

#include "audio/audio_output.h"
#include "audio/realtime_priority.h"
#include "host_io/host_io.h"
#include "machine/child_process.h"
#include "machine/key_decoder.h"
#include "machine/keyboard_reader.h"
#include "machine/monotonic_clock.h"
#include "machine/run_account.h"
#include "machine/signal_watcher.h"
#include "machine/terminal_mode.h"
#include "machine/terminal_screen.h"
#include "machine/timer_thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quandor {

namespace {
// How long an ending signal waits for the main flow to wind down by itself
// (it notices at its next platform call) before the process ends regardless.
constexpr auto windDownLimit = std::chrono::seconds(2);
// How long a running part has to end on the ending signal passed on to it
// before it is killed: no part outlives the launcher.
constexpr auto partGrace = std::chrono::seconds(1);

struct CloseFile {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
} // namespace

struct HostMachine::Impl final : public InterruptTarget {
    Impl(HostMachine& board, std::FILE* traceOut, std::unique_ptr<FrameSink> output)
        : pc(board), traceFile(traceOut), sink(std::move(output)), timer(hostClock, *this, timerOptions()),
          terminal(STDIN_FILENO) {}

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
        if (atPrompt) {
            pc.latch().press(escMakeCode);
            return;
        }
        endBySignal(SIGINT, fromProcess);
    }

    // On the watcher's thread.
    void endBySignal(int signal, bool fromProcess) {
        int none = 0;
        pendingSignal.compare_exchange_strong(none, signal);
        {
            std::lock_guard guard(endLock);
            // A signal from the terminal reached the child with the whole group.
            if (child > 0 && fromProcess) ::kill(child, signal);
        }
        timer.requestStop();
        pc.latch().release();
        awaitWindDown();
    }

    // The main flow ends once no child runs (one that starts now is given
    // the signal as it starts); the process ends regardless if it does not.
    void awaitWindDown() {
        std::unique_lock guard(endLock);
        for (;;) {
            if (exiting) return;
            if (child > 0) {
                if (!awaitChild(guard)) break;
                continue;
            }
            if (!endChanged.wait_for(guard, windDownLimit, [this] { return exiting || child > 0; })) break;
        }
        guard.unlock();
        emergencyExit();
    }

    // The running child's grace, then SIGKILL. False when even that did not
    // end it in time.
    bool awaitChild(std::unique_lock<std::mutex>& guard) {
        const pid_t running = child;
        auto gone = [this, running] { return child != running; };
        if (endChanged.wait_for(guard, partGrace, gone)) return true;
        // Not reaped while it is in the child field: the pid is still its own.
        childKilled = true;
        ::kill(running, SIGKILL);
        return endChanged.wait_for(guard, windDownLimit, gone);
    }

    // The main flow did not wind down: what it would have finished is
    // finished here, then the process ends.
    [[noreturn]] void emergencyExit() {
        // The timer thread writes the sink: only once it has ended is the
        // sound file this thread's to finish.
        if (timer.waitEnded(std::chrono::milliseconds(200)) && sink) sink->finish();
        std::unique_lock bus(pc.busLock(), std::try_to_lock);
        if (bus.owns_lock() && traceFile) std::fflush(traceFile.get());
        terminal.restore();
        screen.putBack(TerminalScreen::ModeReset::ifLent);
        ::_exit(128 + pendingSignal.load());
    }

    // The main flow ends at its next platform call once a signal asked for it.
    void checkEnding() {
        if (int signal = pendingSignal.load(); signal != 0 && !timer.inInterrupt()) throw ProgramExit{128 + signal};
    }

    void releaseKeyboard() {
        if (keyboardActive) reader->pause();
        keyboardActive = false;
        terminal.restore();
    }

    HostMachine& pc;
    std::unique_ptr<std::FILE, CloseFile> traceFile;
    std::unique_ptr<FrameSink> sink;
    MonotonicClock hostClock;
    TimerThread timer;

    TerminalMode terminal;
    std::unique_ptr<KeyboardReader> reader;
    bool keyboardActive = false;
    std::atomic<bool> atPrompt{false};
    TerminalScreen screen;

    std::atomic<int> pendingSignal{0};
    std::mutex endLock;
    std::condition_variable endChanged;
    pid_t child = 0;
    bool childKilled = false; // by the watcher, after its grace
    bool exiting = false;
    bool shutDown = false;
    std::unique_ptr<SignalWatcher> signals;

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
    // Ctrl-C read as a byte waits in the latch for the main flow's next read.
    m.reader = std::make_unique<KeyboardReader>(STDIN_FILENO, machine->latch(), [&m] { m.pc.latch().pushInterrupt(); });
    // Keys typed from the start, Ctrl-C among them, are bytes in order for
    // the first prompt, never a signal that races the prompt's first read.
    // Like every key typed ahead and never read, a Ctrl-C typed after the
    // last prompt is gone once a part has the terminal.
    m.terminal.enterRaw();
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

HostMachine::~HostMachine() { shutdown(); }

void HostMachine::shutdown() {
    Impl& m = *impl_;
    if (m.shutDown) return;
    m.shutDown = true;
    {
        std::lock_guard guard(m.endLock);
        m.exiting = true;
    }
    m.endChanged.notify_all();
    m.timer.enableInterrupts(); // a prompt left them disabled
    m.timer.stop();
    m.reader.reset();
    m.terminal.restore();
    m.screen.putBack(TerminalScreen::ModeReset::ifLent); // a run ended by a signal did not set text mode
    m.signals.reset();
    // The timer thread has ended: the main flow is now the sink's one writer.
    renderUpTo(m.timer.now());
    flushTrace();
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
}

void HostMachine::setTextMode() {
    impl_->checkEnding();
    // Mode 3 on a terminal: the screen as the user had it before the parts.
    impl_->screen.putBack(TerminalScreen::ModeReset::always);
}

bool HostMachine::runProgram(const char* name, const ExecParameterBlock&) {
    Impl& m = *impl_;
    m.checkEnding();
    m.releaseKeyboard(); // the child has the keyboard and the terminal to itself
    m.screen.lend();
    pid_t pid = 0;
    int error = 0;
    const std::string shownName = name ? name : "";
    if (!startChild(".", name, pid, error)) {
        struct stat info {};
        const bool folder = HostFiles::isPlainName(name) && ::stat(name, &info) == 0 && S_ISDIR(info.st_mode);
        m.account.partNotStarted(shownName, error, folder);
        return false;
    }
    {
        std::lock_guard guard(m.endLock);
        m.child = pid;
        // An ending signal that came just before the child could be told of it.
        if (int signal = m.pendingSignal.load(); signal != 0) ::kill(pid, signal);
    }
    m.endChanged.notify_all();
    awaitChildEnd(pid);
    bool killed = false;
    {
        std::lock_guard guard(m.endLock);
        m.child = 0;
        killed = std::exchange(m.childKilled, false);
    }
    m.endChanged.notify_all();
    ChildOutcome outcome = waitForChild(pid);
    // A part ended by the signal that ends the run did as it was asked.
    if (killed) m.account.partKilled(shownName, m.pendingSignal.load(), partGrace);
    else if (outcome.signal != 0 && outcome.signal != m.pendingSignal.load())
        m.account.partEndedBySignal(shownName, outcome.signal);
    // The next step gets the terminal as the launcher found it, whatever the part left.
    m.terminal.restore();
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
    m.atPrompt = m.timer.interruptsDisabled();
    if (!m.keyboardActive) {
        m.terminal.enterRaw();
        m.reader->resume();
        m.keyboardActive = true;
    }
    // The program polls the port: with nothing new, sleep until a key, the
    // next interrupt or the end of the run. Ctrl-C is Esc at a prompt, else
    // the end of the run.
    KeyboardLatch::Read read = latch().readWaiting(m.atPrompt);
    if (read.interrupt) {
        int none = 0;
        m.pendingSignal.compare_exchange_strong(none, SIGINT);
        m.timer.requestStop();
        m.checkEnding();
    }
    return read.code;
}

void HostMachine::disableInterrupts() { impl_->timer.disableInterrupts(); }

void HostMachine::enableInterrupts() {
    Impl& m = *impl_;
    if (m.timer.inInterrupt()) return;
    m.atPrompt = false;
    m.timer.enableInterrupts();
}

} // namespace quandor
