// Compares a recorded port trace with the expected lines and names the first
// line where they part.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandor {

inline ::testing::AssertionResult sameTrace(const std::vector<std::string>& actual,
                                            const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const std::string got = i < actual.size() ? actual[i] : "(end)";
        const std::string want = i < expected.size() ? expected[i] : "(end)";
        if (got != want)
            return ::testing::AssertionFailure() << "line " << i << ": got \"" << got << "\", want \"" << want << "\" ("
                                                 << actual.size() << " lines, want " << expected.size() << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace quandor
