// The launcher: start-up, the two questions, and the fixed run script of songs
// and parts.
#pragma once

#include "card/card.h"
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

// Everything the program owns, wired together: what a program's entry creates
// and what each test creates afresh.
struct System {
    System(Platform& machine, CardPortIo& ports)
        : card(ports), player(machine, card), loader(machine, card, player),
          launcher(machine, card, player, loader) {}

    CardDriver card;
    Player player;
    ModuleLoader loader;
    Launcher launcher;
};

// Gives back to DOS the memory above the program's stack: the program's
// first act, and what a tool running one song does first too.
void shrinkProgramMemory(Platform& platform);

// The program: never returns (it ends through exitProgram).
[[noreturn]] void runLauncher(Launcher& launcher);
void runScript(Launcher& launcher);
void startSong(Launcher& launcher, const char* fileName);
void stopSong(Launcher& launcher);
[[noreturn]] void endRun(Launcher& launcher);

} // namespace quandor
