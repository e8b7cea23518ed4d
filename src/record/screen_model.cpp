/*
 * Keeps a libvterm terminal fed with the run's output and reads it back as a plain grid of
 * characters and 16-colour indexes. feed() passes bytes to libvterm, whose callbacks set changed_
 * when cells, the cursor or its visibility change; snapshot() clears the flag and copies the grid.
 * Colours from the 256-colour set or given as RGB are reduced to the nearest palette entry on the
 * way out. There is no locking, so one thread has to do both the feeding and the reading.
 */
#include "record/screen_model.h"

#include <vterm.h>

#include <array>

namespace quandor::record {

namespace {

// In the order of the terminal's colour codes, where 1 is red and 4 is blue. Each bright colour
// sits 8 above its dark one, which snapshot() relies on for bold.
constexpr std::array<Rgb, 16> vgaPalette = {{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};

VTermColor vtermColour(const Rgb& colour) {
    VTermColor result;
    vterm_color_rgb(&result, colour.red, colour.green, colour.blue);
    return result;
}

// xterm's 256 colours beyond the first 16: a 6x6x6 cube, then greys.
Rgb extendedColour(unsigned index) {
    // The index must be 16 or more, or the subtraction wraps. 208 becomes 192, which splits into
    // levels 5, 2 and 0 and gives 255, 135, 0. The greys run from 8 at 232 to 238 at 255.
    if (index < 232) {
        static constexpr std::uint8_t levels[] = {0, 95, 135, 175, 215, 255};
        index -= 16;
        return {levels[index / 36], levels[index / 6 % 6], levels[index % 6]};
    }
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

std::uint8_t textColourOf(const VTermColor& colour, std::uint8_t fallback) {
    // Tested first, because a default colour also carries a value of its own; the caller's
    // fallback tells glyph from ground.
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return fallback;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        if (colour.indexed.idx < 16) return colour.indexed.idx;
        const Rgb rgb = extendedColour(colour.indexed.idx);
        return nearestTextColour(rgb.red, rgb.green, rgb.blue);
    }
    return nearestTextColour(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

} // namespace

// Takes the smallest squared distance in RGB, and the lower index on a tie: 255, 135, 0 is 9,725
// away from both entry 3 and entry 9, and 3 is returned.
std::uint8_t nearestTextColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::uint8_t best = 0;
    int bestDistance = 1 << 30;
    for (std::uint8_t i = 0; i < vgaPalette.size(); ++i) {
        const int r = red - vgaPalette[i].red;
        const int g = green - vgaPalette[i].green;
        const int b = blue - vgaPalette[i].blue;
        const int distance = r * r + g * g + b * b;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Only the low four bits count, so an index past 15 wraps round instead of reading outside the
// table.
const Rgb& textColour(std::uint8_t index) { return vgaPalette[index & 15]; }

// libvterm takes rows before columns. The default colours match the fallbacks 7 and 0 that
// snapshot() passes to textColourOf().
ScreenModel::ScreenModel(int columns, int rows) : columns_(columns), rows_(rows) {
    terminal_ = vterm_new(rows, columns);
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    state_ = vterm_obtain_state(terminal_);
    for (int i = 0; i < 16; ++i) {
        VTermColor colour = vtermColour(vgaPalette[static_cast<std::size_t>(i)]);
        vterm_state_set_palette_color(state_, i, &colour);
    }
    VTermColor foreground = vtermColour(vgaPalette[7]);
    VTermColor background = vtermColour(vgaPalette[0]);
    vterm_state_set_default_colors(state_, &foreground, &background);
    vterm_state_set_bold_highbright(state_, 1);
    // Static because libvterm keeps the pointer and does not copy the table. Cursor moves count as
    // damage too, since the cursor is part of the shot.
    static const VTermScreenCallbacks callbacks = {
        [](VTermRect, void* self) { return onDamage(self); },
        [](VTermRect, VTermRect, void* self) { return onDamage(self); },
        [](VTermPos, VTermPos, int, void* self) { return onDamage(self); },
        [](VTermProp property, VTermValue* value, void* self) {
            return onSetProperty(static_cast<int>(property), value, self);
        },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    // libvterm hands this back to the callbacks, so the object must stay at its address; it cannot
    // be copied.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Without this libvterm has no second buffer, and a program that switches to the alternate
    // screen would draw over the first.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

ScreenModel::~ScreenModel() { vterm_free(terminal_); }

int ScreenModel::onDamage(void* self) {
    static_cast<ScreenModel*>(self)->changed_ = true;
    return 1;
}

int ScreenModel::onSetProperty(int property, void* value, void* self) {
    auto& model = *static_cast<ScreenModel*>(self);
    if (property == VTERM_PROP_CURSORVISIBLE) {
        model.cursorShown_ = static_cast<VTermValue*>(value)->boolean != 0;
        model.changed_ = true;
    }
    // Other properties are accepted as well: libvterm does not carry out a change that the
    // callback refuses with 0.
    return 1;
}

void ScreenModel::feed(const char* bytes, std::size_t count) {
    if (count != 0) vterm_input_write(terminal_, bytes, count);
}

void ScreenModel::snapshot(ScreenShot& shot) {
    changed_ = false;
    shot.columns = columns_;
    shot.rows = rows_;
    shot.cells.resize(static_cast<std::size_t>(columns_ * rows_));
    VTermScreenCell cell;
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
            // Cells are laid out as ScreenShot::at() reads them. Only a cell's first code point is
            // kept, so combining marks after it are dropped, and an empty cell becomes a space.
            Cell& out = shot.cells[static_cast<std::size_t>(row * columns_ + column)];
            // The right half of a wide character shows nothing of its own.
            out.codePoint =
                cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1) ? U' ' : cell.chars[0];
            std::uint8_t foreground = textColourOf(cell.fg, 7);
            std::uint8_t background = textColourOf(cell.bg, 0);
            // The limit keeps a colour that is already bright in range: 7 becomes 15, while 12
            // stays 12.
            if (cell.attrs.bold && foreground < 8) foreground = static_cast<std::uint8_t>(foreground + 8);
            // Swapped after bold is applied, so the brightness follows the glyph's colour into the
            // ground: bold reversed default text is 0 on 15.
            if (cell.attrs.reverse) std::swap(foreground, background);
            out.foreground = foreground;
            out.background = background;
        }
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    shot.cursorRow = cursor.row;
    shot.cursorColumn = cursor.col;
    shot.cursorShown = cursorShown_;
}

} // namespace quandor::record
