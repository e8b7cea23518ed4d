// The module fuzzer's entry, for the tests that replay inputs through it.
#pragma once

#include "fuzz_machine.h"

#include <cstddef>
#include <cstdint>

namespace quandor {

inline constexpr int interruptsPerInput = 3000;

// Loads the bytes as a song on the machine and, when they load, plays them
// for the given number of timer interrupts; aborts on anything left behind.
void playModuleBytes(FuzzMachine& machine, const std::uint8_t* data, std::size_t size, int interrupts);

// The machine every input of the process runs on.
FuzzMachine& sharedFuzzMachine();

} // namespace quandor

// The same on the shared machine.
void playModuleBytes(const std::uint8_t* data, std::size_t size, int interrupts);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
