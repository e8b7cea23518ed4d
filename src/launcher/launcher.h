// The launcher: start-up, the two questions, and the fixed run script of songs
// and parts.
#pragma once

#include "driver/card.h"
#include "module/loader.h"
#include "platform/platform.h"
#include "player/player.h"

#include <cstdint>

namespace quandor {

struct Launcher {
    Launcher(Platform& machine, CardDriver& soundCard, Player& musicPlayer, ModuleLoader& moduleLoader)
        : platform(machine), card(soundCard), player(musicPlayer), loader(moduleLoader) {}

    Platform& platform;
    CardDriver& card;
    Player& player;
    ModuleLoader& loader;

    std::uint8_t noSoundCard = 0;
    bool songPlaying = false;
};

// Gives back to DOS the memory above the program's stack: the program's
// first act, and what a tool running one song does first too.
void shrinkProgramMemory(Platform& platform);

// The program: never returns (it ends through exitProgram).
[[noreturn]] void runLauncher(Launcher& launcher);
[[noreturn]] void runScript(Launcher& launcher);
// The song loaded and its handler hooked; a song that cannot be loaded ends
// the run through endRun.
void startSong(Launcher& launcher, const char* fileName);
// startSong's load and start, whatever noSoundCard says: false, with the
// loader's loadError, when the song cannot be loaded.
bool loadAndStartSong(Launcher& launcher, const char* fileName);
void stopSong(Launcher& launcher);
[[noreturn]] void endRun(Launcher& launcher);

} // namespace quandor
