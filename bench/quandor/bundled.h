// The bundled songs rendered as quandor-player renders them, beside the
// bare mix loop: each render's speed as a multiple of the loop's.
#pragma once

#include "song_run.h"

#include <map>
#include <string>

namespace quandor::bench {

// Writes part10. to part12. into the folder; false when it cannot.
bool writeBundledSongs(const SongFolder& folder);
// Registers the bare loop and the bundled songs' render cases.
void registerBundledCases(const SongFolder& folder);
// Prints the ratios from the cases' music_x counters, by case name.
void printBundledFigures(const std::map<std::string, double>& musicFactor);

} // namespace quandor::bench
