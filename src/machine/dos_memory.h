// Conventional memory as DOS hands it out: 16-byte paragraphs in a chain of
// blocks, first fit. At entry the program's own block owns everything; the
// program shrinks it and allocates from what it gave back.
//
// DOS does not clear what it hands out. Every machine (and the logic tests'
// fake) therefore fills each allocated block, and the part a block grows by,
// with dosFillByte: a program that reads memory before writing it sees a
// visible pattern, never a convenient zero.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <vector>

namespace quandor {

// Where the emulated DOS puts the program: its block (program segment
// prefix, image, then a 1 KB stack) at a fixed segment, the memory it may
// allocate right above it.
inline constexpr std::uint16_t programBlockSegment = 0x0800;
inline constexpr std::uint32_t programBlockParagraphs = 0x400;
inline constexpr std::uint16_t programStackBytes = 0x400;
inline constexpr std::uint32_t maxMemoryKb = 960; // segments stay below 0x10000
inline constexpr std::uint8_t dosFillByte = 0xCC;

// The registers at entry: the stack empty at the top of the program's block.
EntryRegisters programEntryRegisters();

class DosMemory {
public:
    // The program's block at programBlockSegment, memoryKb of memory above it.
    explicit DosMemory(std::uint32_t memoryKb);
    // The program's block starts at firstSegment with ownParagraphs of its
    // own; freeParagraphs follow it (capped so every segment fits 16 bits).
    DosMemory(std::uint16_t firstSegment, std::uint32_t ownParagraphs, std::uint32_t freeParagraphs);

    std::uint16_t programSegment() const { return programSegment_; }

    // DOS 4Ah: grows or shrinks an allocated block in place; growing needs
    // the free block right after it to be large enough.
    bool resize(std::uint16_t segment, std::uint32_t paragraphs);
    // DOS 48h: the first free block that is large enough.
    bool allocate(std::uint32_t paragraphs, MemoryBlock& block);
    // DOS 49h: only a block that allocate handed out; free neighbours merge.
    bool free(std::uint16_t segment);

    // The bytes of a block that allocate handed out (or the program's own).
    MemoryBlock block(std::uint16_t segment) const;
    std::uint32_t largestFreeBlock() const;
    std::uint32_t freeParagraphs() const;
    std::size_t blockCount() const { return blocks_.size(); }

private:
    struct Block {
        std::uint32_t start; // paragraphs from the program's segment
        std::uint32_t paragraphs;
        bool used;
    };
    std::size_t findUsed(std::uint16_t segment) const;
    void mergeFreeAround(std::size_t index);

    std::uint16_t programSegment_;
    mutable std::vector<std::uint8_t> arena_;
    std::vector<Block> blocks_;
};

} // namespace quandor
