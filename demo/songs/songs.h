// The production's three songs.
#pragma once

#include "module_writer/module_writer.h"

namespace quandor::demo {

// part10.: four channels, C major, 140 beats a minute: a bright chip tune.
ModuleDescription composeChipSong();
// part11.: six channels, D minor, 100 beats a minute: slow pads, flute and bells.
ModuleDescription composeAmbientSong();
// part12.: eight channels, A minor, 150 beats a minute: a driving full band.
ModuleDescription composeDrivingSong();

} // namespace quandor::demo
