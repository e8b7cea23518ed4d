// Render speed: the whole system (player, card emulation, and for 48 kHz the
// sinks' resampler) run as fast as one core allows, as Google Benchmark
// cases. Each reports music_x: seconds of music per second of CPU.
#pragma once

#include "song_run.h"

#include <string>

namespace quandor::bench {

struct BenchSong {
    const char* label;    // "4 channels"
    const char* key;      // in the case names: "4ch"
    const char* fileName; // in the song folder
};

enum class RenderTarget {
    cardRate,   // frames straight from the card, counted
    sdlFilter,  // resampled to 48 kHz with the SDL sink's filter
    fileFilter, // resampled to 48 kHz with the file sink's filter
};

const char* targetLabel(RenderTarget target);
std::string renderCaseName(const BenchSong& song, RenderTarget target);
void registerRenderCases(const SongFolder& folder, const BenchSong& song);

} // namespace quandor::bench
