/*
 * Repaints a kept RGB buffer from successive screen shots, touching just the cells that changed.
 * paint compares each cell and its cursor flag with what was last drawn there, hands the differing
 * ones to paintCell and then records them. The buffer and these records must stay in step, since a
 * skipped cell relies on its earlier pixels still being there.
 */
#include "record/frame_painter.h"

namespace quandor::record {

// The buffer's size reads width_ and height_, so those members must stay declared before pixels_.
// The font is held by reference and must outlive the painter.
FramePainter::FramePainter(const PsfFont& font, int columns, int rows)
    : font_(font), columns_(columns), rows_(rows), width_(columns * font.width()), height_(rows * font.height()),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3),
      drawn_(static_cast<std::size_t>(columns * rows)), drawnCursor_(static_cast<std::size_t>(columns * rows)) {}

const std::vector<std::uint8_t>& FramePainter::paint(const ScreenShot& shot) {
    for (int row = 0; row < rows_ && row < shot.rows; ++row) {
        for (int column = 0; column < columns_ && column < shot.columns; ++column) {
            const Cell& cell = shot.at(row, column);
            const bool cursor = shot.cursorShown && shot.cursorRow == row && shot.cursorColumn == column;
            const auto index = static_cast<std::size_t>(row * columns_ + column);
            // The first call draws regardless, because the records do not describe the buffer yet.
            if (!first_ && drawn_[index] == cell && drawnCursor_[index] == cursor) continue;
            paintCell(row, column, cell, cursor);
            drawn_[index] = cell;
            drawnCursor_[index] = cursor;
        }
    }
    first_ = false;
    return pixels_;
}

void FramePainter::paintCell(int row, int column, const Cell& cell, bool cursor) {
    const std::size_t glyph = font_.glyphIndex(cell.codePoint);
    const Rgb& ink = textColour(cell.foreground);
    const Rgb& ground = textColour(cell.background);
    const int cellWidth = font_.width();
    const int cellHeight = font_.height();
    // The VGA's cursor: the cell's last two scan lines but one.
    const int cursorTop = cellHeight - 3;
    const int cursorBottom = cellHeight - 2;
    for (int y = 0; y < cellHeight; ++y) {
        std::uint8_t* out =
            pixels_.data() + (static_cast<std::size_t>(row * cellHeight + y) * static_cast<std::size_t>(width_) +
                              static_cast<std::size_t>(column * cellWidth)) *
                                 3;
        const bool cursorLine = cursor && y >= cursorTop && y <= cursorBottom;
        for (int x = 0; x < cellWidth; ++x) {
            const Rgb& colour = cursorLine || font_.pixelOf(glyph, x, y) ? ink : ground;
            *out++ = colour.red;
            *out++ = colour.green;
            *out++ = colour.blue;
        }
    }
}

} // namespace quandor::record
