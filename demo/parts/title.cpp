// part1.: the title screen. Copper bars roll behind the crew's name, which
// types itself in letter by letter.
#include "font.h"
#include "scene.h"

#include <cmath>
#include <string_view>

using namespace quandor::demo;

namespace {

constexpr std::string_view name = "QUANDOR";

void drawBars(Canvas& canvas, double t) {
    canvas.clear(16);
    // Three bars, each a ramp of one hue that is brightest in its middle.
    const int hues[3][3] = {{1, 0, 0}, {0, 1, 1}, {1, 0, 1}};
    for (int bar = 0; bar < 3; ++bar) {
        const double centre = canvas.height() / 2.0 + std::sin(t * 1.7 + bar * 2.1) * canvas.height() / 2.6;
        for (int y = 0; y < canvas.height(); ++y) {
            const double d = std::fabs(y - centre);
            if (d > 3) continue;
            const int level = 5 - static_cast<int>(d * 1.6);
            const auto colour = rgbColor(hues[bar][0] * level, hues[bar][1] * level, hues[bar][2] * level);
            for (int x = 0; x < canvas.width(); ++x) canvas.put(x, y, U' ', 7, colour);
        }
    }
}

void drawName(Canvas& canvas, double t) {
    const int shown = std::min<int>(static_cast<int>(name.size()), static_cast<int>(t * 3.0));
    const std::string_view text = name.substr(0, static_cast<std::size_t>(shown));
    // Letters two cells wide where the screen has room for it.
    const int scale = canvas.width() >= textWidth(name) * 2 + 2 ? 2 : 1;
    const int left = (canvas.width() - textWidth(name) * scale) / 2;
    const int top = canvas.height() / 2 - 5;
    forEachTextPixel(text, [&](int x, int y) {
        const int shade = 2 + (x + y + static_cast<int>(t * 8)) % 4;
        const auto colour = rgbColor(5, shade, 1);
        for (int dx = 0; dx < scale; ++dx) {
            canvas.put(left + scale * x + dx, top + y * 2, U'█', colour, 16);
            canvas.put(left + scale * x + dx, top + y * 2 + 1, U'▓', colour, 16);
        }
    });
    if (t > 2.8) canvas.putTextCentered(top + 12, "p r e s e n t s", grayColor(20), 16);
    if (t > 4.0) canvas.putTextCentered(top + 14, "a production in ten parts and three songs", rgbColor(2, 4, 5), 16);
}

} // namespace

int main() {
    return runScene({"QUANDOR  -  part 1: title", 7.0, 25}, [](Canvas& canvas, const FrameTime& time) {
        drawBars(canvas, time.seconds);
        drawName(canvas, time.seconds);
    });
}
