// The keyboard controller's data port: key codes queue up as the terminal
// delivers them and move into the latch one per read, so a quick
// press-release-press is seen whole however slowly the program polls.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace quandor {

class KeyboardLatch {
public:
    void push(std::uint8_t code);
    void press(std::uint8_t makeCode); // make code, then its release code
    // The next queued code becomes the latch; fresh tells whether one did.
    std::uint8_t read(bool& fresh);

private:
    std::mutex lock_;
    std::deque<std::uint8_t> queue_;
    std::uint8_t latch_ = 0;
};

} // namespace quandor
