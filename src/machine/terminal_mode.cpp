#include "machine/terminal_mode.h"

#include <unistd.h>

namespace quandor {

TerminalMode::TerminalMode(int fd) : fd_(fd) { isTerminal_ = ::isatty(fd) == 1 && ::tcgetattr(fd, &original_) == 0; }

void TerminalMode::enterRaw(Output output) {
    if (!isTerminal_) return;
    std::lock_guard guard(lock_);
    if (raw_) return;
    termios raw = original_;
    if (output == Output::asWritten) raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &raw) == 0) raw_ = true;
}

void TerminalMode::restore() {
    if (!isTerminal_) return;
    std::lock_guard guard(lock_);
    // Written even when the launcher never left them: a part may have changed
    // the settings and not put them back.
    ::tcsetattr(fd_, TCSANOW, &original_);
    raw_ = false;
}

} // namespace quandor
