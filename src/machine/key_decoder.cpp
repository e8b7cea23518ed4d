/*
 * Turns terminal bytes into keys with a small state machine, then turns those keys into set-1 make
 * codes. A byte goes from KeyDecoder::feed into TerminalKeyDecoder::feed, and a finished key goes
 * on to launcherEvents, which picks the mapping for its kind. The state and the half-read sequence
 * stay in TerminalKeyDecoder between calls, so bytes must arrive in order, and a pending Esc needs
 * another byte or expire() to come out. A key without a mapping still yields an event, with
 * otherKeyCode.
 */
#include "machine/key_decoder.h"

namespace quandor {

namespace {
constexpr std::size_t maxSequenceLength = std::tuple_size_v<decltype(TerminalKey::parameterBytes)>;

// Indexed by the letter's place in the alphabet: 'q' is index 16, which gives 0x10.
constexpr std::array<std::uint8_t, 26> letterCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, // a to m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, // n to z
};

// Keys that terminals send as sequences, by their set-1 make codes.
constexpr std::uint8_t up = 0x48, down = 0x50, left = 0x4B, right = 0x4D;
constexpr std::uint8_t home = 0x47, end = 0x4F, pageUp = 0x49, pageDown = 0x51;
constexpr std::uint8_t insert = 0x52, del = 0x53;
// The codes from f1 and from f6 run on without a gap for five keys each, so a key's code is the
// base plus an offset; f11 does not follow on.
constexpr std::uint8_t f1 = 0x3B, f6 = 0x40, f11 = 0x57, f12 = 0x58;

std::uint8_t arrowOrEdge(std::uint8_t final) {
    switch (final) {
    case 'A': return up;
    case 'B': return down;
    case 'C': return right;
    case 'D': return left;
    case 'H': return home;
    case 'F': return end;
    default: return otherKeyCode;
    }
}

// ESC [ parameters final.
std::uint8_t csiCode(std::string_view parameters, std::uint8_t final) {
    // Only '~' sequences name the key by number. With a letter as the final byte the parameters
    // are ignored, so ESC [ 1 ; 5 C is still right.
    if (final != '~') return arrowOrEdge(final);
    unsigned number = 0;
    for (char p : parameters) {
        if (p == ';') break; // modifiers follow
        if (p < '0' || p > '9') return otherKeyCode;
        number = number * 10 + static_cast<unsigned>(p - '0');
    }
    switch (number) {
    case 1:
    case 7: return home;
    case 2: return insert;
    case 3: return del;
    case 4:
    case 8: return end;
    case 5: return pageUp;
    case 6: return pageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    // 15 gives 0x3B + 4 = 0x3F; 16 names no key here, so the next run starts at 17.
    case 15: return static_cast<std::uint8_t>(f1 + (number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<std::uint8_t>(f6 + (number - 17));
    case 23: return f11;
    case 24: return f12;
    default: return otherKeyCode;
    }
}

// ESC O final.
std::uint8_t ss3Code(std::uint8_t final) {
    if (final >= 'P' && final <= 'S') return static_cast<std::uint8_t>(f1 + (final - 'P'));
    return arrowOrEdge(final);
}

TerminalKey plain(TerminalKey::Kind kind, std::uint8_t byte = 0) {
    TerminalKey key;
    key.kind = kind;
    key.byte = byte;
    return key;
}
} // namespace

std::optional<TerminalKey> TerminalKeyDecoder::feed(std::uint8_t byte) {
    switch (state_) {
    case State::idle: break;
    case State::escape:
        if (byte == '[' || byte == 'O') {
            state_ = byte == '[' ? State::csi : State::ss3;
            open_ = plain(TerminalKey::Kind::sequence);
            open_.introducer = byte;
            return std::nullopt;
        }
        // state_ stays at escape, so the second Esc is still pending.
        if (byte == 0x1B) return plain(TerminalKey::Kind::escape); // the first stood alone, the second may start more
        // Esc and a key at once: the terminal's Alt with that key.
        state_ = State::idle;
        return plain(TerminalKey::Kind::altByte, byte);
    case State::csi:
        // ESC [ 3 ~ stores '3' as a parameter and ends here with '~' as the final byte.
        if (byte >= 0x40 && byte <= 0x7E) {
            state_ = State::idle;
            open_.byte = byte;
            return open_;
        }
        // The count is checked before the store below, so a seventeenth parameter byte ends the
        // sequence instead of being written past the array.
        if (byte < 0x20 || byte > 0x3F || open_.parameterCount >= maxSequenceLength) {
            // Not a sequence a terminal sends: drop what was collected.
            state_ = State::idle;
            return plain(TerminalKey::Kind::unknown);
        }
        open_.parameterBytes[open_.parameterCount++] = byte;
        return std::nullopt;
    case State::ss3:
        state_ = State::idle;
        open_.byte = byte;
        return open_;
    }

    if (byte == 0x1B) {
        state_ = State::escape;
        return std::nullopt;
    }
    return plain(TerminalKey::Kind::byte, byte);
}

std::optional<TerminalKey> TerminalKeyDecoder::expire() {
    const State was = state_;
    state_ = State::idle;
    switch (was) {
    case State::idle: return std::nullopt;
    case State::escape: return plain(TerminalKey::Kind::escape);
    default: return plain(TerminalKey::Kind::unknown); // a sequence cut short
    }
}

std::uint8_t makeCodeOf(std::uint8_t byte) {
    // Both cases of a letter give the same code, and Shift is not reported.
    if (byte >= 'a' && byte <= 'z') return letterCodes[byte - 'a'];
    if (byte >= 'A' && byte <= 'Z') return letterCodes[byte - 'A'];
    // '9' gives 0x02 + 8 = 0x0A; '0' comes after it in code order and so has its own case.
    if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(0x02 + (byte - '1'));
    switch (byte) {
    case '0': return 0x0B;
    case '-': return 0x0C;
    case '=': return 0x0D;
    case 0x08:
    case 0x7F: return 0x0E; // Backspace
    case '\t': return 0x0F;
    case '[': return 0x1A;
    case ']': return 0x1B;
    case '\r':
    case '\n': return 0x1C; // Enter
    case ';': return 0x27;
    case '\'': return 0x28;
    case '`': return 0x29;
    case '\\': return 0x2B;
    case ',': return 0x33;
    case '.': return 0x34;
    case '/': return 0x35;
    case ' ': return 0x39;
    default: return otherKeyCode;
    }
}

namespace {
std::vector<KeyEvent> launcherEvents(const std::optional<TerminalKey>& key) {
    if (!key) return {};
    auto code = [](std::uint8_t makeCode) { return std::vector<KeyEvent>{{KeyEvent::Kind::key, makeCode}}; };
    switch (key->kind) {
    case TerminalKey::Kind::byte:
        // Tested before makeCodeOf, which would turn both control bytes into otherKeyCode.
        if (key->byte == 0x03) return {{KeyEvent::Kind::interrupt, 0}};
        if (key->byte == 0x04) return {{KeyEvent::Kind::endOfInput, 0}};
        return code(makeCodeOf(key->byte));
    case TerminalKey::Kind::escape: return code(escMakeCode);
    case TerminalKey::Kind::sequence:
        return code(key->introducer == '[' ? csiCode(key->parameters(), key->byte) : ss3Code(key->byte));
    case TerminalKey::Kind::altByte:
    // The byte typed with Alt is dropped, so Alt-Y cannot pass for a plain Y.
    case TerminalKey::Kind::unknown: break;
    }
    return code(otherKeyCode);
}
} // namespace

std::vector<KeyEvent> KeyDecoder::feed(std::uint8_t byte) { return launcherEvents(keys_.feed(byte)); }

std::vector<KeyEvent> KeyDecoder::expire() { return launcherEvents(keys_.expire()); }

} // namespace quandor
