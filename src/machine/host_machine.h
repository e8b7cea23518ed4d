// The PC that the launcher runs on, on a Linux host: the board, with DOS
// services from the host (files in the current directory, child programs),
// the screen and keyboard on the terminal, and the timer interrupt from a
// host thread.
#pragma once

#include "machine/pc.h"
#include "machine/settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quandor {

class HostMachine final : public Pc {
public:
    // Blocks the ending signals in the calling thread first (call it before
    // any other thread starts). Null with a message when the trace file or
    // the sound output cannot be opened.
    static std::unique_ptr<HostMachine> create(const HostSettings& settings, std::string& error);
    ~HostMachine() override;

    std::uint64_t now() const override;

    // Timer stopped, keyboard released, terminal restored, the last frames
    // in the sink and the trace flushed; the sound is closed when the machine
    // goes. Call it before the state that the timer handler uses is destroyed.
    void shutdown();

    // What the host could not do for the program during the run, a line
    // each (see RunAccount): for the program's entry to tell once the
    // terminal is restored. Empty when all went well.
    std::vector<std::string> account() const;

    void printText(const char* text) override;
    void setTextMode() override;
    bool runProgram(const char* name, const ExecParameterBlock& block) override;
    bool openFile(const char* name, std::uint16_t& handle) override;
    bool closeFile(std::uint16_t handle) override;
    bool allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) override;
    void writeTimerVector(TimerHandler handler) override;
    std::uint8_t readKeyboardData() override;
    void disableInterrupts() override;
    void enableInterrupts() override;

    struct Impl;

private:
    HostMachine(const PcOptions& options, std::FILE* traceFile, std::unique_ptr<FrameSink> sink);
    bool startRecording(const std::string& path, std::string& error);
    std::uint64_t reloadTimer(std::uint16_t divisor) override;
    void checkTimerWrite(const char* what) override;
    void checkpoint() override;

    std::unique_ptr<Impl> impl_;
};

} // namespace quandor
