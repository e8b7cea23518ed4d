// Turns terminal input bytes into keyboard events: a set-1 make code per key,
// Ctrl-C and Ctrl-D apart. A lone Esc byte is told from the start of an
// escape sequence by time: the reader calls expire() when no further byte
// came within escapeTimeoutMs.
#pragma once

#include <cstdint>
#include <vector>

namespace quandor {

inline constexpr int escapeTimeoutMs = 25;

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

class KeyDecoder {
public:
    // Events completed by this byte, in order (none while a sequence is open).
    std::vector<KeyEvent> feed(std::uint8_t byte);
    // No byte came in time: a pending Esc is a lone Esc, an open sequence ends.
    std::vector<KeyEvent> expire();
    // A byte after this one would still belong to what came before.
    bool waiting() const { return state_ != State::idle; }

private:
    enum class State { idle, escape, csi, ss3 };
    std::uint8_t finishCsi(std::uint8_t final) const;

    State state_ = State::idle;
    std::vector<std::uint8_t> parameters_;
};

} // namespace quandor
