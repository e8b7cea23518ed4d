// A single-producer, single-consumer ring of stereo frames: the SDL sink's
// writeFrames pushes, on the one thread that writes to the sink (the host
// machine's timer thread, or quandor-player's playing loop); the sound
// system's callback pulls. Neither waits for the other, and neither
// allocates once the ring exists.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quandor {

class FrameRing {
public:
    // capacity is rounded up to a power of two frames.
    explicit FrameRing(std::size_t capacity) {
        std::size_t size = 1;
        while (size < capacity) size <<= 1;
        mask_ = size - 1;
        samples_.assign(2 * size, 0);
    }

    std::size_t capacity() const { return mask_ + 1; }
    std::size_t buffered() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }

    // Producer: takes as many frames as fit; returns how many.
    std::size_t push(const std::int16_t* frames, std::size_t count) {
        std::size_t head = head_.load(std::memory_order_relaxed);
        std::size_t tail = tail_.load(std::memory_order_acquire);
        count = std::min(count, capacity() - (head - tail));
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t slot = (head + i) & mask_;
            samples_[2 * slot] = frames[2 * i];
            samples_[2 * slot + 1] = frames[2 * i + 1];
        }
        head_.store(head + count, std::memory_order_release);
        return count;
    }

    // Consumer: fills up to count frames; returns how many it had.
    std::size_t pull(std::int16_t* frames, std::size_t count) {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        std::size_t head = head_.load(std::memory_order_acquire);
        count = std::min(count, head - tail);
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t slot = (tail + i) & mask_;
            frames[2 * i] = samples_[2 * slot];
            frames[2 * i + 1] = samples_[2 * slot + 1];
        }
        tail_.store(tail + count, std::memory_order_release);
        return count;
    }

    // Frames pushed since the ring was made.
    std::size_t pushedTotal() const { return head_.load(std::memory_order_acquire); }
    // Frames pulled or dropped since the ring was made.
    std::size_t pulledTotal() const { return tail_.load(std::memory_order_acquire); }

    // Consumer: drops up to count of the oldest frames; returns how many.
    std::size_t discard(std::size_t count) {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        std::size_t head = head_.load(std::memory_order_acquire);
        count = std::min(count, head - tail);
        tail_.store(tail + count, std::memory_order_release);
        return count;
    }

private:
    std::vector<std::int16_t> samples_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> head_{0}; // frames pushed, ever
    std::atomic<std::size_t> tail_{0}; // frames pulled, ever
};

} // namespace quandor
