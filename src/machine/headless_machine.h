// A machine without threads or terminal: the board plus stepped time, a
// string screen and the list of programs run. Time advances only when the
// caller delivers timer interrupts, so one second of music is exactly the
// same frames on every run. quandor-player and the tests drive the system on
// it. The caller is the only thread: it also hands the frames to the sink.
//
// The card renders only when it must: at a port access (the frames before
// it) and at the end of deliverInterrupts (up to that moment), in blocks of
// at most 256 frames. stepInterrupts leaves even that to the next access,
// for callers that step one interrupt at a time; the frames go to the sink
// in long runs (once 4096 wait), and the caller ends its stepping with
// deliverInterrupts(0) to have every frame up to the moment out.
//
// Interrupts disabled: as on the host, an interrupt that comes while the
// program has them disabled waits. Time still advances by its period when
// it is delivered, but its handler runs only when the program enables
// interrupts again, back to back with any others that waited, at that
// moment. quandor-player never disables them around its stepping, so its
// traces and renders do not see this.
#pragma once

#include "machine/pc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quandor {

using HeadlessOptions = PcOptions;

class HeadlessMachine final : public Pc {
public:
    explicit HeadlessMachine(const HeadlessOptions& options);
    ~HeadlessMachine() override;

    // Delivers n timer interrupts through the timer vector, one after the
    // other; each advances emulated time by the timer's divisor first. The
    // card then renders up to the moment and its frames go to the sink.
    void deliverInterrupts(std::uint64_t count);
    // The same interrupts, with rendering left to the port accesses.
    void stepInterrupts(std::uint64_t count);
    std::uint64_t now() const override;
    std::uint64_t interruptsSinceHook() const { return sinceHook_; }
    std::uint64_t interruptsWaiting() const { return waiting_; } // came while disabled, not yet run

    void printText(const char* text) override; // collected, see screen()
    void setTextMode() override;
    bool runProgram(const char* name, const ExecParameterBlock& block) override; // records the name
    std::uint8_t readKeyboardData() override;                                    // 0x01 (Esc) when no key is queued
    void disableInterrupts() override;
    void enableInterrupts() override;
    void writeTimerVector(TimerHandler handler) override;

    void queueKeys(const std::uint8_t* scanCodes, std::size_t count);
    const std::string& screen() const { return screen_; }
    const std::vector<std::string>& programsRun() const { return programs_; } // names given to runProgram, in order
    bool interruptsEnabled() const { return interruptsEnabled_; }

private:
    std::uint64_t reloadTimer(std::uint16_t divisor) override;
    void runInterrupt();
    void runInterrupts(std::uint64_t count);

    std::uint64_t time_ = 0;
    std::uint16_t divisor_ = 0;
    std::uint64_t sinceHook_ = 0;
    bool interruptsEnabled_ = true;
    bool inInterrupt_ = false;
    std::uint64_t waiting_ = 0;
    std::string screen_;
    std::vector<std::string> programs_;
};

} // namespace quandor
