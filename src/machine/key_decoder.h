// Terminal input bytes as keys, in two steps. TerminalKeyDecoder tells the
// keys a terminal sends apart: plain bytes, a lone Esc, Esc with a key (the
// terminal's Alt), and the escape sequences of the keys without a byte of
// their own (ESC [ ... final, ESC O final). A lone Esc byte is told from the
// start of a sequence by what follows: the reader calls expire() when no
// further byte came in time (the launcher after escapeTimeoutMs, play at the
// end of each read). What a key means is the reader's own: KeyDecoder turns
// the keys into the launcher's set-1 make codes (Ctrl-C and Ctrl-D apart);
// play maps them to its actions (apps/quandor-player/play_keys.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quandor {

inline constexpr int escapeTimeoutMs = 25;

struct TerminalKey {
    enum class Kind {
        byte,     // a byte that starts no sequence: byte
        escape,   // Esc alone
        altByte,  // Esc and a byte at once: byte
        sequence, // introducer ('[' or 'O'), parameters, final byte
        unknown,  // a sequence cut short or not one a terminal sends
    };
    Kind kind = Kind::byte;
    std::uint8_t byte = 0; // for byte and altByte; the final byte of a sequence
    std::uint8_t introducer = 0;
    std::uint8_t parameterCount = 0;
    std::array<std::uint8_t, 16> parameterBytes{};

    std::string_view parameters() const {
        return {reinterpret_cast<const char*>(parameterBytes.data()), parameterCount};
    }
};

class TerminalKeyDecoder {
public:
    // The key completed by this byte, if any (none while a sequence is open).
    std::optional<TerminalKey> feed(std::uint8_t byte);
    // No byte came in time: a pending Esc is a lone Esc, an open sequence ends.
    std::optional<TerminalKey> expire();
    // A byte after this one would still belong to what came before.
    bool waiting() const { return state_ != State::idle; }

private:
    enum class State { idle, escape, csi, ss3 };

    State state_ = State::idle;
    TerminalKey open_; // the sequence being read
};

inline constexpr std::uint8_t escMakeCode = 0x01;
inline constexpr std::uint8_t releaseBit = 0x80;
// The code for any input without a key of its own: no prompt acts on it.
inline constexpr std::uint8_t otherKeyCode = 0x00;

struct KeyEvent {
    enum class Kind { key, interrupt, endOfInput };
    Kind kind = Kind::key;
    std::uint8_t makeCode = 0; // for Kind::key

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The make code of a single input byte that is not Esc, Ctrl-C or Ctrl-D.
std::uint8_t makeCodeOf(std::uint8_t byte);

// The launcher's keyboard: each key as a make code, Ctrl-C and Ctrl-D as
// events of their own.
class KeyDecoder {
public:
    // Events completed by this byte, in order (none while a sequence is open).
    std::vector<KeyEvent> feed(std::uint8_t byte);
    // No byte came in time: a pending Esc is a lone Esc, an open sequence ends.
    std::vector<KeyEvent> expire();
    // A byte after this one would still belong to what came before.
    bool waiting() const { return keys_.waiting(); }

private:
    TerminalKeyDecoder keys_;
};

} // namespace quandor
