// The two players side by side: one crafted MOD file each case, played on
// a headless machine of its own by the launcher's player and by the tracker
// player, and taken tick by tick as each shows it. Where both play an effect
// the same way they must agree, channel by channel, and both give the values
// the case expects. Where the launcher's player passes an effect over, or
// plays it its own way (the DOS program's, which it keeps exactly), each
// gives its own expected values.
//
// Like with like: each player is read once a tick, at the last interrupt
// before its next tick (its voice passes done), so the two clocks (the
// launcher's accumulator, the tracker player's tempo) need not line up. The
// pitch compared is what the card is told: the launcher's channel frequency
// against its own frequency table at the tracker player's period (the
// launcher's view shows the period without its arpeggio or vibrato). A
// silent channel is silent either way: a cut sets the launcher's frequency
// to 0, the tracker player's volume. A start is the card's voice going back
// in its sample.
#include "launcher/system.h"
#include "machine/headless_machine.h"
#include "module_writer/module_writer.h"
#include "player/tables.h"
#include "song/launcher_song_player.h"
#include "support/temp_dir.h"
#include "tracker_player/tracker_song_player.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandor {
namespace {

constexpr std::uint16_t port = 0x220;

// Periods of finetune 0, and C-2 of finetune -8 (the row one semitone up).
constexpr std::uint16_t B1 = 453, C2 = 428, Ds2 = 360, E2 = 339, G2 = 285, C3 = 214;

struct Heard {
    std::uint16_t period = 0; // as the player shows it
    std::uint16_t pitch = 0;  // the card's frequency value, in the launcher's table
    std::uint16_t volume = 0;
    std::uint8_t pan = 0;
    bool periodShownAsPlayed = true; // false: the launcher's player sounds another period than it shows
    bool started = false;            // the voice started its sample again in this tick
    bool silent() const { return pitch == 0 || volume == 0; }
};

struct Tick {
    unsigned position = 0; // order (from 1) x 100 + row
    unsigned tick = 0;
    std::vector<Heard> channels;
};

struct Placed {
    unsigned pattern;
    unsigned row;
    unsigned channel;
    Cell cell;
};

// What a player must show on the case's channel: each tick's period (as it
// sounds) and volume (0: silent), the ticks on which its voice starts, the
// rows read (order x 100 + row each) and, where given, its pan.
struct Expected {
    std::vector<std::uint16_t> periods;
    std::vector<std::uint16_t> volumes;
    std::vector<unsigned> starts;
    std::vector<unsigned> rows;
    int pan = -1;
};

struct Case {
    const char* name;
    int channels;
    unsigned patterns;
    std::vector<Placed> cells;
    unsigned channel; // the one the case looks at
    Expected tracker;
    // Where the launcher's player differs: it passes the effect over, or
    // plays it its own way.
    std::optional<Expected> launcher;
};

std::vector<std::uint8_t> moduleBytes(const Case& c) {
    ModuleDescription module;
    module.channels = c.channels;
    module.signature = c.channels == 4 ? "M.K." : c.channels == 6 ? "6CHN" : "8CHN";
    module.songLength = static_cast<std::uint8_t>(c.patterns);
    for (unsigned p = 0; p < c.patterns; ++p) {
        module.orders[p] = static_cast<std::uint8_t>(p);
        module.patterns.push_back(emptyPattern(c.channels));
    }
    for (const Placed& placed : c.cells) module.patterns[placed.pattern].rows[placed.row][placed.channel] = placed.cell;
    // One looped tone at volume 48, long enough that no case's voice reaches
    // its loop's end: a start is the voice going back.
    std::vector<std::int8_t> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int8_t>(i * 7 + 1);
    module.samples.push_back({"tone", tone, 0, 48, 0, 8000});
    return writeModule(module);
}

// Plays count ticks of the player, taking each as the player shows it at
// the last interrupt before the next, and as the card plays its voices.
template <class Read>
std::vector<Tick> playTicks(HeadlessMachine& machine, const song::SongPlayer& player, unsigned count, Read read) {
    std::vector<Tick> ticks;
    std::uint64_t current = 0;
    Tick last;
    std::vector<bool> started(32), playing(32);
    std::vector<std::uint32_t> positions(32);
    for (unsigned guard = 0; guard < 100'000 && ticks.size() < count; ++guard) {
        machine.deliverInterrupts(1);
        const song::SongView view = player.view();
        if (view.ticksPlayed != current) {
            if (current != 0) ticks.push_back(last);
            std::fill(started.begin(), started.end(), false);
        }
        current = view.ticksPlayed;
        last = {view.position.order * 100u + view.position.row, view.tick, {}};
        for (unsigned c = 0; c < view.channelCount; ++c) {
            const VoiceView voice = machine.card().voice(c);
            if (voice.playing && (!playing[c] || voice.position < positions[c])) started[c] = true;
            playing[c] = voice.playing;
            positions[c] = voice.position;
            Heard heard = read(view, c);
            heard.started = started[c];
            last.channels.push_back(heard);
        }
    }
    return ticks;
}

// The card frequency value for a period, from the launcher's table.
std::uint16_t pitchAt(const FrequencyTable& table, std::uint16_t period) {
    return table[period < lastFrequencyPeriod ? period : lastFrequencyPeriod];
}

std::vector<Tick> playLauncher(const testing::TempDir& folder, unsigned count, FrequencyTable& table) {
    HeadlessOptions options;
    options.directory = folder.path();
    HeadlessMachine machine(options);
    System system(machine, machine.ports());
    song::LauncherSongPlayer player(system);
    EXPECT_TRUE(player.start(port, "case.mod").playing);
    const PlayerState& state = player.state();
    table = system.card.frequencyTable;
    return playTicks(machine, player, count, [&](const song::SongView& view, unsigned c) {
        const auto& shown = view.channels[c];
        // Arpeggio and vibrato sound off the period shown.
        const bool offset = (shown.command == 0x0 && shown.param != 0) || shown.command == 0x4 || shown.command == 0x6;
        return Heard{shown.period, state.channels[c].frequency, shown.volume, shown.pan, !offset};
    });
}

std::vector<Tick> playTracker(const testing::TempDir& folder, const FrequencyTable& table, unsigned count) {
    HeadlessOptions options;
    options.directory = folder.path();
    HeadlessMachine machine(options);
    tracker::TrackerSongPlayer player(machine, machine.ports());
    EXPECT_TRUE(player.start(port, "case.mod").playing) << player.lastReadError();
    return playTicks(machine, player, count, [&](const song::SongView& view, unsigned c) {
        const auto& shown = view.channels[c];
        return Heard{shown.period, shown.period == 0 ? std::uint16_t{0} : pitchAt(table, shown.period), shown.volume,
                     shown.pan};
    });
}

std::vector<unsigned> rowsRead(const std::vector<Tick>& ticks) {
    std::vector<unsigned> rows;
    for (const Tick& t : ticks)
        if (t.tick == 0) rows.push_back(t.position);
    return rows;
}

std::vector<unsigned> startTicks(const std::vector<Tick>& ticks, unsigned channel) {
    std::vector<unsigned> starts;
    for (unsigned i = 0; i < ticks.size(); ++i)
        if (ticks[i].channels[channel].started) starts.push_back(i);
    return starts;
}

// Each tick as row.tick: period/volume, for a failure's message.
std::string shown(const std::vector<Tick>& ticks, unsigned channel) {
    std::string text;
    for (const Tick& t : ticks) {
        const Heard& h = t.channels[channel];
        text += std::to_string(t.position) + "." + std::to_string(t.tick) + ": " + std::to_string(h.period) + "/" +
                std::to_string(h.volume) + (h.started ? " start" : "") + "\n";
    }
    return text;
}

// With shownToo, the view's period too wherever the player sounds the period it shows.
void checkExpected(const char* player, const std::vector<Tick>& ticks, unsigned channel, const Expected& expected,
                   const FrequencyTable& table, bool shownToo) {
    SCOPED_TRACE(std::string(player) + "\n" + shown(ticks, channel));
    ASSERT_EQ(ticks.size(), expected.periods.size());
    ASSERT_EQ(expected.volumes.size(), expected.periods.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const Heard& heard = ticks[i].channels[channel];
        SCOPED_TRACE("tick " + std::to_string(i));
        if (expected.volumes[i] == 0) {
            EXPECT_TRUE(heard.silent());
            continue;
        }
        EXPECT_EQ(heard.volume, expected.volumes[i]);
        EXPECT_EQ(heard.pitch, pitchAt(table, expected.periods[i]));
        if (shownToo && heard.periodShownAsPlayed) {
            EXPECT_EQ(heard.period, expected.periods[i]);
        }
        if (expected.pan >= 0) {
            EXPECT_EQ(heard.pan, expected.pan);
        }
    }
    EXPECT_EQ(startTicks(ticks, channel), expected.starts);
    EXPECT_EQ(rowsRead(ticks), expected.rows);
}

// Every channel of every tick: the same row and tick, the same sound.
void checkAgree(const std::vector<Tick>& launcher, const std::vector<Tick>& tracker) {
    ASSERT_EQ(launcher.size(), tracker.size());
    for (std::size_t i = 0; i < launcher.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        EXPECT_EQ(launcher[i].position, tracker[i].position);
        EXPECT_EQ(launcher[i].tick, tracker[i].tick);
        ASSERT_EQ(launcher[i].channels.size(), tracker[i].channels.size());
        for (std::size_t c = 0; c < launcher[i].channels.size(); ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const Heard& l = launcher[i].channels[c];
            const Heard& t = tracker[i].channels[c];
            EXPECT_EQ(l.started, t.started);
            EXPECT_EQ(l.silent(), t.silent());
            if (l.silent() || t.silent()) continue;
            EXPECT_EQ(l.pitch, t.pitch);
            EXPECT_EQ(l.volume, t.volume);
            if (l.periodShownAsPlayed) {
                EXPECT_EQ(l.period, t.period);
            }
        }
    }
}

Cell note(std::uint16_t period, std::uint8_t instrument = 0, std::uint8_t command = 0, std::uint8_t param = 0) {
    return {instrument, period, command, param};
}
Cell effect(std::uint8_t command, std::uint8_t param) { return {0, 0, command, param}; }

using P = std::vector<std::uint16_t>;
const P full6(6, 48); // six ticks at the tone's volume

P ticks(std::initializer_list<std::pair<std::uint16_t, unsigned>> runs) {
    P out;
    for (const auto& [value, count] : runs) out.insert(out.end(), count, value);
    return out;
}

const Case cases[] = {
    // Where both play an effect the same way.
    {"Arpeggio", 4, 1, {{0, 0, 1, note(C2, 1, 0x0, 0x37)}}, 1, {{C2, Ds2, G2, C2, Ds2, G2}, full6, {0}, {100}}, {}},
    {"SlidesStopAtTheTablesEnds",
     6,
     1,
     {{0, 0, 4, note(C2, 1, 0x1, 0x02)},
      {0, 1, 4, effect(0x2, 0x03)},
      {0, 2, 4, effect(0x1, 0xF0)},
      {0, 3, 4, effect(0x2, 0xFF)}},
     4,
     {{428, 426, 424, 422, 420, 418, 418, 421, 424, 427, 430, 433,
       433, 193, 113, 113, 113, 113, 113, 368, 623, 856, 856, 856},
      ticks({{48, 24}}),
      {0},
      {100, 101, 102, 103}},
     {}},
    {"TonePortamentoStopsOnItsTargetAnd5xyGoesOnWithAVolumeSlide",
     4,
     1,
     {{0, 0, 0, note(C2, 1)}, {0, 1, 0, note(C3, 0, 0x3, 0x40)}, {0, 2, 0, note(E2, 0, 0x5, 0x02)}},
     0,
     {ticks({{C2, 6}, {C2, 1}, {364, 1}, {300, 1}, {236, 1}, {C3, 2}, {C3, 1}, {278, 1}, {E2, 4}}),
      ticks({{48, 13}, {46, 1}, {44, 1}, {42, 1}, {40, 1}, {38, 1}}),
      {0},
      {100, 101, 102}},
     {}},
    {"VolumeSlidesDownThenUpWhereBothNibblesAreGiven",
     6,
     1,
     {{0, 0, 2, note(C2, 1, 0xA, 0x04)}, {0, 1, 2, effect(0xA, 0x32)}},
     2,
     {ticks({{C2, 12}}), {48, 44, 40, 36, 32, 28, 28, 31, 34, 37, 40, 43}, {0}, {100, 101}},
     {}},
    {"VolumeSetAndFineVolumeSlides",
     4,
     1,
     {{0, 0, 3, note(C2, 1, 0xC, 0x20)}, {0, 1, 3, effect(0xE, 0xA5)}, {0, 2, 3, effect(0xE, 0xB9)}},
     3,
     {ticks({{C2, 18}}), ticks({{32, 6}, {37, 6}, {28, 6}}), {0}, {100, 101, 102}},
     {}},
    {"JumpBreakAndSpeed",
     8,
     4,
     {{0, 0, 0, note(C2, 1)},
      {0, 0, 6, effect(0xB, 0x02)},
      {0, 0, 7, effect(0xF, 0x02)},
      {2, 0, 3, effect(0xD, 0x12)},
      {3, 12, 5, effect(0xF, 0x03)}},
     0,
     {ticks({{C2, 10}}), ticks({{48, 10}}), {0}, {100, 300, 412, 413}},
     {}},
    {"RetriggerWithANote", 4, 1, {{0, 0, 1, note(C2, 1, 0xE, 0x93)}}, 1, {ticks({{C2, 6}}), full6, {0, 3}, {100}}, {}},
    {"NoteCutSilencesUntilTheNextNote",
     6,
     1,
     {{0, 0, 5, note(C2, 1, 0xE, 0xC2)}, {0, 2, 5, note(E2, 1)}},
     5,
     {ticks({{C2, 12}, {E2, 6}}), ticks({{48, 2}, {0, 10}, {48, 6}}), {0, 12}, {100, 101, 102}},
     {}},
    {"NoteDelay",
     4,
     1,
     {{0, 0, 2, note(C2, 1, 0xE, 0xD3)}, {0, 1, 2, note(E2, 1, 0xE, 0xD2)}, {0, 2, 2, note(G2, 1, 0xE, 0xDF)}},
     2,
     {ticks({{C2, 8}, {E2, 10}}), ticks({{0, 3}, {48, 15}}), {3, 8}, {100, 101, 102}},
     {}},

    // Where the launcher's player passes the effect over.
    {"Pan",
     4,
     1,
     {{0, 0, 0, note(C2, 1, 0x8, 0x80)}},
     0,
     {ticks({{C2, 6}}), full6, {0}, {100}, 8},
     Expected{ticks({{C2, 6}}), full6, {0}, {100}, 6}},
    {"PatternDelay",
     4,
     1,
     {{0, 0, 0, note(C2, 1)}, {0, 0, 1, effect(0xE, 0xE1)}, {0, 1, 0, effect(0xC, 0x20)}},
     0,
     {ticks({{C2, 18}}), ticks({{48, 12}, {32, 6}}), {0}, {100, 100, 101}},
     Expected{ticks({{C2, 18}}), ticks({{48, 6}, {32, 12}}), {0}, {100, 101, 102}}},
    {"PatternLoop",
     8,
     1,
     {{0, 0, 0, effect(0xE, 0x60)},
      {0, 1, 0, effect(0xE, 0x61)},
      {0, 0, 7, effect(0xF, 0x03)},
      {0, 0, 1, note(C2, 1)},
      {0, 1, 1, effect(0xC, 0x20)}},
     1,
     {ticks({{C2, 15}}), ticks({{48, 3}, {32, 3}, {48, 3}, {32, 6}}), {0, 6}, {100, 101, 100, 101, 102}},
     Expected{ticks({{C2, 15}}), ticks({{48, 3}, {32, 12}}), {0}, {100, 101, 102, 103, 104}}},
    {"Tremolo",
     4,
     1,
     {{0, 0, 0, note(C2, 1, 0x7, 0x44)}},
     0,
     {ticks({{C2, 6}}), {48, 48, 54, 59, 62, 63}, {0}, {100}},
     Expected{ticks({{C2, 6}}), full6, {0}, {100}}},
    {"Finetune",
     4,
     1,
     {{0, 0, 0, note(C2, 1, 0xE, 0x58)}},
     0,
     {ticks({{B1, 6}}), full6, {0}, {100}},
     Expected{ticks({{C2, 6}}), full6, {0}, {100}}},

    // Where the launcher's player plays an effect its own way: its tick
    // effects never run on the row's tick (no EC0, no E9x there); a row whose
    // command is 0 to 6, an empty one too, leaves the frequency as the last
    // tick set it, and a fine slide sets only the period, heard from the next
    // refresh; its vibrato moves the position before reading it and lowers
    // the period in the first half; a break of D64 and up goes to row 63.
    {"NoteCutAtOnce",
     4,
     1,
     {{0, 0, 0, note(C2, 1)}, {0, 1, 0, effect(0xE, 0xC0)}},
     0,
     {ticks({{C2, 12}}), ticks({{48, 6}, {0, 6}}), {0}, {100, 101}},
     Expected{ticks({{C2, 12}}), ticks({{48, 12}}), {0}, {100, 101}}},
    {"BreakPastTheLastRow",
     4,
     2,
     {{0, 0, 0, note(C2, 1, 0xD, 0x70)}},
     0,
     {ticks({{C2, 12}}), ticks({{48, 12}}), {0}, {100, 200}},
     Expected{ticks({{C2, 12}}), ticks({{48, 12}}), {0}, {100, 263}}},
    {"ArpeggioLeftSoundingOnAnEmptyRow",
     4,
     1,
     {{0, 0, 0, note(C2, 1, 0x0, 0x37)}},
     0,
     {{C2, Ds2, G2, C2, Ds2, G2, C2, C2, C2, C2, C2, C2}, ticks({{48, 12}}), {0}, {100, 101}},
     Expected{{C2, Ds2, G2, C2, Ds2, G2, G2, G2, G2, G2, G2, G2}, ticks({{48, 12}}), {0}, {100, 101}}},
    {"VibratoThenVibratoWithAVolumeSlide",
     8,
     1,
     {{0, 0, 5, note(C2, 1, 0x4, 0x88)}, {0, 1, 5, effect(0x6, 0x04)}},
     5,
     {{428, 428, 439, 443, 439, 428, 428, 417, 413, 417, 428, 439},
      ticks({{48, 7}, {44, 1}, {40, 1}, {36, 1}, {32, 1}, {28, 1}}),
      {0},
      {100, 101}},
     Expected{{428, 417, 413, 417, 428, 439, 439, 443, 439, 428, 417, 413},
              ticks({{48, 7}, {44, 1}, {40, 1}, {36, 1}, {32, 1}, {28, 1}}),
              {0},
              {100, 101}}},
    {"FineSlidesSoundFromTheNextRefresh",
     4,
     1,
     {{0, 0, 0, note(C2, 1, 0xE, 0x13)}, {0, 1, 0, effect(0xE, 0x25)}},
     0,
     {ticks({{425, 6}, {430, 6}}), ticks({{48, 12}}), {0}, {100, 101}},
     Expected{ticks({{C2, 6}, {425, 6}}), ticks({{48, 12}}), {0}, {100, 101}}},
    {"RetriggerWithoutANote",
     4,
     1,
     {{0, 0, 1, note(C2, 1)}, {0, 1, 1, effect(0xE, 0x92)}},
     1,
     {ticks({{C2, 12}}), ticks({{48, 12}}), {0, 6, 8, 10}, {100, 101}},
     Expected{ticks({{C2, 12}}), ticks({{48, 12}}), {0, 8, 10}, {100, 101}}},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PlayersAgree : public ::testing::TestWithParam<Case> {};

TEST_P(PlayersAgree, OnEachTick) {
    const Case& c = GetParam();
    testing::TempDir folder;
    folder.write("case.mod", moduleBytes(c));
    const unsigned count = static_cast<unsigned>(c.tracker.periods.size());
    FrequencyTable table{};
    const std::vector<Tick> launcher = playLauncher(folder, count, table);
    const std::vector<Tick> tracker = playTracker(folder, table, count);
    checkExpected("tracker", tracker, c.channel, c.tracker, table, true);
    // Where it plays its own way, what the launcher's player sounds.
    checkExpected("launcher", launcher, c.channel, c.launcher ? *c.launcher : c.tracker, table, !c.launcher);
    if (!c.launcher) checkAgree(launcher, tracker);
}

INSTANTIATE_TEST_SUITE_P(Effects, PlayersAgree, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& shown) { return std::string(shown.param.name); });

} // namespace
} // namespace quandor
