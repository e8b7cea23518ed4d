#include "scene.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace quandor::demo {

namespace {

// Set from the signal handler; a signal handler can reach nothing else.
volatile std::sig_atomic_t endingSignal = 0;

void noteSignal(int signal) { endingSignal = signal; }

constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void appendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

char asciiFallback(char32_t ch) {
    switch (ch) {
    case U'█': return '#';
    case U'▓': return '%';
    case U'▒': return ':';
    case U'░': return '.';
    case U'▀': return '"';
    case U'▄': return '_';
    case U'·': return '.';
    default: return ch < 0x80 ? static_cast<char>(ch) : '*';
    }
}

bool localeIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string v(value);
            std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
            return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
        }
    }
    return false;
}

// The terminal as the scene found it, put back by the destructor.
class Terminal {
public:
    Terminal() {
        inputIsTerminal_ = ::isatty(STDIN_FILENO) == 1;
        if (inputIsTerminal_ && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            // Keys arrive one by one without echo; reads return at once
            // (VMIN 0), so the file's flags, shared with our parent, stay untouched.
            // ISIG stays on: Ctrl-C ends the scene through SIGINT.
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            restoreModes_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
        writeAll(STDOUT_FILENO, "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
    }

    ~Terminal() {
        writeAll(STDOUT_FILENO, "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?1049l");
        if (restoreModes_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Waits until the deadline, a key or a signal, with the signal mask
    // given; true when a key came.
    bool waitForKey(int milliseconds, const sigset_t& mask) const {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int wait = std::max(milliseconds, 0);
        const timespec timeout{wait / 1000, static_cast<long>(wait % 1000) * 1'000'000};
        const int ready = ::ppoll(inputIsTerminal_ ? &fd : nullptr, inputIsTerminal_ ? 1 : 0, &timeout, &mask);
        if (ready <= 0 || !(fd.revents & POLLIN)) return false;
        char buffer[64];
        return ::read(STDIN_FILENO, buffer, sizeof buffer) > 0;
    }

    static void size(int& width, int& height) {
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            width = std::min<int>(ws.ws_col, 400);
            height = std::min<int>(ws.ws_row, 200);
        } else {
            width = 80;
            height = 25;
        }
    }

private:
    bool inputIsTerminal_ = false;
    bool restoreModes_ = false;
    termios saved_{};
};

// The ending signals, noted by the handler for the guard's lifetime. They
// are blocked but in the frame wait, which lets them in (ppoll with
// waitMask): one that comes while a frame is drawn waits in the kernel and
// ends the next wait at once, and the handler never runs in the middle of a
// frame, nor between the loop's look at endingSignal and the wait.
class SignalGuard {
public:
    SignalGuard() {
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the frame wait returns at once
        for (std::size_t i = 0; i < std::size(handledSignals); ++i)
            ::sigaction(handledSignals[i], &action, &previous_[i]);
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : handledSignals) sigaddset(&ending, signal);
        ::sigprocmask(SIG_BLOCK, &ending, &waitMask_);
    }
    ~SignalGuard() {
        // One that came after the last wait is noted before the actions go back.
        ::sigprocmask(SIG_SETMASK, &waitMask_, nullptr);
        for (std::size_t i = 0; i < std::size(handledSignals); ++i)
            ::sigaction(handledSignals[i], &previous_[i], nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // The mask as it was before: the ending signals come in.
    const sigset_t& waitMask() const { return waitMask_; }

private:
    struct sigaction previous_[std::size(handledSignals)]{};
    sigset_t waitMask_{};
};

int playFrames(const SceneSettings& settings, const DrawFunction& draw, double seconds, const sigset_t& waitMask) {
    using Clock = std::chrono::steady_clock;
    const bool utf8 = localeIsUtf8();
    const auto start = Clock::now();
    const auto frameLength = std::chrono::microseconds(1'000'000 / std::max(settings.framesPerSecond, 1));
    Terminal terminal;
    // The scene's name in the terminal window's title bar.
    writeAll(STDOUT_FILENO, "\x1b]2;" + std::string(settings.title) + "\x07");
    int width = 0, height = 0;
    for (long frame = 0; endingSignal == 0; ++frame) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= seconds) break;
        Terminal::size(width, height);
        Canvas canvas(width, height);
        draw(canvas, FrameTime{elapsed, seconds, frame});
        writeAll(STDOUT_FILENO, canvas.render(utf8));
        const auto next = start + frameLength * (frame + 1);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (terminal.waitForKey(static_cast<int>(wait), waitMask)) break;
    }
    return 0;
}

} // namespace

Canvas::Canvas(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

void Canvas::clear(std::uint8_t bg) { std::fill(cells_.begin(), cells_.end(), Glyph{U' ', 7, bg}); }

void Canvas::put(int x, int y, char32_t ch, std::uint8_t fg, std::uint8_t bg) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    cells_[static_cast<std::size_t>(y * width_ + x)] = Glyph{ch, fg, bg};
}

void Canvas::putForeground(int x, int y, char32_t ch, std::uint8_t fg) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    Glyph& cell = cells_[static_cast<std::size_t>(y * width_ + x)];
    cell.ch = ch;
    cell.fg = fg;
}

void Canvas::putText(int x, int y, std::string_view text, std::uint8_t fg, std::uint8_t bg) {
    for (std::size_t i = 0; i < text.size(); ++i)
        put(x + static_cast<int>(i), y, static_cast<unsigned char>(text[i]), fg, bg);
}

void Canvas::putTextCentered(int y, std::string_view text, std::uint8_t fg, std::uint8_t bg) {
    putText((width_ - static_cast<int>(text.size())) / 2, y, text, fg, bg);
}

void Canvas::putPixelPair(int x, int y, std::uint8_t upper, std::uint8_t lower) { put(x, y, U'▀', upper, lower); }

const Glyph& Canvas::at(int x, int y) const {
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    return cells_[static_cast<std::size_t>(y * width_ + x)];
}

std::string Canvas::render(bool utf8) const {
    std::string out = "\x1b[H";
    out.reserve(cells_.size() * 8);
    int fg = -1, bg = -1;
    char code[32];
    for (int y = 0; y < height_; ++y) {
        if (y > 0) out += "\r\n";
        for (int x = 0; x < width_; ++x) {
            // The bottom right cell stays unwritten: writing it scrolls some terminals.
            if (y == height_ - 1 && x == width_ - 1) break;
            const Glyph& g = cells_[static_cast<std::size_t>(y * width_ + x)];
            if (g.fg != fg || g.bg != bg) {
                std::snprintf(code, sizeof code, "\x1b[38;5;%d;48;5;%dm", g.fg, g.bg);
                out += code;
                fg = g.fg;
                bg = g.bg;
            }
            if (utf8) appendUtf8(out, g.ch);
            else out.push_back(asciiFallback(g.ch));
        }
    }
    return out;
}

double sceneSeconds(double defaultSeconds, const char* setting) {
    if (!setting || !*setting) return defaultSeconds;
    char* end = nullptr;
    const double value = std::strtod(setting, &end);
    if (end == setting || *end != '\0' || !(value >= 0) || value > 3600) return defaultSeconds;
    return value;
}

std::uint8_t rgbColor(int r, int g, int b) {
    auto c = [](int v) { return std::clamp(v, 0, 5); };
    return static_cast<std::uint8_t>(16 + 36 * c(r) + 6 * c(g) + c(b));
}

std::uint8_t grayColor(int level) {
    level = std::clamp(level, 0, 25);
    if (level == 0) return 16;
    if (level == 25) return 231;
    return static_cast<std::uint8_t>(231 + level);
}

std::uint32_t Random::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

int Random::below(int bound) { return bound > 0 ? static_cast<int>(next() % static_cast<std::uint32_t>(bound)) : 0; }

double Random::unit() { return (next() >> 8) / 16777216.0; }

int runScene(const SceneSettings& settings, const DrawFunction& draw) {
    const double seconds = sceneSeconds(settings.seconds, std::getenv("QUANDOR_PART_SECONDS"));
    if (::isatty(STDOUT_FILENO) != 1) {
        std::string line(settings.title);
        line += '\n';
        writeAll(STDOUT_FILENO, line);
        return 0;
    }
    int result = 0;
    {
        SignalGuard guard;
        result = playFrames(settings, draw, seconds, guard.waitMask());
    }
    if (endingSignal != 0) {
        // End as the signal would have ended us, now that the terminal is restored.
        std::signal(endingSignal, SIG_DFL);
        std::raise(endingSignal);
    }
    return result;
}

} // namespace quandor::demo
