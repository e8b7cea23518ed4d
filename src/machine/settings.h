// The host machine's settings, from the environment: the card's base port
// (ULTRASND), the sound output (QUANDOR_AUDIO), the trace file
// (QUANDOR_TRACE), the conventional memory (QUANDOR_MEMORY_KB), the card's
// output mode (QUANDOR_CARD) and what leaves it (QUANDOR_OUTPUT), the video
// file the run is recorded into (QUANDOR_RECORD); also
// QUANDOR_PART_SECONDS, which only the parts read, checked so that a bad
// value ends the run before it starts. An empty variable counts as unset.
#pragma once

#include "gus/gus_card.h"
#include "gus/mix_kernels.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quandor {

// The longest a part may be asked to run by QUANDOR_PART_SECONDS.
inline constexpr double maxPartSeconds = 3600;

struct HostSettings {
    std::uint16_t cardBase = defaultCardBase;
    std::string audio = "sdl";
    std::string tracePath;  // empty: no trace
    std::string recordPath; // empty: no recording; else a .mkv or .mp4 file
    std::uint32_t memoryKb = 600;
    CardMode cardMode = CardMode::authentic;
    CardOutput cardOutput = CardOutput::line;
};

// The value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// False with a one-line message naming the variable for the first bad value.
bool readHostSettings(const EnvironmentLookup& lookup, HostSettings& settings, std::string& error);

// QUANDOR_OUTPUT alone (line or dac), as readHostSettings reads it: output
// is left as it is when the variable is unset or empty.
bool readOutputSetting(const EnvironmentLookup& lookup, CardOutput& output, std::string& error);

// The card's mix path: QUANDOR_SIMD when set (scalar, avx2 or avx512), else
// the fastest this processor runs. A path the processor lacks, or an unknown
// name, falls back to the fastest available one below it, with one line on
// standard error the first time in the process. Every machine reads it when
// it builds its card (a test may set it between machines).
gus::SimdPath simdPathSetting();

// QUANDOR_MEMORY_KB alone, read as readHostSettings reads it: memoryKb is
// left as it is when the variable is unset or empty.
bool readMemorySetting(const EnvironmentLookup& lookup, std::uint32_t& memoryKb, std::string& error);

} // namespace quandor
