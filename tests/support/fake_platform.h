// A platform for tests of the logic: files in memory, DOS memory as every
// machine has it (filled with dosFillByte as handed out), scan codes from a queue, and a log of the
// calls that matter ("run part1.", "divisor 1193", "hook", "text mode", ...).
#pragma once

#include "machine/dos_memory.h"
#include "platform/platform.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace quandor {

class FakePlatform final : public Platform {
public:
    explicit FakePlatform(std::uint32_t memoryParagraphs = 600 * 64);

    // Set-up.
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::deque<std::uint8_t> keys; // readKeyboardData answers 0x01 (Esc) once empty
    bool failClose = false;

    // What happened.
    std::vector<std::string> log;
    std::string screen;
    int openHandles() const;
    std::uint32_t freeParagraphs() const;
    TimerHandler biosHandler() const { return bios_; }
    std::uint64_t biosTicks = 0; // times the original vector-8 handler ran
    bool interruptsEnabled = true;

    EntryRegisters entryRegisters() override;
    void printText(const char* text) override;
    void setTextMode() override;
    bool resizeProgramMemory(std::uint16_t paragraphs) override;
    bool allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) override;
    bool freeMemory(const MemoryBlock& block) override;
    bool runProgram(const char* name, const ExecParameterBlock& block) override;
    [[noreturn]] void exitProgram(std::uint8_t code) override;
    bool openFile(const char* name, std::uint16_t& handle) override;
    std::uint16_t readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override;
    bool seekFileStart(std::uint16_t handle) override;
    bool closeFile(std::uint16_t handle) override;
    std::uint8_t readKeyboardData() override;
    void disableInterrupts() override;
    void enableInterrupts() override;
    TimerHandler readTimerVector() override;
    void writeTimerVector(TimerHandler handler) override;
    void setTimerDivisor(std::uint16_t divisor) override;
    void acknowledgeInterrupt() override;
    void chainToSavedHandler(TimerHandler saved) override;

    // Runs the handler now in the timer vector once, as the timer would.
    void fireTimer();

private:
    struct OpenFile {
        std::string name;
        std::size_t position = 0;
    };
    static void biosTick(void* context);

    DosMemory memory_;
    std::map<std::uint16_t, OpenFile> open_;
    std::uint16_t nextHandle_ = 5;
    TimerHandler bios_;
    TimerHandler vector_;
};

} // namespace quandor
