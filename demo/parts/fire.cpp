// part6.: fire. Heat is fed in at the bottom, rises, spreads and cools; the
// crew's name stands dark against the flames.
#include "font.h"
#include "scene.h"

#include <algorithm>
#include <vector>

using namespace quandor::demo;

namespace {

// Keeps one heat byte per half cell between frames, since the canvas itself carries nothing over.
// The bottom row is the source and is refilled before the rows above are computed.
class Fire {
public:
    void draw(Canvas& canvas, const FrameTime& time) {
        const int w = canvas.width(), h = canvas.height() * 2;
        // A new size changes what index() means for the stored bytes, so the fire restarts cold.
        if (w != width_ || h != height_) {
            width_ = w;
            height_ = h;
            heat_.assign(static_cast<std::size_t>(w * h), 0);
        }
        const bool dying = time.progress() > 0.8;
        // Source pixels are either 0 or 255. In the last fifth they are all 0, so the flames burn
        // out from below.
        for (int x = 0; x < w; ++x)
            heat_[index(x, h - 1)] = dying ? 0 : static_cast<std::uint8_t>(random_.below(2) * 255);
        // Going from the top down lets the update work in place: a row reads only the rows below
        // it, which this pass has not yet changed.
        for (int y = 0; y < h - 1; ++y)
            for (int x = 0; x < w; ++x) {
                // Columns wrap round at the sides. For row h - 2 the clamp counts the pixel
                // straight below twice instead of reading past the field.
                const int sum = heat_[index((x + w - 1) % w, y + 1)] + heat_[index(x, y + 1)] +
                                heat_[index((x + 1) % w, y + 1)] + heat_[index(x, std::min(y + 2, h - 1))];
                // Dividing by 66 instead of 64 makes this slightly less than the average of four,
                // which is the cooling. Four pixels of 255 give 1020 * 16 / 66 = 247, so the byte
                // cannot overflow.
                heat_[index(x, y)] = static_cast<std::uint8_t>(std::max(0, sum * 16 / 66 - random_.below(3)));
            }
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < w; ++x)
                canvas.putPixelPair(x, y, colour(heat_[index(x, 2 * y)]), colour(heat_[index(x, 2 * y + 1)]));
        // The name is 41 cells wide, so doubling starts at 84 columns.
        const int scale = w >= textWidth("QUANDOR") * 2 + 2 ? 2 : 1;
        const int left = (w - textWidth("QUANDOR") * scale) / 2, top = canvas.height() / 2 - 1;
        forEachTextPixel("QUANDOR", [&](int x, int y) {
            for (int dx = 0; dx < scale; ++dx) canvas.put(left + scale * x + dx, top + y, U'█', rgbColor(1, 0, 0), 16);
        });
    }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }

    // Black through red and yellow to white.
    static std::uint8_t colour(int heat) {
        if (heat < 24) return 16;
        if (heat < 110) return rgbColor((heat - 24) / 17, 0, 0);
        if (heat < 200) return rgbColor(5, (heat - 110) / 18, 0);
        return rgbColor(5, 5, (heat - 200) / 11);
    }

    Random random_{0xF1AEu};
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> heat_;
};

} // namespace

int main() {
    Fire fire;
    return runScene({"QUANDOR  -  part 6: fire", 8.0, 25},
                    [&fire](Canvas& canvas, const FrameTime& time) { fire.draw(canvas, time); });
}
