// part3.: a starfield flying towards the viewer, the stars brighter and
// bigger as they come closer, the flight slowly turning.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace quandor::demo;

namespace {

struct Star {
    double x, y, z;
};

// Keeps the stars and the previous frame's time between calls, since each frame moves the stars on
// from where the last one left them.
class Starfield {
public:
    Starfield() : random_(0x51A2F00Du) {
        stars_.resize(220);
        // Random starting depths spread the stars out, so they don't all reach the viewer
        // together.
        for (Star& s : stars_) s = spawn(random_.unit() * 4.0 + 0.1);
    }

    void draw(Canvas& canvas, const FrameTime& time) {
        canvas.clear(16);
        const double dt = time.seconds - last_;
        last_ = time.seconds;
        // The squared sine keeps the speed between 1.2 and 2.7 depth units a second.
        const double speed = 1.2 + 1.5 * std::sin(time.seconds * 0.6) * std::sin(time.seconds * 0.6);
        const double turn = time.seconds * 0.15;
        const double c = std::cos(turn), s = std::sin(turn);
        for (Star& star : stars_) {
            star.z -= dt * speed;
            // Respawning here keeps z above 0.05, so the divisions below never meet zero.
            if (star.z <= 0.05) star = spawn(4.0);
            const double rx = star.x * c - star.y * s, ry = star.x * s + star.y * c;
            // Dividing by depth gives the perspective: with rx = 0.5 on an 80-column screen, a
            // star lands on column 50 at z = 2 and on column 60 at z = 1.
            const int sx = static_cast<int>(canvas.width() / 2.0 + rx / star.z * canvas.width() / 2.0);
            const int sy = static_cast<int>(canvas.height() / 2.0 + ry / star.z * canvas.height());
            // At z = 4 the formula gives 1, raised to 3; at z = 1 it gives 19.
            const int level = std::clamp(static_cast<int>(25 - star.z * 6), 3, 25);
            const char32_t glyph = star.z < 0.8 ? U'@' : star.z < 1.6 ? U'*' : star.z < 2.6 ? U'+' : U'·';
            canvas.put(sx, sy, glyph, grayColor(level), 16);
        }
        canvas.putText(2, canvas.height() - 2, "warp factor", rgbColor(1, 3, 5), 16);
        canvas.putText(14, canvas.height() - 2, std::string(static_cast<std::size_t>(speed * 4), '='),
                       rgbColor(5, 4, 1), 16);
    }

private:
    Star spawn(double z) { return {random_.unit() * 2 - 1, random_.unit() * 2 - 1, z}; }

    Random random_;
    std::vector<Star> stars_;
    double last_ = 0;
};

} // namespace

int main() {
    Starfield field;
    return runScene({"QUANDOR  -  part 3: starfield", 8.0, 30},
                    [&field](Canvas& canvas, const FrameTime& time) { field.draw(canvas, time); });
}
