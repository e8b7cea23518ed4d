// The keyboard controller's data port: key codes queue up as the terminal
// delivers them and move into the latch one per read, so a quick
// press-release-press is seen whole however slowly the program polls.
#pragma once

#include <condition_variable>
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
    // Ctrl-C read as a byte: queued in order with the keys, so that what it
    // means depends on where the program is when it reads it, not on how
    // soon the reader got to it.
    void pushInterrupt();

    struct Read {
        std::uint8_t code = 0;
        bool fresh = false;
        bool interrupt = false; // a Ctrl-C was next, and it is no key here
    };
    // As read, but with nothing queued it first blocks until a code comes,
    // wake() is called or the latch is released: a program that polls the
    // port in a loop sleeps between the events that could change what it
    // sees instead of spinning. A queued Ctrl-C becomes Esc (make and
    // release) at a prompt, else it is reported and taken away.
    enum class CtrlC { asEsc, asInterrupt };
    Read readWaiting(CtrlC ctrlC);
    // Ends one wait (the machine calls it after each timer interrupt, whose
    // handler may have changed what the polling loop waits for).
    void wake();
    // Ends every wait, now and from now on (the run is ending).
    void release();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    static constexpr std::uint16_t interruptMark = 0x100; // no scan code
    std::deque<std::uint16_t> queue_;
    std::uint8_t latch_ = 0;
    std::uint64_t wakes_ = 0;
    bool released_ = false;
};

} // namespace quandor
