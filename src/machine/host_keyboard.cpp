/*
 * Passes terminal and reader between the program and a part: the reader pauses before the settings
 * change and resumes only after raw mode is set. start must precede take, which needs reader_.
 */
#include "machine/host_keyboard.h"

#include <unistd.h>

namespace quandor {

HostKeyboard::HostKeyboard(KeyboardLatch& latch) : latch_(latch), terminal_(STDIN_FILENO) {}

void HostKeyboard::start() {
    reader_ = std::make_unique<KeyboardReader>(STDIN_FILENO, latch_, [this] { latch_.pushInterrupt(); });
    terminal_.enterRaw();
}

void HostKeyboard::take() {
    // start leaves active_ false, so the first take still resumes the reader.
    if (active_) return;
    terminal_.enterRaw();
    reader_->resume();
    active_ = true;
}

void HostKeyboard::release() {
    if (active_) reader_->pause();
    active_ = false;
    terminal_.restore();
}

void HostKeyboard::lend() {
    if (active_) reader_->pause();
    active_ = false;
    terminal_.restore();
    terminal_.enterRaw(TerminalMode::Output::asWritten);
}

} // namespace quandor
