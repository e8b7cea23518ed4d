// part8.: green rain of glyphs down every column; when it thins out, the
// crew's name is left standing where the drops passed.
#include "font.h"
#include "scene.h"

#include <algorithm>
#include <vector>

using namespace quandor::demo;

namespace {

constexpr char32_t glyphs[] = U"0123456789ABCDEFQUANDOR$#*+=<>/\\|";

// Each column owns one drop that is replaced after it leaves the screen. Cells of the name that a
// drop crosses after the reveal begins are marked, and marks last until the size changes.
class Rain {
public:
    void draw(Canvas& canvas, const FrameTime& time) {
        const int w = canvas.width(), h = canvas.height();
        if (w != width_ || h != height_) reset(w, h);
        canvas.clear(16);
        // Drops move by elapsed time, so their speed does not depend on the frame rate.
        const double dt = time.seconds - last_;
        last_ = time.seconds;
        const bool reveal = time.progress() > 0.45;
        for (int x = 0; x < w; ++x) {
            Drop& d = drops_[static_cast<std::size_t>(x)];
            d.head += d.speed * dt;
            // The whole tail must have passed the bottom, not just the head.
            if (d.head - d.length > h) {
                d = newDrop(h);
                // At speed 0 the head stays at or above the top row, so this drop never finishes
                // and is not replaced.
                if (reveal && random_.below(3) == 0) d.speed = 0; // the column goes quiet
            }
            for (int y = 0; y < h; ++y) {
                // Rows above the head count as positive and belong to the tail; negative rows have
                // not been reached yet.
                const double behind = d.head - y;
                std::uint8_t& mark = marks_[static_cast<std::size_t>(y * w + x)];
                if (behind < 0 || behind > d.length) continue;
                if (reveal && inName(x, y)) mark = 1;
                // Cell position and frame choose the glyph, which steps on every third frame. The
                // size less one leaves out the string's closing zero.
                const char32_t g =
                    glyphs[(static_cast<std::size_t>(x * 7 + y * 13) + static_cast<std::size_t>(time.frame / 3)) %
                           (std::size(glyphs) - 1)];
                // The tail darkens with distance but never below 1: for length 10, a cell 4 behind
                // gets 5 - 2 = 3.
                const int level = behind < 1 ? 5 : std::max(1, 5 - static_cast<int>(behind * 5 / d.length));
                canvas.put(x, y, g, behind < 1 ? rgbColor(4, 5, 4) : rgbColor(0, level, 0), 16);
            }
        }
        forEachTextPixel("QUANDOR", [&](int px, int py) {
            for (int dx = 0; dx < scale(); ++dx) {
                const int x = left() + scale() * px + dx, y = top() + py;
                // On a narrow screen left() is negative, and marks_ has no bounds check of its own
                // as put does.
                if (x >= 0 && x < w && y >= 0 && y < h && marks_[static_cast<std::size_t>(y * w + x)])
                    canvas.put(x, y, U'█', rgbColor(3, 5, 3), 16);
            }
        });
    }

private:
    struct Drop {
        double head, speed, length;
    };

    // The name's letters are two cells wide where the screen has room for it.
    int scale() const { return width_ >= textWidth("QUANDOR") * 2 + 2 ? 2 : 1; }
    int left() const { return (width_ - textWidth("QUANDOR") * scale()) / 2; }
    int top() const { return height_ / 2 - 2; }

    // Must place the name exactly as the drawing loop in draw() does, or marks would fall on cells
    // that are never shown.
    bool inName(int x, int y) const {
        bool hit = false;
        forEachTextPixel("QUANDOR", [&](int px, int py) {
            if (y == top() + py && x >= left() + scale() * px && x < left() + scale() * (px + 1)) hit = true;
        });
        return hit;
    }

    Drop newDrop(int h) {
        // The head starts 0 to h - 1 rows above the top, the speed is 8 to 25 rows a second and
        // the length 4 to h + 3, so the division by length is sound.
        return {-static_cast<double>(random_.below(h)), 8.0 + random_.below(18), 4.0 + random_.below(h)};
    }

    void reset(int w, int h) {
        // The size is stored first because scale(), left() and top() derive the name's place from
        // it.
        width_ = w;
        height_ = h;
        drops_.clear();
        for (int x = 0; x < w; ++x) drops_.push_back(newDrop(h));
        marks_.assign(static_cast<std::size_t>(w * h), 0);
    }

    Random random_{0x3A7C1u};
    int width_ = 0, height_ = 0;
    double last_ = 0;
    std::vector<Drop> drops_;
    std::vector<std::uint8_t> marks_;
};

} // namespace

int main() {
    Rain rain;
    return runScene({"QUANDOR  -  part 8: rain", 9.0, 25},
                    [&rain](Canvas& canvas, const FrameTime& time) { rain.draw(canvas, time); });
}
