// One module file through everything a song does, as the fuzzer runs it.
#pragma once

#include <cstddef>
#include <cstdint>

// What a run left behind. The fuzzer aborts on a run that is not clean; the
// replay tests check each field.
struct ModuleRun {
    bool loaded = false;
    std::uint32_t cardWritesWhilePlaying = 0;
    int openHandles = 0;
    std::int64_t paragraphsLost = 0;
    bool timerVectorRestored = false;

    bool clean() const { return openHandles == 0 && paragraphsLost == 0 && timerVectorRestored; }
};

ModuleRun playModuleBytes(const std::uint8_t* data, std::size_t size, int interrupts);
