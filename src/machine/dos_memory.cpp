/*
 * Models DOS memory as one byte arena cut into blocks counted in 16-byte paragraphs. blocks_ is
 * kept in address order without gaps, and free neighbours are merged, so a block's successor in
 * the list is also its neighbour in memory. Segments are block starts offset by programSegment_.
 * The arena gets its size in the constructor and keeps it in the methods here, so resizing or
 * freeing one block does not move another's bytes.
 */
#include "machine/dos_memory.h"

#include <algorithm>

namespace quandor {

namespace {
constexpr std::size_t npos = static_cast<std::size_t>(-1);
} // namespace

EntryRegisters programEntryRegisters() {
    // The stack fills the top of the program block, with SP at its full size. For a stack size
    // that is a multiple of 16, shrinkProgramMemory therefore arrives at exactly
    // programBlockParagraphs.
    auto stackParagraphs = static_cast<std::uint16_t>(programStackBytes / 16);
    return {programBlockSegment,
            static_cast<std::uint16_t>(programBlockSegment + programBlockParagraphs - stackParagraphs),
            programStackBytes};
}

DosMemory::DosMemory(std::uint32_t memoryKb)
    : DosMemory(programBlockSegment, programBlockParagraphs, std::min(memoryKb, maxMemoryKb) * 64u) {}

DosMemory::DosMemory(std::uint16_t firstSegment, std::uint32_t ownParagraphs, std::uint32_t freeParagraphs)
    : programSegment_(firstSegment) {
    std::uint32_t room = 0x10000u - firstSegment;
    // Segments are 16 bits wide, so the arena ends at 0x10000: a first segment of 0x1000 leaves
    // room for 0xF000 paragraphs. The inner min keeps a huge freeParagraphs from wrapping the sum.
    std::uint32_t total = std::min(room, ownParagraphs + std::min(freeParagraphs, room));
    arena_.assign(std::size_t{total} * 16u, 0);
    // The program starts out owning everything, so allocate fails until resize has shrunk this
    // block.
    blocks_.push_back({0, total, true});
}

// Matches only the exact start of a used block; a segment inside one gives npos.
std::size_t DosMemory::findUsed(std::uint16_t segment) const {
    if (segment < programSegment_) return npos;
    std::uint32_t start = segment - programSegment_;
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        if (blocks_[i].used && blocks_[i].start == start) return i;
    return npos;
}

// The block at index must already be free. The following block is merged first, because erasing it
// leaves index valid. Free blocks of 10, 5 and 20 paragraphs around index 1 become one of 35.
void DosMemory::mergeFreeAround(std::size_t index) {
    if (index + 1 < blocks_.size() && !blocks_[index + 1].used) {
        blocks_[index].paragraphs += blocks_[index + 1].paragraphs;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    }
    if (index > 0 && !blocks_[index - 1].used) {
        blocks_[index - 1].paragraphs += blocks_[index].paragraphs;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

bool DosMemory::resize(std::uint16_t segment, std::uint32_t paragraphs) {
    std::size_t i = findUsed(segment);
    if (i == npos || paragraphs == 0) return false; // an empty block would share its start
    Block& block = blocks_[i];
    if (paragraphs > block.paragraphs) {
        std::uint32_t more = paragraphs - block.paragraphs;
        bool nextFree = i + 1 < blocks_.size() && !blocks_[i + 1].used;
        // Growth happens in place or not at all, and a refusal leaves both blocks unchanged.
        if (!nextFree || blocks_[i + 1].paragraphs < more) return false;
        // Only the added paragraphs are filled. This must precede the size change, since the old
        // size locates them.
        std::fill_n(arena_.begin() + static_cast<std::ptrdiff_t>((block.start + block.paragraphs) * 16u), more * 16u,
                    dosFillByte);
        block.paragraphs = paragraphs;
        Block& next = blocks_[i + 1];
        next.start += more;
        next.paragraphs -= more;
        if (next.paragraphs == 0) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return true;
    }
    std::uint32_t released = block.paragraphs - paragraphs;
    if (released == 0) return true;
    block.paragraphs = paragraphs;
    // Shrinking 100 paragraphs to 60 frees 40. The insert may move the vector's storage, so block
    // must not be used after it.
    Block rest{block.start + paragraphs, released, false};
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
    mergeFreeAround(i + 1);
    return true;
}

bool DosMemory::allocate(std::uint32_t paragraphs, MemoryBlock& block) {
    if (paragraphs == 0) return false;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        Block& candidate = blocks_[i];
        if (candidate.used || candidate.paragraphs < paragraphs) continue;
        // First fit from the low end: 10 paragraphs from a free block at 50 of size 30 take 50 to
        // 59 and leave 20 at 60. An exact fit turns the free entry into the used one, since an
        // empty block must not remain.
        Block used{candidate.start, paragraphs, true};
        candidate.start += paragraphs;
        candidate.paragraphs -= paragraphs;
        if (candidate.paragraphs == 0) candidate = used;
        else blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i), used);
        block.segment = static_cast<std::uint16_t>(programSegment_ + used.start);
        block.bytes = arena_.data() + std::size_t{used.start} * 16u;
        block.paragraphs = paragraphs;
        std::fill_n(block.bytes, std::size_t{paragraphs} * 16u, dosFillByte);
        return true;
    }
    return false;
}

bool DosMemory::free(std::uint16_t segment) {
    std::size_t i = findUsed(segment);
    if (i == npos || i == 0) return false; // the program's own block stays
    blocks_[i].used = false;
    mergeFreeAround(i);
    return true;
}

MemoryBlock DosMemory::block(std::uint16_t segment) const {
    std::size_t i = findUsed(segment);
    if (i == npos) return {};
    return {segment, arena_.data() + std::size_t{blocks_[i].start} * 16u, blocks_[i].paragraphs};
}

std::uint32_t DosMemory::largestFreeBlock() const {
    std::uint32_t largest = 0;
    for (const Block& b : blocks_)
        if (!b.used) largest = std::max(largest, b.paragraphs);
    return largest;
}

// Counts scattered blocks together: with 20 and 30 free the total is 50, yet a request for 40
// fails.
std::uint32_t DosMemory::freeParagraphs() const {
    std::uint32_t total = 0;
    for (const Block& b : blocks_)
        if (!b.used) total += b.paragraphs;
    return total;
}

} // namespace quandor
