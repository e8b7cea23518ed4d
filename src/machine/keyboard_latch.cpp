#include "machine/keyboard_latch.h"

#include "machine/key_decoder.h"

namespace quandor {

void KeyboardLatch::push(std::uint8_t code) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(code);
    }
    changed_.notify_all();
}

void KeyboardLatch::press(std::uint8_t makeCode) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(makeCode);
        queue_.push_back(static_cast<std::uint8_t>(makeCode | releaseBit));
    }
    changed_.notify_all();
}

std::uint8_t KeyboardLatch::read(bool& fresh) {
    std::lock_guard guard(lock_);
    fresh = !queue_.empty();
    if (fresh) {
        latch_ = queue_.front();
        queue_.pop_front();
    }
    return latch_;
}

std::uint8_t KeyboardLatch::readWaiting(bool& fresh) {
    std::unique_lock guard(lock_);
    std::uint64_t seen = wakes_;
    changed_.wait(guard, [&] { return !queue_.empty() || released_ || wakes_ != seen; });
    fresh = !queue_.empty();
    if (fresh) {
        latch_ = queue_.front();
        queue_.pop_front();
    }
    return latch_;
}

void KeyboardLatch::wake() {
    {
        std::lock_guard guard(lock_);
        ++wakes_;
    }
    changed_.notify_all();
}

void KeyboardLatch::release() {
    {
        std::lock_guard guard(lock_);
        released_ = true;
    }
    changed_.notify_all();
}

} // namespace quandor
