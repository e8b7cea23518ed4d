// Standard input as the keyboard: a reader thread that decodes the bytes
// into key codes for the keyboard latch. The reader can be paused so that a
// child program gets standard input, and the terminal, to itself.
#pragma once

#include "machine/key_decoder.h"
#include "machine/keyboard_latch.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quandor {

class KeyboardReader {
public:
    // onInterrupt runs on the reader thread for Ctrl-C.
    KeyboardReader(int fd, KeyboardLatch& latch, std::function<void()> onInterrupt);
    ~KeyboardReader();
    KeyboardReader(const KeyboardReader&) = delete;
    KeyboardReader& operator=(const KeyboardReader&) = delete;

    void resume();      // reads again (after the end of input: does nothing)
    void pause();       // returns once the fd is no longer read
    bool atEnd() const; // the input has ended

private:
    enum class Want { read, pause, stop };
    void run();
    void deliver(const std::vector<KeyEvent>& events);
    void wake();

    int fd_;
    KeyboardLatch& latch_;
    std::function<void()> onInterrupt_;
    int wakePipe_[2] = {-1, -1};

    mutable std::mutex lock_;
    std::condition_variable changed_;
    Want want_ = Want::pause;
    bool parked_ = true;
    bool ended_ = false;
    KeyDecoder decoder_;
    std::thread thread_;
};

} // namespace quandor
