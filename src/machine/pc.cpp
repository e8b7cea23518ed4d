#include "machine/pc.h"

#include "machine/settings.h"

namespace quandor {

namespace {
// The card's offset for a port.
std::uint16_t offsetIn(std::uint16_t port, std::uint16_t base) { return static_cast<std::uint16_t>(port - base); }
} // namespace

// The card is the only device on the board's ports: every access goes to it
// at its offset from the base, and the card takes the bytes that are its own
// (a 16-bit access over its first or last port is two bytes, each going where
// its own port leads: to the card, or nowhere, where writes vanish and reads
// give 0xFF). The trace sees the access as the program made it, with the
// value read.
void Pc::BoardPorts::cardWrite8(std::uint16_t port, std::uint8_t value) {
    Pc& pc = board_;
    pc.onBus([&] {
        pc.card_.write8(pc.accessMoment(), offsetIn(port, pc.cardBase_), value);
        if (pc.trace_) pc.trace_->portWrite8(port, value);
    });
}

void Pc::BoardPorts::cardWrite16(std::uint16_t port, std::uint16_t value) {
    Pc& pc = board_;
    pc.onBus([&] {
        pc.card_.write16(pc.accessMoment(), offsetIn(port, pc.cardBase_), value);
        if (pc.trace_) pc.trace_->portWrite16(port, value);
    });
}

std::uint8_t Pc::BoardPorts::cardRead8(std::uint16_t port) {
    Pc& pc = board_;
    return pc.onBus([&] {
        const std::uint8_t value = pc.card_.read8(pc.accessMoment(), offsetIn(port, pc.cardBase_));
        if (pc.trace_) pc.trace_->portRead8(port, value);
        return value;
    });
}

std::uint16_t Pc::BoardPorts::cardRead16(std::uint16_t port) {
    Pc& pc = board_;
    return pc.onBus([&] {
        const std::uint16_t value = pc.card_.read16(pc.accessMoment(), offsetIn(port, pc.cardBase_));
        if (pc.trace_) pc.trace_->portRead16(port, value);
        return value;
    });
}

Pc::Pc(const PcOptions& options, const std::uint64_t* steppedTime)
    : steppedTime_(steppedTime), cardBase_(options.cardBase),
      card_(options.cardMode, options.cardOutput, simdPathSetting()), lockedPorts_(*this), traceFile_(options.trace),
      sink_(options.sink), memory_(options.memoryKb), files_(options.directory) {
    if (traceFile_) trace_.emplace(traceFile_);
}

Pc::~Pc() = default;

void Pc::biosTick(void* context) { ++static_cast<Pc*>(context)->biosTicks_; }

bool Pc::hooked() {
    std::lock_guard guard(busLock_);
    return !(vector_ == bios_);
}

void Pc::interrupt() {
    TimerHandler handler;
    {
        std::lock_guard guard(busLock_);
        handler = vector_;
        if (trace_ && !(handler == bios_)) trace_->irq();
    }
    if (handler.entry) handler.entry(handler.context);
}

void Pc::renderUpTo(std::uint64_t pitTime) {
    {
        std::lock_guard guard(busLock_);
        card_.advanceTo(pitTime);
    }
    deliverFrames();
}

void Pc::deliverFrames(std::uint64_t atLeast) {
    {
        std::lock_guard guard(busLock_);
        const std::uint64_t rendered = card_.framesRendered();
        if (atLeast > 0 && rendered - framesTaken_ < atLeast) return;
        card_.takeFrames(outgoing_);
        framesTaken_ = rendered;
    }
    if (sink_) {
        // One run for each stretch at one rate: a converter behind the sink
        // works on long stretches.
        const std::int16_t* at = outgoing_.samples.data();
        for (const RenderedFrames::Run& run : outgoing_.runs) {
            sink_->writeFrames(at, run.frames, run.frameRate);
            at += 2 * run.frames;
        }
    }
    outgoing_.clear();
}

void Pc::flushTrace() {
    std::lock_guard guard(busLock_);
    if (traceFile_) std::fflush(traceFile_);
}

EntryRegisters Pc::entryRegisters() { return programEntryRegisters(); }

bool Pc::resizeProgramMemory(std::uint16_t paragraphs) { return memory_.resize(memory_.programSegment(), paragraphs); }

bool Pc::allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) {
    checkpoint();
    return memory_.allocate(paragraphs, block);
}

bool Pc::freeMemory(const MemoryBlock& block) { return memory_.free(block.segment); }

void Pc::exitProgram(std::uint8_t code) { throw ProgramExit{code}; }

bool Pc::openFile(const char* name, std::uint16_t& handle) {
    checkpoint();
    return files_.open(name, handle);
}

std::uint16_t Pc::readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
    checkpoint();
    return files_.read(handle, buffer, count);
}

bool Pc::seekFileStart(std::uint16_t handle) { return files_.seekStart(handle); }
bool Pc::closeFile(std::uint16_t handle) { return files_.close(handle); }

TimerHandler Pc::readTimerVector() {
    std::lock_guard guard(busLock_);
    return vector_;
}

void Pc::writeTimerVector(TimerHandler handler) {
    checkTimerWrite("the timer vector");
    std::lock_guard guard(busLock_);
    vector_ = handler;
    if (handler == bios_) {
        if (trace_) trace_->unhook();
        gridAwaitsRate_ = false;
        return;
    }
    if (trace_) trace_->hook();
    gridAwaitsRate_ = true;
    card_.restartFrameClock(now());
}

void Pc::setTimerDivisor(std::uint16_t divisor) {
    checkTimerWrite("the timer divisor");
    std::uint64_t moment = reloadTimer(divisor);
    std::lock_guard guard(busLock_);
    if (trace_) trace_->divisor(divisor);
    if (gridAwaitsRate_) {
        // The handler was just hooked and now sets its rate: the frame grid
        // starts again with that rate, so that interrupt k falls k periods
        // after its origin, on the same frames on every machine.
        gridAwaitsRate_ = false;
        card_.restartFrameClock(moment);
    }
}

void Pc::acknowledgeInterrupt() {}

void Pc::chainToSavedHandler(TimerHandler saved) {
    {
        std::lock_guard guard(busLock_);
        if (trace_) trace_->chain();
    }
    if (saved.entry) saved.entry(saved.context);
}

} // namespace quandor
