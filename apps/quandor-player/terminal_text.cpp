#include "terminal_text.h"

namespace quandor::tool {

std::string printableText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '?';
    }
    return out;
}

} // namespace quandor::tool
