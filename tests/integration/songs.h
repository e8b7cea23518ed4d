// Songs for the whole-path checks, written with the module writer.
#pragma once

#include "module_writer/module_writer.h"

#include <string>

namespace quandor::integration {

// Every channel busy: notes on most rows, slides, arpeggio, vibrato, tone
// portamento, sample offsets, volume changes, a speed and a tempo change,
// looped and one-shot samples; the order table plays a pattern twice.
ModuleDescription busySong(int channels, const std::string& signature);

// One looped tone, started on the first row and then held: the song goes on
// in an empty pattern that jumps to itself, so nothing touches the voice
// again but the unchanged frequency and volume of every tick.
ModuleDescription steadyTone();

// By name for the scripts: "busy4", "busy8" or "steady"; false for another.
bool songNamed(const std::string& name, ModuleDescription& song);

} // namespace quandor::integration
