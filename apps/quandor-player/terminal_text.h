// Text taken from a file or a file name, made safe for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace quandor::tool {

// Printable ASCII and well-formed UTF-8 of printable characters stay as they
// are; control characters (C0, DEL, C1) and bytes that are not UTF-8 are
// shown as \xNN, so that no escape sequence reaches the terminal.
std::string printableText(std::string_view text);

} // namespace quandor::tool
