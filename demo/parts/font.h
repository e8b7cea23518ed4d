// Block letters, five cells high, for the scenes' logos and big texts.
#pragma once

#include <string_view>

namespace quandor::demo {

inline constexpr int fontHeight = 5;

// Width of a letter's bitmap (without the gap after it); 0 for an unknown character.
int letterWidth(char letter);

// Whether cell (column, row) of the letter is set; letters are upper case,
// lower-case input is taken as upper case.
bool letterPixel(char letter, int column, int row);

// Width of a text in cells, one blank column between letters.
int textWidth(std::string_view text);

// Calls plot(x, y) for every set cell of the text placed at the origin.
template <typename Plot>
void forEachTextPixel(std::string_view text, Plot plot) {
    int x = 0;
    for (char c : text) {
        const int w = letterWidth(c);
        for (int row = 0; row < fontHeight; ++row)
            for (int column = 0; column < w; ++column)
                if (letterPixel(c, column, row)) plot(x + column, row);
        x += w + 1;
    }
}

} // namespace quandor::demo
