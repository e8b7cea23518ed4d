#include "play_keys.h"

#include <string_view>

namespace quandor::tool {

namespace {

constexpr char escape = 0x1B;
constexpr char controlC = 0x03;

// The final byte and parameters of CSI or SS3 sequence: ESC [ D, ESC O H,
// ESC [ 1 ~ ...
bool sequenceKey(char introducer, std::string_view parameters, char final, KeyPress& key) {
    if (final == 'D') key = {KeyAction::previousOrder};
    else if (final == 'C') key = {KeyAction::nextOrder};
    else if (final == 'H') key = {KeyAction::restart};
    else if (introducer == '[' && final == '~' && (parameters == "1" || parameters == "7")) key = {KeyAction::restart};
    else return false;
    return true;
}

} // namespace

std::vector<KeyPress> decodeKeys(const char* bytes, std::size_t count) {
    std::vector<KeyPress> keys;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == escape) {
            if (i + 1 == count) {
                keys.push_back({KeyAction::quit});
                continue;
            }
            const char introducer = bytes[i + 1];
            if (introducer != '[' && introducer != 'O') {
                keys.push_back({KeyAction::quit});
                continue;
            }
            std::size_t start = i + 2, end = start;
            while (end < count && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
            if (end < count) {
                KeyPress key{KeyAction::quit};
                if (sequenceKey(introducer, std::string_view(bytes + start, end - start), bytes[end], key))
                    keys.push_back(key);
            }
            i = end;
            continue;
        }
        switch (c) {
        case ' ': keys.push_back({KeyAction::pause}); break;
        case 'n':
        case 'N': keys.push_back({KeyAction::nextFile}); break;
        case 'p':
        case 'P': keys.push_back({KeyAction::previousFile}); break;
        case '+':
        case '=': keys.push_back({KeyAction::louder}); break;
        case '-':
        case '_': keys.push_back({KeyAction::quieter}); break;
        case 'l':
        case 'L': keys.push_back({KeyAction::loop}); break;
        case 'q':
        case 'Q': keys.push_back({KeyAction::quit}); break;
        case controlC: keys.push_back({KeyAction::interrupt}); break;
        default:
            if (c >= '1' && c <= '8') keys.push_back({KeyAction::mute, c - '1'});
            break;
        }
    }
    return keys;
}

std::optional<unsigned> seekTarget(KeyAction action, unsigned orderShown, unsigned songLength) {
    const unsigned current = orderShown > 0 ? orderShown - 1u : 0u;
    switch (action) {
    case KeyAction::previousOrder: return current > 0 ? current - 1 : 0;
    case KeyAction::nextOrder:
        if (current + 1 >= songLength) return std::nullopt;
        return current + 1;
    case KeyAction::restart: return 0u;
    default: return std::nullopt;
    }
}

} // namespace quandor::tool
