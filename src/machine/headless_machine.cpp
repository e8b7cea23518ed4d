#include "machine/headless_machine.h"

namespace quandor {

namespace {
constexpr std::uint8_t escScanCode = 0x01;

std::uint64_t divisorTicks(std::uint16_t divisor) { return divisor == 0 ? 0x10000u : divisor; }
} // namespace

HeadlessMachine::HeadlessMachine(const HeadlessOptions& options) : Pc(options, &time_) {}

HeadlessMachine::~HeadlessMachine() = default;

void HeadlessMachine::runInterrupt() {
    if (hooked()) ++sinceHook_;
    inInterrupt_ = true;
    interrupt();
    inInterrupt_ = false;
}

namespace {
// Frames that wait before they go to the sink: long runs for a converter,
// and a bounded buffer however many interrupts one call delivers.
constexpr std::uint64_t deliveryFrames = 4096;
} // namespace

void HeadlessMachine::runInterrupts(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        time_ += divisorTicks(divisor_);
        if (interruptsEnabled_) runInterrupt();
        else ++waiting_;
        deliverFrames(deliveryFrames);
    }
}

void HeadlessMachine::deliverInterrupts(std::uint64_t count) {
    runInterrupts(count);
    renderUpTo(time_);
}

void HeadlessMachine::stepInterrupts(std::uint64_t count) { runInterrupts(count); }

std::uint64_t HeadlessMachine::now() const { return time_; }

std::uint64_t HeadlessMachine::reloadTimer(std::uint16_t divisor) {
    divisor_ = divisor;
    return time_;
}

void HeadlessMachine::printText(const char* text) {
    if (!text) return;
    const char* end = text;
    while (*end && *end != '$') ++end; // a text without its '$' ends at its zero byte
    screen_.append(text, static_cast<std::size_t>(end - text));
}

void HeadlessMachine::setTextMode() {}

bool HeadlessMachine::runProgram(const char* name, const ExecParameterBlock&) {
    programs_.emplace_back(name ? name : "");
    return false;
}

std::uint8_t HeadlessMachine::readKeyboardData() {
    bool fresh = false;
    std::uint8_t code = latch().read(fresh);
    return fresh ? code : escScanCode;
}

// An interrupt handler's own CLI and STI do not change the flag its return
// puts back.
void HeadlessMachine::disableInterrupts() {
    if (!inInterrupt_) interruptsEnabled_ = false;
}

void HeadlessMachine::enableInterrupts() {
    if (inInterrupt_ || interruptsEnabled_) return;
    interruptsEnabled_ = true;
    while (waiting_ > 0 && interruptsEnabled_) {
        --waiting_;
        runInterrupt();
    }
}

void HeadlessMachine::writeTimerVector(TimerHandler handler) {
    Pc::writeTimerVector(handler);
    if (hooked()) sinceHook_ = 0;
}

void HeadlessMachine::queueKeys(const std::uint8_t* scanCodes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) latch().push(scanCodes[i]);
}

} // namespace quandor
