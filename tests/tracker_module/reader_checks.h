// A reader's answer in a test: the module it makes of bytes it must take,
// or the reason it gives for bytes it must refuse. A reader that answers
// otherwise fails the test, with its reason where it refused.
#pragma once

#include "tracker_module/module_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quandor::tracker::test {

using Reader = bool (*)(std::span<const std::uint8_t>, Module&, std::string&);

inline Module readWith(Reader read, const std::vector<std::uint8_t>& bytes) {
    Module module;
    std::string error;
    EXPECT_TRUE(read(bytes, module, error)) << error;
    return module;
}

inline std::string refusalOf(Reader read, const std::vector<std::uint8_t>& bytes) {
    Module module;
    std::string error;
    EXPECT_FALSE(read(bytes, module, error));
    return error;
}

// Damaged copies of a whole file: its first size bytes; the 16-bit
// little-endian field at `at` set to value.
inline std::vector<std::uint8_t> cutTo(const std::vector<std::uint8_t>& whole, std::size_t size) {
    return {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)};
}
inline std::vector<std::uint8_t> withLe16(std::vector<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    return bytes;
}

// A damaged file and the reason its reader must give.
struct RefusalCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
};

} // namespace quandor::tracker::test
