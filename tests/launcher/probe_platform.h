// A FakePlatform seen through a wrapper that also notes what the launcher's
// rules are about: the interrupt flag at each key read and at each child, the
// parameter block each child gets, and whether a song's handler is in the
// timer vector while a part runs. Entry registers can be set.
#pragma once

#include "support/fake_platform.h"

#include <optional>
#include <string>
#include <vector>

namespace quandor {

class ProbePlatform final : public Platform {
public:
    explicit ProbePlatform(FakePlatform& fake) : inner(fake) {}

    FakePlatform& inner;
    std::optional<EntryRegisters> entry;
    int interruptsPerPart = 40; // timer interrupts delivered while each part runs

    int keyReadsWithInterruptsOn = 0;
    int keyReads = 0;
    struct PartRun {
        std::string name;
        bool interruptsOn;
        bool songHooked;
        bool blockAsDescribed; // environment 0, tail {0, CR}, FCBs 0:0
    };
    std::vector<PartRun> parts;

    EntryRegisters entryRegisters() override { return entry ? *entry : inner.entryRegisters(); }
    void printText(const char* text) override { inner.printText(text); }
    void setTextMode() override { inner.setTextMode(); }
    bool resizeProgramMemory(std::uint16_t paragraphs) override { return inner.resizeProgramMemory(paragraphs); }
    bool allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) override {
        return inner.allocateMemory(paragraphs, block);
    }
    bool freeMemory(const MemoryBlock& block) override { return inner.freeMemory(block); }
    bool runProgram(const char* name, const ExecParameterBlock& block) override {
        const bool described = block.environment == 0 && block.commandTail && block.commandTail[0] == 0 &&
                               block.commandTail[1] == 0x0D && block.firstFcb == 0 && block.secondFcb == 0;
        const bool hooked = !(inner.readTimerVector() == inner.biosHandler());
        parts.push_back({name, inner.interruptsEnabled, hooked, described});
        // The song plays on while the child runs.
        for (int i = 0; i < interruptsPerPart; ++i) inner.fireTimer();
        return inner.runProgram(name, block);
    }
    [[noreturn]] void exitProgram(std::uint8_t code) override { inner.exitProgram(code); }
    bool openFile(const char* name, std::uint16_t& handle) override { return inner.openFile(name, handle); }
    std::uint16_t readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override {
        return inner.readFile(handle, buffer, count);
    }
    bool seekFileStart(std::uint16_t handle) override { return inner.seekFileStart(handle); }
    bool closeFile(std::uint16_t handle) override { return inner.closeFile(handle); }
    std::uint8_t readKeyboardData() override {
        ++keyReads;
        if (inner.interruptsEnabled) ++keyReadsWithInterruptsOn;
        return inner.readKeyboardData();
    }
    void disableInterrupts() override { inner.disableInterrupts(); }
    void enableInterrupts() override { inner.enableInterrupts(); }
    TimerHandler readTimerVector() override { return inner.readTimerVector(); }
    void writeTimerVector(TimerHandler handler) override { inner.writeTimerVector(handler); }
    void setTimerDivisor(std::uint16_t divisor) override { inner.setTimerDivisor(divisor); }
    void acknowledgeInterrupt() override { inner.acknowledgeInterrupt(); }
    void chainToSavedHandler(TimerHandler saved) override { inner.chainToSavedHandler(saved); }
};

} // namespace quandor
