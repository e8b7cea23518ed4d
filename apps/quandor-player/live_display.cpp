#include "live_display.h"

#include "player/tables.h"

#include <fmt/core.h>

#include <algorithm>

namespace quandor::tool {

namespace {

constexpr const char* noteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr int levelWidth = 16;
constexpr int headerLines = 3;

struct CellView {
    std::uint8_t instrument;
    std::uint16_t period;
    std::uint8_t command;
    std::uint8_t param;
};

// The cell of the pattern store, if it lies inside the patterns loaded.
bool readCell(const PlayerState& s, unsigned pattern, unsigned row, unsigned channel, CellView& cell) {
    if (!s.patternStore.bytes) return false;
    std::uint64_t offset = (std::uint64_t{pattern} * 64 + row) * s.channelCount * 4 + channel * 4u;
    if (offset + 4 > s.patternStoreSize) return false;
    const std::uint8_t* b = s.patternStore.bytes + offset;
    cell.instrument = static_cast<std::uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
    cell.period = static_cast<std::uint16_t>(((b[0] & 0x0F) << 8) | b[1]);
    cell.command = b[2] & 0x0F;
    cell.param = b[3];
    return true;
}

void addLine(std::string& screen, std::string line, int width, int& lines) {
    if (static_cast<int>(line.size()) > width) line.resize(static_cast<std::size_t>(std::max(width, 0)));
    screen += line;
    screen += "\033[K\n";
    ++lines;
}

std::string rampText(std::uint8_t rampControl) {
    if (rampControl & 0x01) return "--";
    return (rampControl & 0x40) ? "dn" : "up";
}

} // namespace

std::string noteName(std::uint16_t period) {
    if (period == 0) return "---";
    std::uint8_t note = noteOfPeriod(period);
    if (periodTable[0][note] != period) return fmt::format("{:3d}", period % 1000);
    return fmt::format("{}{}", noteNames[note % 12], 1 + note / 12);
}

std::string drawDisplay(const PlayerState& s, const GusCard& card, const DisplayFacts& facts, int width, int height) {
    std::string screen = "\033[H";
    int lines = 0;
    const unsigned order = s.orderShown;
    const bool playing = order >= 1 && order <= s.orderTable.size();
    const unsigned pattern = playing ? s.orderTable[order - 1] : 0;
    const double tickHz = static_cast<double>(s.tickStep) * (1193182.0 / 1193) / 4294967296.0;
    const auto whole = static_cast<int>(facts.seconds);

    addLine(screen, fmt::format("quandor-player  {}  {}:{:02d}   q or Esc stops", facts.fileName, whole / 60, whole % 60),
            width, lines);
    addLine(screen,
            fmt::format("order {:3}/{:<3} pattern {:3}  row {:2}  speed {:2}  tempo {:5.1f} Hz  card {:.0f} Hz  {}",
                        order, s.songLength, pattern, s.rowShown, s.speed, tickHz, facts.cardRate,
                        facts.deviceRate ? fmt::format("device {} Hz  underruns {}", facts.deviceRate, facts.underruns)
                                         : std::string("no sound device")),
            width, lines);
    addLine(screen, "", width, lines);

    for (unsigned c = 0; c < s.channelCount && lines < height - 1; ++c) {
        const Channel& channel = s.channels[c];
        const VoiceView voice = card.voice(static_cast<unsigned>(c));
        int level = std::min<int>(channel.volumeShown, 63) * levelWidth / 63;
        std::string bar(static_cast<std::size_t>(level), '#');
        bar.resize(levelWidth, ' ');
        addLine(screen,
                fmt::format("ch{} [{}] {:2}  {:4}  pos {:05x} step {:04x} vol {:04x} ramp {} pan {:2}", c + 1, bar,
                            channel.volumeShown, (voice.voiceControl & 0x01) ? "stop" : "play", voice.position,
                            voice.frequencyControl, voice.volume, rampText(voice.rampControl), voice.pan),
                width, lines);
    }
    addLine(screen, "", width, lines);

    // As many rows around the playing one as the height leaves.
    const int rows = std::max(0, height - 1 - lines);
    const int current = s.rowShown;
    for (int r = current - rows / 2, shown = 0; shown < rows; ++r, ++shown) {
        if (!playing || r < 0 || r > 63) {
            addLine(screen, "", width, lines);
            continue;
        }
        std::string line = fmt::format("{}{:2} ", r == current ? '>' : ' ', r);
        for (unsigned c = 0; c < s.channelCount; ++c) {
            CellView cell{};
            if (!readCell(s, pattern, static_cast<unsigned>(r), c, cell)) break;
            line += fmt::format("| {} {} {:X}{:02X} ", noteName(cell.period),
                                cell.instrument ? fmt::format("{:02}", cell.instrument) : std::string(".."),
                                cell.command, cell.param);
            if (static_cast<int>(line.size()) > width) break;
        }
        addLine(screen, line, width, lines);
    }
    screen += "\033[J";
    return screen;
}

} // namespace quandor::tool
