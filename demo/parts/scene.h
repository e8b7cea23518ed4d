// The scenes' shared machinery: a character canvas drawn with ANSI escapes,
// the terminal's setup and teardown (also on SIGINT, SIGTERM and SIGHUP), the
// frame pacing and the end of a scene after its time or at a key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quandor::demo {

// One character cell: a code point and two colours of the xterm 256-colour set.
struct Glyph {
    char32_t ch = U' ';
    std::uint8_t fg = 7;
    std::uint8_t bg = 0;
    bool operator==(const Glyph&) const = default;
};

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    void clear(std::uint8_t bg = 0);
    // Writes outside the canvas are dropped.
    void put(int x, int y, char32_t ch, std::uint8_t fg, std::uint8_t bg);
    // Keeps the cell's background.
    void putForeground(int x, int y, char32_t ch, std::uint8_t fg);
    void putText(int x, int y, std::string_view text, std::uint8_t fg, std::uint8_t bg);
    void putTextCentered(int y, std::string_view text, std::uint8_t fg, std::uint8_t bg);
    // Two vertical pixels per cell: the upper half as foreground of a half block.
    void putPixelPair(int x, int y, std::uint8_t upper, std::uint8_t lower);
    const Glyph& at(int x, int y) const;

    // The whole canvas from the top left corner, colours changed only where
    // they differ from the cell before; non-ASCII glyphs fall back to ASCII
    // when utf8 is false.
    std::string render(bool utf8) const;

private:
    int width_;
    int height_;
    std::vector<Glyph> cells_;
};

struct FrameTime {
    double seconds = 0;  // since the scene began
    double duration = 0; // the scene's whole length
    long frame = 0;
    // 0 at the start, 1 at the end.
    double progress() const { return duration > 0 ? seconds / duration : 1.0; }
};

struct SceneSettings {
    std::string_view title; // the line printed when stdout is not a terminal
    double seconds = 6.0;   // QUANDOR_PART_SECONDS overrides it
    int framesPerSecond = 25;
};

using DrawFunction = std::function<void(Canvas&, const FrameTime&)>;

// Runs the scene and returns the program's exit code. A signal that ends the
// scene is raised again once the terminal is back as it was.
int runScene(const SceneSettings& settings, const DrawFunction& draw);

// The scene's length: QUANDOR_PART_SECONDS when it holds a number >= 0.
double sceneSeconds(double defaultSeconds, const char* setting);

// Colour helpers over the xterm palette.
std::uint8_t rgbColor(int r, int g, int b); // each 0 to 5, clamped
std::uint8_t grayColor(int level);          // 0 (black) to 25 (white), clamped

// A small deterministic generator, so every run of a scene looks the same.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 1) {}
    std::uint32_t next();
    int below(int bound); // 0 to bound - 1
    double unit();        // [0, 1)
private:
    std::uint32_t state_;
};

} // namespace quandor::demo
