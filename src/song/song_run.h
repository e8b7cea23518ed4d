// A song playing on a machine, as the song's own rules follow it: its
// player, and the machine's next timer interrupt delivered on demand. The
// host side gives it (a song on the headless machine).
#pragma once

#include "song/song_player.h"

#include <cstdint>

namespace quandor::song {

class SongRun {
public:
    virtual ~SongRun() = default;
    virtual const SongPlayer& player() const = 0;
    // Delivers one timer interrupt; returns whether its player tick read a
    // row (nextInterruptReadsRow before it).
    virtual bool stepInterrupt() = 0;
};

} // namespace quandor::song
