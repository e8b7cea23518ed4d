// The PC that the launcher runs on, on a Linux host: DOS services from the
// host (files in the current directory, child programs, a DOS memory
// allocator), the screen and keyboard on the terminal, the timer interrupt
// from a host thread, and the emulated card on the port bus.
#pragma once

#include "bus/port_bus.h"
#include "gus/gus_card.h"
#include "machine/settings.h"
#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quandor {

class HostMachine final : public Platform, public EmulatedClock {
public:
    // Blocks the ending signals in the calling thread first (call it before
    // any other thread starts). Null with a message when the trace file or
    // the sound output cannot be opened.
    static std::unique_ptr<HostMachine> create(const HostSettings& settings, std::string& error);
    ~HostMachine() override;

    CardPortIo& ports();
    GusCard& card();
    std::uint64_t now() const override;

    // Timer stopped, keyboard released, terminal restored; the sound is
    // flushed and closed when the machine goes. Call it before the state
    // that the timer handler uses is destroyed.
    void shutdown();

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

    struct Impl;

private:
    explicit HostMachine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace quandor
