// The screen that the recording draws, from the bytes a terminal gets:
// colours folded into the 16 text colours, bold as bright, reverse video,
// the cursor, the alternate screen.
#include "record/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace quandor::record {
namespace {

struct CellCase {
    const char* bytes; // then the cell at row 0, column 0 is looked at
    char32_t codePoint;
    std::uint8_t foreground;
    std::uint8_t background;
};

TEST(ScreenModel, CellsTakeTheTextColours) {
    const CellCase cases[] = {
        {"A", U'A', 7, 0},
        {"\x1b[31;44mA", U'A', 1, 4},
        {"\x1b[1;31mA", U'A', 9, 0},
        {"\x1b[7mA", U'A', 0, 7},
        {"\x1b[1;7;32mA", U'A', 0, 10},
        {"\x1b[91;103mA", U'A', 9, 11},
        {"\x1b[38;5;196;48;5;16mA", U'A', 1, 0}, // pure red lies nearer the dark red
        {"\x1b[38;2;0;0;160mA", U'A', 4, 0},
        {"\xe2\x96\x88", U'\u2588', 7, 0},
        {"A\x1b[2J", U' ', 7, 0},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        ScreenModel model(80, 25);
        model.feed(c.bytes, std::char_traits<char>::length(c.bytes));
        ScreenShot shot;
        model.snapshot(shot);
        const Cell& cell = shot.at(0, 0);
        EXPECT_EQ(cell.codePoint, c.codePoint);
        EXPECT_EQ(cell.foreground, c.foreground);
        EXPECT_EQ(cell.background, c.background);
    }
}

TEST(ScreenModel, KeepsTheCursorAndTheMainScreenUnderTheAlternate) {
    ScreenModel model(80, 25);
    ScreenShot shot;
    const std::string main = "ab\r\ncd";
    model.feed(main.data(), main.size());
    model.snapshot(shot);
    EXPECT_EQ(shot.cursorRow, 1);
    EXPECT_EQ(shot.cursorColumn, 2);
    EXPECT_TRUE(shot.cursorShown);
    EXPECT_FALSE(model.changed());

    const std::string away = "\x1b[?1049h\x1b[?25l\x1b[HXY";
    model.feed(away.data(), away.size());
    EXPECT_TRUE(model.changed());
    model.snapshot(shot);
    EXPECT_EQ(shot.at(0, 0).codePoint, U'X');
    EXPECT_EQ(shot.at(1, 0).codePoint, U' ');
    EXPECT_FALSE(shot.cursorShown);

    const std::string back = "\x1b[?25h\x1b[?1049l";
    model.feed(back.data(), back.size());
    model.snapshot(shot);
    EXPECT_EQ(shot.at(0, 0).codePoint, U'a');
    EXPECT_EQ(shot.at(1, 1).codePoint, U'd');
    EXPECT_TRUE(shot.cursorShown);
}

} // namespace
} // namespace quandor::record
