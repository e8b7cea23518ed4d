// part5.: a tunnel, each cell's angle and distance from the centre mapped
// onto a moving checkered texture, darker towards the far end.
#include "scene.h"

#include <algorithm>
#include <cmath>

using namespace quandor::demo;

int main() {
    return runScene({"QUANDOR  -  part 5: tunnel", 8.0, 25}, [](Canvas& canvas, const FrameTime& time) {
        const double t = time.seconds;
        // The far end wanders, so the tunnel seems to bend.
        const double cx = canvas.width() / 2.0 + std::sin(t * 0.7) * canvas.width() / 8.0;
        const double cy = canvas.height() + std::cos(t * 0.9) * canvas.height() / 4.0; // in half-cell pixels
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                std::uint8_t pair[2];
                for (int half = 0; half < 2; ++half) {
                    const double dx = (x - cx) / 2.0, dy = (2 * y + half - cy) / 2.0;
                    const double distance = std::sqrt(dx * dx + dy * dy) + 0.01;
                    const double depth = 32.0 / distance + t * 6.0;
                    const double angle = std::atan2(dy, dx) / 3.14159265 * 8.0 + t * 1.5;
                    const bool check = (static_cast<int>(std::floor(depth)) + static_cast<int>(std::floor(angle))) & 1;
                    const int light = std::clamp(static_cast<int>(distance / 4.0), 0, 5);
                    pair[half] = check ? rgbColor(light, light / 2, light == 5 ? 2 : 0) : rgbColor(0, light / 2, light);
                }
                canvas.putPixelPair(x, y, pair[0], pair[1]);
            }
    });
}
