// part2.: a plasma of four sine fields, two pixels per cell, its palette
// turning slowly through the colour cube.
#include "scene.h"

#include <cmath>

using namespace quandor::demo;

namespace {

// The colour repeats whenever v + shift grows by 2. The three sines lie about a third of a turn
// apart, and each maps to 0 to 5.
std::uint8_t paletteAt(double v, double shift) {
    const double a = (v + shift) * 3.14159265;
    const int r = static_cast<int>(2.5 + 2.5 * std::sin(a));
    const int g = static_cast<int>(2.5 + 2.5 * std::sin(a + 2.1));
    const int b = static_cast<int>(2.5 + 2.5 * std::sin(a + 4.2));
    return rgbColor(r, g, b);
}

// Sums four sines, so the result lies within -4 to 4 and the caller divides by 4. The last one
// makes rings round a centre that drifts with t.
double field(double x, double y, double t) {
    const double cx = x + 0.5 * std::sin(t / 5.0), cy = y + 0.5 * std::cos(t / 3.0);
    return std::sin(x * 10 + t) + std::sin((y * 10 + t) / 2.0) + std::sin((x * 10 + y * 10 + t) / 2.0) +
           std::sin(std::sqrt(100 * (cx * cx + cy * cy) + 1) + t);
}

} // namespace

int main() {
    return runScene({"QUANDOR  -  part 2: plasma", 8.0, 25}, [](Canvas& canvas, const FrameTime& time) {
        const double t = time.seconds * 2.0;
        // As doubles, these keep the divisions below from truncating; h counts half cells.
        const double w = canvas.width(), h = canvas.height() * 2.0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const double fx = x / w - 0.5;
                // A shift of 0.2 per second takes the palette once round in 10 seconds.
                const auto upper = paletteAt(field(fx, (2 * y) / h - 0.5, t) / 4.0, time.seconds * 0.2);
                const auto lower = paletteAt(field(fx, (2 * y + 1) / h - 0.5, t) / 4.0, time.seconds * 0.2);
                canvas.putPixelPair(x, y, upper, lower);
            }
        canvas.putTextCentered(canvas.height() - 2, " quandor plasma ", 231, 16);
    });
}
