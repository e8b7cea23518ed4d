// part7.: the logo spins about its middle and bounces off the screen's
// edges, leaving a fading trail.
#include "font.h"
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quandor::demo;

namespace {

constexpr const char* word = "QUANDOR";

// The trail holds one countdown per cell: 24 where the logo is now, less where it was in recent
// frames.
class Logo {
public:
    void draw(Canvas& canvas, const FrameTime& time) {
        const int w = canvas.width(), h = canvas.height();
        if (w != width_ || h != height_) {
            width_ = w;
            height_ = h;
            trail_.assign(static_cast<std::size_t>(w * h), 0);
        }
        // Ageing comes before stamping, so 24 marks only the current frame. A cell the logo has
        // left goes 19, 14, 9, 4 and then 0.
        for (auto& t : trail_) t = t > 5 ? static_cast<std::uint8_t>(t - 5) : 0;

        const double logoW = textWidth(word), logoH = fontHeight;
        const double angle = std::sin(time.seconds * 0.9) * 0.45;
        // The scale swings between 1.0 and 1.8, and the span below shrinks as the logo grows.
        const double scale = 1.4 + 0.4 * std::sin(time.seconds * 1.3);
        // Bounce: a triangle wave in x, an absolute sine in y.
        const double spanX = std::max(1.0, w - logoW * scale * 1.6);
        // The phase runs over twice the span and is folded back in its second half, at 9 columns a
        // second. The minimum span of 1 keeps the fmod divisor above zero on narrow screens.
        const double phase = std::fmod(time.seconds * 9.0, 2 * spanX);
        const double cx = logoW * scale * 0.8 + (phase < spanX ? phase : 2 * spanX - phase);
        // With h = 25 the centre moves between row 21 and row 6.
        const double cy = h - 4 - std::fabs(std::sin(time.seconds * 2.2)) * (h - 10);
        const double c = std::cos(angle), s = std::sin(angle);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Cells are twice as tall as wide: halve the x distance.
                const double dx = (x - cx) / 2.0, dy = y - cy;
                // Each screen cell is turned and scaled back into the word's bitmap, instead of
                // plotting the bitmap forwards, so enlarging leaves no holes. The factor 2 undoes
                // the halving of x.
                const double u = (dx * c + dy * s) / scale * 2.0 + logoW / 2.0;
                const double v = (-dx * s + dy * c) / scale + logoH / 2.0;
                // floor is needed because a plain cast would pull -0.5 up to 0 and thicken the
                // word's left and top edges.
                const int column = static_cast<int>(std::floor(u)), row = static_cast<int>(std::floor(v));
                if (pixelOfWord(column, row)) trail_[static_cast<std::size_t>(y * w + x)] = 24;
            }
        canvas.clear(16);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int heat = trail_[static_cast<std::size_t>(y * w + x)];
                if (heat == 24) canvas.put(x, y, U'█', rgbColor(1 + (x / 6) % 5, 5, 5 - (x / 6) % 5), 16);
                else if (heat > 12) canvas.put(x, y, U'▒', rgbColor(0, heat / 5, heat / 4), 16);
                else if (heat > 0) canvas.put(x, y, U'░', rgbColor(0, 0, 1 + heat / 4), 16);
            }
    }

private:
    // Walks the letters with the same one-column gap as textWidth. Columns in a gap or outside the
    // word match no letter, and letterPixel rejects rows out of range.
    static bool pixelOfWord(int column, int row) {
        int x = 0;
        for (const char* p = word; *p; ++p) {
            const int lw = letterWidth(*p);
            if (column >= x && column < x + lw) return letterPixel(*p, column - x, row);
            x += lw + 1;
        }
        return false;
    }

    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> trail_;
};

} // namespace

int main() {
    Logo logo;
    return runScene({"QUANDOR  -  part 7: logo", 8.0, 25},
                    [&logo](Canvas& canvas, const FrameTime& time) { logo.draw(canvas, time); });
}
