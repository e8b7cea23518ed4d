// part4.: the credits. The crew's names roll up the screen between two
// raster lines while the greetings run along the bottom on a sine.
#include "scene.h"

#include <cmath>
#include <string>
#include <string_view>

using namespace quandor::demo;

namespace {

struct Credit {
    std::string_view role;
    std::string_view name;
};

constexpr Credit credits[] = {
    {"a production by", "the QUANDOR crew"},
    {"code", "Vex  (Brannoc Vell)"},
    {"music", "Lumen  (Ilsa Murrow)"},
    {"graphics", "Okra  (Tarn Okafor)"},
    {"sound engine", "Vex and Lumen"},
    {"moral support", "Dusk  (Mira Saltan)"},
    {"tea", "Okra's mother"},
    {"", "thank you for watching"},
};

constexpr std::string_view greetings =
    "greetings fly out to  HALCYON  *  NORTHERN STATIC  *  PIXEL FERRY  *  COBALT NINE  *  "
    "THE LATE SHIFT  *  and everyone who still owns an ultrasound ...   ";

// Positions come from t alone, so nothing is kept between frames. Credits roll between row 2 and
// height - 6, with a rule just outside each end.
void drawCredits(Canvas& canvas, double t) {
    const int top = 2, bottom = canvas.height() - 6;
    for (int x = 0; x < canvas.width(); ++x) {
        canvas.put(x, top - 1, U'▄', rgbColor(1, 2, 5), 16);
        canvas.put(x, bottom + 1, U'▀', rgbColor(1, 2, 5), 16);
    }
    const double scroll = t * 4.0;
    const int spacing = 3;
    for (std::size_t i = 0; i < std::size(credits); ++i) {
        // Entry 0 starts on the bottom row at t = 0 and each later one waits three rows further
        // down, all rising four rows a second. Entry 7 is 21 rows behind, so it appears at t =
        // 5.25.
        const int y = bottom - static_cast<int>(scroll) + static_cast<int>(i) * spacing;
        if (y < top || y > bottom) continue;
        // Fade in at the bottom, out at the top.
        const int edge = std::min(y - top, bottom - y);
        // The nearer edge sets the grey: 8 on the edge row, 14 two rows in, and the cap of 25 from
        // six rows in, where the sum would be 26.
        const int level = std::min(25, 8 + edge * 3);
        if (!credits[i].role.empty()) canvas.putTextCentered(y, credits[i].role, rgbColor(1, 3, 4), 16);
        canvas.putTextCentered(y + 1, credits[i].name, grayColor(level), 16);
    }
}

// The modulo wraps the text so it repeats without a gap. Rounded, the sine moves a letter by at
// most one row, which keeps the line within the last three rows.
void drawGreetings(Canvas& canvas, double t) {
    const int base = canvas.height() - 2;
    const int offset = static_cast<int>(t * 14.0);
    for (int x = 0; x < canvas.width(); ++x) {
        const std::size_t index = static_cast<std::size_t>(x + offset) % greetings.size();
        const int y = base + static_cast<int>(std::lround(std::sin(x * 0.18 + t * 3.0)));
        // Sharing x + offset with the text makes the six-cell colour blocks travel with the
        // letters.
        const int hue = (x + offset) / 6 % 3;
        const auto colour = hue == 0 ? rgbColor(5, 5, 1) : hue == 1 ? rgbColor(5, 2, 1) : rgbColor(2, 5, 2);
        canvas.put(x, y, static_cast<unsigned char>(greetings[index]), colour, 16);
    }
}

} // namespace

int main() {
    return runScene({"QUANDOR  -  part 4: credits", 9.0, 25}, [](Canvas& canvas, const FrameTime& time) {
        canvas.clear(16);
        drawCredits(canvas, time.seconds);
        drawGreetings(canvas, time.seconds);
    });
}
