/*
 * Checks the constant pitch tables and the two lookups built on them, from period to note and from
 * period to card frequency. The tables are tested by exact sums and bounds as well as by musical
 * relations between their entries, so a failure tells whether one value or the whole layout is
 * off. The lookups take any 16-bit period, so their tests go past the end of the tables.
 */
#include "driver/card.h"
#include "player/tables.h"
#include "support/recording_ports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace quandor {
namespace {

TEST(PitchTables, NoteOfPeriod) {
    struct Case {
        std::uint16_t period;
        std::uint8_t note;
    };
    // Between two notes a period belongs to the lower one; past 856 it is note 0.
    const Case cases[] = {{856, 0}, {809, 0}, {808, 1}, {763, 1}, {762, 2}, {500, 9},  {114, 34},  {113, 35},
                          {1, 35},  {0, 35},  {857, 0}, {907, 0}, {908, 0}, {4095, 0}, {0xFFFF, 0}};
    // The conversion to int makes a failure print the note as a number; a std::uint8_t would be
    // printed as a character.
    for (const auto& c : cases) EXPECT_EQ(int{noteOfPeriod(c.period)}, int{c.note}) << "period " << c.period;
    for (std::size_t p = 0; p < periodToNote.size(); ++p)
        ASSERT_EQ(noteOfPeriod(static_cast<std::uint16_t>(p)), periodToNote[p]);
}

// Periods fall as notes rise, so the right note is the last one whose period is not below p. For p
// = 800 that is note 1, since 808 >= 800 > 762. The check also limits the table to periods up to
// 856, the largest in row 0.
TEST(PitchTables, PeriodToNoteIsTheLowestNoteAtOrBelowThePeriod) {
    const auto& row = periodTable[0];
    for (std::size_t p = 0; p < periodToNote.size(); ++p) {
        const std::uint8_t note = periodToNote[p];
        ASSERT_LE(note, 35);
        ASSERT_GE(row[note], p) << "period " << p;
        // Note 35 is the last entry and has no successor to compare with; smaller periods, down to
        // 0, all belong to it.
        if (note < 35) {
            ASSERT_LT(row[note + 1], p) << "period " << p;
        }
    }
}

TEST(PitchTables, RowBounds) {
    // First and last entries are the slides' maxPeriod and minPeriod of each finetune row.
    const std::uint16_t first[16] = {856, 850, 844, 838, 832, 826, 820, 814, 907, 900, 894, 887, 881, 875, 868, 862};
    const std::uint16_t last[16] = {113, 113, 112, 111, 110, 109, 109, 108, 120, 119, 118, 118, 117, 116, 115, 114};
    for (std::size_t r = 0; r < 16; ++r) {
        EXPECT_EQ(periodTable[r][0], first[r]) << "row " << r;
        EXPECT_EQ(periodTable[r][35], last[r]) << "row " << r;
    }
    // Row 8 begins one note lower than row 0, so its second entry is row 0's first, 856.
    EXPECT_EQ(periodTable[8][1], periodTable[0][0]);
}

TEST(PitchTables, EveryEntryExact) {
    // Sum of (entry number + 1) x period per row: any changed, missing or
    // swapped entry moves it. Irregular entries such as 494 in row 12 and 203
    // in row 15 belong to the table and must stay.
    const std::uint32_t weighted[16] = {168931, 167962, 166733, 165566, 164358, 163193, 162019, 160809,
                                        178987, 177853, 176614, 175407, 174090, 172909, 171635, 170337};
    for (std::size_t r = 0; r < 16; ++r) {
        std::uint32_t sum = 0;
        // Weights start at 1 because a weight of 0 would let a wrong first entry pass. Swapping
        // two neighbours changes the sum by their difference, which is never 0 in a falling row.
        for (std::size_t i = 0; i < 36; ++i) sum += static_cast<std::uint32_t>(i + 1) * periodTable[r][i];
        EXPECT_EQ(sum, weighted[r]) << "row " << r;
    }
}

TEST(PitchTables, RowsAreOctavesAndNegativeRowsAreShiftedPositiveRows) {
    for (std::size_t r = 0; r < 16; ++r) {
        for (std::size_t i = 0; i < 36; ++i) {
            if (i > 0) {
                ASSERT_LT(periodTable[r][i], periodTable[r][i - 1]) << "row " << r << " entry " << i;
            }
            // Twelve entries up, the period halves, as from 856 to 428. Rounding to whole periods
            // allows a small error: 453 halves to 226, and twice that is 1 off.
            if (i >= 12) {
                ASSERT_LE(std::abs(2 * periodTable[r][i] - periodTable[r][i - 12]), 2) << "row " << r << " entry " << i;
            }
            ASSERT_GE(periodTable[r][i], 108);
            ASSERT_LE(periodTable[r][i], 907);
        }
    }
    // Rows 8 to 15 are rows 0 to 7 moved up by one entry, give or take 1 for rounding. Their entry
    // 0 has no counterpart and is covered by the row bounds.
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t i = 0; i < 35; ++i)
            ASSERT_LE(std::abs(periodTable[8 + k][i + 1] - periodTable[k][i]), 1)
                << "row " << 8 + k << " entry " << i + 1;
}

TEST(PitchTables, VibratoSineIsTheRoundedHalfSine) {
    for (int i = 0; i < 32; ++i) {
        // Only half a wave is stored: entry 0 is 0, entry 8 is 180 and entry 16 is the crest, 255.
        // The sign of the other half has to come from the code that uses the table.
        const auto expected = static_cast<int>(std::lround(255.0 * std::sin(M_PI * i / 32.0)));
        EXPECT_EQ(vibratoSine[static_cast<std::size_t>(i)], expected) << "entry " << i;
    }
}

TEST(PitchTables, FrequencyLookupHoldsPeriodsAbove908) {
    RecordingPorts ports;
    CardDriver card(ports);
    // Each entry gets its own value, so the result shows which index was read: 908 holds 2725 and
    // 907 holds 2722.
    for (std::size_t p = 0; p < card.frequencyTable.size(); ++p)
        card.frequencyTable[p] = static_cast<std::uint16_t>(p * 3 + 1);
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0, 0},     {107, 107},  {907, 907},   {908, 908},
                                                             {909, 908}, {4095, 908}, {0xFFFF, 908}};
    for (const auto& [period, entry] : cases)
        EXPECT_EQ(frequencyAtPeriod(card, period), card.frequencyTable[entry]) << "period " << period;
}

} // namespace
} // namespace quandor
