// Each voice's output level, read from the card as it plays: the swing of
// the sample bytes just ahead of the voice's cursor (in its direction, round
// its loop or up to its end) times the gain of its current volume register.
// A stopped voice holds one sample value, a constant that the line out does
// not pass, so its level is 0. A bidirectional loop is read as a forward
// one, and 16-bit voices as bytes: the player uses neither.
#pragma once

#include "gus/gus_card.h"

#include <array>

namespace quandor::tool {

// 0 (silence) to 1 (full scale).
double voiceLevel(const GusCard& card, int voice);

// Fraction 0 to 1 of a bar for a level, on a scale of 48 dB.
double levelBar(double level);

// Bars that rise at once and fall back slowly between redraws, as a meter does.
class LevelMeters {
public:
    // falls: the redraws' worth of falling since the last update (play
    // updates at each of its redraws, 50 ms apart).
    void update(const GusCard& card, int voices, double falls = 1);
    double bar(int voice) const { return shown_[static_cast<std::size_t>(voice)]; }
    void clear() { shown_.fill(0); }

private:
    std::array<double, 32> shown_{};
};

} // namespace quandor::tool
