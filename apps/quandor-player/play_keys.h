// The keys of play, decoded from the bytes a terminal sends.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace quandor::tool {

enum class KeyAction {
    pause,          // space: pauses and resumes
    previousOrder,  // left
    nextOrder,      // right
    restart,        // Home
    nextFile,       // n
    previousFile,   // p
    louder,         // + (or =)
    quieter,        // -
    mute,           // 1 to 9, 0: the channel in KeyPress::channel, from the first shown
    backSeconds,    // [: 10 seconds back
    forwardSeconds, // ]: 10 seconds on
    narrower,       // {: stereo separation 10 % less
    wider,          // }: 10 % more
    nextChannels,   // Tab: the next ten channels in the views
    loop,           // l
    quit,           // q, Esc alone
    interrupt,      // Ctrl-C as a byte (a terminal in raw mode sends it so)
};

struct KeyPress {
    KeyAction action;
    int channel = 0; // 0 to 9, for mute: the place among the channels shown
};

// The keys in one read, told apart by the launcher's decoder
// (machine/key_decoder.h). An Esc that is the last byte of the read stands
// alone, and so does one followed by a byte other than '[' or 'O' (that byte
// is a key of its own); ESC [ and ESC O start a sequence (arrows, Home),
// which is taken whole; sequences this list does not hold are passed over.
std::vector<KeyPress> decodeKeys(const char* bytes, std::size_t count);

// The order (0-based) a seek key moves the song to, from orderShown (1-based,
// 0 before the first row) in a song of songLength orders: left to the order
// before (at the first, its start again), right to the order after, Home to
// the first. None for right at the last order, which has nothing after it,
// and for the keys that do not seek.
std::optional<unsigned> seekTarget(KeyAction action, unsigned orderShown, unsigned songLength);

// The seconds a key moves the song by: -10, +10, or 0 for the others.
inline constexpr double secondsStep = 10;
double seekSeconds(KeyAction action);

} // namespace quandor::tool
