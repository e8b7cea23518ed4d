/*
 * Checks the card operations by recording their port accesses and comparing them, line by line,
 * with an expected trace. A table row holds an operation, the values its port reads get, its
 * result and its trace; a trace line gives direction and width, port and value in hex. The table
 * test runs each row against its own RecordingPorts and CardDriver. The other tests cover moving
 * the card to another base port and the voice order of a full silencing.
 */
#include "driver/card.h"
#include "driver/trace_compare.h"
#include "support/recording_ports.h"

#include <gtest/gtest.h>

#include <functional>

namespace quandor {
namespace {

struct OperationCase {
    const char* name;
    // Handed out front to back; once the queue is empty, reads give 0. The cardDelay row shows it:
    // two queued values, then four zeros for its six reads.
    std::deque<std::uint16_t> reads;          // what the card answers, in order
    std::function<unsigned(CardDriver&)> run; // returns the operation's result (0 when it has none)
    unsigned result;
    std::vector<std::string> lines;
};

// The rows are built on the first call and live until the program ends, so the returned reference
// stays valid.
const std::vector<OperationCase>& operationCases() {
    static const std::vector<OperationCase> cases = {
        {"setMixControl(1)",
         {},
         [](CardDriver& c) {
             setMixControl(c, 1);
             return 0u;
         },
         0,
         {"out8 0220 01"}},
        {"setMixControl(3)",
         {},
         [](CardDriver& c) {
             setMixControl(c, 3);
             return 0u;
         },
         0,
         {"out8 0220 03"}},
        {"cardDelay",
         {0x11, 0x22},
         [](CardDriver& c) {
             cardDelay(c);
             return 0u;
         },
         0,
         {"in8 0220 11", "in8 0220 22", "in8 0220 00", "in8 0220 00", "in8 0220 00", "in8 0220 00"}},
        {"readIrqStatus", {0x5A}, [](CardDriver& c) { return unsigned{readIrqStatus(c)}; }, 0x5A, {"in8 0226 5a"}},
        {"selectVoice(31)",
         {},
         [](CardDriver& c) {
             selectVoice(c, 31);
             return 0u;
         },
         0,
         {"out8 0322 1f"}},
        {"writeRegister8(0x0C, 9)",
         {},
         [](CardDriver& c) {
             // Register access takes two steps: the register number goes to base + 0x103, then a
             // byte to base + 0x105 or a word to base + 0x104. The number goes first because the
             // data write doesn't carry it.
             writeRegister8(c, 0x0C, 9);
             return 0u;
         },
         0,
         {"out8 0323 0c", "out8 0325 09"}},
        {"writeRegister16(0x01, 0x0446)",
         {},
         [](CardDriver& c) {
             writeRegister16(c, 0x01, 0x0446);
             return 0u;
         },
         0,
         {"out8 0323 01", "out16 0324 0446"}},
        {"readRegister8(0x41)",
         {0x12},
         [](CardDriver& c) { return unsigned{readRegister8(c, 0x41)}; },
         0x12,
         {"out8 0323 41", "in8 0325 12"}},
        {"readRegister16(0x8A)",
         {0xBEEF},
         [](CardDriver& c) { return unsigned{readRegister16(c, 0x8A)}; },
         0xBEEF,
         {"out8 0323 8a", "in16 0324 beef"}},
        {"writeCardMemory(0x1FFFF, 0xAB)",
         {},
         [](CardDriver& c) {
             // The address is split over two registers: 0x1FFFF gives 0xFFFF for 0x43 and 0x01 for
             // 0x44. The data byte goes to base + 0x107 last, when the whole address is set.
             writeCardMemory(c, 0x1FFFF, 0xAB);
             return 0u;
         },
         0,
         {"out8 0323 43", "out16 0324 ffff", "out8 0323 44", "out8 0325 01", "out8 0327 ab"}},
        {"writeCardMemory(0xFFFFF, 0)",
         {},
         [](CardDriver& c) {
             writeCardMemory(c, 0xFFFFF, 0);
             return 0u;
         },
         0,
         {"out8 0323 43", "out16 0324 ffff", "out8 0323 44", "out8 0325 0f", "out8 0327 00"}},
        {"writeVoiceAddress(0x0A, 0x12345)",
         {},
         [](CardDriver& c) {
             // The address is spread over two registers: 0x12345 >> 7 is 0x0246 for the given one,
             // and the low seven bits, 0x45 << 9, make 0x8A00 for the next. The readVoicePosition
             // row reverses this but keeps 16 bits, so 0x12345 comes back as 0x2345.
             writeVoiceAddress(c, 0x0A, 0x12345);
             return 0u;
         },
         0,
         {"out8 0323 0a", "out16 0324 0246", "out8 0323 0b", "out16 0324 8a00"}},
        {"writeVoiceAddress(0x04, 0xFFFFF)",
         {},
         [](CardDriver& c) {
             writeVoiceAddress(c, 0x04, 0xFFFFF);
             return 0u;
         },
         0,
         {"out8 0323 04", "out16 0324 1fff", "out8 0323 05", "out16 0324 fe00"}},
        {"writeVoiceAddress(0x02, 0xFFFF + 1)",
         {},
         [](CardDriver& c) {
             // The first address that needs a 17th bit: cut to 16 bits on the way, it would give a
             // high word of 0 instead of 0x0200.
             writeVoiceAddress(c, 0x02, std::uint32_t{0xFFFF} + 1);
             return 0u;
         },
         0,
         {"out8 0323 02", "out16 0324 0200", "out8 0323 03", "out16 0324 0000"}},
        {"readVoicePosition",
         {0x0246, 0x8BE0},
         [](CardDriver& c) { return unsigned{readVoicePosition(c)}; },
         0x2345,
         {"out8 0323 8a", "in16 0324 0246", "out8 0323 8b", "in16 0324 8be0"}},
        // Bits 15..13 of the high word and the fraction in the low word are dropped.
        {"readVoicePosition drops fraction",
         {0xFFFF, 0x01FF},
         [](CardDriver& c) { return unsigned{readVoicePosition(c)}; },
         0xFF80,
         {"out8 0323 8a", "in16 0324 ffff", "out8 0323 8b", "in16 0324 01ff"}},
        {"rampVolume up",
         {},
         [](CardDriver& c) {
             // The lower volume goes to 0x07 and the higher to 0x08, between two writes to 0x0D: 3
             // before them, the direction after them, 0 for a rise.
             rampVolume(c, 0x4E20, 0xDF80);
             return 0u;
         },
         0,
         {"out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 4e20", "out8 0323 08", "out16 0324 df80",
          "out8 0323 0d", "out8 0325 00"}},
        {"rampVolume down",
         {},
         [](CardDriver& c) {
             // Swapped arguments leave the bounds in the same registers; only the last write to
             // 0x0D differs, 0x40 instead of 0.
             rampVolume(c, 0xDF80, 0x4E20);
             return 0u;
         },
         0,
         {"out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 4e20", "out8 0323 08", "out16 0324 df80",
          "out8 0323 0d", "out8 0325 40"}},
        {"rampVolume equal",
         {},
         [](CardDriver& c) {
             // Equal volumes count as falling, so only a strictly higher target gives 0.
             rampVolume(c, 0xC300, 0xC300);
             return 0u;
         },
         0,
         {"out8 0323 0d", "out8 0325 03", "out8 0323 07", "out16 0324 c300", "out8 0323 08", "out16 0324 c300",
          "out8 0323 0d", "out8 0325 40"}},
        {"silenceVoices(2)",
         {},
         [](CardDriver& c) {
             // A count of 2 means voices 1 and 0, higher first, with five writes each: the select,
             // then 3 into registers 0x00 and 0x0D.
             silenceVoices(c, 2);
             return 0u;
         },
         0,
         {"out8 0322 01", "out8 0323 00", "out8 0325 03", "out8 0323 0d", "out8 0325 03", "out8 0322 00",
          "out8 0323 00", "out8 0325 03", "out8 0323 0d", "out8 0325 03"}},
        {"silenceVoices(0)",
         {},
         [](CardDriver& c) {
             silenceVoices(c, 0);
             return 0u;
         },
         0,
         {}},
    };
    return cases;
}

TEST(CardOperations, PortTrafficAndResults) {
    for (const auto& test : operationCases()) {
        SCOPED_TRACE(test.name);
        RecordingPorts ports;
        ports.readValues = test.reads;
        CardDriver card(ports);
        EXPECT_EQ(test.run(card), test.result);
        EXPECT_TRUE(sameTrace(ports.lines, test.lines));
    }
}

TEST(CardOperations, EveryPortFollowsCardPort) {
    RecordingPorts ports;
    CardDriver card(ports);
    // The table rows expect the default base of 0x220; with another base, a port number fixed in
    // the code would show up as a mismatch.
    card.cardPort = 0x270;
    setMixControl(card, 1);
    readIrqStatus(card);
    selectVoice(card, 0);
    writeCardMemory(card, 0, 0);
    readRegister16(card, 0x8A);
    EXPECT_TRUE(
        sameTrace(ports.lines, {"out8 0270 01", "in8 0276 00", "out8 0372 00", "out8 0373 43", "out16 0374 0000",
                                "out8 0373 44", "out8 0375 00", "out8 0377 00", "out8 0373 8a", "in16 0374 0000"}));
}

TEST(CardOperations, SilencingAllVoicesRunsFromTheTopVoiceDown) {
    RecordingPorts ports;
    CardDriver card(ports);
    silenceVoices(card, 32);
    // 32 voices at five writes each.
    ASSERT_EQ(ports.lines.size(), 160u);
    std::vector<std::string> selects;
    for (const auto& line : ports.lines)
        if (line.rfind("out8 0322 ", 0) == 0) selects.push_back(line.substr(10));
    // Stops the test on a wrong count, since front() and back() are undefined on an empty vector.
    ASSERT_EQ(selects.size(), 32u);
    EXPECT_EQ(selects.front(), "1f");
    EXPECT_EQ(selects.back(), "00");
}

} // namespace
} // namespace quandor
