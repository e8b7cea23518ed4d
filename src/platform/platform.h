// The PC and DOS services that the launcher, the loader and the player use.
// The logic reaches the machine only through this interface; the emulated
// machine (src/machine) provides it on a host, and tests provide fakes.
#pragma once

#include <cstdint>

namespace quandor {

// A handler in the timer interrupt vector: entered as entry(context).
struct TimerHandler {
    void (*entry)(void* context) = nullptr;
    void* context = nullptr;

    friend bool operator==(const TimerHandler&, const TimerHandler&) = default;
};

// A block of conventional memory: its paragraph (segment) number and the bytes
// behind it, paragraphs * 16 of them.
struct MemoryBlock {
    std::uint16_t segment = 0;
    std::uint8_t* bytes = nullptr;
    std::uint32_t paragraphs = 0;
};

// The DOS load-and-execute parameter block (function 4B00h).
struct ExecParameterBlock {
    std::uint16_t environment = 0;             // 0: the child inherits the environment
    const std::uint8_t* commandTail = nullptr; // length byte, the bytes, then CR
    std::uint32_t firstFcb = 0;                // far pointers, 0:0
    std::uint32_t secondFcb = 0;
};

// The registers that DOS hands a program at entry and that the memory shrink
// of the launcher works from.
struct EntryRegisters {
    std::uint16_t programSegmentPrefix = 0;
    std::uint16_t stackSegment = 0;
    std::uint16_t stackPointer = 0;
};

// Thrown by exitProgram on a host: the program ends by unwinding to its entry,
// which returns the code. The logic never catches it.
struct ProgramExit {
    int code = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual EntryRegisters entryRegisters() = 0;

    // Screen: the text up to its '$' (not shown); CR LF break lines.
    virtual void printText(const char* text) = 0;
    virtual void setTextMode() = 0;

    // Memory, in 16-byte paragraphs.
    virtual bool resizeProgramMemory(std::uint16_t paragraphs) = 0;
    virtual bool allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) = 0;
    virtual bool freeMemory(const MemoryBlock& block) = 0;

    // Children: runs the program of that exact name and returns when it ended.
    virtual bool runProgram(const char* name, const ExecParameterBlock& block) = 0;
    [[noreturn]] virtual void exitProgram(std::uint8_t code) = 0;

    // Files, read-only.
    virtual bool openFile(const char* name, std::uint16_t& handle) = 0;
    virtual std::uint16_t readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) = 0;
    virtual bool seekFileStart(std::uint16_t handle) = 0;
    virtual bool closeFile(std::uint16_t handle) = 0;

    // Keyboard controller data port: the last scan code delivered.
    virtual std::uint8_t readKeyboardData() = 0;

    // Interrupts, the timer vector and the interval timer.
    virtual void disableInterrupts() = 0;
    virtual void enableInterrupts() = 0;
    virtual TimerHandler readTimerVector() = 0;
    virtual void writeTimerVector(TimerHandler handler) = 0;
    virtual void setTimerDivisor(std::uint16_t divisor) = 0; // 0 means 65,536
    virtual void acknowledgeInterrupt() = 0;
    virtual void chainToSavedHandler(TimerHandler saved) = 0;
};

} // namespace quandor
