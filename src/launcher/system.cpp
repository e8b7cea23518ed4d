/*
 * Runs start-up in the launcher's order: memory shrunk, port stored, card initialised, then the
 * song loaded and started.
 */
#include "launcher/system.h"

namespace quandor {

LoadResult startSongOnCard(System& system, std::uint16_t port, const char* fileName) {
    shrinkProgramMemory(system.launcher.platform);
    system.card.cardPort = port;
    initCard(system.card);
    if (!loadAndStartSong(system.launcher, fileName)) return {false, system.loader.loadError};
    return {true, loadErrorNone};
}

} // namespace quandor
