// The terminal's screen on standard output, as the launcher lends it to its
// parts and as play takes it for its display. Nothing is written when
// standard output is no terminal.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

namespace quandor {

class TerminalScreen {
public:
    TerminalScreen();

    bool isTerminal() const { return isTerminal_; }

    // Before a part runs: the title is pushed once on the terminal's title
    // stack, and from now on the screen may be left in a state that putBack
    // undoes.
    void lend();

    enum class ModeReset { ifLent, always };
    // The screen as the user had it before the parts: main screen, plain
    // attributes, cursor shown, title popped. ModeReset::always: the plain
    // attributes also when no part ran (setting text mode always resets
    // them). Safe from another thread at the same time as the main flow's
    // own call: each step is done once.
    void putBack(ModeReset reset);

    // play's display: the alternate screen, cleared, with the cursor hidden
    // and line wrap off; then the main screen as it was.
    void showAlternate();
    void leaveAlternate();

    // In columns and rows; 80 by 24 when the terminal does not say.
    void size(int& width, int& height) const;

    // Every byte written to the screen from now on is also given here (a
    // recording of the run). Set before the screen is used.
    void copyTo(std::function<void(std::string_view)> copy) { copy_ = std::move(copy); }

private:
    void write(std::string_view bytes) const;

    std::function<void(std::string_view)> copy_;
    const bool isTerminal_;
    std::atomic<bool> lent_{false};
    std::atomic<bool> titlePushed_{false};
};

// The alternate screen for as long as this lives, when standard output is a
// terminal.
class AlternateScreen {
public:
    AlternateScreen() {
        if (screen_.isTerminal()) screen_.showAlternate();
    }
    ~AlternateScreen() {
        if (screen_.isTerminal()) screen_.leaveAlternate();
    }
    AlternateScreen(const AlternateScreen&) = delete;
    AlternateScreen& operator=(const AlternateScreen&) = delete;

    bool shown() const { return screen_.isTerminal(); }
    void size(int& width, int& height) const { screen_.size(width, height); }

private:
    TerminalScreen screen_;
};

} // namespace quandor
