#include "audio/frame_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quandor {
namespace {

// Frames with a distinct left and right value each: left n, right -n - 1.
std::vector<std::int16_t> frames(int first, int count) {
    std::vector<std::int16_t> out;
    for (int i = first; i < first + count; ++i) {
        out.push_back(static_cast<std::int16_t>(i));
        out.push_back(static_cast<std::int16_t>(-i - 1));
    }
    return out;
}

TEST(FrameRing, CapacityIsAPowerOfTwo) {
    EXPECT_EQ(FrameRing(1).capacity(), 1u);
    EXPECT_EQ(FrameRing(5).capacity(), 8u);
    EXPECT_EQ(FrameRing(8).capacity(), 8u);
}

TEST(FrameRing, AFullRingTakesOnlyItsFreeRoom) {
    FrameRing ring(8);
    EXPECT_EQ(ring.push(frames(0, 6).data(), 6), 6u);
    EXPECT_EQ(ring.push(frames(6, 5).data(), 5), 2u); // room for two more
    EXPECT_EQ(ring.buffered(), 8u);
    EXPECT_EQ(ring.push(frames(8, 1).data(), 1), 0u);
    std::vector<std::int16_t> out(2 * 8);
    EXPECT_EQ(ring.pull(out.data(), 8), 8u);
    EXPECT_EQ(out, frames(0, 8)); // the refused frames never got in
    EXPECT_EQ(ring.pull(out.data(), 1), 0u);
}

TEST(FrameRing, FramesWrapAroundWithBothChannelsExact) {
    FrameRing ring(8);
    std::vector<std::int16_t> out(2 * 8);
    int pushed = 0;
    int pulled = 0;
    // Pushes of 5 and pulls of 3 walk the ends around the ring many times.
    for (int round = 0; round < 20; ++round) {
        pushed += static_cast<int>(ring.push(frames(pushed, 5).data(), 5));
        std::size_t got = ring.pull(out.data(), 3);
        std::vector<std::int16_t> expected = frames(pulled, static_cast<int>(got));
        ASSERT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 2 * static_cast<long>(got)), expected)
            << "round " << round;
        pulled += static_cast<int>(got);
        ASSERT_EQ(ring.buffered(), static_cast<std::size_t>(pushed - pulled));
    }
    EXPECT_GT(pulled, 40); // past the end of the ring several times
    std::size_t rest = ring.pull(out.data(), 8);
    EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 2 * static_cast<long>(rest)),
              frames(pulled, static_cast<int>(rest)));
}

} // namespace
} // namespace quandor
