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
    Launcher(Platform& platform, Card& card, Player& player, ModuleLoader& loader)
        : platform(platform), card(card), player(player), loader(loader) {}

    Platform& platform;
    Card& card;
    Player& player;
    ModuleLoader& loader;

    std::uint8_t noSoundCard = 0;
    bool songPlaying = false;
};

// Everything the program owns, wired together: what a program's entry creates
// and what each test creates afresh.
struct System {
    System(Platform& platform, CardPortIo& io)
        : card(io), player(platform, card), loader(platform, card, player),
          launcher(platform, card, player, loader) {}

    Card card;
    Player player;
    ModuleLoader loader;
    Launcher launcher;
};

// The program: never returns (it ends through exitProgram).
[[noreturn]] void runLauncher(Launcher& launcher);
void runScript(Launcher& launcher);
void startSong(Launcher& launcher, const char* fileName);
void stopSong(Launcher& launcher);
[[noreturn]] void endRun(Launcher& launcher);

} // namespace quandor
