/*
 * Rewrites text for the terminal in two ways. One swaps bytes for '?' in place, so the length
 * stays the same; the other walks the text, copies whole multi-byte characters that the local
 * decoder accepts, and spells out other bytes in hex.
 */
#include "terminal_text.h"

#include <fmt/core.h>

namespace quandor::tool {

namespace {

// The length of the well-formed UTF-8 sequence of a printable character
// starting at text[at], or 0.
std::size_t printableSequence(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The shift leaves the lead byte's payload bits: for E2 82 AC the mask 0x0F gives 2, and the
    // loop builds 0x20AC.
    std::uint32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Two bytes need no overlong test, as a lead of 0xC2 or more already gives at least 0x80.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1 = code >= 0x80 && code < 0xA0;
    if (overlong || surrogate || c1 || code > 0x10FFFF) return 0;
    return length;
}

} // namespace

std::string printableText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '?';
    }
    return out;
}

std::string escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += text[i++];
        } else if (std::size_t length = c >= 0x80 ? printableSequence(text, i) : 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // A rejected lead uses up one byte, so the next is tried afresh: C3 41 comes out as
            // \xc3A.
            out += fmt::format("\\x{:02x}", c);
            ++i;
        }
    }
    return out;
}

} // namespace quandor::tool
