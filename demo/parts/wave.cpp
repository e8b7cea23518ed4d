// part9.: a sine wave runs through a big scrolling text, every column of
// letters lifted on its own phase, under a band of rainbow stripes.
#include "font.h"
#include "scene.h"

#include <cmath>
#include <string_view>

using namespace quandor::demo;

namespace {

constexpr std::string_view message = "   QUANDOR ROCKS THE ULTRASOUND ... EIGHT CHANNELS OF NOISE ...   ";

std::uint8_t rainbow(double position) {
    const double a = position * 6.2831853;
    return rgbColor(static_cast<int>(2.5 + 2.5 * std::sin(a)), static_cast<int>(2.5 + 2.5 * std::sin(a + 2.1)),
                    static_cast<int>(2.5 + 2.5 * std::sin(a + 4.2)));
}

} // namespace

int main() {
    return runScene({"QUANDOR  -  part 9: wave", 9.0, 25}, [](Canvas& canvas, const FrameTime& time) {
        canvas.clear(16);
        const double t = time.seconds;
        const int w = canvas.width(), h = canvas.height();
        for (int x = 0; x < w; ++x) {
            canvas.put(x, 1, U'▀', rainbow(x / 40.0 + t * 0.5), 16);
            canvas.put(x, h - 2, U'▄', rainbow(x / 40.0 - t * 0.5), 16);
        }
        const int offset = static_cast<int>(t * 18.0) - w / 3;
        const int scale = 2; // each font pixel two cells wide
        forEachTextPixel(message, [&](int px, int py) {
            for (int dx = 0; dx < scale; ++dx) {
                const int x = px * scale + dx - offset % (textWidth(message) * scale);
                if (x < 0 || x >= w) continue;
                const double lift = std::sin(x * 0.07 + t * 3.2) * (h / 4.0);
                const int y = h / 2 - 3 + static_cast<int>(std::lround(lift)) + py;
                canvas.put(x, y, U'█', rainbow(x / 60.0 + t * 0.3), 16);
            }
        });
        canvas.putTextCentered(h - 1, "keep the noise alive", grayColor(14), 16);
    });
}
