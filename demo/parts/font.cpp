/*
 * Looks characters up in a fixed table of bitmaps and answers questions about their widths and
 * single cells. All lookups go through find(), which folds case and yields null for a character
 * that has no bitmap; the public functions turn that into width 0 or a clear cell.
 * forEachTextPixel in the header builds on letterWidth and letterPixel, and it advances by the
 * width plus one, just as textWidth counts. The two must keep the same spacing, or centred texts
 * would sit off the middle.
 */
#include "font.h"

#include <cctype>

namespace quandor::demo {

namespace {

struct Letter {
    char name;
    const char* rows[fontHeight];
};

// '#' set, anything else clear; every row of a letter has the same width.
constexpr Letter letters[] = {
    {'A', {" ### ", "#   #", "#####", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#### ", "#   #", "#### "}},
    {'C', {" ####", "#    ", "#    ", "#    ", " ####"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#### ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#### ", "#    ", "#    "}},
    {'G', {" ####", "#    ", "#  ##", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#####", "#   #", "#   #"}},
    {'I', {"###", " # ", " # ", " # ", "###"}},
    {'J', {"  ###", "    #", "    #", "#   #", " ### "}},
    {'K', {"#   #", "#  # ", "###  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#### ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#### ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", " ### ", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "# # #", "## ##", "#   #"}},
    {'X', {"#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'Y', {"#   #", " # # ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "   # ", "  #  ", " #   ", "#####"}},
    {'0', {" ### ", "#  ##", "# # #", "##  #", " ### "}},
    {'1', {" # ", "## ", " # ", " # ", "###"}},
    {'2', {"#### ", "    #", " ### ", "#    ", "#####"}},
    {'3', {"#### ", "    #", " ### ", "    #", "#### "}},
    {'4', {"#   #", "#   #", "#####", "    #", "    #"}},
    {'5', {"#####", "#    ", "#### ", "    #", "#### "}},
    {'6', {" ### ", "#    ", "#### ", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", "  #  "}},
    {'8', {" ### ", "#   #", " ### ", "#   #", " ### "}},
    {'9', {" ### ", "#   #", " ####", "    #", " ### "}},
    {' ', {"   ", "   ", "   ", "   ", "   "}},
    {'!', {"#", "#", "#", " ", "#"}},
    {'.', {" ", " ", " ", " ", "#"}},
    {'-', {"    ", "    ", "####", "    ", "    "}},
};

// The result points into the constant table, so it stays valid for the whole run.
const Letter* find(char letter) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF, and char may be signed.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const Letter& l : letters)
        if (l.name == upper) return &l;
    return nullptr;
}

int rowWidth(const char* row) {
    int w = 0;
    while (row[w]) ++w;
    return w;
}

} // namespace

int letterWidth(char letter) {
    // Row 0 stands for the whole letter, which holds only while all its rows are equally long.
    const Letter* l = find(letter);
    return l ? rowWidth(l->rows[0]) : 0;
}

bool letterPixel(char letter, int column, int row) {
    const Letter* l = find(letter);
    // The order of the tests counts: the letter must exist and the row be in range before
    // rows[row] is measured.
    if (!l || row < 0 || row >= fontHeight || column < 0 || column >= rowWidth(l->rows[row])) return false;
    return l->rows[row][column] == '#';
}

int textWidth(std::string_view text) {
    int w = 0;
    // Each character adds its width and a gap, even an unknown one of width 0. The last gap is
    // taken off at the end: "QUANDOR" gives 7 * 6 - 1 = 41, and an empty text gives 0.
    for (char c : text) w += letterWidth(c) + 1;
    return w > 0 ? w - 1 : 0;
}

} // namespace quandor::demo
