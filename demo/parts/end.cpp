// part13.: the end screen. "THE END" in big letters, the crew's thanks
// below, and the whole screen dims away at the close.
#include "font.h"
#include "scene.h"

#include <algorithm>
#include <cmath>

using namespace quandor::demo;

int main() {
    return runScene({"QUANDOR  -  part 13: the end", 8.0, 25}, [](Canvas& canvas, const FrameTime& time) {
        canvas.clear(16);
        // Full brightness holds until three quarters of the scene, then drops in a straight line
        // to black: progress 0.875 gives 0.5.
        const double fade = std::clamp((1.0 - time.progress()) * 4.0, 0.0, 1.0);
        const double rise = std::min(1.0, time.seconds / 1.5);
        const int w = canvas.width(), h = canvas.height();
        const int left = (w - textWidth("THE END") * 2) / 2;
        // A rise of 0 puts the top at h, just below the last row, where put drops the writes. With
        // h = 25 it climbs to row 4.
        const int top = static_cast<int>(h + (h / 2 - 8 - h) * rise);
        forEachTextPixel("THE END", [&](int px, int py) {
            // Levels 3 to 5 run in slanted bands across the letters before the fade scales them.
            const int level = static_cast<int>((3 + (py + px / 3) % 3) * fade);
            for (int dx = 0; dx < 2; ++dx)
                canvas.put(left + 2 * px + dx, top + py, U'█', rgbColor(level, level, static_cast<int>(5 * fade)), 16);
        });
        const char* lines[] = {"QUANDOR", "", "code  Vex    music  Lumen    graphics  Okra", "",
                               "thanks for watching - see you at the next party"};
        for (int i = 0; i < 5; ++i) {
            // Line i starts 0.4 s after the one before and takes half a second to reach full grey.
            const double appear = 1.8 + i * 0.4;
            if (time.seconds < appear) continue;
            canvas.putTextCentered(top + 8 + i, lines[i],
                                   grayColor(static_cast<int>(22 * fade * std::min(1.0, (time.seconds - appear) * 2))),
                                   16);
        }
    });
}
