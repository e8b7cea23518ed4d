// The sample under a cursor: interpolated between the data point at the
// integer address and the next one in memory, whatever the loop (the byte or
// word at the end address is the last point's partner), as a 16-bit value.
#pragma once

#include "gus/card_state.h"

#include <cstdint>

namespace quandor::gus {

// 8-bit data: signed bytes taken as the high byte of a 16-bit value.
inline int eightBitSample(const std::uint8_t* memory, std::uint64_t position) {
    auto address = static_cast<std::uint32_t>(position >> positionShift);
    auto fraction = static_cast<int>((position >> extraBits) & 0x1FF);
    int first = static_cast<std::int8_t>(memory[address]);
    int next = static_cast<std::int8_t>(memory[address + 1]);
    return (first * (512 - fraction) + next * fraction) >> 1;
}

// 16-bit data: the address is a word address inside a 256 KB bank; words
// are signed little-endian.
inline std::uint32_t sixteenBitByteAddress(std::uint32_t word) { return (word & 0xC0000) | ((word & 0x1FFFF) << 1); }

inline int sixteenBitSample(const std::uint8_t* memory, std::uint64_t position) {
    auto wordAt = [memory](std::uint32_t address) {
        return static_cast<int>(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(memory[address] | memory[address + 1] << 8)));
    };
    auto address = static_cast<std::uint32_t>(position >> positionShift);
    auto fraction = static_cast<int>((position >> extraBits) & 0x1FF);
    int first = wordAt(sixteenBitByteAddress(address));
    int next = wordAt(sixteenBitByteAddress((address + 1) & addressMask));
    return (first * (512 - fraction) + next * fraction) >> 9;
}

} // namespace quandor::gus
