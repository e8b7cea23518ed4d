// Runs the built quandor-player on a pseudo-terminal of a chosen size that
// the test holds both ends of: keys typed in, and every byte written to the
// screen fed to a small terminal model that keeps the cells and notes each
// write that would leave the window (past the last column, or a line feed
// on the last row, which scrolls) or fill its last cell, which scrolls a
// terminal that wraps as soon as a line is full.
#pragma once

#include "support/pty_process.h"
#include "tools/run_tool.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace quandor::testing {

// The part of a VT100 the display uses: cursor position, erase in line and
// display, private modes, printable ASCII. Anything else counts as a fault.
class ScreenModel {
public:
    ScreenModel(int width, int height)
        : width_(width), height_(height),
          cells_(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), ' ')) {}

    void feed(const std::string& bytes) {
        for (char c : bytes) take(c);
    }

    std::string row(int r) const { return cells_[static_cast<std::size_t>(r)]; }
    std::string text() const {
        std::string all;
        for (const auto& line : cells_) all += line + "\n";
        return all;
    }
    bool shows(const std::string& part) const {
        for (const auto& line : cells_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    // The first fault seen, empty when none.
    const std::string& fault() const { return fault_; }

private:
    void note(const std::string& what) {
        if (fault_.empty()) fault_ = what;
    }
    void take(char c) {
        const auto byte = static_cast<unsigned char>(c);
        if (!sequence_.empty()) {
            sequence_ += c;
            if (sequence_.size() == 2) {
                if (c != '[') note("ESC not followed by [");
                return;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                act(sequence_.substr(2, sequence_.size() - 3), c);
                sequence_.clear();
            }
            return;
        }
        if (c == 0x1B) {
            sequence_ = c;
        } else if (c == '\r') {
            column_ = 0;
        } else if (c == '\n') {
            if (row_ == height_ - 1) note("line feed on the last row");
            else ++row_;
        } else if (byte >= 0x20 && byte < 0x7F) {
            if (column_ >= width_) {
                note("write past the last column on row " + std::to_string(row_ + 1));
                return;
            }
            if (row_ == height_ - 1 && column_ == width_ - 1) note("write to the last cell of the window");
            cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
            ++column_;
        } else {
            note("control byte " + std::to_string(byte));
        }
    }
    void act(const std::string& parameters, char final) {
        if (!parameters.empty() && parameters[0] == '?') return; // modes: cursor, wrap, alternate screen
        std::vector<int> numbers;
        std::size_t at = 0;
        while (at <= parameters.size()) {
            std::size_t end = parameters.find(';', at);
            if (end == std::string::npos) end = parameters.size();
            numbers.push_back(end > at ? std::stoi(parameters.substr(at, end - at)) : 0);
            at = end + 1;
        }
        auto number = [&](std::size_t i, int otherwise) {
            return i < numbers.size() && numbers[i] ? numbers[i] : otherwise;
        };
        switch (final) {
        case 'H':
            row_ = number(0, 1) - 1;
            column_ = number(1, 1) - 1;
            if (row_ >= height_ || column_ >= width_) note("cursor placed outside the window: " + parameters);
            if (row_ >= height_) row_ = height_ - 1;
            break;
        case 'K':
            for (int c = column_; c < width_; ++c)
                cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(c)] = ' ';
            break;
        case 'J':
            for (auto& line : cells_) line.assign(static_cast<std::size_t>(width_), ' ');
            break;
        case 'm': break;
        default: note(std::string("sequence ") + parameters + final);
        }
    }

    int width_, height_;
    std::vector<std::string> cells_;
    int row_ = 0, column_ = 0;
    std::string sequence_;
    std::string fault_;
};

class PlayerTerminal {
public:
    static constexpr auto limit = std::chrono::seconds(20);

    // stdinFile: a file given as standard input instead of the terminal.
    PlayerTerminal(const std::vector<std::string>& arguments, int width, int height, const std::string& stdinFile = "")
        : model_(width, height), settings_(exactSettings()),
          process_(argvOf(arguments), ".", {"SDL_AUDIODRIVER=dummy"}, options(width, height, stdinFile)) {
        process_.watchOutput([this](const std::string& chunk) { model_.feed(chunk); });
    }

    bool started() const { return process_.started(); }
    void type(const std::string& bytes) { process_.type(bytes); }
    void signal(int number) { process_.signal(number); }

    // Reads the screen until the condition holds (true) or the limit passes.
    bool waitFor(const std::function<bool(const ScreenModel&)>& condition) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition(model_)) {
            if (std::chrono::steady_clock::now() > end || process_.exited()) return false;
            process_.read(20);
        }
        return true;
    }
    bool waitForText(const std::string& text) {
        return waitFor([&](const ScreenModel& screen) { return screen.shows(text); });
    }
    // Keeps reading for a while, whatever comes.
    void watch(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end && !process_.exited()) process_.read(10);
    }
    // The exit code (128 + signal when a signal ended it), -1 after the limit.
    int waitForExit(std::chrono::seconds within = limit) {
        return exitCodeOf(process_.waitForExit(std::chrono::steady_clock::now() + within));
    }
    bool exited() { return process_.exited(); }

    const ScreenModel& screen() const { return model_; }
    const std::string& bytes() const { return process_.screen(); }

private:
    // A cooked terminal that neither echoes nor rewrites line ends.
    static termios exactSettings() {
        termios settings{};
        ::cfmakeraw(&settings);
        settings.c_iflag = ICRNL;
        settings.c_lflag = ICANON | ISIG | IEXTEN;
        settings.c_oflag = 0;
        settings.c_cflag = CS8 | CREAD;
        settings.c_cc[VINTR] = 0x03;
        return settings;
    }
    static std::vector<std::string> argvOf(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{toolPath()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    PtyOptions options(int width, int height, const std::string& stdinFile) const {
        PtyOptions options;
        options.settings = &settings_;
        options.columns = static_cast<unsigned short>(width);
        options.rows = static_cast<unsigned short>(height);
        if (!stdinFile.empty()) {
            options.input = Input::file;
            options.inputFile = stdinFile;
        }
        return options;
    }

    ScreenModel model_;
    termios settings_;
    PtyProcess process_;
};

} // namespace quandor::testing
