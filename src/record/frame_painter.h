// A screen shot drawn as a picture: each cell a glyph of the console font in
// its colours, the cursor an underline in the cell's glyph colour, as the
// VGA's text mode shows it. The picture is the cells' size times the font's
// (80x25 cells of 8x16: 640x400), packed RGB.
#pragma once

#include "record/psf_font.h"
#include "record/screen_model.h"

#include <cstdint>
#include <vector>

namespace quandor::record {

class FramePainter {
public:
    FramePainter(const PsfFont& font, int columns, int rows);

    int width() const { return width_; }
    int height() const { return height_; }
    // Draws the shot; the pixels are width * height RGB triples, row by row.
    const std::vector<std::uint8_t>& paint(const ScreenShot& shot);
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

private:
    void paintCell(int row, int column, const Cell& cell, bool cursor);

    const PsfFont& font_;
    int columns_;
    int rows_;
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    // What each cell holds now, so that a cell that did not change is not drawn again.
    std::vector<Cell> drawn_;
    std::vector<bool> drawnCursor_;
    bool first_ = true;
};

} // namespace quandor::record
