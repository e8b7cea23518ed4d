// The live display of play, fitted to the terminal's size on every redraw.
// Its parts, most important first, which is also their order on screen: the
// time and title; the status (order, pattern, row, speed, tempo, volume,
// looping); the keys; one line per channel (level bar from the voice's
// output, then its card state); the card's and the device's rates; the
// pattern's rows around the one playing; the sample names (the message
// many songs carry in them). A small window keeps the first parts whole and
// drops the rest. Every row is written in place by cursor position: nothing
// reaches the last column of the last row and nothing is ever scrolled.
#pragma once

#include "gus/gus_card.h"
#include "song/module_file.h"
#include "song/song_map.h"
#include "song/song_player.h"
#include "song/song_texts.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::tool {

struct DisplayFacts {
    std::string fileName;                 // printable
    std::string title;                    // printable
    std::vector<std::string> sampleNames; // printable, in slot order
    int fileNumber = 1;
    int fileCount = 1;
    double seconds = 0;      // song time played
    double totalSeconds = 0; // one pass through the song
    bool totalCut = false;   // the pass met the 20-minute limit
    bool paused = false;
    bool looping = false;
    int volumePercent = 100;
    double cardRate = 0;
    int deviceRate = 0;              // 0: no sound device
    int fileRate = 0;                // a render's: the file's rate, shown in the device's place
    std::uint64_t underruns = 0;     // device pulls the sink could not fill
    std::uint64_t droppedFrames = 0; // frames made but never played
    std::array<double, 32> levels{}; // bar fractions 0 to 1, by voice
    std::string player = "launcher"; // the player's name (--player)
    int stereoPercent = 100;
    // The first channel the channel lines and the pattern show (0, 10, 20,
    // 30: Tab moves on); the mute keys count from it.
    unsigned firstChannel = 0;
};

// The facts that hold for the whole song: its names made printable, its
// place in the list, the length of one pass by its map.
DisplayFacts songFacts(const song::ModuleFile& file, const song::SongTexts& texts, const song::SongMap& map, int number,
                       int count);

// The channels that have a line each at most, and that one mute key each
// reaches: 1 to 9 and 0.
inline constexpr unsigned channelsAPage = 10;

// The modes the display is drawn in, as play sets them on entering its
// screen: the cursor hidden, no line wrap. A recording's screen starts with them.
inline constexpr char displayModes[] = "\033[?25l\033[?7l";

// The screen's bytes for a terminal of width x height (at least 1 x 1).
std::string drawDisplay(const song::SongView& song, const GusCard& card, const DisplayFacts& facts, int width,
                        int height);

// The display's lines before they are placed: the same text, one entry per
// row, none longer than width (the last one shorter than width).
std::vector<std::string> displayLines(const song::SongView& song, const GusCard& card, const DisplayFacts& facts,
                                      int width, int height);

// A cell's note as the tracker shows it ("C-2", "A#3"), "---" for none,
// the period in digits when it is not on the finetune-0 scale.
std::string noteName(std::uint16_t period);
// A note of the tracker module's numbering (1 is C-0, so a MOD's C-2 is C-4,
// the pitch of an S3M's or XM's C-4), "---" for none, "off" for a key-off.
std::string trackerNoteName(std::uint8_t note);
// The period's name where there is a period (the MOD's own naming), else the
// note's.
std::string cellNoteName(std::uint16_t period, std::uint8_t note);

} // namespace quandor::tool
