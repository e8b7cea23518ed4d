// Standard input as the keyboard: raw mode while the launcher reads keys
// (when it is a terminal), and a reader thread that decodes the bytes into
// key codes for the keyboard latch. The reader can be paused so that a child
// program gets standard input, and the terminal, to itself.
#pragma once

#include "machine/key_decoder.h"
#include "machine/keyboard_latch.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <termios.h>
#include <thread>

namespace quandor {

// The terminal's settings as found at start, put back on every way out.
class TerminalMode {
public:
    explicit TerminalMode(int fd);
    ~TerminalMode() { restore(); }
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    bool isTerminal() const { return isTerminal_; }
    // Bytes one by one, unechoed, with Ctrl-C as a byte rather than a signal.
    void enterRaw();
    // Puts the settings found at start back, whoever changed them; safe from
    // any thread, any number of times.
    void restore();

private:
    int fd_;
    bool isTerminal_ = false;
    termios original_{};
    std::mutex lock_;
    bool raw_ = false;
};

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
