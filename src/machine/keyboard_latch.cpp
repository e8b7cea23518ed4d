/*
 * Hands key codes from the threads that push them to the reads, through one queue under a mutex. A
 * code stays queued until a read moves it into latch_; a read that finds none returns the last
 * latched code again, with fresh false. Ctrl-C travels in the same queue as a mark above the byte
 * range.
 */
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
        // Queued under the same lock as the make code, so no other push falls between them.
        queue_.push_back(static_cast<std::uint8_t>(makeCode | releaseBit));
    }
    changed_.notify_all();
}

void KeyboardLatch::pushInterrupt() {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(interruptMark);
    }
    changed_.notify_all();
}

// A Ctrl-C waiting at the front is left for readWaiting.
std::uint8_t KeyboardLatch::read(bool& fresh) {
    std::lock_guard guard(lock_);
    fresh = !queue_.empty() && queue_.front() != interruptMark;
    if (fresh) {
        latch_ = static_cast<std::uint8_t>(queue_.front());
        queue_.pop_front();
    }
    return latch_;
}

KeyboardLatch::Read KeyboardLatch::readWaiting(CtrlC ctrlC) {
    std::unique_lock guard(lock_);
    // A count taken under the lock: only a wake() after this point ends the wait.
    std::uint64_t seen = wakes_;
    changed_.wait(guard, [&] { return !queue_.empty() || released_ || wakes_ != seen; });
    Read result;
    if (!queue_.empty() && queue_.front() == interruptMark) {
        queue_.pop_front();
        if (ctrlC == CtrlC::asInterrupt) {
            result.code = latch_;
            result.interrupt = true;
            return result;
        }
        // The release goes in first, as the next push_front puts the make code ahead of it.
        queue_.push_front(static_cast<std::uint8_t>(escMakeCode | releaseBit));
        queue_.push_front(escMakeCode);
    }
    result.fresh = !queue_.empty();
    if (result.fresh) {
        latch_ = static_cast<std::uint8_t>(queue_.front());
        queue_.pop_front();
    }
    result.code = latch_;
    return result;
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
