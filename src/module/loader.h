// The module loader: reads one tracker module into the player's tables, the
// pattern store and the card's sample memory.
#pragma once

#include "driver/card.h"
#include "module_format/module_format.h"
#include "platform/platform.h"
#include "player/player.h"

#include <array>
#include <cstdint>

namespace quandor {

inline constexpr std::uint16_t sampleStagingParagraphs = 4096; // 64 KB
// The most bytes of a sample the loader keeps: with its repeated last byte
// it still fits the 64 KB staging block.
inline constexpr std::uint32_t largestKeptSample = 65534;
// The sample data a record's length in words stands for in the file: the
// loader reads none for one or two words.
inline constexpr std::uint32_t sampleFileBytes(std::uint32_t words) { return words > 2 ? 2 * words : 0; }

enum LoadError : std::uint16_t {
    loadErrorNone = 0,
    loadErrorOpenFailed = 1,
    loadErrorNoMemory = 3,
};

// Pan positions of voices 0, 1, 2, ... for 4, 6 and 8 channels.
extern const std::array<std::array<std::uint8_t, 16>, 3> panTable;

struct ModuleLoader {
    ModuleLoader(Platform& machine, CardDriver& soundCard, Player& musicPlayer)
        : platform(machine), card(soundCard), player(musicPlayer) {}

    Platform& platform;
    CardDriver& card;
    Player& player;

    std::array<std::uint8_t, moduleHeaderSize> moduleHeader{};
    std::uint8_t hasThirtyOneInstruments = 0;
    std::uint16_t fileHandle = 0;
    MemoryBlock sampleStaging{};
    std::uint32_t nextCardAddress = 0;
    std::uint16_t loadError = loadErrorNone;
};

bool loadModule(ModuleLoader& loader, const char* fileName);
bool readModule(ModuleLoader& loader);
void freePatternStore(ModuleLoader& loader);

} // namespace quandor
