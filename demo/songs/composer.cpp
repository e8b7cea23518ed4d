/*
 * Turns short text phrases into pattern cells and gathers patterns, instruments and play order
 * into one module. The phrase helpers build token strings, which Sheet::line splits and parses
 * into cells; the other Sheet methods add drums, effects and echoes on top. Song copies each sheet
 * as it is added, so a sheet has to be finished before addPattern, and setOrders needs the numbers
 * addPattern returned. Bad tokens and cells outside the pattern end in exceptions.
 */
#include "composer.h"

#include <stdexcept>

namespace quandor::demo {

namespace {

// Indexed by octave * 12 + pitch, the same number noteIndex returns. A smaller period is a higher
// note, and an octave up halves it: C-1 is 856, C-2 428, C-3 214.
constexpr std::uint16_t periods[noteCount] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226, //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

constexpr const char* pitchNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

[[noreturn]] void badToken(std::string_view token) {
    throw std::invalid_argument("bad cell \"" + std::string(token) + "\"");
}

// The tokens are views into the caller's text, which has to outlive them. Runs of separators count
// as one, so bars and line breaks are free layout.
std::vector<std::string_view> splitTokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '|' || text[i] == '\n')) ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '|' && text[j] != '\n') ++j;
        if (j > i) tokens.push_back(text.substr(i, j - i));
        i = j;
    }
    return tokens;
}

// A token is an optional note, an optional @instrument and an optional :effect of three hex
// digits. "A-2:443" gives period 254, command 4 and parameter 0x43, with the instrument passed in.
Cell parseToken(std::string_view token, int instrument) {
    Cell cell;
    if (token == "." || token == "-") return cell;
    if (token == "^") {
        cell.command = 0xC;
        return cell;
    }
    std::string_view rest = token;
    const std::size_t colon = rest.find(':');
    std::string_view effect;
    if (colon != std::string_view::npos) {
        effect = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
    }
    // An effect alone, such as ":A10", skips this block and so sets neither period nor instrument.
    if (!rest.empty()) {
        const std::size_t at = rest.find('@');
        const int note = noteIndex(rest.substr(0, at));
        if (note < 0) badToken(token);
        cell.period = periods[note];
        cell.instrument = static_cast<std::uint8_t>(instrument);
        if (at != std::string_view::npos) {
            int n = 0;
            for (char c : rest.substr(at + 1)) {
                if (c < '0' || c > '9') badToken(token);
                n = n * 10 + (c - '0');
            }
            // An "@" with no digits after it leaves n at 0 and is rejected here too.
            if (n < 1 || n > 31) badToken(token);
            cell.instrument = static_cast<std::uint8_t>(n);
        }
    }
    if (colon != std::string_view::npos) {
        if (effect.size() != 3) badToken(token);
        const int c = hexDigit(effect[0]), hi = hexDigit(effect[1]), lo = hexDigit(effect[2]);
        if (c < 0 || hi < 0 || lo < 0) badToken(token);
        cell.command = static_cast<std::uint8_t>(c);
        cell.param = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return cell;
}

} // namespace

// "A-2" gives (2 - 1) * 12 + 9 = 21. Anything but an upper-case pitch name and an octave from 1 to
// 3 gives -1, which callers have to check.
int noteIndex(std::string_view name) {
    if (name.size() != 3 || name[2] < '1' || name[2] > '3') return -1;
    for (int pitch = 0; pitch < 12; ++pitch)
        if (name.substr(0, 2) == pitchNames[pitch]) return (name[2] - '1') * 12 + pitch;
    return -1;
}

std::string noteName(int index) {
    if (index < 0 || index >= noteCount) throw std::out_of_range("note " + std::to_string(index) + " out of range");
    return std::string(pitchNames[index % 12]) + static_cast<char>('1' + index / 12);
}

std::uint16_t notePeriod(int index) {
    if (index < 0 || index >= noteCount) throw std::out_of_range("note " + std::to_string(index) + " out of range");
    return periods[index];
}

Sheet::Sheet(int channels) : channels_(channels), pattern_(emptyPattern(channels)) {}

// The Sheet methods that write cells all go through this range check.
Cell& Sheet::cell(int channel, int row) {
    if (channel < 0 || channel >= channels_ || row < 0 || row >= rowsPerPattern)
        throw std::out_of_range("cell " + std::to_string(channel) + "/" + std::to_string(row) + " outside the pattern");
    return pattern_.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(channel)];
}

// The non-const overload changes nothing itself, so the cast only serves to share its check.
const Cell& Sheet::cell(int channel, int row) const { return const_cast<Sheet*>(this)->cell(channel, row); }

// Rests advance the row but leave the cell alone, so phrases can be layered, and rests past the
// last row do no harm while a note there throws. Any other token replaces the whole cell,
// including an effect set earlier.
Sheet& Sheet::line(int channel, int row, int instrument, std::string_view tokens, int step) {
    for (std::string_view token : splitTokens(tokens)) {
        const Cell parsed = parseToken(token, instrument);
        if (token != "." && token != "-") cell(channel, row) = parsed;
        row += step;
    }
    return *this;
}

// Spaces and bars take no time; a dot moves on without writing. If two kit entries share a symbol,
// the later one wins. hit.note indexes the period table directly, so it must be from 0 to 35.
Sheet& Sheet::beat(int channel, int row, std::string_view steps, const std::vector<Hit>& kit, int step) {
    for (char symbol : steps) {
        if (symbol == ' ' || symbol == '|') continue;
        if (symbol != '.') {
            bool found = false;
            for (const Hit& hit : kit)
                if (hit.symbol == symbol) {
                    cell(channel, row) =
                        Cell{static_cast<std::uint8_t>(hit.instrument), periods[hit.note], hit.command, hit.param};
                    found = true;
                }
            if (!found) throw std::invalid_argument(std::string("no drum for '") + symbol + "'");
        }
        row += step;
    }
    return *this;
}

// Changes only the effect and keeps the note, so call it after line or beat, which would overwrite
// it.
Sheet& Sheet::effect(int channel, int row, std::uint8_t command, std::uint8_t param) {
    Cell& c = cell(channel, row);
    c.command = command;
    c.param = param;
    return *this;
}

Sheet& Sheet::effectRun(int channel, int first, int last, std::uint8_t command, std::uint8_t param) {
    for (int row = first; row <= last; ++row) {
        Cell& c = cell(channel, row);
        // Command 0 with a parameter is an arpeggio, so a cell counts as free only when both are
        // zero.
        if (c.command == 0 && c.param == 0) {
            c.command = command;
            c.param = param;
        }
    }
    return *this;
}

// Copies notes as they stand at the time of the call, so write the source channel first. With a
// delay of 3, a note on row 16 returns on row 19; notes in the last three rows get no echo. The
// volume command replaces the source's own effect.
Sheet& Sheet::echo(int from, int to, int delayRows, std::uint8_t volume) {
    for (int row = 0; row + delayRows < rowsPerPattern; ++row) {
        const Cell& source = cell(from, row);
        if (source.period == 0) continue;
        cell(to, row + delayRows) = Cell{source.instrument, source.period, 0xC, volume};
    }
    return *this;
}

Pattern Sheet::pattern() const { return pattern_; }

Song::Song(std::string title, std::string signature, int channels) {
    module_.title = std::move(title);
    module_.signature = std::move(signature);
    module_.channels = channels;
}

// Numbers start at 1, matching the 1 to 31 that parseToken accepts after "@".
int Song::addInstrument(SampleRecord sample) {
    if (module_.samples.size() >= 31) throw std::length_error("more than 31 instruments");
    module_.samples.push_back(std::move(sample));
    return static_cast<int>(module_.samples.size());
}

// Unlike instruments, patterns are numbered from 0.
int Song::addPattern(const Sheet& sheet) {
    module_.patterns.push_back(sheet.pattern());
    return static_cast<int>(module_.patterns.size()) - 1;
}

void Song::setOrders(const std::vector<int>& patterns) {
    if (patterns.empty() || patterns.size() > 128) throw std::length_error("an order list of 1 to 128 entries");
    // Clears entries left by an earlier, longer list.
    module_.orders.fill(0);
    for (std::size_t i = 0; i < patterns.size(); ++i) module_.orders[i] = static_cast<std::uint8_t>(patterns[i]);
    module_.songLength = static_cast<std::uint8_t>(patterns.size());
}

} // namespace quandor::demo

namespace quandor::demo::phrase {

namespace {

std::string hex3(int command, int param) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[command & 15], digits[(param >> 4) & 15], digits[param & 15]};
}

} // namespace

// Third and fifth are semitones packed into one hex digit each, so both must stay below 16: 3 and
// 7 give ":037". The effect stands on every row, the root only on each row divisible by every.
std::string arpeggio(std::string_view root, int third, int fifth, int rows, int every) {
    const std::string effect = hex3(0, third * 16 + fifth);
    std::string out;
    for (int row = 0; row < rows; ++row) {
        if (row % every == 0) out += std::string(root);
        out += ":" + effect + " ";
    }
    return out;
}

// hold("A-2", "443", "400", 3) gives "A-2:443 :400 :400 ". The trailing space lets phrases be
// joined with +.
std::string hold(std::string_view note, std::string_view first, std::string_view then, int rows) {
    std::string out(note);
    if (!first.empty()) out += ":" + std::string(first);
    for (int row = 1; row < rows; ++row) out += then.empty() ? std::string(" .") : " :" + std::string(then);
    return out + " ";
}

// Moves only the note and keeps its suffix: "C-2@5:C06" up 2 becomes "D-2@5:C06". Rests and bare
// effects pass through; a note pushed out of the three octaves makes noteName throw.
std::string transpose(std::string_view tokens, int semitones) {
    std::string out;
    for (std::string_view token : splitTokens(tokens)) {
        const std::size_t end = std::min(token.find(':'), token.find('@'));
        const int note = noteIndex(token.substr(0, std::min(end, token.size())));
        if (note < 0) out += std::string(token);
        else out += noteName(note + semitones) + std::string(token.substr(3));
        out += ' ';
    }
    return out;
}

std::string repeat(std::string_view tokens, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(tokens) + " ";
    return out;
}

} // namespace quandor::demo::phrase
