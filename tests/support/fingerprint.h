// A 64-bit FNV-1a digest of a file's or a text's bytes: a fingerprint that
// tells whether output changed, not a checksum against tampering.
#pragma once

#include <cstdint>
#include <string_view>

namespace quandor::testing {

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

// FNV-1a's published test values.
static_assert(fnv1a64("") == 0xcbf29ce484222325u);
static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cu);
static_assert(fnv1a64("foobar") == 0x85944171f73967e8u);

} // namespace quandor::testing
