/*
 * Answers the platform's calls from memory: files come from a map, scan codes from a queue and
 * paragraphs from a DosMemory that begins with one program block. Many calls append a line to log
 * as they happen, so a test can check both what was asked and in which order. The timer is a
 * single vector that starts at biosTick; writeTimerVector replaces it, fireTimer calls whatever it
 * holds, and chainToSavedHandler calls the handler it is given.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <cstring>

namespace quandor {

namespace {
constexpr std::uint32_t programParagraphs = 0x400; // the program's own block
constexpr std::uint16_t firstSegment = 0x1000;
} // namespace

// At entry the program owns all memory, as under DOS.
FakePlatform::FakePlatform(std::uint32_t memoryParagraphs)
    : memory_(firstSegment, programParagraphs, memoryParagraphs), bios_{&FakePlatform::biosTick, this}, vector_{bios_} {
}

// The handler context is this object's address, so a copy of the platform would still count its
// ticks on the original.
void FakePlatform::biosTick(void* context) { ++static_cast<FakePlatform*>(context)->biosTicks; }

// The stack's 0x40 paragraphs run from 0x13C0 to 0x1400, which is exactly where the program's
// block of 0x400 paragraphs ends.
EntryRegisters FakePlatform::entryRegisters() {
    // Stack of 1,024 bytes at the end of a program image of 0x3C0 paragraphs.
    return {firstSegment, static_cast<std::uint16_t>(firstSegment + 0x3C0), 0x0400};
}

void FakePlatform::printText(const char* text) {
    // DOS strings end at a dollar sign, which is not printed; text without one is taken up to its
    // terminating zero.
    const char* end = std::strchr(text, '$');
    screen.append(text, end ? static_cast<std::size_t>(end - text) : std::strlen(text));
}

void FakePlatform::setTextMode() { log.emplace_back("text mode"); }

bool FakePlatform::resizeProgramMemory(std::uint16_t paragraphs) {
    // Logged before the attempt, so a refused resize leaves the same line as a granted one.
    log.push_back("resize " + std::to_string(paragraphs));
    return memory_.resize(memory_.programSegment(), paragraphs);
}

bool FakePlatform::allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) {
    if (!memory_.allocate(paragraphs, block)) {
        log.push_back("allocate " + std::to_string(paragraphs) + " failed");
        return false;
    }
    log.push_back("allocate " + std::to_string(paragraphs));
    return true;
}

bool FakePlatform::freeMemory(const MemoryBlock& block) {
    if (!memory_.free(block.segment)) {
        log.emplace_back("free failed");
        return false;
    }
    log.push_back("free " + std::to_string(block.paragraphs));
    return true;
}

std::uint32_t FakePlatform::freeParagraphs() const { return memory_.freeParagraphs(); }

bool FakePlatform::runProgram(const char* name, const ExecParameterBlock& block) {
    // An empty DOS command tail is a length byte of 0 followed by a carriage return.
    bool emptyTail = block.commandTail && block.commandTail[0] == 0 && block.commandTail[1] == 0x0D;
    log.push_back(std::string("run ") + name + (emptyTail ? "" : " (bad tail)"));
    return files.count(name) != 0;
}

void FakePlatform::exitProgram(std::uint8_t code) {
    log.push_back("exit " + std::to_string(code));
    // The exception gets control back to the test, since this call must not return.
    throw ProgramExit{code};
}

bool FakePlatform::openFile(const char* name, std::uint16_t& handle) {
    if (files.count(name) == 0) {
        log.push_back(std::string("open ") + name + " failed");
        return false;
    }
    handle = nextHandle_++;
    open_[handle] = {name, 0};
    log.push_back(std::string("open ") + name);
    return true;
}

std::uint16_t FakePlatform::readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
    auto it = open_.find(handle);
    if (it == open_.end()) return 0;
    const auto& data = files[it->second.name];
    // Reads stop at the end of the data: with 10 bytes, position 8 and count 4, n is 2, and the
    // next read returns 0.
    std::size_t available = data.size() - std::min(data.size(), it->second.position);
    std::size_t n = std::min<std::size_t>(count, available);
    std::copy_n(data.begin() + static_cast<long>(it->second.position), n, buffer);
    it->second.position += n;
    return static_cast<std::uint16_t>(n);
}

bool FakePlatform::seekFileStart(std::uint16_t handle) {
    auto it = open_.find(handle);
    if (it == open_.end()) return false;
    it->second.position = 0;
    return true;
}

bool FakePlatform::closeFile(std::uint16_t handle) {
    log.emplace_back("close");
    // The handle is gone even when failClose makes the call report failure, so openHandles still
    // drops.
    if (open_.erase(handle) == 0) return false;
    return !failClose;
}

int FakePlatform::openHandles() const { return static_cast<int>(open_.size()); }

std::uint8_t FakePlatform::readKeyboardData() {
    if (keys.empty()) return 0x01;
    std::uint8_t key = keys.front();
    keys.pop_front();
    return key;
}

void FakePlatform::disableInterrupts() { interruptsEnabled = false; }
void FakePlatform::enableInterrupts() { interruptsEnabled = true; }
TimerHandler FakePlatform::readTimerVector() { return vector_; }

void FakePlatform::writeTimerVector(TimerHandler handler) {
    log.emplace_back(handler == bios_ ? "unhook" : "hook");
    vector_ = handler;
}

void FakePlatform::setTimerDivisor(std::uint16_t divisor) { log.push_back("divisor " + std::to_string(divisor)); }
void FakePlatform::acknowledgeInterrupt() {}

void FakePlatform::chainToSavedHandler(TimerHandler saved) {
    log.emplace_back("chain");
    if (saved.entry) saved.entry(saved.context);
}

void FakePlatform::fireTimer() {
    // Runs synchronously, whatever interruptsEnabled says.
    if (vector_.entry) vector_.entry(vector_.context);
}

} // namespace quandor
