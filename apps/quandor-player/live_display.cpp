/*
 * Lays out the player's text screen as plain lines and turns them into one string of terminal
 * escapes. displayLines fills the height from the top, and what the title, status, keys, channels
 * and device leave over is shared by pattern rows and sample names. The line builders pick longer
 * or shorter wording by width, and drawDisplay then places the lines at their rows and clears what
 * remains of them. Nothing is kept between calls: the content comes from the song view, the card
 * and the facts passed in, of which songFacts fills the part that belongs to the song.
 */
#include "live_display.h"

#include "player/tables.h"
#include "song/song_texts.h"
#include "song/song_time.h"
#include "terminal_text.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace quandor::tool {

namespace {

// Two characters each, so that a name with its one-digit octave is three wide and the pattern's
// columns line up.
constexpr const char* noteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr int longestBar = 16;
constexpr int shortestBar = 4;
constexpr int sampleColumnWidth = 26; // "31 " and 22 characters of name, and a gap

std::string clock(double seconds) {
    const auto whole = static_cast<long>(std::max(0.0, seconds));
    return fmt::format("{}:{:02d}", whole / 60, whole % 60);
}

// Fields joined by sep, as many whole ones as fit from the first on.
std::string fitFields(const std::vector<std::string>& fields, const std::string& sep, int width) {
    std::string line;
    for (const std::string& field : fields) {
        std::string next = line.empty() ? field : line + sep + field;
        // Stops at the first field too wide, even if a later one would still fit, so the result is
        // always a run from the start of the list. Callers therefore put the most important fields
        // first. Width is counted in bytes, one to a column.
        if (static_cast<int>(next.size()) > width) break;
        line = std::move(next);
    }
    // A first field too wide by itself is cut, so that a very narrow terminal still shows
    // something.
    if (line.empty() && !fields.empty()) line = fields.front().substr(0, static_cast<std::size_t>(width));
    return line;
}

// The first variant that fits whole; else the last one's fields that fit.
std::string firstThatFits(const std::vector<std::vector<std::string>>& variants, const std::string& sep, int width) {
    // Variants go from the longest wording to the shortest, and there must be at least one,
    // because the last is the fallback.
    for (const auto& fields : variants) {
        std::string whole;
        for (const auto& field : fields) whole += (whole.empty() ? "" : sep) + field;
        if (static_cast<int>(whole.size()) <= width) return whole;
    }
    return fitFields(variants.back(), sep, width);
}

std::string titleLine(const DisplayFacts& f, int width) {
    // The plus sign tells that the total is only as far as the song was followed, not its end.
    std::string time = clock(f.seconds) + "/" + clock(f.totalSeconds) + (f.totalCut ? "+" : "");
    std::vector<std::string> fields{time};
    if (f.paused) fields.emplace_back("paused");
    // Without a title the file name takes its place, and the line below then does not add it a
    // second time.
    fields.push_back(f.title.empty() ? f.fileName : f.title);
    std::string line = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i) line += "  " + fields[i];
    if (!f.title.empty()) line += "  " + f.fileName;
    if (f.fileCount > 1) line += fmt::format("  ({}/{})", f.fileNumber, f.fileCount);
    // The cut is made at the right, so the file's number and name are lost first and the time
    // last.
    return line.substr(0, static_cast<std::size_t>(width));
}

// "11-20/32" when the song has more channels than a page, else empty.
std::string channelPage(const song::SongView& s, const DisplayFacts& f) {
    if (s.channelCount <= channelsAPage) return {};
    // A first channel past the end is held at the last one. For "11-20/32" the page starts at
    // index 10, ends before 20 and has 1 added to the start for display. The count cannot be 0
    // here, so the subtraction does not wrap.
    const unsigned first = std::min(f.firstChannel, s.channelCount - 1);
    const unsigned last = std::min(first + channelsAPage, s.channelCount);
    return fmt::format("{}-{}/{}", first + 1, last, s.channelCount);
}

std::string statusLine(const song::SongView& s, const DisplayFacts& f, int width) {
    const unsigned order = s.position.order;
    const unsigned pattern = s.pattern;
    const double bpm = s.beatsPerMinute;
    const double hz = s.ticksPerSecond;
    std::vector<std::string> full{fmt::format("order {}/{}", order, s.songLength),
                                  fmt::format("pattern {}", pattern),
                                  fmt::format("row {}", s.position.row),
                                  fmt::format("speed {}", s.speed),
                                  fmt::format("{:.0f} BPM {:.1f} Hz", bpm, hz),
                                  fmt::format("volume {}%", f.volumePercent),
                                  fmt::format("stereo {}%", f.stereoPercent),
                                  f.looping ? "loop on" : "loop off",
                                  f.player};
    const std::string page = channelPage(s, f);
    // The offset places the page right after the row field, so it has to follow if fields are
    // added or moved ahead of it. The short list below has its row one place earlier and uses 2.
    if (!page.empty()) full.insert(full.begin() + 3, "channels " + page);
    // Short labels, the most telling first when some must go.
    std::vector<std::string> brief{fmt::format("ord {}/{}", order, s.songLength),
                                   fmt::format("row {}", s.position.row),
                                   fmt::format("{:.0f}bpm", bpm),
                                   fmt::format("{:.1f}Hz", hz),
                                   fmt::format("spd {}", s.speed),
                                   fmt::format("pat {}", pattern),
                                   fmt::format("vol {}%", f.volumePercent),
                                   fmt::format("st {}%", f.stereoPercent),
                                   f.looping ? "loop" : "once",
                                   f.player};
    if (!page.empty()) brief.insert(brief.begin() + 2, "ch " + page);
    std::string whole;
    for (const auto& field : full) whole += (whole.empty() ? "" : "  ") + field;
    // The long wording is used only if it fits whole; otherwise the short one drops fields from
    // its end.
    return static_cast<int>(whole.size()) <= width ? whole : fitFields(brief, " ", width);
}

std::string helpLine(int width) {
    // Only the last variant can lose keys, and it loses them from the right.
    return firstThatFits({{"space pause", "</> order", "[/] 10s", "Home start", "n/p file", "+/- volume", "{/} stereo",
                           "1-0 mute", "Tab channels", "l loop", "q quit"},
                          // 79 columns: whole on 80.
                          {"spc pause", "<> order", "[] 10s", "Home", "n/p file", "+- vol", "{} st", "1-0 mute", "Tab",
                           "l loop", "q quit"},
                          {"spc", "<>", "[]", "Home", "n", "p", "+-", "{}", "1-0", "Tab", "l", "q"}},
                         " ", width);
}

std::string rampText(VoiceView::Ramp ramp) {
    switch (ramp) {
    case VoiceView::Ramp::up: return "up";
    case VoiceView::Ramp::down: return "dn";
    case VoiceView::Ramp::still: break;
    }
    return "--";
}

// Channel c is shown with voice c of the card and level c of the facts, so the three share one
// numbering. Volume, note and instrument come from the song, the fields after them from the card's
// voice. fitFields drops from the right, so on a narrow screen the card's details go first.
std::string channelLine(const song::SongView& s, const GusCard& card, const DisplayFacts& f, unsigned c, int width) {
    const song::SongView::Channel& channel = s.channels[c];
    const VoiceView voice = card.voice(static_cast<unsigned>(c));
    const bool muted = channel.muted;
    // The bar grows with a quarter of the width, within its limits: 80 columns give 19, held to
    // 16; 40 give 9; 10 give 1, raised to 4.
    const int barWidth = std::clamp((width - 4) / 4, shortestBar, longestBar);
    std::string bar;
    if (muted) {
        // In the shortest bar, of 4 columns, this reads "mute".
        bar = std::string("muted").substr(0, static_cast<std::size_t>(barWidth));
    } else {
        // The level is clamped before it is scaled, so the filled part cannot outgrow the bar: 0.5
        // of 16 columns gives 8 marks.
        const auto filled = static_cast<int>(std::lround(std::clamp(f.levels[c], 0.0, 1.0) * barWidth));
        bar.assign(static_cast<std::size_t>(filled), '#');
    }
    // Filled up with spaces to the full width, so the closing bracket and the fields behind it
    // stay in place as the level moves.
    bar.resize(static_cast<std::size_t>(barWidth), ' ');
    // Instrument numbers show their last two digits to keep the column's width, 128 as 28, and 0
    // shows as two dots.
    std::vector<std::string> fields{
        fmt::format("{:>{}} [{}]", c + 1, s.channelCount > 9 ? 2 : 1, bar),
        fmt::format("{:2}", channel.volume),
        cellNoteName(channel.period, channel.note) + " " +
            (channel.instrument ? fmt::format("{:02}", channel.instrument % 100) : ".."),
        voice.playing ? "play" : "stop",
        fmt::format("pos {:05x}", voice.position),
        fmt::format("step {:04x}", voice.step),
        fmt::format("vol {:03x}", voice.volume),
        rampText(voice.ramp),
        fmt::format("pan {}", voice.pan),
    };
    return fitFields(fields, " ", width);
}

std::string deviceLine(const DisplayFacts& f, int width) {
    std::vector<std::string> fields{fmt::format("card {:.0f} Hz", f.cardRate)};
    // A file's rate takes precedence over a device's, and the counts of underruns and dropped
    // frames appear only with a device. If both rates are 0 there is no device to speak of.
    if (f.fileRate) {
        fields.push_back(fmt::format("file {} Hz", f.fileRate));
    } else if (f.deviceRate) {
        fields.push_back(fmt::format("device {} Hz", f.deviceRate));
        fields.push_back(fmt::format("underruns {}", f.underruns));
        fields.push_back(fmt::format("dropped frames {}", f.droppedFrames));
    } else {
        fields.emplace_back("no sound device");
    }
    return fitFields(fields, "  ", width);
}

// The channels from first on, in the richest cell form in which they all fit
// the width. A song of more channels than a page takes the richest form in
// which a page fits (80 columns hold ten as note and instrument) and shows
// the whole channels that fit, from the first of the page on.
std::vector<std::string> patternLines(const song::SongView& s, unsigned first, int width, int rows) {
    std::vector<std::string> out;
    const int from = static_cast<int>(std::min(first, s.channelCount));
    const int channels = static_cast<int>(s.channelCount);
    const bool paged = s.channelCount > channelsAPage;
    // The number of channels the cell form is chosen for: what is left of a page when the song is
    // paged, else all of them.
    const int fitting = paged ? std::min(channels - from, static_cast<int>(channelsAPage)) : channels;
    const int patternRows = static_cast<int>(s.rowCount());
    // 0: separated note, instrument, effect; 1: the same unseparated;
    // 2: note and instrument; 3: note.
    int form = 0;
    // Columns one cell takes in each form: the bar 2, the note 3, the instrument 3, the effect 4
    // and a closing space make 13; without the bar 11, without the effect 7, the note alone 4. The
    // 4 added below is the row marker, a two-digit row and a space. At width 80, 4 channels need 4
    // + 52 = 56 and get the full form; 8 need 108, then 92, then 60, and get note and instrument.
    const int widths[] = {13, 11, 7, 4};
    while (form < 3 && 4 + fitting * widths[form] > width) ++form;
    const int current = s.position.row;
    // Starts half the height above the current row, so that row keeps its place on the screen
    // while the pattern moves past it. With 9 lines and row 0 playing, r begins at -4: four blank
    // lines, then row 0 in the middle.
    for (int r = current - rows / 2, made = 0; made < rows; ++r, ++made) {
        if (r < 0 || r >= patternRows) {
            // Rows before the pattern's start or past its end still take a line, otherwise the
            // current row would shift near both ends.
            out.emplace_back();
            continue;
        }
        std::string line = fmt::format("{}{:2} ", r == current ? '>' : ' ', r);
        for (int c = from; c < channels; ++c) {
            const song::SongView::Cell& cell = s.cell(static_cast<unsigned>(r), static_cast<unsigned>(c));
            std::string text = form == 0 ? "| " : "";
            text += cellNoteName(cell.period, cell.note);
            if (form <= 2)
                text += " " + (cell.instrument ? fmt::format("{:02}", cell.instrument % 100) : std::string(".."));
            // The effect in hexadecimal, one digit for the command and two for its parameter:
            // command 12 with 64 reads C40.
            if (form <= 1) text += fmt::format(" {:X}{:02X}", cell.command, cell.param);
            text += ' ';
            // Past the first shown, only whole channels: a page of many
            // channels ends where the width does.
            if (c > from && paged && static_cast<int>(line.size() + text.size()) > width) break;
            line += text;
            // Without pages a cell may run over the edge; displayLines cuts the line to the width
            // afterwards.
            if (static_cast<int>(line.size()) >= width) break;
        }
        out.push_back(line);
    }
    return out;
}

// Names in columns, read down each column; the slots after the last named one
// are left out.
std::vector<std::string> sampleLines(const std::vector<std::string>& names, int width, int rows) {
    std::size_t count = names.size();
    while (count > 0 && names[count - 1].find_first_not_of(' ') == std::string::npos) --count;
    std::vector<std::string> out;
    if (count == 0 || rows <= 0) return out;
    // At least one column, however narrow the screen; 80 columns hold 80 / 26 = 3.
    const int columns = std::max(1, width / sampleColumnWidth);
    // Division rounded up: 31 names in 3 columns need (31 + 2) / 3 = 11 lines.
    const int needed =
        static_cast<int>((count + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    const int lines = std::min(needed, rows);
    for (int line = 0; line < lines; ++line) {
        std::string text;
        for (int column = 0; column < columns; ++column) {
            // Columns are a full needed names apart even when fewer lines are shown, so a short
            // screen loses the lower end of each column. With 31 names, 3 columns and 5 lines it
            // shows 1 to 5, 12 to 16 and 23 to 27.
            const std::size_t index = static_cast<std::size_t>(column * needed + line);
            // The index grows with the column, so once it is past the end the columns to the right
            // have nothing either.
            if (index >= count) break;
            std::string cell = fmt::format("{:2} {}", index + 1, names[index]);
            // Pads short names and cuts long ones, so the next column begins at the same place on
            // each line.
            cell.resize(sampleColumnWidth, ' ');
            text += cell;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out.push_back(text);
    }
    return out;
}

// Must count names and columns exactly as sampleLines does, because displayLines reserves this
// many lines and gives the rest to the pattern. Without any named slot the result is 0.
int sampleLinesNeeded(const std::vector<std::string>& names, int width) {
    std::size_t count = names.size();
    while (count > 0 && names[count - 1].find_first_not_of(' ') == std::string::npos) --count;
    const auto columns = static_cast<std::size_t>(std::max(1, width / sampleColumnWidth));
    return static_cast<int>((count + columns - 1) / columns);
}

} // namespace

// Sets only what follows from the file, its texts and its map; the remaining facts keep their
// defaults for the caller to fill. The texts go through printableText here because drawDisplay
// later puts them among its escape sequences unchanged.
DisplayFacts songFacts(const song::ModuleFile& file, const song::SongTexts& texts, const song::SongMap& map, int number,
                       int count) {
    DisplayFacts facts;
    facts.fileName = printableText(file.path == "-" ? "standard input" : file.name);
    facts.title = printableText(texts.title);
    for (const auto& name : texts.sampleNames) facts.sampleNames.push_back(printableText(name));
    facts.fileNumber = number;
    facts.fileCount = count;
    facts.totalSeconds = song::secondsOf(map.onePassInterrupts);
    facts.totalCut = map.cut;
    return facts;
}

// Notes count from 1, with 0 for an empty cell: 1 is C-0, 49 is C-4 as 48 / 12 = 4, and 120 is
// B-9. Anything above 120 reads as a note off.
std::string trackerNoteName(std::uint8_t note) {
    if (note == 0) return "---";
    if (note > 120) return "off";
    return fmt::format("{}{}", noteNames[(note - 1) % 12], (note - 1) / 12);
}

std::string cellNoteName(std::uint16_t period, std::uint8_t note) {
    // The period wins when it is set; the note number counts only for a cell without one. If both
    // are 0, noteName gives the dashes.
    return period != 0 || note == 0 ? noteName(period) : trackerNoteName(note);
}

std::string noteName(std::uint16_t period) {
    if (period == 0) return "---";
    std::uint8_t note = noteOfPeriod(period);
    // A period that is not exactly the one in the table's row 0 has no name there and is shown as
    // a number. The remainder keeps it to three columns, so 1712 appears as 712.
    if (periodTable[0][note] != period) return fmt::format("{:3d}", period % 1000);
    // Octaves count from 1 here, not from 0 as in trackerNoteName: index 13 is C#2.
    return fmt::format("{}{}", noteNames[note % 12], 1 + note / 12);
}

std::vector<std::string> displayLines(const song::SongView& s, const GusCard& card, const DisplayFacts& facts,
                                      int width, int height) {
    // At least 1 by 1, since the line builders cast the width to an unsigned size, where a
    // negative value would turn into a huge one.
    width = std::max(width, 1);
    height = std::max(height, 1);
    std::vector<std::string> lines;
    // Asked before each line of the upper part, so on a low screen the lines at the top win and
    // the rest are left out.
    auto room = [&] { return static_cast<int>(lines.size()) < height; };
    if (room()) lines.push_back(titleLine(facts, width));
    if (room()) lines.push_back(statusLine(s, facts, width));
    if (room()) lines.push_back(helpLine(width));
    const unsigned channels = std::min<unsigned>(s.channelCount, static_cast<unsigned>(s.channels.size()));
    // With no channels the first is 0; taking 1 from an unsigned 0 would wrap round to a huge
    // index.
    const unsigned first = std::min(facts.firstChannel, channels > 0 ? channels - 1 : 0u);
    for (unsigned c = first; c < channels && c < first + channelsAPage && room(); ++c)
        lines.push_back(channelLine(s, card, facts, c, width));
    if (room()) lines.push_back(deviceLine(facts, width));

    // What is left goes to the pattern's rows; the sample names take up to
    // half of it, the rows keep the rest.
    const int left = height - static_cast<int>(lines.size());
    if (left > 0) {
        // With 20 lines left and 11 needed for names, the names get 10 and the rows 10; with 30
        // left it is 11 and 19. A single line left goes to the pattern, as 1 / 2 is 0.
        const int names = std::min(sampleLinesNeeded(facts.sampleNames, width), left / 2);
        for (auto& line : patternLines(s, first, width, left - names)) lines.push_back(std::move(line));
        for (auto& line : sampleLines(facts.sampleNames, width, names)) lines.push_back(std::move(line));
    }
    for (auto& line : lines)
        if (static_cast<int>(line.size()) > width) line.resize(static_cast<std::size_t>(width));
    // The last row never reaches the last column: a terminal that wraps at
    // once would scroll.
    if (static_cast<int>(lines.size()) == height && static_cast<int>(lines.back().size()) >= width)
        lines.back().resize(static_cast<std::size_t>(width - 1));
    return lines;
}

std::string drawDisplay(const song::SongView& s, const GusCard& card, const DisplayFacts& facts, int width,
                        int height) {
    // The same limits as in displayLines, repeated because the loop and the width test below use
    // these values too.
    width = std::max(width, 1);
    height = std::max(height, 1);
    const std::vector<std::string> lines = displayLines(s, card, facts, width, height);
    std::string screen;
    // Runs over the full height, not just the lines made, so rows without text are erased and
    // nothing of the previous screen stays.
    for (int row = 0; row < height; ++row) {
        // The cursor is set for each row by its number, counted from 1, so no line feed is sent
        // that could scroll the screen.
        screen += fmt::format("\033[{};1H", row + 1);
        const std::string& text =
            row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : std::string{};
        screen += text;
        // Erase the rest only when something is left: at the last column the
        // cursor waits there and an erase would take the last character.
        if (static_cast<int>(text.size()) < width) screen += "\033[K";
    }
    return screen;
}

} // namespace quandor::tool
