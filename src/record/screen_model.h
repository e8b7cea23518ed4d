// The terminal's screen as the user's terminal shows it, rebuilt from the
// bytes written to it (libvterm): cells with a code point and one of the 16
// colours for the glyph and the ground (bold as the bright half, reverse
// video applied), the cursor and whether it is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace quandor::record {

struct Cell {
    char32_t codePoint = U' ';
    std::uint8_t foreground = 7; // 0 to 15, the PC's text colours
    std::uint8_t background = 0;
    bool operator==(const Cell&) const = default;
};

struct ScreenShot {
    int columns = 0;
    int rows = 0;
    std::vector<Cell> cells; // row by row
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorShown = true;
    const Cell& at(int row, int column) const { return cells[static_cast<std::size_t>(row * columns + column)]; }
    bool operator==(const ScreenShot&) const = default;
};

class ScreenModel {
public:
    ScreenModel(int columns, int rows);
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    void feed(const char* bytes, std::size_t count);
    // The screen now; unchanged since the last call when changed() is false.
    void snapshot(ScreenShot& shot);
    bool changed() const { return changed_; }

    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    static int onSetProperty(int property, void* value, void* self);
    static int onDamage(void* self);

    int columns_;
    int rows_;
    VTerm* terminal_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    bool cursorShown_ = true;
    bool changed_ = true;
};

// The nearest of the 16 text colours to an RGB colour.
std::uint8_t nearestTextColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// The 16 text colours as the VGA's palette gives them, as RGB.
struct Rgb {
    std::uint8_t red, green, blue;
};
const Rgb& textColour(std::uint8_t index);

} // namespace quandor::record
