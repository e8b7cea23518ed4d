// Text taken from a file or a file name, made safe to write to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace quandor::tool {

// Printable ASCII kept; every control byte (escape sequences included) and
// every byte above 0x7E shown as '?', so one byte is always one column and
// nothing from the file can move the cursor, change the title or the colours.
std::string printableText(std::string_view text);

// For lines that are read rather than laid out (info, messages): printable
// ASCII and well-formed UTF-8 of printable characters stay as they are;
// control characters (C0, DEL, C1) and bytes that are not UTF-8 are shown as
// \xNN, so that no escape sequence reaches the terminal and none is hidden.
std::string escapedText(std::string_view text);

} // namespace quandor::tool
