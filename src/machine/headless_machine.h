// A machine without threads or terminal: time advances only when the caller
// delivers timer interrupts, so one second of music is exactly the same
// frames on every run. quandor-player and the tests drive the system on it.
#pragma once

#include "audio/frame_sink.h"
#include "bus/port_bus.h"
#include "gus/gus_card.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quandor {

struct HeadlessOptions {
    std::uint16_t cardBase = 0x220;     // where the emulated card answers
    std::uint32_t memoryKb = 600;       // conventional memory for allocations
    CardMode cardMode = CardMode::authentic;
    FrameSink* sink = nullptr;          // the card's frames, or dropped
    std::FILE* trace = nullptr;         // trace lines, or none
    std::string directory = ".";        // where files are opened
};

class HeadlessMachine final : public Platform, public EmulatedClock {
public:
    explicit HeadlessMachine(const HeadlessOptions& options);
    ~HeadlessMachine() override;

    CardPortIo& ports();
    GusCard& card();

    // Delivers n timer interrupts through the timer vector, one after the
    // other; each advances emulated time by the timer's divisor first.
    void deliverInterrupts(std::uint64_t count);
    std::uint64_t now() const override;
    std::uint64_t interruptsSinceHook() const;
    std::uint16_t timerDivisor() const;

    EntryRegisters entryRegisters() override;
    void printText(const char* text) override;   // collected, see screen()
    void setTextMode() override;
    bool resizeProgramMemory(std::uint16_t paragraphs) override;
    bool allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) override;
    bool freeMemory(const MemoryBlock& block) override;
    bool runProgram(const char* name, const ExecParameterBlock& block) override; // records the name
    [[noreturn]] void exitProgram(std::uint8_t code) override; // throws ProgramExit
    bool openFile(const char* name, std::uint16_t& handle) override;
    std::uint16_t readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override;
    bool seekFileStart(std::uint16_t handle) override;
    bool closeFile(std::uint16_t handle) override;
    std::uint8_t readKeyboardData() override; // 0x01 (Esc) when no key is queued
    void disableInterrupts() override;
    void enableInterrupts() override;
    TimerHandler readTimerVector() override;
    void writeTimerVector(TimerHandler handler) override;
    void setTimerDivisor(std::uint16_t divisor) override;
    void acknowledgeInterrupt() override;
    void chainToSavedHandler(TimerHandler saved) override;

    void queueKeys(const std::uint8_t* scanCodes, std::size_t count);
    const std::string& screen() const;
    const std::vector<std::string>& programsRun() const; // names given to runProgram, in order
    int textModeSets() const;
    bool interruptsEnabled() const;
    std::uint64_t biosTicks() const; // times the handler that was in the vector at start ran

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quandor
