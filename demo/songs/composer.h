// A small language for writing songs in the tracker's terms: notes by name,
// lines of cells per channel, drum steps, and a song that collects
// instruments, patterns and the order list into a module description.
#pragma once

#include "module_writer/module_writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quandor::demo {

inline constexpr int rowsPerPattern = 64;
inline constexpr int noteCount = 36; // C-1 to B-3

// "C-1" is note 0, "C#1" note 1, ... "B-3" note 35; -1 for anything else.
int noteIndex(std::string_view name);
// The name of note 0 to 35.
std::string noteName(int index);
// The finetune-0 period of note 0 to 35: 856 for C-1 down to 113 for B-3.
std::uint16_t notePeriod(int index);

// The cells of one pattern, written channel by channel.
class Sheet {
public:
    explicit Sheet(int channels);

    int channels() const { return channels_; }

    // One token per `step` rows from `row` on; the rows between stay as they are.
    //   "." or "-"  nothing
    //   "C-2"       the note, with `instrument`
    //   "C-2@5"     the note with instrument 5
    //   "C-2:A04"   the note with an effect (command and parameter in hex)
    //   ":A04"      the effect alone
    //   "^"         silence: volume 0
    // A bad token throws std::invalid_argument naming it.
    Sheet& line(int channel, int row, int instrument, std::string_view tokens, int step = 1);

    struct Hit {
        char symbol;
        int instrument;
        int note;
        std::uint8_t command = 0;
        std::uint8_t param = 0;
    };
    // Drum steps: one symbol per `step` rows, '.' for a rest, others from `kit`.
    Sheet& beat(int channel, int row, std::string_view steps, const std::vector<Hit>& kit, int step = 1);

    // Sets the effect of a cell, leaving its note and instrument.
    Sheet& effect(int channel, int row, std::uint8_t command, std::uint8_t param);
    // The same effect on every row from `first` to `last` whose cell has none.
    Sheet& effectRun(int channel, int first, int last, std::uint8_t command, std::uint8_t param);
    // Copies a channel's notes `delayRows` later onto another channel at a
    // lower volume (Cxx), as an echo; cells pushed past the last row are dropped.
    Sheet& echo(int from, int to, int delayRows, std::uint8_t volume);

    Cell& cell(int channel, int row);
    const Cell& cell(int channel, int row) const;
    Pattern pattern() const;

private:
    int channels_;
    Pattern pattern_;
};

class Song {
public:
    Song(std::string title, std::string signature, int channels);

    // The instrument's number, 1 to 31.
    int addInstrument(SampleRecord sample);
    // The pattern's number.
    int addPattern(const Sheet& sheet);
    void setOrders(const std::vector<int>& patterns);

    const ModuleDescription& module() const { return module_; }

private:
    ModuleDescription module_;
};

} // namespace quandor::demo

namespace quandor::demo::phrase {

// A chord as an arpeggio: the root with 0xy on the first row and every
// `every` rows, the effect alone on the rows between.
std::string arpeggio(std::string_view root, int third, int fifth, int rows, int every);
// A note held for `rows` rows: the note with `first`, then `then` on each
// following row ("" for nothing).
std::string hold(std::string_view note, std::string_view first, std::string_view then, int rows);
// The tokens moved by a number of semitones (notes only; effects stay).
std::string transpose(std::string_view tokens, int semitones);
// `count` copies of the tokens.
std::string repeat(std::string_view tokens, int count);

} // namespace quandor::demo::phrase
