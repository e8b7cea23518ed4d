// The S3M replay through the player: crafted modules written with the S3M
// writer and read back by the S3M reader, each tick taken as the player shows
// it (period, volume, pan, note, the voice's starts), against values worked
// out from ScreamTracker's periods (8363 x 16 x (octave-0 period >> octave) /
// C-4 rate; C-4 at 8363 Hz is 1712), the waveforms and the tick rules.
#include "module_writer/s3m_writer.h"
#include "player_rig.h"
#include "tracker_module/module_reader.h"
#include "tracker_player/s3m_replay.h"

#include <functional>
#include <ostream>
#include <string>

namespace quandor::tracker::test {
namespace {

using Shots = std::vector<TickShot>;
using V = std::vector<unsigned>;

// Entry note bytes hold the octave in the high nibble and the semitone in the low one, so 0x42 is
// D-4. The shown numbers count semitones from C-0 = 1: C-4 is 4 x 12 + 1 = 49, C-5 is 61.
constexpr std::uint8_t c4 = 0x40, d4 = 0x42, c5 = 0x50, c6 = 0x60, noteCut = 254;
constexpr std::uint8_t shownC4 = 49, shownC5 = 61, shownC6 = 73;

// Entries number the commands from A = 1, so 'D' is 4; 0 is left for no command, which is why
// note() does not pass its 0 through here.
constexpr std::uint8_t letter(char c) { return static_cast<std::uint8_t>(c - 'A' + 1); }

// Instrument 1: a long looped tone at volume 48; 2: a short one-shot one at
// 40 whose C-4 rate is an octave up (16726 Hz).
S3mDescription song(unsigned patterns = 1) {
    // The orders are cleared first so that the list holds just the patterns made here, each once
    // and in turn; tests that need markers replace the list afterwards.
    S3mDescription d;
    d.orders.clear();
    for (unsigned p = 0; p < patterns; ++p) {
        d.patterns.emplace_back();
        d.orders.push_back(static_cast<std::uint8_t>(p));
    }
    S3mInstrument looped;
    looped.data.resize(4000);
    for (std::size_t i = 0; i < looped.data.size(); ++i) looped.data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    looped.flags = 1;
    looped.loopEnd = 4000;
    looped.volume = 48;
    S3mInstrument shortOne;
    // The 600 frames matter to the offset test, where O03 asks for frame 768 and must land past
    // the end.
    shortOne.data.assign(600, 0xA0);
    shortOne.volume = 40;
    shortOne.c4Rate = 16726;
    d.instruments = {looped, shortOne};
    return d;
}

// The entry has a note byte even when there is no note to play: a noteByte of 255 gives an
// instrument alone. A command of 0 leaves hasCommand false, so the channel's effect memory is not
// touched by it.
S3mEntry note(std::uint8_t channel, std::uint8_t noteByte, std::uint8_t instrument = 0, char command = 0,
              std::uint8_t info = 0) {
    S3mEntry e;
    e.channel = channel;
    e.hasNote = true;
    e.note = noteByte;
    e.instrument = instrument;
    e.hasCommand = command != 0;
    e.command = command != 0 ? letter(command) : 0;
    e.info = info;
    return e;
}
S3mEntry fx(std::uint8_t channel, char command, std::uint8_t info) {
    S3mEntry e;
    e.channel = channel;
    e.hasCommand = true;
    e.command = letter(command);
    e.info = info;
    return e;
}
// Takes and returns a copy, so it can wrap note() inside a put() call.
S3mEntry withVolume(S3mEntry e, std::uint8_t volume) {
    e.hasVolume = true;
    e.volume = volume;
    return e;
}
// Entries are appended, so channels can be written one after the other into the same row. The
// pattern index is not checked: it must be one that song() made.
void put(S3mDescription& d, unsigned pattern, unsigned row, S3mEntry e) { d.patterns[pattern].rows[row].push_back(e); }

// Goes through the file's bytes and the reader, so a case also covers how the header and the
// packed rows are read. EXPECT is used because ASSERT cannot stand in a function that returns a
// value; after a failed read the test goes on with whatever the reader left in the module.
Module readBack(const S3mDescription& d) {
    Module m;
    std::string error;
    EXPECT_TRUE(readS3m(writeS3m(d), m, error)) << error;
    return m;
}

// For tests that look at the player or the card after the ticks: the caller owns the rig, which
// must outlive those looks. A failed start is reported but does not stop the ticks from being
// asked for.
Shots play(const S3mDescription& d, unsigned ticks, PlayerRig& rig) {
    EXPECT_TRUE(rig.start(readBack(d)));
    return rig.playTicks(ticks);
}
// The rig ends with this call, so only the recorded shots can be checked.
Shots play(const S3mDescription& d, unsigned ticks) {
    PlayerRig rig;
    return play(d, ticks, rig);
}

TEST(S3mPitch, NotesFromTheC4RateAndTheOctaveScaledTable) {
    struct Case {
        std::uint8_t note; // module numbering
        std::uint32_t rate;
        std::uint32_t period;
    } cases[] = {
        {49, 8363, 1712},  // C-4
        {61, 8363, 848},   // C-5: 1712 >> 5 = 53, x 16 (the shift drops the half)
        {37, 8363, 3424},  // C-3
        {60, 8363, 896},   // B-4: 907 >> 4 = 56, x 16
        {1, 8363, 27392},  // C-0
        {49, 16726, 856},  // an octave-up rate
        {49, 4181, 3424},  // an octave-down rate (4181.5 written as 4181)
        {49, 0, 0},        // no rate: silent
        {noNote, 8363, 0}, // no note
    };
    // Traced for 61 at 8363: octave 5, semitone 0, 1712 >> 5 = 53, x 16 = 848, and the rate ratio
    // is 1. The shift comes before the x 16, so upper octaves lose precision and C-5 is not the
    // exact 856. For 49 at 4181: 8363 x 1712 / 4181 = 3424.4, cut to 3424. A rate of 0 must give 0
    // and not be divided by.
    for (const Case& c : cases) EXPECT_EQ(s3mNotePeriod(c.note, c.rate), c.period) << int(c.note) << " " << c.rate;
    // Finetune 8 is the centre, with eight steps to a semitone below it: 8363 / 2^(1/12) = 7894
    // for 0. The two neighbours of 8 pin the direction.
    EXPECT_EQ(s3mFinetuneRate(8), 8363u);
    EXPECT_EQ(s3mFinetuneRate(0), 7894u) << "a semitone down";
    EXPECT_LT(s3mFinetuneRate(7), 8363u);
    EXPECT_GT(s3mFinetuneRate(9), 8363u);
}

// One memory byte a channel: D04 leaves 04 for E00, J00 and Q00; SC2 leaves
// C2 for S00. G and H keep their own: a D in between changes neither.
TEST(S3mEffects, SharedMemoryAgainstTheCommandsThatKeepTheirOwn) {
    // Four channels test four things in one song, which works because the memory belongs to the
    // channel. At the default speed 6, row r begins on tick 6r, so 24 ticks cover rows 0 to 3.
    S3mDescription d = song();
    put(d, 0, 0, withVolume(note(0, c4, 1, 'D', 0x04), 32));
    put(d, 0, 1, fx(0, 'E', 0x00));
    put(d, 0, 2, fx(0, 'J', 0x00));
    put(d, 0, 3, fx(0, 'Q', 0x00));

    put(d, 0, 0, note(1, c4, 1, 'S', 0xC2));
    // The note is given again with its instrument so that the volume is back at 48 and a second
    // cut can be seen.
    put(d, 0, 1, note(1, c4, 1, 'S', 0x00));

    put(d, 0, 0, note(2, c4, 1));
    put(d, 0, 1, note(2, c5, 0, 'G', 0x10));
    put(d, 0, 2, fx(2, 'D', 0x02));
    put(d, 0, 3, fx(2, 'G', 0x00));

    put(d, 0, 0, note(3, c4, 1, 'H', 0x44));
    put(d, 0, 1, fx(3, 'D', 0x01));
    put(d, 0, 2, fx(3, 'H', 0x00));
    const Shots s = play(d, 24);
    ASSERT_EQ(s.size(), 24u);

    EXPECT_EQ(volumes(s, 0, 0, 6), (V{32, 28, 24, 20, 16, 12}));
    EXPECT_EQ(periods(s, 0, 6, 6), (V{1712, 1728, 1744, 1760, 1776, 1792})) << "E00 as E04: 4 x 4 a tick";
    // The zero x shows the period E00 left, 1792, while y counts from the note itself: C-4 plus 4
    // semitones is E-4, 1356 >> 4 = 84, x 16 = 1344.
    EXPECT_EQ(periods(s, 0, 12, 6), (V{1792, 1792, 1344, 1792, 1792, 1344})) << "J00 as J04: 0 and E-4";
    // Row 3 starts on tick 18, which counts as the first, so the fourth is 21. When the note
    // starts in the same row as Q, as in the table test below, its own tick is not counted and Q?2
    // restarts on ticks 2 and 4.
    EXPECT_EQ(startTicks(s, 0), (V{0, 21})) << "Q00 as Q04: the fourth tick";

    EXPECT_EQ(volumes(s, 1, 0, 3), (V{48, 48, 0}));
    EXPECT_EQ(volumes(s, 1, 6, 3), (V{48, 48, 0})) << "S00 as SC2";

    EXPECT_EQ(periods(s, 2, 6, 6), (V{1712, 1648, 1584, 1520, 1456, 1392}));
    // G10 moves 16 x 4 = 64 a tick; had G00 taken the 02 from D, the step would be 8 and tick 19
    // would show 1384.
    EXPECT_EQ(periods(s, 2, 18, 3), (V{1392, 1328, 1264})) << "G00 keeps G's 10, not D's 02";

    // The offset is sine x depth / 32, cut to a whole number, and the position moves by 4 after
    // each use: sine 0, 97, 180, 235, 255 at depth 4 gives 0, 12, 22, 29, 31. The row's first tick
    // shows the plain period and does not advance the wave.
    EXPECT_EQ(periods(s, 3, 0, 6), (V{1712, 1712, 1724, 1734, 1741, 1743}));
    // Row 0 used positions 0 to 16, so the wave goes on at 20 and 24, with sine 235 and 180: 1712
    // + 29, then + 22. A restarted wave would show 1712 on tick 13.
    EXPECT_EQ(periods(s, 3, 12, 3), (V{1712, 1741, 1734})) << "H00 keeps H's 44 and its position";
}

// Any command with a non-zero info byte writes the memory (here H44), and
// each command that reads it takes that byte for its 00, in row 1.
TEST(S3mEffects, EveryCommandThatReadsTheMemoryTakesTheLastInfoOfAny) {
    struct Case {
        char command;
        bool volume; // volumes, else periods, over row 1
        V expected;
    } cases[] = {
        {'D', true, {48, 44, 40, 36, 32, 28}}, // both nibbles set: down 4
        {'E', false, {1712, 1984, 2256, 2528, 2800, 3072}},
        {'F', false, {1712, 1440, 1168, 896, 624, 352}},
        {'I', true, {48, 48, 48, 48, 48, 0}}, // on 5 ticks, then off
        {'J', false, {1712, 1344, 1344, 1712, 1344, 1344}},
        {'K', true, {48, 44, 40, 36, 32, 28}}, // its D half
        {'L', true, {48, 44, 40, 36, 32, 28}},
        {'Q', true, {48, 48, 48, 40, 40, 40}}, // the fourth tick, -8
        {'R', true, {48, 48, 54, 59, 62, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        S3mDescription d = song();
        // H keeps this 44 for itself as well (above), yet the byte must also reach the shared
        // memory, or the 00 in row 1 would have nothing to take.
        put(d, 0, 0, note(0, c4, 1, 'H', 0x44));
        put(d, 0, 1, fx(0, c.command, 0x00));
        const Shots s = play(d, 12);
        // Ticks 6 to 11 are row 1. E and F move 0x44 x 4 = 272 a tick. K and L are judged by
        // volume only: their pitch half is checked in the combined case further down.
        EXPECT_EQ(c.volume ? volumes(s, 0, 6, 6) : periods(s, 0, 6, 6), c.expected);
    }
}

// D, E and F by their nibbles over one row at speed 6, from volume 32 and
// period 1712: fine slides on the first tick only, normal ones on the others
// (on every tick with fast slides, by the flag or by ScreamTracker 3.00).
TEST(S3mEffects, SlidesByTheirNibbles) {
    struct Case {
        const char* name;
        char command;
        std::uint8_t info;
        std::uint16_t flags;
        std::uint16_t version;
        V expected; // volumes for D, periods for E and F
    } cases[] = {
        {"D04 down", 'D', 0x04, 0, 0x1320, {32, 28, 24, 20, 16, 12}},
        {"D40 up", 'D', 0x40, 0, 0x1320, {32, 36, 40, 44, 48, 52}},
        {"DF2 fine down", 'D', 0xF2, 0, 0x1320, {30, 30, 30, 30, 30, 30}},
        {"D3F fine up", 'D', 0x3F, 0, 0x1320, {35, 35, 35, 35, 35, 35}},
        {"DFF fine up 15", 'D', 0xFF, 0, 0x1320, {47, 47, 47, 47, 47, 47}},
        {"D0F normal down 15", 'D', 0x0F, 0, 0x1320, {32, 17, 2, 0, 0, 0}},
        {"DF0 normal up 15", 'D', 0xF0, 0, 0x1320, {32, 47, 62, 64, 64, 64}},
        {"D42 both set: down", 'D', 0x42, 0, 0x1320, {32, 30, 28, 26, 24, 22}},
        {"D04 fast slides flag", 'D', 0x04, s3mFlagFastSlides, 0x1320, {28, 24, 20, 16, 12, 8}},
        {"D04 ScreamTracker 3.00", 'D', 0x04, 0, 0x1300, {28, 24, 20, 16, 12, 8}},
        {"DF2 fast: still fine", 'D', 0xF2, s3mFlagFastSlides, 0x1320, {30, 30, 30, 30, 30, 30}},
        {"E02 down", 'E', 0x02, 0, 0x1320, {1712, 1720, 1728, 1736, 1744, 1752}},
        {"EF2 fine down", 'E', 0xF2, 0, 0x1320, {1720, 1720, 1720, 1720, 1720, 1720}},
        {"EE2 extra fine down", 'E', 0xE2, 0, 0x1320, {1714, 1714, 1714, 1714, 1714, 1714}},
        {"F02 up", 'F', 0x02, 0, 0x1320, {1712, 1704, 1696, 1688, 1680, 1672}},
        {"FF2 fine up", 'F', 0xF2, 0, 0x1320, {1704, 1704, 1704, 1704, 1704, 1704}},
        {"FE2 extra fine up", 'F', 0xE2, 0, 0x1320, {1710, 1710, 1710, 1710, 1710, 1710}},
        {"F80 Amiga limits", 'F', 0x80, s3mFlagAmigaLimits, 0x1320, {1712, 1200, 688, 452, 452, 452}},
        {"E80 Amiga limits", 'E', 0x80, s3mFlagAmigaLimits, 0x1320, {1712, 2224, 2736, 3248, 3424, 3424}},
        {"F80 without them", 'F', 0x80, 0, 0x1320, {1712, 1200, 688, 176, 64, 64}},
    };
    // An F nibble means fine only when the other nibble is not 0: DF2 and D3F are fine, D0F and
    // DF0 are normal slides by 15, and DFF counts as fine up. Volumes stop at 0 and 64. F80 moves
    // 128 x 4 = 512 a tick: 1712, 1200, 688, then 176, which the Amiga limits raise to 452;
    // without them the next step stops at 64.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3mDescription d = song();
        d.flags = c.flags;
        // Version 0x1300 must act like the fast-slides flag without the flag being set, so both
        // header fields are written for every case.
        d.trackerVersion = c.version;
        put(d, 0, 0, withVolume(note(0, c4, 1, c.command, c.info), 32));
        const Shots s = play(d, 6);
        EXPECT_EQ(c.command == 'D' ? volumes(s, 0, 0, 6) : periods(s, 0, 0, 6), c.expected);
    }
}

// Cxy's row is decimal: x tens and y units; past 63, row 0.
TEST(S3mEffects, PatternBreakRowIsDecimal) {
    const std::pair<std::uint8_t, unsigned> cases[] = {{0x12, 12}, {0x15, 15}, {0x63, 63}, {0x0A, 10}, {0x64, 0}};
    for (const auto& [info, row] : cases) {
        SCOPED_TRACE(int(info));
        S3mDescription d = song(2);
        // At speed 1 a row is one tick, so the second shot is already the row the break leads to.
        // Rows are listed as order x 100 + row, with orders counted from 1.
        d.speed = 1;
        put(d, 0, 0, fx(0, 'C', info));
        EXPECT_EQ(rowsPlayed(play(d, 2)), (V{100, 200 + row}));
    }
}

// The order list as stored: 254 is skipped, 255 ends the song (what follows
// never plays) and play starts again at the first entry. Bxx counts the
// stored positions, markers included: a marker's position goes on at the
// entry after it, the end marker's and those past it at the first.
TEST(S3mOrders, MarkersSkipAndEndAndJumpsCountThem) {
    S3mDescription d = song(3);
    // Stored position 2 holds pattern 1, which the player shows as order 2: positions count from 0
    // with the markers, shown orders from 1 without them.
    d.orders = {0, 254, 1, 255, 2};
    d.speed = 1;
    // C00 leaves each pattern after one row, and each pattern has its own note, because the order
    // number alone would not prove which pattern was played.
    put(d, 0, 0, note(0, c4, 1, 'C', 0x00));
    put(d, 1, 0, note(0, c5, 1, 'C', 0x00));
    put(d, 2, 0, note(0, c6, 1, 'C', 0x00));
    const Shots s = play(d, 4);
    EXPECT_EQ(rowsPlayed(s), (V{100, 200, 100, 200}));
    std::vector<unsigned> notes;
    for (const TickShot& shot : s) notes.push_back(shot.channels[0].note);
    EXPECT_EQ(notes, (V{shownC4, shownC5, shownC4, shownC5})) << "pattern 2 never plays";

    // B01 lands on the 254 and moves on to pattern 1; B03 lands on the 255, while B04 and B30 are
    // past it, and all three go to the first entry. B04 must do so although an entry is stored
    // there.
    const std::pair<std::uint8_t, unsigned> jumps[] = {{0x02, 2}, {0x01, 2}, {0x03, 1}, {0x04, 1}, {0x30, 1}};
    for (const auto& [position, order] : jumps) {
        SCOPED_TRACE(int(position));
        S3mDescription j = song(3);
        j.orders = {0, 254, 1, 255, 2};
        j.speed = 1;
        put(j, 0, 0, fx(0, 'B', position));
        put(j, 1, 0, note(0, c5, 1));
        const Shots shots = play(j, 2);
        ASSERT_EQ(shots.size(), 2u);
        EXPECT_EQ(shots[1].order, order);
        EXPECT_EQ(shots[1].row, 0u);
    }
}

// Qxy's volume change before each restart, by x, from volume 32; Q?2 at
// speed 6 restarts on ticks 2 and 4.
TEST(S3mEffects, RetriggerChangesTheVolumeByItsTable) {
    // 1 to 5 take off 1, 2, 4, 8, 16; 6 is x 2/3 (32 gives 21), 7 halves; 9 to 13 add 1, 2, 4, 8,
    // 16; 14 is x 3/2 and 15 doubles; 0 and 8 change nothing. From 32 no result has to be clipped:
    // the largest is just 64.
    const unsigned after[16] = {32, 31, 30, 28, 24, 16, 21, 16, 32, 33, 34, 36, 40, 48, 48, 64};
    for (unsigned x = 0; x < 16; ++x) {
        SCOPED_TRACE(x);
        S3mDescription d = song();
        put(d, 0, 0, withVolume(note(0, c4, 1, 'Q', static_cast<std::uint8_t>(x << 4 | 2)), 32));
        const Shots s = play(d, 6);
        EXPECT_EQ(startTicks(s, 0), (V{0, 2, 4}));
        // Only the first restart is read, on tick 2; the one on tick 4 applies the change again.
        EXPECT_EQ(volumes(s, 0, 1, 2), (V{32, after[x]}));
    }
}

// write adds to a fresh one-pattern song(); check sees the shots of the first `ticks` ticks and
// the rig, for state the shots do not hold, such as the pace. A case must ask for enough ticks to
// cover the last shot its check indexes.
struct EffectCase {
    const char* name;
    unsigned ticks;
    std::function<void(S3mDescription&)> write;
    std::function<void(const Shots&, PlayerRig&)> check;
};

const EffectCase effectCases[] = {
    {"SpeedA00Ignored", 12,
     [](S3mDescription& d) {
         put(d, 0, 0, fx(0, 'A', 0x03));
         put(d, 0, 1, fx(0, 'A', 0x00));
     },
     [](const Shots& s, PlayerRig&) {
         EXPECT_EQ(rowsPlayed(s), (V{100, 101, 102, 103}));
     }},
    {"TempoBelow21Ignored", 7,
     [](S3mDescription& d) {
         // 0x96 is 150 and is taken; 0x20 is 32, just under the lowest accepted value. The seventh
         // tick is the first of row 1, so the second command has been read by then.
         put(d, 0, 0, fx(0, 'T', 0x96));
         put(d, 0, 1, fx(0, 'T', 0x20));
     },
     [](const Shots&, PlayerRig& rig) { EXPECT_EQ(rig.player.pace().tempo, 150); }},
    {"GlobalVolumeFromTheHeaderAndV", 7,
     [](S3mDescription& d) {
         d.globalVolume = 32;
         put(d, 0, 0, note(0, c4, 1));
         put(d, 0, 1, fx(1, 'V', 0x10));
     },
     [](const Shots& s, PlayerRig& rig) {
         // 48 x 32 / 64 = 24, then V10 gives 48 x 16 / 64 = 12, though it stands on another
         // channel. The global volume scales what is heard and leaves the channel's own level,
         // kept in sixteenths, at 48.
         EXPECT_EQ(s[0].channels[0].volume, 24);
         EXPECT_EQ(s[6].channels[0].volume, 12);
         EXPECT_EQ(rig.player.replay().channel(0).level, 48 * 16);
     }},
    {"ToneGlissandoShowsTheNotes", 12,
     [](S3mDescription& d) {
         put(d, 0, 0, note(0, c4, 1, 'S', 0x11));
         put(d, 0, 1, note(0, c5, 0, 'G', 0x10));
     },
     [](const Shots& s, PlayerRig&) {
         // The slide itself runs on unrounded: 1712, 1648, 1584, 1520, 1456, 1392. Each tick shows
         // the first semitone at or below it in period, so 1584 shows as D-4, 1520. Sliding from
         // the shown value would drift from this.
         EXPECT_EQ(periods(s, 0, 6, 6), (V{1712, 1616, 1520, 1520, 1440, 1344}));
         EXPECT_EQ(startTicks(s, 0), (V{0})) << "a tone portamento's note does not start";
     }},
    {"FineVibratoQuarterDepth", 6, [](S3mDescription& d) { put(d, 0, 0, note(0, c4, 1, 'U', 0x44)); },
     [](const Shots& s, PlayerRig&) {
         // The same sine as H but divided by 128 instead of 32: 97 x 4 / 128 = 3, 180 gives 5, 235
         // and 255 both give 7.
         EXPECT_EQ(periods(s, 0, 0, 6), (V{1712, 1712, 1715, 1717, 1719, 1719}));
     }},
    {"SquareVibratoWaveform", 12,
     [](S3mDescription& d) {
         put(d, 0, 0, note(0, c4, 1, 'S', 0x32));
         put(d, 0, 1, fx(0, 'H', 0x44));
     },
     [](const Shots& s, PlayerRig&) {
         // The square wave is at its full 255 from position 0, so there is no leading zero tick:
         // 255 x 4 / 32 = 31.
         EXPECT_EQ(periods(s, 0, 6, 6), (V{1712, 1743, 1743, 1743, 1743, 1743}));
     }},
    {"RandomVibratoWaveformStaysWithinTheDepth", 42,
     [](S3mDescription& d) {
         put(d, 0, 0, note(0, c4, 1, 'S', 0x33));
         for (unsigned row = 1; row < 7; ++row) put(d, 0, row, fx(0, 'H', 0x44));
     },
     [](const Shots& s, PlayerRig&) {
         // Speed 4 would bring a wave back every 16 ticks.
         const V random = periods(s, 0, 7, 35);
         // Of the 35 periods, 19 can be paired with one 16 ticks later. The bounds are loose so
         // that chance matches pass while a repeating wave or a one-sided one fails.
         unsigned repeats = 0, below = 0;
         for (std::size_t i = 0; i < random.size(); ++i) {
             EXPECT_GE(random[i], 1712u - 31);
             EXPECT_LE(random[i], 1712u + 31);
             below += random[i] < 1712;
             if (i + 16 < random.size()) repeats += random[i] == random[i + 16];
         }
         EXPECT_LT(repeats, 6u);
         EXPECT_GT(below, 5u);
         EXPECT_LT(below, 30u);
     }},
    {"TremorOnXPlusOneOffYPlusOne", 12,
     [](S3mDescription& d) {
         put(d, 0, 0, note(0, c4, 1, 'I', 0x21));
         put(d, 0, 1, fx(0, 'I', 0x00));
     },
     [](const Shots& s, PlayerRig&) {
         // x = 2 gives 3 ticks on and y = 1 gives 2 off. The cycle of 5 runs across the row line:
         // tick 5 starts a new one, and row 1 goes on with its second tick.
         EXPECT_EQ(volumes(s, 0, 0, 12), (V{48, 48, 48, 0, 0, 48, 48, 48, 0, 0, 48, 48}));
     }},
    {"Arpeggio", 6, [](S3mDescription& d) { put(d, 0, 0, note(0, c4, 1, 'J', 0x37)); },
     [](const Shots& s, PlayerRig&) {
         // C-4, then 3 and 7 semitones up: D#-4 at 1440 and G-4 at 71 x 16 = 1136, in turn every
         // three ticks.
         EXPECT_EQ(periods(s, 0, 0, 6), (V{1712, 1440, 1136, 1712, 1440, 1136}));
     }},
    {"VibratoAndToneWithVolumeSlides", 18,
     [](S3mDescription& d) {
         put(d, 0, 0, note(0, c4, 1, 'H', 0x44));
         put(d, 0, 1, fx(0, 'K', 0x02));
         put(d, 0, 0, note(1, c4, 1));
         put(d, 0, 1, note(1, c5, 0, 'G', 0x10));
         put(d, 0, 2, fx(1, 'L', 0x02));
     },
     [](const Shots& s, PlayerRig&) {
         // The 02 feeds only the volume slide: the vibrato keeps 44 and its position, and the
         // portamento its 10, going on from 1392 in steps of 64.
         EXPECT_EQ(periods(s, 0, 7, 2), (V{1741, 1734}));
         EXPECT_EQ(volumes(s, 0, 6, 6), (V{48, 46, 44, 42, 40, 38}));
         EXPECT_EQ(periods(s, 1, 13, 2), (V{1328, 1264}));
         EXPECT_EQ(volumes(s, 1, 12, 3), (V{48, 46, 44}));
     }},
    {"OffsetKeepsItsOwnMemory", 19,
     [](S3mDescription& d) {
         put(d, 0, 0, note(0, c4, 1, 'O', 0x02));
         // D03 puts 03 in the shared memory; if O00 read that, row 2 would start at 768 instead of
         // 2 x 256 = 512.
         put(d, 0, 1, fx(0, 'D', 0x03));
         put(d, 0, 2, note(0, c4, 0, 'O', 0x00));
         put(d, 0, 3, note(0, c4, 2, 'O', 0x03));
     },
     [](const Shots& s, PlayerRig&) {
         EXPECT_EQ(s[0].channels[0].startOffset, 512u);
         EXPECT_EQ(s[12].channels[0].start, VoiceStart::note);
         EXPECT_EQ(s[12].channels[0].startOffset, 512u);
         EXPECT_EQ(s[18].channels[0].start, VoiceStart::stop) << "768 is past the one-shot's 600 frames";
     }},
    {"Tremolo", 6, [](S3mDescription& d) { put(d, 0, 0, note(0, c4, 1, 'R', 0x44)); },
     [](const Shots& s, PlayerRig&) {
         // Tremolo uses the vibrato's sine over 64: 97 x 4 / 64 = 6, then 11, 14, 15 on top of 48.
         EXPECT_EQ(volumes(s, 0, 0, 6), (V{48, 48, 54, 59, 62, 63}));
     }},
    {"FinetuneSetsTheC4Rate", 1, [](S3mDescription& d) { put(d, 0, 0, note(0, c4, 1, 'S', 0x20)); },
     [](const Shots& s, PlayerRig&) { EXPECT_EQ(s[0].channels[0].period, 1813); }},
    {"ChannelPan", 7,
     [](S3mDescription& d) {
         put(d, 0, 0, note(0, c4, 1));
         put(d, 0, 1, fx(0, 'S', 0x8A));
     },
     [](const Shots& s, PlayerRig&) {
         EXPECT_EQ(s[5].channels[0].pan, 3);
         EXPECT_EQ(s[6].channels[0].pan, 10);
     }},
    {"OneLoopRowAndCounterForAllChannels", 8,
     [](S3mDescription& d) {
         d.speed = 1;
         put(d, 0, 1, fx(0, 'S', 0xB0));
         put(d, 0, 3, fx(1, 'S', 0xB1));
     },
     [](const Shots& s, PlayerRig&) {
         // Channel 1 sets no start of its own, yet its SB1 goes back to the row channel 0 marked.
         // With a memory for each channel it would return to row 0.
         EXPECT_EQ(rowsPlayed(s), (V{100, 101, 102, 103, 101, 102, 103, 104}));
     }},
    {"NoteDelayAndADelayPastTheRow", 12,
     [](S3mDescription& d) {
         put(d, 0, 0, withVolume(note(0, c4, 1, 'S', 0xD2), 20));
         put(d, 0, 0, note(1, c4, 1, 'S', 0xD6));
     },
     [](const Shots& s, PlayerRig&) {
         EXPECT_EQ(startTicks(s, 0), (V{2}));
         EXPECT_EQ(volumes(s, 0, 0, 3), (V{0, 0, 20})) << "instrument, note and volume wait together";
         // The speed is 6, so the row's ticks are 0 to 5 and a delay of 6 never comes: the note is
         // dropped, not carried into the next row.
         EXPECT_EQ(startTicks(s, 1), (V{}));
     }},
    {"PatternDelayRunsTheSlidesOnThroughItsRepeats", 8,
     [](S3mDescription& d) {
         d.speed = 2;
         put(d, 0, 0, note(0, c4, 1, 'D', 0x02));
         put(d, 0, 0, fx(1, 'S', 0xE2));
         put(d, 0, 0, note(2, c4, 1, 'D', 0xF2));
     },
     [](const Shots& s, PlayerRig&) {
         EXPECT_EQ(rowsPlayed(s), (V{100, 101}));
         EXPECT_EQ(s[6].row, 1u);
         // SE2 plays the row three times, 6 ticks at speed 2. Only the very first tick is without
         // a slide; if each repeat counted as a new row, ticks 2 and 4 would hold the volume
         // still.
         EXPECT_EQ(volumes(s, 0, 0, 6), (V{48, 46, 44, 42, 40, 38}));
         EXPECT_EQ(volumes(s, 2, 0, 6), (V{46, 46, 46, 46, 46, 46})) << "the fine slide once";
     }},
    {"NoteCutStopsTheVoice", 7,
     [](S3mDescription& d) {
         put(d, 0, 0, note(0, c4, 1));
         put(d, 0, 1, note(0, noteCut, 0));
     },
     [](const Shots& s, PlayerRig&) {
         EXPECT_EQ(s[6].channels[0].start, VoiceStart::stop);
         EXPECT_EQ(s[6].channels[0].volume, 0);
     }},
    {"InstrumentAloneResetsTheVolumeANoteAloneKeepsIt", 19,
     [](S3mDescription& d) {
         put(d, 0, 0, withVolume(note(0, c4, 1), 20));
         // The 255 is no note: the voice plays on without a restart and only the volume returns to
         // the instrument's 48.
         put(d, 0, 1, note(0, 255, 1));
         S3mEntry volumeOnly;
         volumeOnly.hasVolume = true;
         volumeOnly.volume = 10;
         put(d, 0, 2, volumeOnly);
         put(d, 0, 3, note(0, d4, 0));
     },
     [](const Shots& s, PlayerRig&) {
         EXPECT_EQ(startTicks(s, 0), (V{0, 18}));
         EXPECT_EQ(volumes(s, 0, 0, 19),
                   (V{20, 20, 20, 20, 20, 20, 48, 48, 48, 48, 48, 48, 10, 10, 10, 10, 10, 10, 10}));
         EXPECT_EQ(s[18].channels[0].period, 1520);
     }},
    {"ADisabledChannelsCommandsActItsNotesAreSilent", 4,
     [](S3mDescription& d) {
         // Bit 7 turns the channel off. Its A02 must still set the speed, so four ticks make two
         // rows.
         d.channelSettings[1] = 0x80 | 8;
         put(d, 0, 0, note(1, c4, 1, 'A', 0x02));
     },
     [](const Shots& s, PlayerRig&) {
         EXPECT_EQ(rowsPlayed(s), (V{100, 101}));
         EXPECT_EQ(startTicks(s, 1), (V{}));
         EXPECT_EQ(volumes(s, 1, 0, 4), (V{0, 0, 0, 0}));
     }},
};

class S3mEffect : public ::testing::TestWithParam<EffectCase> {};

TEST_P(S3mEffect, PlaysAsScreamTracker) {
    const EffectCase& c = GetParam();
    S3mDescription d = song();
    c.write(d);
    PlayerRig rig;
    const Shots s = play(d, c.ticks, rig);
    // Stops here on a short run, since the checks index the shots without looking at the size.
    ASSERT_EQ(s.size(), c.ticks);
    c.check(s, rig);
}

INSTANTIATE_TEST_SUITE_P(Cases, S3mEffect, ::testing::ValuesIn(effectCases),
                         [](const ::testing::TestParamInfo<EffectCase>& shown) {
                             // The name becomes part of the test's name, so each case needs a
                             // unique one made of letters, digits or underscores.
                             return std::string(shown.param.name);
                         });

// The channels' pans: L3 / R12 in stereo, centre in mono, the default-pan
// table where its byte has bit 5; S8x moves them (above).
TEST(S3mChannels, DefaultPansFromTheStereoFlagAndThePanTable) {
    struct Case {
        const char* name;
        std::uint8_t masterVolume;
        bool panTable;
        V expected;
    } cases[] = {
        {"stereo", 0x80 | 48, false, {3, 12, 12, 3}},
        {"mono", 48, false, {7, 7, 7, 7}},
        {"pan table", 0x80 | 48, true, {1, 12, 15, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3mDescription d = song();
        d.masterVolume = c.masterVolume;
        // The pan bytes below are written for every case but count only with this set: 0x21 gives
        // 1 and 0x2F gives 15, their low nibbles. Channel 3 is not given a byte and keeps its
        // default 3.
        d.panTable = c.panTable;
        d.pans[0] = 0x21;
        d.pans[1] = 0x0E; // without bit 5: the default
        d.pans[2] = 0x2F;
        const Shots s = play(d, 1);
        ASSERT_EQ(s.size(), 1u);
        V pans;
        for (const ChannelShot& ch : s[0].channels) pans.push_back(ch.pan);
        EXPECT_EQ(pans, c.expected);
    }
}

// On the card: the rate of the note from the C-4 rate (step = 512 x Hz x 14
// voices / 617,400), and a 16-bit sample played as 16-bit data.
TEST(S3mCard, RatesFromTheC4RatesAndSixteenBitSamples) {
    S3mDescription d = song();
    S3mInstrument wide;
    // Flag 4 marks 16-bit data, so the 2 x 1000 bytes are 1000 frames. The rate equals instrument
    // 2's, so both voices must get the same step.
    wide.flags = 4;
    wide.c4Rate = 16726;
    wide.data.resize(2 * 1000);
    for (std::size_t i = 0; i < wide.data.size(); ++i) wide.data[i] = static_cast<std::uint8_t>(i * 13);
    d.instruments.push_back(wide);
    put(d, 0, 0, note(0, c4, 1));
    put(d, 0, 0, note(1, c4, 2));
    put(d, 0, 0, note(2, c4, 3));
    PlayerRig rig;
    play(d, 1, rig);
    rig.settle();
    // 512 x 8362.8 x 14 / 617,400 = 97.1, and twice the rate gives 194.2; the step is a whole
    // number.
    EXPECT_EQ(rig.machine.card().voice(0).step, 97) << "8362.8 Hz";
    EXPECT_EQ(rig.machine.card().voice(1).step, 194) << "16725.5 Hz";
    const VoiceView sixteen = rig.machine.card().voice(2);
    EXPECT_TRUE(sixteen.playing);
    EXPECT_EQ(sixteen.step, 194);
    EXPECT_EQ(sixteen.loopEnd - sixteen.loopStart, 1000u) << "word addresses: 1000 frames from start to end";
}

} // namespace
} // namespace quandor::tracker::test
