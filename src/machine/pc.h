// The board of every emulated PC: the card at its ports, the trace of
// its accesses, DOS memory and files, the timer vector with the
// BIOS stub in it at start, and the keyboard latch. It implements the
// Platform operations that are the same on every machine; a machine adds the
// passage of time, the screen, children and the interrupt flag.
//
// Locking: busLock guards the card's ports, the card, the trace and the timer vector.
// Port accesses through ports() take it for each access (a stepped machine,
// which has one thread only, needs none); frames rendered
// under it stay in the card's output buffer until deliverFrames hands them
// to the sink after releasing it, so no sound output runs inside a port
// access. deliverFrames is called by one thread only (the machine says which).
#pragma once

#include "audio/frame_sink.h"
#include "driver/port_io.h"
#include "gus/gus_card.h"
#include "machine/dos_memory.h"
#include "machine/host_files.h"
#include "machine/keyboard_latch.h"
#include "machine/trace_recorder.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

namespace quandor {

struct PcOptions {
    std::uint16_t cardBase = defaultCardBase;
    std::uint32_t memoryKb = 600;
    CardMode cardMode = CardMode::authentic;
    CardOutput cardOutput = CardOutput::line; // the card's line out, or its raw DAC stream
    FrameSink* sink = nullptr;                // the card's frames, or dropped
    std::FILE* trace = nullptr;               // trace lines, or none
    std::string directory = ".";              // where files are opened
};

class Pc : public Platform {
public:
    ~Pc() override;
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    CardPortIo& ports() { return lockedPorts_; }
    GusCard& card() { return card_; }
    KeyboardLatch& latch() { return latch_; }
    bool hooked();                                         // a handler other than the BIOS stub is in the vector
    std::uint64_t biosTicks() const { return biosTicks_; } // times the BIOS stub ran

    // One timer interrupt: the handler in the vector runs (traced when it is
    // not the BIOS stub), at whatever moment the machine's clock says.
    void interrupt();
    // Renders the card up to the moment, then hands its frames to the sink.
    void renderUpTo(std::uint64_t pitTime);
    // Hands the frames the card rendered to the sink, outside the bus lock,
    // once at least atLeast of them wait (all there are by default): one
    // call for each stretch at one rate.
    void deliverFrames(std::uint64_t atLeast = 0);
    // Every line of the trace is in its file.
    void flushTrace();
    // The emulated moment, in timer input clock ticks (pitClockHz) since the
    // machine started.
    virtual std::uint64_t now() const = 0;

    EntryRegisters entryRegisters() override;
    bool resizeProgramMemory(std::uint16_t paragraphs) override;
    bool allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) override;
    bool freeMemory(const MemoryBlock& block) override;
    [[noreturn]] void exitProgram(std::uint8_t code) override; // throws ProgramExit
    bool openFile(const char* name, std::uint16_t& handle) override;
    std::uint16_t readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override;
    bool seekFileStart(std::uint16_t handle) override;
    bool closeFile(std::uint16_t handle) override;
    TimerHandler readTimerVector() override;
    // Hooking a handler restarts the card's frame grid at that moment, and
    // again at the divisor write that follows it, with the rate then set: so
    // interrupt k after the hook falls on the same frames on every machine.
    void writeTimerVector(TimerHandler handler) override;
    void setTimerDivisor(std::uint16_t divisor) override;
    void acknowledgeInterrupt() override;
    void chainToSavedHandler(TimerHandler saved) override;

protected:
    // steppedTime: a machine whose time moves only when its one thread
    // steps it gives where it keeps the moment; port accesses then read it
    // there and take no lock. Null: the moment comes from now().
    explicit Pc(const PcOptions& options, const std::uint64_t* steppedTime = nullptr);

    // The machine's interval timer takes the new divisor; returns the moment
    // from which the new rate counts.
    virtual std::uint64_t reloadTimer(std::uint16_t divisor) = 0;
    // Called before the vector or the divisor is written.
    virtual void checkTimerWrite(const char* /*what*/) {}
    // Called at the start of the DOS services that a run may end in.
    virtual void checkpoint() {}

    std::mutex& busLock() { return busLock_; }
    FrameSink* sink() const { return sink_; }
    // Another sink for the card's frames, before any is delivered.
    void setSink(FrameSink* sink) { sink_ = sink; }

private:
    // The card's ports for every flow: the main flow's accesses, the timer
    // handler's and the card's rendering between interrupts take turns. The
    // one path to the card: an access goes to it at the moment read once,
    // and to the trace.
    class BoardPorts final : public CardPortIo {
    public:
        explicit BoardPorts(Pc& board) : board_(board) {}
        void cardWrite8(std::uint16_t port, std::uint8_t value) override;
        void cardWrite16(std::uint16_t port, std::uint16_t value) override;
        std::uint8_t cardRead8(std::uint16_t port) override;
        std::uint16_t cardRead16(std::uint16_t port) override;

    private:
        Pc& board_;
    };

    std::uint64_t accessMoment() const { return steppedTime_ ? *steppedTime_ : now(); }
    // Runs access under the bus lock, or without it on a stepped machine.
    template <typename Access>
    auto onBus(Access access) {
        if (steppedTime_) return access();
        std::lock_guard guard(busLock_);
        return access();
    }

    static void biosTick(void* context);

    const std::uint64_t* const steppedTime_;
    const std::uint16_t cardBase_;
    std::mutex busLock_;
    GusCard card_;
    BoardPorts lockedPorts_;
    std::optional<TraceRecorder> trace_;
    std::FILE* traceFile_;
    FrameSink* sink_;
    RenderedFrames outgoing_;       // only the thread that delivers frames
    std::uint64_t framesTaken_ = 0; // busLock_: the card's frames count when they were last taken

    DosMemory memory_;
    HostFiles files_;
    KeyboardLatch latch_;

    const TimerHandler bios_{&Pc::biosTick, this};
    TimerHandler vector_ = bios_; // busLock_
    bool gridAwaitsRate_ = false; // main flow only: hooked, divisor not yet set
    std::atomic<std::uint64_t> biosTicks_{0};
};

} // namespace quandor
