#include "machine/host_machine.h"

#include "audio/audio_output.h"
#include "machine/child_process.h"
#include "machine/dos_memory.h"
#include "machine/host_files.h"
#include "machine/key_decoder.h"
#include "machine/keyboard_latch.h"
#include "machine/signal_watcher.h"
#include "machine/terminal.h"
#include "machine/timer_thread.h"
#include "machine/trace_recorder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace quandor {

namespace {
constexpr std::uint16_t cardPortSpan = 0x110;
constexpr auto idleKeyboardPoll = std::chrono::milliseconds(3);
// How long an ending signal waits for the main flow to wind down by itself
// (it notices at its next platform call) before the process ends regardless.
constexpr auto windDownLimit = std::chrono::seconds(2);

struct CloseFile {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};

void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the screen is gone: DOS would not notice either
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The card's ports for both flows: the main flow's accesses, the timer
// handler's and the card's rendering between interrupts take turns.
class LockedPorts final : public CardPortIo {
public:
    LockedPorts(std::mutex& lock, CardPortIo& ports) : lock_(lock), ports_(ports) {}
    void cardWrite8(std::uint16_t port, std::uint8_t value) override {
        std::lock_guard guard(lock_);
        ports_.cardWrite8(port, value);
    }
    void cardWrite16(std::uint16_t port, std::uint16_t value) override {
        std::lock_guard guard(lock_);
        ports_.cardWrite16(port, value);
    }
    std::uint8_t cardRead8(std::uint16_t port) override {
        std::lock_guard guard(lock_);
        return ports_.cardRead8(port);
    }
    std::uint16_t cardRead16(std::uint16_t port) override {
        std::lock_guard guard(lock_);
        return ports_.cardRead16(port);
    }

private:
    std::mutex& lock_;
    CardPortIo& ports_;
};
} // namespace

struct HostMachine::Impl final : public EmulatedClock, public InterruptTarget {
    Impl(const HostSettings& settings, std::FILE* traceOut, std::unique_ptr<FrameSink> output)
        : traceFile(traceOut), sink(std::move(output)), timer(hostClock, *this),
          card(*this, settings.cardMode, sink.get()), lockedPorts(busLock, bus), memory(settings.memoryKb),
          files("."), terminal(STDIN_FILENO) {
        bus.attach(card, settings.cardBase, cardPortSpan);
        if (traceFile) {
            trace.emplace(traceFile.get());
            bus.setObserver(&*trace);
        }
    }

    std::uint64_t now() const override { return timer.now(); }

    void interruptArrived() override {
        TimerHandler handler;
        {
            std::lock_guard guard(vectorLock);
            handler = vector;
        }
        if (!(handler == bios)) {
            ++sinceHook;
            traced([](TraceRecorder& t) { t.irq(); });
        }
        if (handler.entry) handler.entry(handler.context);
    }

    void renderSlice() override {
        std::lock_guard guard(busLock);
        card.advanceTo(timer.now());
    }

    static void biosTick(void* context) { ++static_cast<Impl*>(context)->biosTicks; }

    template <typename Event>
    void traced(Event event) {
        if (!trace) return;
        std::lock_guard guard(busLock);
        event(*trace);
    }

    void stopTimer() {
        std::call_once(timerStopped, [this] { timer.stop(); });
    }

    // Ctrl-C read from the terminal, or SIGINT: Esc at a prompt, else the end.
    void interruptKey(bool fromProcess) {
        if (atPrompt) {
            latch.press(escMakeCode);
            return;
        }
        endBySignal(SIGINT, fromProcess);
    }

    void endBySignal(int signal, bool fromProcess) {
        int none = 0;
        pendingSignal.compare_exchange_strong(none, signal);
        pid_t running = child.load();
        // A signal from the terminal reached the child with the whole group.
        if (running > 0 && fromProcess) ::kill(running, signal);
        stopTimer();
        if (running > 0) return; // the main flow ends once the child has
        std::unique_lock guard(exitLock);
        if (exitChanged.wait_for(guard, windDownLimit, [this] { return exiting; })) return;
        terminal.restore();
        ::_exit(128 + pendingSignal.load());
    }

    // The main flow ends at its next platform call once a signal asked for it.
    void checkEnding() {
        if (int signal = pendingSignal.load(); signal != 0 && !timer.inInterrupt()) throw ProgramExit{128 + signal};
    }

    void releaseKeyboard() {
        if (!keyboardActive) return;
        reader->pause();
        keyboardActive = false;
        terminal.restore();
    }

    std::unique_ptr<std::FILE, CloseFile> traceFile;
    std::unique_ptr<FrameSink> sink;
    MonotonicClock hostClock;
    TimerThread timer;
    std::once_flag timerStopped;
    std::mutex busLock;
    PortBus bus;
    std::optional<TraceRecorder> trace;
    GusCard card;
    LockedPorts lockedPorts;
    DosMemory memory;
    HostFiles files;

    std::mutex vectorLock;
    TimerHandler bios{&Impl::biosTick, this};
    TimerHandler vector = bios;
    std::uint64_t sinceHook = 0;
    std::uint64_t biosTicks = 0;
    bool gridAwaitsRate = false; // main flow only: hooked, divisor not yet set

    KeyboardLatch latch;
    TerminalMode terminal;
    std::unique_ptr<KeyboardReader> reader;
    bool keyboardActive = false;
    std::atomic<bool> atPrompt{false};

    std::atomic<int> pendingSignal{0};
    std::atomic<pid_t> child{0};
    std::mutex exitLock;
    std::condition_variable exitChanged;
    bool exiting = false;
    bool shutDown = false;
    std::unique_ptr<SignalWatcher> signals;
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

    auto impl = std::make_unique<Impl>(settings, traceFile.release(), std::move(sink));
    Impl& m = *impl;
    m.reader = std::make_unique<KeyboardReader>(STDIN_FILENO, m.latch, [&m] { m.interruptKey(false); });
    m.timer.start();
    // Last: a signal that came before waits, blocked, until the watcher takes it.
    m.signals = std::make_unique<SignalWatcher>([&m](int signal, bool fromProcess) {
        if (signal == SIGINT)
            m.interruptKey(fromProcess);
        else
            m.endBySignal(signal, fromProcess);
    });
    return std::unique_ptr<HostMachine>(new HostMachine(std::move(impl)));
}

HostMachine::HostMachine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HostMachine::~HostMachine() { shutdown(); }

void HostMachine::shutdown() {
    Impl& m = *impl_;
    if (m.shutDown) return;
    m.shutDown = true;
    {
        std::lock_guard guard(m.exitLock);
        m.exiting = true;
    }
    m.exitChanged.notify_all();
    m.timer.enableInterrupts(); // a prompt left them disabled
    m.stopTimer();
    m.reader.reset();
    m.terminal.restore();
    m.signals.reset();
    {
        std::lock_guard guard(m.busLock);
        m.card.advanceTo(m.timer.now());
    }
    if (m.traceFile) std::fflush(m.traceFile.get());
}

CardPortIo& HostMachine::ports() { return impl_->lockedPorts; }
GusCard& HostMachine::card() { return impl_->card; }
std::uint64_t HostMachine::now() const { return impl_->timer.now(); }

EntryRegisters HostMachine::entryRegisters() { return programEntryRegisters(); }

void HostMachine::printText(const char* text) {
    impl_->checkEnding();
    if (!text) return;
    const char* end = text;
    while (*end && *end != '$') ++end;
    writeAll(STDOUT_FILENO, text, static_cast<std::size_t>(end - text));
}

void HostMachine::setTextMode() {
    impl_->checkEnding();
    // Mode 3 on a terminal: plain attributes, the cursor shown.
    if (::isatty(STDOUT_FILENO) == 1) {
        static constexpr char reset[] = "\x1b[0m\x1b[?25h";
        writeAll(STDOUT_FILENO, reset, sizeof reset - 1);
    }
}

bool HostMachine::resizeProgramMemory(std::uint16_t paragraphs) {
    return impl_->memory.resize(impl_->memory.programSegment(), paragraphs);
}

bool HostMachine::allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) {
    impl_->checkEnding();
    return impl_->memory.allocate(paragraphs, block);
}

bool HostMachine::freeMemory(const MemoryBlock& block) { return impl_->memory.free(block.segment); }

bool HostMachine::runProgram(const char* name, const ExecParameterBlock&) {
    Impl& m = *impl_;
    m.checkEnding();
    m.releaseKeyboard(); // the child has the keyboard and the terminal to itself
    pid_t pid = 0;
    int error = 0;
    if (!startChild(".", name, pid, error)) return false;
    m.child = pid;
    // An ending signal that came just before the child could be told of it.
    if (int signal = m.pendingSignal.load(); signal != 0) ::kill(pid, signal);
    ChildOutcome outcome = waitForChild(pid);
    m.child = 0;
    // The next step gets the terminal as the launcher found it, whatever the part left.
    m.terminal.restore();
    m.checkEnding();
    return outcome.ran;
}

void HostMachine::exitProgram(std::uint8_t code) { throw ProgramExit{code}; }

bool HostMachine::openFile(const char* name, std::uint16_t& handle) {
    impl_->checkEnding();
    return impl_->files.open(name, handle);
}

std::uint16_t HostMachine::readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
    impl_->checkEnding();
    return impl_->files.read(handle, buffer, count);
}

bool HostMachine::seekFileStart(std::uint16_t handle) { return impl_->files.seekStart(handle); }
bool HostMachine::closeFile(std::uint16_t handle) { return impl_->files.close(handle); }

std::uint8_t HostMachine::readKeyboardData() {
    Impl& m = *impl_;
    m.checkEnding();
    if (!m.timer.inInterrupt()) {
        m.atPrompt = m.timer.interruptsDisabled();
        if (!m.keyboardActive) {
            m.terminal.enterRaw();
            m.reader->resume();
            m.keyboardActive = true;
        }
    }
    bool fresh = false;
    std::uint8_t code = m.latch.read(fresh);
    if (!fresh) std::this_thread::sleep_for(idleKeyboardPoll);
    return code;
}

void HostMachine::disableInterrupts() { impl_->timer.disableInterrupts(); }

void HostMachine::enableInterrupts() {
    Impl& m = *impl_;
    if (m.timer.inInterrupt()) return;
    m.atPrompt = false;
    m.timer.enableInterrupts();
}

TimerHandler HostMachine::readTimerVector() {
    std::lock_guard guard(impl_->vectorLock);
    return impl_->vector;
}

void HostMachine::writeTimerVector(TimerHandler handler) {
    Impl& m = *impl_;
    {
        std::lock_guard guard(m.vectorLock);
        m.vector = handler;
    }
    if (handler == m.bios) {
        m.traced([](TraceRecorder& t) { t.unhook(); });
        m.gridAwaitsRate = false;
        return;
    }
    m.traced([](TraceRecorder& t) { t.hook(); });
    m.sinceHook = 0;
    m.gridAwaitsRate = true;
    std::lock_guard guard(m.busLock);
    m.card.restartFrameClock(m.timer.now());
}

void HostMachine::setTimerDivisor(std::uint16_t divisor) {
    Impl& m = *impl_;
    std::uint64_t moment = m.timer.setDivisor(divisor);
    m.traced([divisor](TraceRecorder& t) { t.divisor(divisor); });
    if (m.gridAwaitsRate) {
        // The handler was just hooked and now sets its rate: the frame grid
        // starts again with that rate, so that interrupt k falls k periods
        // after its origin, on the same frames as on the headless machine.
        m.gridAwaitsRate = false;
        std::lock_guard guard(m.busLock);
        m.card.restartFrameClock(moment);
    }
}

void HostMachine::acknowledgeInterrupt() {}

void HostMachine::chainToSavedHandler(TimerHandler saved) {
    impl_->traced([](TraceRecorder& t) { t.chain(); });
    if (saved.entry) saved.entry(saved.context);
}

} // namespace quandor
