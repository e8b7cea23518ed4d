#include "machine/terminal_screen.h"

#include "host_io/host_io.h"

#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quandor {

namespace {
// Pushed on the terminal's title stack (xterm's window operation 22) before
// the first part runs, popped (23) when the screen is put back: a part that
// titles its window leaves the title the user had. Terminals without the
// stack pass both by.
constexpr std::string_view pushTitle = "\x1b[22;0t";
constexpr std::string_view popTitle = "\x1b[23;0t";
// Back to the main screen from the alternate one that a part may have left
// on. The cursor is saved first (DECSC) because leaving with 1049 restores
// the cursor saved on the main screen: when no part switched screens, that
// is this very position, and nothing moves; when one did, it is the
// position the part saved on entering, on terminals that keep one saved
// cursor per screen.
constexpr std::string_view leaveLentAlternateScreen = "\x1b"
                                                      "7"
                                                      "\x1b[?1049l";
// Mode 3's plain attributes, the cursor shown.
constexpr std::string_view textModeReset = "\x1b[0m\x1b[?25h";

// play's display: alternate screen, cursor hidden, no line wrap, cleared;
// and back.
constexpr std::string_view enterDisplay = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[H\x1b[2J";
constexpr std::string_view leaveDisplay = "\x1b[?7h\x1b[?25h\x1b[?1049l";
} // namespace

TerminalScreen::TerminalScreen() : isTerminal_(::isatty(STDOUT_FILENO) == 1) {}

void TerminalScreen::lend() {
    if (!isTerminal_) return;
    if (!titlePushed_.exchange(true)) write(pushTitle);
    lent_ = true;
}

void TerminalScreen::putBack(ModeReset reset) {
    if (!isTerminal_) return;
    std::string bytes;
    const bool lent = lent_.exchange(false);
    if (lent) bytes += leaveLentAlternateScreen;
    if (lent || reset == ModeReset::always) bytes += textModeReset;
    if (titlePushed_.exchange(false)) bytes += popTitle;
    write(bytes);
}

void TerminalScreen::showAlternate() { write(enterDisplay); }

void TerminalScreen::leaveAlternate() { write(leaveDisplay); }

void TerminalScreen::write(std::string_view bytes) const {
    if (bytes.empty()) return;
    writeAll(STDOUT_FILENO, bytes);
    if (copy_) copy_(bytes);
}

void TerminalScreen::size(int& width, int& height) const {
    winsize size{};
    width = 80;
    height = 24;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        width = size.ws_col;
        height = size.ws_row;
    }
}

} // namespace quandor
