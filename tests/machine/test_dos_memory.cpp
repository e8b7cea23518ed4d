/*
 * Checks a first-fit allocator for memory counted in 16-byte paragraphs and addressed by segment.
 * A table of scenarios runs scripted steps against a fresh DosMemory and compares each result, the
 * segment of each new block and, at the end, the largest free block. The other tests look at the
 * bytes behind the blocks, the top of the segment range and the size a program works out from its
 * entry registers. The program's block covers the whole arena at first, so a test has to shrink it
 * before an allocation can succeed.
 */
#include "machine/dos_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quandor {
namespace {

// A program block of 0x100 paragraphs at segment 0x1000 with 0x300 more
// above it: the whole arena is 0x400 paragraphs.
constexpr std::uint16_t base = 0x1000;

enum class Op { resizeProgram, allocate, free };

// The segment is compared only when an allocation succeeds, so steps that fail or do not allocate
// carry 0 there.
struct Step {
    Op op;
    std::uint32_t paragraphs; // for resize and allocate
    const char* name;         // allocate: names the block; free: the block to free
    bool ok;
    std::uint16_t segment; // allocate: where the block must start
};

// largestFreeAfter is compared once, after the last step; it shows a hole that was lost or left
// unmerged even when every step returned what it should.
struct Scenario {
    const char* what;
    std::vector<Step> steps;
    std::uint32_t largestFreeAfter;
};

TEST(DosMemory, FirstFitAllocationFailureMergeAndResize) {
    // The arena ends at 0x1000 + 0x400 = 0x1400. In the first-fit scenario a to d end at 0x1170,
    // so once e and f have refilled the two holes, the tail of 0x1400 - 0x1170 = 0x290 is the
    // largest free block. In the growth scenario a ends at 0x1110, which leaves 0x2F0 above it,
    // more than the 0xC0 that b gives back.
    const std::vector<Scenario> scenarios = {
        {"the program owns everything at entry", {{Op::allocate, 1, "a", false, 0}}, 0},
        {"shrink, then allocations come right above the program",
         {{Op::resizeProgram, 0x100, "", true, 0},
          {Op::allocate, 0x10, "a", true, 0x1100},
          {Op::allocate, 0x20, "b", true, 0x1110},
          {Op::allocate, 0x2D0, "c", true, 0x1130},
          {Op::allocate, 1, "d", false, 0}},
         0},
        {"no free block large enough, though the total would be",
         {{Op::resizeProgram, 0x100, "", true, 0},
          {Op::allocate, 0x100, "a", true, 0x1100},
          {Op::allocate, 0x100, "b", true, 0x1200},
          {Op::free, 0, "a", true, 0},
          {Op::allocate, 0x101, "c", false, 0},
          {Op::allocate, 0x80, "c", true, 0x1100}},
         0x100},
        {"first fit takes the lowest hole that is large enough",
         {{Op::resizeProgram, 0x100, "", true, 0},
          {Op::allocate, 0x10, "a", true, 0x1100},
          {Op::allocate, 0x40, "b", true, 0x1110},
          {Op::allocate, 0x10, "c", true, 0x1150},
          {Op::allocate, 0x10, "d", true, 0x1160},
          {Op::free, 0, "a", true, 0},
          {Op::free, 0, "c", true, 0},
          {Op::allocate, 0x10, "e", true, 0x1100},
          {Op::allocate, 0x10, "f", true, 0x1150}},
         0x290},
        {"freeing merges with both neighbours",
         {{Op::resizeProgram, 0x100, "", true, 0},
          {Op::allocate, 0x100, "a", true, 0x1100},
          {Op::allocate, 0x100, "b", true, 0x1200},
          {Op::allocate, 0x100, "c", true, 0x1300},
          {Op::free, 0, "a", true, 0},
          {Op::free, 0, "c", true, 0},
          {Op::free, 0, "b", true, 0},
          {Op::allocate, 0x300, "d", true, 0x1100}},
         0},
        {"a block is freed once; unknown and the program's own block are refused",
         {{Op::resizeProgram, 0x100, "", true, 0},
          {Op::allocate, 0x10, "a", true, 0x1100},
          {Op::free, 0, "a", true, 0},
          {Op::free, 0, "a", false, 0},
          {Op::free, 0, "program", false, 0},
          {Op::free, 0, "inside", false, 0}},
         0x300},
        {"the program grows into free memory above it, and not past a block",
         {{Op::resizeProgram, 0x80, "", true, 0},
          {Op::resizeProgram, 0x100, "", true, 0},
          {Op::allocate, 0x10, "a", true, 0x1100},
          {Op::resizeProgram, 0x101, "", false, 0},
          {Op::resizeProgram, 0x40, "", true, 0},
          {Op::allocate, 0xC0, "b", true, 0x1040},
          {Op::free, 0, "b", true, 0}},
         0x2F0},
        {"zero paragraphs are refused",
         {{Op::resizeProgram, 0, "", false, 0},
          {Op::resizeProgram, 0x100, "", true, 0},
          {Op::allocate, 0, "a", false, 0}},
         0x300},
    };

    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        DosMemory memory(base, 0x100, 0x300);
        // Two names are known from the start so that free steps can use segments no allocation
        // returned: the program's own block, and 0x1105, which lies within the arena but starts no
        // block.
        std::map<std::string, MemoryBlock> blocks{{"program", {base, nullptr, 0}},
                                                  {"inside", {base + 0x105, nullptr, 0}}};
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (step.op) {
            case Op::resizeProgram: EXPECT_EQ(memory.resize(base, step.paragraphs), step.ok); break;
            case Op::allocate: {
                MemoryBlock block;
                bool ok = memory.allocate(step.paragraphs, block);
                EXPECT_EQ(ok, step.ok);
                if (ok) {
                    EXPECT_EQ(block.segment, step.segment) << std::hex << block.segment;
                    EXPECT_EQ(block.paragraphs, step.paragraphs);
                    // Stored only on success and kept after a free, so a second free of the same
                    // name passes the same segment again.
                    blocks[step.name] = block;
                }
                break;
            }
            case Op::free: EXPECT_EQ(memory.free(blocks[step.name].segment), step.ok); break;
            }
        }
        EXPECT_EQ(memory.largestFreeBlock(), scenario.largestFreeAfter) << std::hex << memory.largestFreeBlock();
    }
}

TEST(DosMemory, BlocksAreDistinctBytesOfTheArena) {
    DosMemory memory(base, 0x100, 0x300);
    ASSERT_TRUE(memory.resize(base, 0x100));
    MemoryBlock a;
    MemoryBlock b;
    ASSERT_TRUE(memory.allocate(0x10, a));
    ASSERT_TRUE(memory.allocate(0x10, b));
    // 0x10 paragraphs of 16 bytes are 0x100 bytes: b begins directly after a's last byte, with
    // nothing between them.
    EXPECT_EQ(b.bytes - a.bytes, 0x100);
    a.bytes[0x0FF] = 0xAA; // last byte of a
    b.bytes[0] = 0x55;
    EXPECT_EQ(a.bytes[0x0FF], 0xAA);
}

TEST(DosMemory, ABlockGrowsIntoExactlyTheFreeSpaceAfterItFilledWithTheVisibleByte) {
    DosMemory memory(base, 0x100, 0x300);
    ASSERT_TRUE(memory.resize(base, 0x100));
    MemoryBlock a;
    MemoryBlock b;
    ASSERT_TRUE(memory.allocate(0x10, a));
    ASSERT_TRUE(memory.allocate(0x20, b));
    ASSERT_TRUE(memory.free(a.segment)); // 0x10 free paragraphs between the program and b
    // Marks the program's bytes before it grows, so that kept bytes and newly gained ones can be
    // told apart below.
    std::fill_n(memory.block(base).bytes, 0x100 * 16, std::uint8_t{0x11});
    EXPECT_FALSE(memory.resize(base, 0x111)) << "one paragraph more than the gap";
    ASSERT_TRUE(memory.resize(base, 0x110)); // the gap exactly: no empty free block is left behind
    // The three are the program, b and the free tail above b; a leftover block of size zero would
    // make four.
    EXPECT_EQ(memory.blockCount(), 3u);
    // Asked for again after the resize, so that the size and bytes checked are those of the grown
    // block.
    MemoryBlock own = memory.block(base);
    EXPECT_EQ(own.paragraphs, 0x110u);
    EXPECT_EQ(own.bytes[0x100 * 16 - 1], 0x11) << "the program's own bytes stay";
    EXPECT_TRUE(
        std::all_of(own.bytes + 0x100 * 16, own.bytes + 0x110 * 16, [](std::uint8_t v) { return v == dosFillByte; }));
    EXPECT_EQ(memory.block(b.segment).paragraphs, 0x20u); // b untouched
    // Of the 0x300 paragraphs above the program's first 0x100, the gap took 0x10 and b holds 0x20,
    // so 0x2D0 remain in one piece.
    EXPECT_EQ(memory.largestFreeBlock(), 0x300u - 0x30u);
}

TEST(DosMemory, ConfiguredSizeIsCappedSoSegmentsFitSixteenBits) {
    // Asks for 0x1000 paragraphs above the program, but segments end at 0x10000: 0x10000 - 0xFF00
    // - 0x10 leaves 0xF0. The block allocated below uses them all and starts at 0xFF10.
    DosMemory memory(0xFF00, 0x10, 0x1000);
    ASSERT_TRUE(memory.resize(0xFF00, 0x10));
    EXPECT_EQ(memory.freeParagraphs(), 0xF0u);
    MemoryBlock block;
    ASSERT_TRUE(memory.allocate(0xF0, block));
    EXPECT_EQ(block.segment, 0xFF10);
}

TEST(DosMemory, ProgramEntryRegistersDescribeItsWholeBlock) {
    EntryRegisters entry = programEntryRegisters();
    // The launcher's own sum: (SS - PSP) + (SP + 15) / 16.
    std::uint32_t size = (entry.stackSegment - entry.programSegmentPrefix) + (entry.stackPointer + 15u) / 16u;
    // The sum rounds the stack up to whole paragraphs: a stack pointer of 0x101 would count as
    // 0x11 of them.
    EXPECT_EQ(size, programBlockParagraphs);
    DosMemory memory(600);
    EXPECT_TRUE(memory.resize(entry.programSegmentPrefix, size));
    // A kilobyte is 64 paragraphs, so shrinking to exactly the program's size must free all 38400
    // configured ones.
    EXPECT_EQ(memory.freeParagraphs(), 600u * 64u);
}

} // namespace
} // namespace quandor
