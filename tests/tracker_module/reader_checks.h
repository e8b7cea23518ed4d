// A reader's answer in a test: the module it makes of bytes it must take,
// or the reason it gives for bytes it must refuse. A reader that answers
// otherwise fails the test, with its reason where it refused.
#pragma once

#include "tracker_module/module_reader.h"

#include <gtest/gtest.h>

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

} // namespace quandor::tracker::test
