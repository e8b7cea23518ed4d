// The pseudo-terminal that the parts run on while the run is recorded: the
// size of the user's terminal and its settings, every byte a part writes
// relayed to standard output unchanged and handed to a copy (the
// recording), and, when standard input is a terminal, every key typed
// relayed to the part. The user's terminal stays raw meanwhile; the pseudo-
// terminal does what a terminal does for the part (echo, line editing,
// signals), so that it sees and gets what it would on the user's own.
//
// Ctrl-C (the part's terminal's interrupt character, with its signals on)
// goes, as on the user's terminal, to the launcher as SIGINT, which ends the
// run and passes the signal on to the part.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>

namespace quandor {

class PartTerminal {
public:
    using Copy = std::function<void(const char* bytes, std::size_t count)>;

    // settings: the terminal's at the start (null: a new terminal's). Null
    // with error when no pseudo-terminal can be had.
    static std::unique_ptr<PartTerminal> open(int columns, int rows, const termios* settings, bool relayInput,
                                              Copy copy, std::string& error);
    ~PartTerminal();
    PartTerminal(const PartTerminal&) = delete;
    PartTerminal& operator=(const PartTerminal&) = delete;

    // Where the part opens its terminal, and whether its standard input is it.
    const std::string& path() const { return path_; }
    bool relaysInput() const { return relayInput_; }

    // While a part runs: the relay on. stop() returns once everything the
    // part wrote is out, and gives the terminal its first settings again.
    void start();
    void stop();

private:
    PartTerminal() = default;
    void relay();

    int master_ = -1;
    int slave_ = -1; // held open, so that the terminal outlives each part
    int wake_[2] = {-1, -1};
    std::string path_;
    bool relayInput_ = false;
    termios initial_{};
    Copy copy_;
    std::thread thread_;
};

} // namespace quandor
