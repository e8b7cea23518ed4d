/*
 * Checks the driver's frequency and volume tables and the port traffic of initCard. The table
 * tests combine chosen entries with rules that hold across a range, such as order and clear low
 * bits. For the reset, expectedReset builds the whole trace from small helpers, and the test
 * compares it with what RecordingPorts saw. The last test confirms that initCard also fills the
 * card's own frequency table.
 */
#include "driver/card.h"
#include "driver/trace_compare.h"
#include "support/recording_ports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace quandor {
namespace {

// Must match the recorder's format exactly; digits is the zero-padded width of the value, so
// ("out8", 0x343, 0x4C, 2) gives "out8 0343 4c".
std::string hexLine(const char* kind, unsigned port, unsigned value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %04x %0*x", kind, port, digits, value);
    return text;
}

TEST(FrequencyTable, TellingRows) {
    struct Row {
        unsigned period;
        unsigned entry;
    };
    // 453 rounds up (remainder 2300); 428 keeps its quotient (remainder 20).
    const Row rows[] = {{108, 1094}, {113, 1045}, {214, 552}, {428, 276}, {453, 261},
                        {508, 233},  {856, 138},  {907, 130}, {908, 130}};
    FrequencyTable table{};
    fillFrequencyTable(table);
    for (const Row& row : rows) EXPECT_EQ(table[row.period], row.entry) << "period " << row.period;
}

TEST(FrequencyTable, WritesPeriods108To908Only) {
    FrequencyTable table;
    // A marker no computed entry reaches, the largest being 1094 at period 108, so untouched
    // entries stand out.
    table.fill(0xFFFF);
    fillFrequencyTable(table);
    for (unsigned p = 0; p < 108; ++p) ASSERT_EQ(table[p], 0xFFFF) << "period " << p << " was written";
    for (unsigned p = 108; p <= 908; ++p) {
        ASSERT_NE(table[p], 0xFFFF) << "period " << p << " not written";
        // Entry 107 still holds the marker, so comparing with it would prove nothing. Equal
        // neighbours are allowed: 907 and 908 both give 130.
        if (p > 108) {
            ASSERT_LE(table[p], table[p - 1]) << "period " << p;
        }
    }
}

TEST(VolumeTable, RisesStrictlyWithClearLowBitsFromTheFloor) {
    EXPECT_EQ(volumeTable[0], 0x4E20);
    EXPECT_EQ(volumeTable[63], 0xDF80);
    std::set<unsigned> highBytes;
    for (std::size_t i = 0; i < volumeTable.size(); ++i) {
        EXPECT_EQ(volumeTable[i] & 0xF, 0) << "index " << i;
        if (i > 0) {
            EXPECT_GT(volumeTable[i], volumeTable[i - 1]) << "index " << i;
        }
        highBytes.insert(volumeTable[i] >> 8);
    }
    // Fewer high bytes than entries: some neighbours differ only in bits 4 to 7, so the high byte
    // alone can't tell all volumes apart.
    EXPECT_EQ(highBytes.size(), 43u);
}

// The reset as a list of port accesses, for a card at 0x240.
std::vector<std::string> expectedReset() {
    std::vector<std::string> lines;
    const unsigned base = 0x240;
    auto reg8 = [&](unsigned reg, unsigned value) {
        lines.push_back(hexLine("out8", base + 0x103, reg, 2));
        lines.push_back(hexLine("out8", base + 0x105, value, 2));
    };
    // The value read is 0 because the test queues no reads.
    auto read8 = [&](unsigned reg) {
        lines.push_back(hexLine("out8", base + 0x103, reg, 2));
        lines.push_back(hexLine("in8", base + 0x105, 0, 2));
    };
    auto delay = [&] {
        for (int i = 0; i < 6; ++i) lines.push_back(hexLine("in8", base, 0, 2));
    };
    reg8(0x4C, 0);
    delay();
    reg8(0x4C, 1);
    delay();
    reg8(0x41, 0);
    reg8(0x45, 0);
    reg8(0x49, 0);
    reg8(0x0E, 0xD3);
    lines.push_back(hexLine("in8", base + 0x006, 0, 2));
    read8(0x41);
    read8(0x49);
    read8(0x8F);
    // The same traffic as silenceVoices(32). The counter is signed so that the loop can end below
    // voice 0.
    for (int voice = 31; voice >= 0; --voice) {
        lines.push_back(hexLine("out8", base + 0x102, static_cast<unsigned>(voice), 2));
        reg8(0x00, 3);
        reg8(0x0D, 3);
    }
    read8(0x41);
    read8(0x49);
    read8(0x8F);
    reg8(0x4C, 7);
    for (unsigned voice = 0; voice < 20; ++voice) {
        lines.push_back(hexLine("out8", base + 0x102, voice, 2));
        reg8(0x06, 0x3F);
        lines.push_back(hexLine("out8", base + 0x103, 0x09, 2));
        lines.push_back(hexLine("out16", base + 0x104, 0x4E20, 4));
    }
    return lines;
}

TEST(InitCard, ResetTrafficInExactOrder) {
    RecordingPorts ports;
    CardDriver card(ports);
    card.cardPort = 0x240;
    initCard(card);
    EXPECT_TRUE(sameTrace(ports.lines, expectedReset()));
    // 31 accesses before the silencing, 160 for it, 8 up to the last write to 0x4C, and 5 for each
    // of 20 voices.
    EXPECT_EQ(ports.lines.size(), 299u);
}

TEST(InitCard, FillsTheFrequencyTableAndLeavesLowPeriodsZero) {
    RecordingPorts ports;
    CardDriver card(ports);
    // Zero before initCard, so the value checked below must come from that call.
    EXPECT_EQ(card.frequencyTable[428], 0);
    initCard(card);
    EXPECT_EQ(card.frequencyTable[0], 0);
    EXPECT_EQ(card.frequencyTable[107], 0);
    EXPECT_EQ(card.frequencyTable[108], 0x446);
    EXPECT_EQ(card.frequencyTable[428], 276);
}

} // namespace
} // namespace quandor
