// Standard input's terminal settings: raw mode while the launcher reads
// keys (when it is a terminal), and the settings found at start put back on
// every way out.
#pragma once

#include <mutex>
#include <termios.h>

namespace quandor {

class TerminalMode {
public:
    explicit TerminalMode(int fd);
    ~TerminalMode() { restore(); }
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    bool isTerminal() const { return isTerminal_; }
    // Bytes one by one, unechoed, with Ctrl-C as a byte rather than a signal.
    enum class Output { processed, asWritten };
    // Output::asWritten: the output's processing off too, for bytes that a
    // terminal of the machine's has processed already (PartTerminal).
    void enterRaw(Output output = Output::processed);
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

} // namespace quandor
