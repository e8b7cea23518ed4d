#include "machine/headless_machine.h"

#include "machine/dos_memory.h"
#include "machine/host_files.h"
#include "machine/trace_recorder.h"

#include <cstring>
#include <deque>
#include <optional>

namespace quandor {

namespace {
constexpr std::uint16_t cardPortSpan = 0x110;
constexpr std::uint8_t escScanCode = 0x01;

std::uint64_t divisorTicks(std::uint16_t divisor) { return divisor == 0 ? 0x10000u : divisor; }
} // namespace

struct HeadlessMachine::Impl {
    Impl(HeadlessMachine& machine, const HeadlessOptions& options)
        : card(machine, options.cardMode, options.sink), memory(options.memoryKb), files(options.directory) {
        if (options.trace) trace.emplace(options.trace);
        bus.attach(card, options.cardBase, cardPortSpan);
        if (trace) bus.setObserver(&*trace);
    }

    static void biosTick(void* context) { ++static_cast<Impl*>(context)->biosTicks; }

    std::uint64_t time = 0;
    PortBus bus;
    GusCard card;
    std::optional<TraceRecorder> trace;
    DosMemory memory;
    HostFiles files;
    TimerHandler bios{&Impl::biosTick, this};
    TimerHandler vector = bios;
    std::uint16_t divisor = 0;
    std::uint64_t sinceHook = 0;
    std::uint64_t biosTicks = 0;
    bool interruptsEnabled = true;
    std::deque<std::uint8_t> keys;
    std::uint8_t keyboardLatch = 0;
    std::string screen;
    std::vector<std::string> programs;
    int textModeSets = 0;
};

HeadlessMachine::HeadlessMachine(const HeadlessOptions& options) : impl_(std::make_unique<Impl>(*this, options)) {}

HeadlessMachine::~HeadlessMachine() = default;

CardPortIo& HeadlessMachine::ports() { return impl_->bus; }
GusCard& HeadlessMachine::card() { return impl_->card; }

void HeadlessMachine::deliverInterrupts(std::uint64_t count) {
    Impl& m = *impl_;
    for (std::uint64_t i = 0; i < count; ++i) {
        m.time += divisorTicks(m.divisor);
        bool hooked = !(m.vector == m.bios);
        if (hooked) {
            ++m.sinceHook;
            if (m.trace) m.trace->irq();
        }
        TimerHandler handler = m.vector;
        if (handler.entry) handler.entry(handler.context);
    }
    m.card.advanceTo(m.time);
}

// The card may ask for the time while it is being built, before impl_ is set.
std::uint64_t HeadlessMachine::now() const { return impl_ ? impl_->time : 0; }
std::uint64_t HeadlessMachine::interruptsSinceHook() const { return impl_->sinceHook; }
std::uint16_t HeadlessMachine::timerDivisor() const { return impl_->divisor; }

EntryRegisters HeadlessMachine::entryRegisters() { return programEntryRegisters(); }

void HeadlessMachine::printText(const char* text) {
    if (!text) return;
    const char* end = text;
    while (*end && *end != '$') ++end; // a text without its '$' ends at its zero byte
    impl_->screen.append(text, static_cast<std::size_t>(end - text));
}

void HeadlessMachine::setTextMode() { ++impl_->textModeSets; }

bool HeadlessMachine::resizeProgramMemory(std::uint16_t paragraphs) {
    return impl_->memory.resize(impl_->memory.programSegment(), paragraphs);
}

bool HeadlessMachine::allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) {
    return impl_->memory.allocate(paragraphs, block);
}

bool HeadlessMachine::freeMemory(const MemoryBlock& block) { return impl_->memory.free(block.segment); }

bool HeadlessMachine::runProgram(const char* name, const ExecParameterBlock&) {
    impl_->programs.emplace_back(name ? name : "");
    return false;
}

void HeadlessMachine::exitProgram(std::uint8_t code) { throw ProgramExit{code}; }

bool HeadlessMachine::openFile(const char* name, std::uint16_t& handle) { return impl_->files.open(name, handle); }

std::uint16_t HeadlessMachine::readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
    return impl_->files.read(handle, buffer, count);
}

bool HeadlessMachine::seekFileStart(std::uint16_t handle) { return impl_->files.seekStart(handle); }
bool HeadlessMachine::closeFile(std::uint16_t handle) { return impl_->files.close(handle); }

std::uint8_t HeadlessMachine::readKeyboardData() {
    Impl& m = *impl_;
    if (m.keys.empty()) return escScanCode;
    m.keyboardLatch = m.keys.front();
    m.keys.pop_front();
    return m.keyboardLatch;
}

void HeadlessMachine::disableInterrupts() { impl_->interruptsEnabled = false; }
void HeadlessMachine::enableInterrupts() { impl_->interruptsEnabled = true; }
TimerHandler HeadlessMachine::readTimerVector() { return impl_->vector; }

void HeadlessMachine::writeTimerVector(TimerHandler handler) {
    Impl& m = *impl_;
    m.vector = handler;
    if (handler == m.bios) {
        if (m.trace) m.trace->unhook();
        return;
    }
    if (m.trace) m.trace->hook();
    m.sinceHook = 0;
    m.card.restartFrameClock(m.time);
}

void HeadlessMachine::setTimerDivisor(std::uint16_t divisor) {
    impl_->divisor = divisor;
    if (impl_->trace) impl_->trace->divisor(divisor);
}

void HeadlessMachine::acknowledgeInterrupt() {}

void HeadlessMachine::chainToSavedHandler(TimerHandler saved) {
    if (impl_->trace) impl_->trace->chain();
    if (saved.entry) saved.entry(saved.context);
}

void HeadlessMachine::queueKeys(const std::uint8_t* scanCodes, std::size_t count) {
    impl_->keys.insert(impl_->keys.end(), scanCodes, scanCodes + count);
}

const std::string& HeadlessMachine::screen() const { return impl_->screen; }
const std::vector<std::string>& HeadlessMachine::programsRun() const { return impl_->programs; }
int HeadlessMachine::textModeSets() const { return impl_->textModeSets; }
bool HeadlessMachine::interruptsEnabled() const { return impl_->interruptsEnabled; }
std::uint64_t HeadlessMachine::biosTicks() const { return impl_->biosTicks; }

} // namespace quandor
