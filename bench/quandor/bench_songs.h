// The two songs the benchmark plays: busy on purpose, so that every player
// tick has notes or effects to work on in most channels.
#pragma once

#include <cstdint>
#include <vector>

namespace quandor::bench {

// A 4-channel "M.K." module: notes on most rows, arpeggio, vibrato, slides,
// tone portamento, volume slides and retriggers, looped samples of a few KB.
std::vector<std::uint8_t> busyFourChannelSong();
// The same kind of song over 8 channels, signature "8CHN".
std::vector<std::uint8_t> busyEightChannelSong();

} // namespace quandor::bench
