// The live display of play: the song position, the tempo, each channel's
// level beside its voice's card state, and the rows of the pattern around
// the one playing, fitted to the terminal's size on every redraw.
#pragma once

#include "gus/gus_card.h"
#include "player/state.h"

#include <cstdint>
#include <string>

namespace quandor::tool {

struct DisplayFacts {
    std::string fileName;
    double cardRate = 0;
    int deviceRate = 0;          // 0: no sound device
    std::uint64_t underruns = 0;
    double seconds = 0;
};

// The screen's text for a terminal of width x height: lines ending in
// "erase to end of line", cursor home first, the rest of the screen erased.
std::string drawDisplay(const PlayerState& state, const GusCard& card, const DisplayFacts& facts, int width,
                        int height);

// A cell's note as the tracker shows it ("C-2", "A#3"), "---" for none,
// the period in digits when it is not on the finetune-0 scale.
std::string noteName(std::uint16_t period);

} // namespace quandor::tool
