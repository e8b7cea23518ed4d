// One module file through everything a song does, as the fuzzer runs it.
#pragma once

#include "fuzz_machine.h"
#include "song/song_player.h"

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
    bool interruptsEnabled = false;

    bool clean() const { return openHandles == 0 && paragraphsLost == 0 && timerVectorRestored && interruptsEnabled; }
};

namespace quandor {

inline constexpr int interruptsPerInput = 3000;

// Loads the bytes as a song on the machine with the player given and, when
// they load, plays them for the given number of timer interrupts, then stops
// and releases the song; reports what is left behind.
ModuleRun playModuleBytes(FuzzMachine& machine, const std::uint8_t* data, std::size_t size, int interrupts,
                          song::PlayerKind player = song::PlayerKind::launcher);

// The machine every input of the process runs on.
FuzzMachine& sharedFuzzMachine();

// The same on the shared machine.
ModuleRun playModuleBytes(const std::uint8_t* data, std::size_t size, int interrupts,
                          song::PlayerKind player = song::PlayerKind::launcher);

// Both players, one after the other.
inline constexpr song::PlayerKind everyPlayer[] = {song::PlayerKind::launcher, song::PlayerKind::tracker};

// Reads the bytes with the tracker module's reader (tracker/module_reader.h).
// False when what it read breaks the module's own rules: an order naming a
// pattern it lacks, a pattern not of rows x channels cells, a sample whose
// length is not its data's or whose loop leaves it; true for a refusal with
// a reason or a sound module.
bool trackerReadIsSound(const std::uint8_t* data, std::size_t size);

} // namespace quandor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
