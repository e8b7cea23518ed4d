/*
 * Turns the bytes of one terminal read into a list of key presses, and works out where a seek
 * press lands. decodeKeys feeds each byte to a decoder, and press sorts what comes out into plain
 * bytes, lone escapes and sequences, appending to one shared list so that the keys keep their
 * typed order. No state outlives a call. seekTarget and seekSeconds then map an action to a new
 * order or to a step in seconds.
 */
#include "play_keys.h"

#include "machine/key_decoder.h"

namespace quandor::tool {

namespace {

constexpr char controlC = 0x03;

// A key of its own byte.
void byteKey(std::uint8_t c, std::vector<KeyPress>& keys) {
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
    case '[': keys.push_back({KeyAction::backSeconds}); break;
    case ']': keys.push_back({KeyAction::forwardSeconds}); break;
    case '{': keys.push_back({KeyAction::narrower}); break;
    case '}': keys.push_back({KeyAction::wider}); break;
    case '\t': keys.push_back({KeyAction::nextChannels}); break;
    // The digits follow the keyboard row: '1' gives channel 0, '9' gives 8 through the default
    // case, and '0' comes after them as 9.
    case '0': keys.push_back({KeyAction::mute, 9}); break;
    case controlC: keys.push_back({KeyAction::interrupt}); break;
    default:
        if (c >= '1' && c <= '9') keys.push_back({KeyAction::mute, c - '1'});
        break;
    }
}

// ESC [ D, ESC O H, ESC [ 1 ~ ...
void sequenceKey(const TerminalKey& key, std::vector<KeyPress>& keys) {
    // The arrows and Home go by the last byte alone, so ESC [ D and ESC O D act alike. The '~'
    // form is shared by other keys, so its parameter has to be checked too.
    const char final = static_cast<char>(key.byte);
    if (final == 'D') keys.push_back({KeyAction::previousOrder});
    else if (final == 'C') keys.push_back({KeyAction::nextOrder});
    else if (final == 'H') keys.push_back({KeyAction::restart});
    else if (key.introducer == '[' && final == '~' && (key.parameters() == "1" || key.parameters() == "7"))
        keys.push_back({KeyAction::restart});
}

void press(const std::optional<TerminalKey>& key, std::vector<KeyPress>& keys) {
    if (!key) return;
    switch (key->kind) {
    case TerminalKey::Kind::byte: byteKey(key->byte, keys); break;
    case TerminalKey::Kind::escape: keys.push_back({KeyAction::quit}); break;
    case TerminalKey::Kind::altByte:
        // Esc stands alone here: it quits, and the key after it is a key.
        keys.push_back({KeyAction::quit});
        byteKey(key->byte, keys);
        break;
    case TerminalKey::Kind::sequence: sequenceKey(*key, keys); break;
    case TerminalKey::Kind::unknown: break;
    }
}

} // namespace

std::vector<KeyPress> decodeKeys(const char* bytes, std::size_t count) {
    std::vector<KeyPress> keys;
    TerminalKeyDecoder decoder;
    for (std::size_t i = 0; i < count; ++i) press(decoder.feed(static_cast<std::uint8_t>(bytes[i])), keys);
    // Must follow the loop, since only then is it known that no byte comes after a pending Esc.
    press(decoder.expire(), keys); // the read is over: an Esc at its end stands alone
    return keys;
}

std::optional<unsigned> seekTarget(KeyAction action, unsigned orderShown, unsigned songLength) {
    // Both 0 and 1 become index 0; the test keeps the unsigned subtraction from wrapping. With
    // orderShown 3, current is 2, so left gives 1 and right gives 3 if the song has at least 4
    // orders.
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

namespace quandor::tool {

double seekSeconds(KeyAction action) {
    if (action == KeyAction::backSeconds) return -secondsStep;
    if (action == KeyAction::forwardSeconds) return secondsStep;
    return 0;
}

} // namespace quandor::tool
