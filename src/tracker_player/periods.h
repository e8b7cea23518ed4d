// ProTracker's pitch and waveform tables, the Amiga's rate of a period and
// the card's frequency control for a rate.
#pragma once

#include <array>
#include <cstdint>

namespace quandor::tracker {

inline constexpr unsigned notesPerRow = 36; // C-1 .. B-3
inline constexpr unsigned finetuneRows = 16;
// The first note of the table in the module's numbering (C-1).
inline constexpr std::uint8_t firstTableNote = 37;

// The 16 finetune rows (by nibble, 0..7 then -8..-1) of 36 periods, one
// array: an arpeggio past B-3 reads on into the next row.
extern const std::array<std::uint16_t, finetuneRows * notesPerRow> periodTable;
// The sine's magnitudes for positions 0..31.
extern const std::array<std::uint8_t, 32> sineTable;

inline constexpr std::uint16_t lowestSlidePeriod = 113;
inline constexpr std::uint16_t highestSlidePeriod = 856;

// The period of note index 0..35 in a finetune row.
inline std::uint16_t periodOf(unsigned finetune, unsigned noteIndex) {
    return periodTable[(finetune & 15) * notesPerRow + noteIndex];
}
// The first note of the finetune row at or above the period (a period
// between two notes belongs to the higher one); 35 below the row's end.
unsigned noteIndexAtOrAbove(unsigned finetune, std::uint16_t period);

// The PAL Amiga's rate for a period, 7,093,789.2 / (2 * period) Hz, in
// 1/256 Hz (the replays' frequency unit); 0 for period 0.
std::uint32_t amigaFrequency(std::uint16_t period);

// A frequency in 1/256 Hz as the card's frequency control at that many
// active voices (at least 14 served): 2 * round(512 * rate * voices /
// 617,400), at most 0xFFFE.
std::uint16_t frequencyControl(std::uint32_t frequency, unsigned activeVoices);

} // namespace quandor::tracker
