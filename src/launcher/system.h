// Everything the program owns, wired together: what a program's entry creates
// and what each tool and test creates afresh. And the one way to have a song
// playing on the card without the launcher's run around it.
#pragma once

#include "driver/card.h"
#include "launcher/launcher.h"
#include "module/loader.h"
#include "platform/platform.h"
#include "player/player.h"

#include <cstdint>

namespace quandor {

struct System {
    System(Platform& machine, CardPortIo& ports)
        : card(ports), player(machine, card), loader(machine, card, player), launcher(machine, card, player, loader) {}

    CardDriver card;
    Player player;
    ModuleLoader loader;
    Launcher launcher;
};

struct LoadResult {
    bool playing = false;                    // loaded, and the player's handler hooked
    std::uint16_t loadError = loadErrorNone; // why not, as the loader says it
};

// The launcher's steps up to a song playing, without its questions and
// without ending the program when the song does not load: the memory shrink
// of start-up, the card at port, initCard, then the song started as the run
// script starts it. stopSong ends it.
LoadResult startSongOnCard(System& system, std::uint16_t port, const char* fileName);

} // namespace quandor
