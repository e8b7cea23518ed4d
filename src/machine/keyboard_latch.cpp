#include "machine/keyboard_latch.h"

#include "machine/key_decoder.h"

namespace quandor {

void KeyboardLatch::push(std::uint8_t code) {
    std::lock_guard guard(lock_);
    queue_.push_back(code);
}

void KeyboardLatch::press(std::uint8_t makeCode) {
    std::lock_guard guard(lock_);
    queue_.push_back(makeCode);
    queue_.push_back(static_cast<std::uint8_t>(makeCode | releaseBit));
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

} // namespace quandor
