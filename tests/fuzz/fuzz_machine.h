// The machine the module fuzzer plays each input on: the emulated card at
// its ports, a timer that advances emulated time by its divisor per interrupt,
// one file in memory and a first-fit paragraph allocator. It is built once per
// process and reused: what it keeps from one input to the next, an input
// cannot tell from a machine just switched on (see beginInput).
#pragma once

#include "driver/port_io.h"
#include "gus/gus_card.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quandor {

// CardPortIo first: the driver's port calls, five per uploaded sample byte,
// then reach the machine without a this-adjusting thunk.
class FuzzMachine final : public CardPortIo, public Platform {
public:
    static constexpr std::uint16_t cardBase = 0x220;
    static constexpr const char* songName = "part10.";

    FuzzMachine();
    ~FuzzMachine() override;
    FuzzMachine(const FuzzMachine&) = delete;
    FuzzMachine& operator=(const FuzzMachine&) = delete;

    // Starts an input: songName now reads as these bytes (held, not copied,
    // until the next call), the timer runs the BIOS handler at 18.2 Hz and
    // interrupts are enabled. The card is not reset: the program's own card
    // reset brings every register back, and what it leaves (card memory, the
    // mix latch) only shapes the mixed frames, which go nowhere.
    void beginInput(const std::uint8_t* data, std::size_t size);
    // What the input holds now, and whether it gave everything back: no file
    // open, every block freed, the BIOS handler in the timer vector,
    // interrupts enabled.
    int openHandles() const;
    std::uint32_t freeParagraphs() const;
    bool timerVectorRestored() const { return vector_ == bios_; }
    bool interruptsEnabled() const { return interruptsEnabled_; }
    bool givenBack() const;
    // Writes to the card's ports since the machine was built.
    std::uint32_t cardWrites() const { return cardWrites_; }

    // The card's ports at cardBase to cardBase + 0x10F; elsewhere writes go
    // nowhere and reads give 0xFF, as on the bus. The card is the only device,
    // so the accesses go to it straight at their offset from cardBase, as on
    // the board, without the bus's range search.
    CardPortIo& ports() { return *this; }
    // Emulated time in timer input clock ticks.
    std::uint64_t now() const { return time_; }
    // When set, every access to the card's ports is appended as three words:
    // the kind (0 write8, 1 write16, 2 read8, 3 read16), the port, the value.
    std::vector<std::uint32_t>* traffic = nullptr;
    void cardWrite8(std::uint16_t port, std::uint8_t value) override;
    void cardWrite16(std::uint16_t port, std::uint16_t value) override;
    std::uint8_t cardRead8(std::uint16_t port) override;
    std::uint16_t cardRead16(std::uint16_t port) override;
    GusCard& card() { return card_; }
    // Delivers count timer interrupts, each after the divisor's ticks.
    void deliverInterrupts(int count);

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

private:
    struct Block {
        std::uint32_t start; // paragraph from the arena's start
        std::uint32_t paragraphs;
        bool used;
    };
    static void biosTick(void* context);
    [[gnu::noinline]] void record(std::uint32_t kind, std::uint16_t port, std::uint16_t value);

    std::uint64_t time_ = 0;
    RenderedFrames taken_; // the frames go nowhere, taken as rendered
    GusCard card_;

    std::vector<std::uint8_t> arena_;
    std::vector<Block> blocks_;

    const std::uint8_t* file_ = nullptr;
    std::size_t fileSize_ = 0;
    std::vector<std::size_t> open_; // read position per handle - firstHandle; SIZE_MAX: closed

    TimerHandler bios_;
    TimerHandler vector_;
    std::uint16_t divisor_ = 0;
    bool interruptsEnabled_ = true;
    std::uint32_t cardWrites_ = 0;
};

} // namespace quandor
