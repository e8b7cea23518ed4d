// The launcher's keyboard on the terminal: standard input in raw mode, read
// by the keyboard reader into the latch while the program has the keyboard,
// and left to a part, with the terminal as the launcher found it, while one
// runs.
#pragma once

#include "machine/keyboard_latch.h"
#include "machine/keyboard_reader.h"
#include "machine/terminal_mode.h"

#include <atomic>
#include <memory>

namespace quandor {

class HostKeyboard {
public:
    explicit HostKeyboard(KeyboardLatch& latch);

    // Keys typed from the start, Ctrl-C among them, are bytes in order for
    // the first prompt, never a signal that races the prompt's first read
    // (Ctrl-C read as a byte waits in the latch for the main flow's next
    // read). Like every key typed ahead and never read, a Ctrl-C typed after
    // the last prompt is gone once a part has the terminal.
    void start();
    // Before the program reads the port: the terminal raw and the reader on
    // again after a part had them.
    void take();
    // A part has the keyboard and the terminal to itself.
    void release();
    // A part has the keyboard through the machine's terminal (PartTerminal):
    // the reader pauses and the user's terminal stays raw.
    void lend();
    // The reader ended, for good (at shutdown).
    void stop() { reader_.reset(); }
    // The terminal's settings as the launcher found them: after a part,
    // at the end, and from the watcher in an emergency.
    void restoreTerminal() { terminal_.restore(); }

    // The program waits at a prompt (it reads the port with interrupts
    // disabled): Ctrl-C there is Esc. Written by the main flow, read by the
    // watcher.
    void setAtPrompt(bool atPrompt) { atPrompt_ = atPrompt; }
    bool atPrompt() const { return atPrompt_; }

private:
    KeyboardLatch& latch_;
    TerminalMode terminal_;
    std::unique_ptr<KeyboardReader> reader_;
    bool active_ = false; // main flow only
    std::atomic<bool> atPrompt_{false};
};

} // namespace quandor
