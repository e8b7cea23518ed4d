/*
 * Exercises the row sequencer: how rowTick decodes cells into channels, picks orders and break
 * rows, and moves the row pointer through the pattern store. Tests write cells with
 * PlayerFixture::setCell, place the song position, then call readRow, which also checks that the
 * row lay inside the store. Setting row to 64 makes the next read take a new order, while row 0
 * with a row pointer of 0 reads the start of pattern 0 directly. Later tests add effectTick,
 * playerTick and timer interrupts, ending with random pattern data checked against the ranges the
 * channel fields must keep.
 */
#include "player/player_fixture.h"
#include "player/tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace quandor {
namespace {

using F = PlayerFixture;

// The channel fields that decoding a cell sets.
struct Fields {
    // A snapshot of plain values, so that one comparison covers the fields a cell should change as
    // well as those it should leave alone.
    std::uint16_t instrument, previousInstrument, trigger, volume, lastVolume, volumeShown, finetuneRow;
    std::uint16_t period, portaTarget, frequency;
    std::uint32_t sampleStart;
    std::uint16_t sampleEnd, loopMode;
};

// The initializers are positional and must follow the order of the members in Fields.
Fields fieldsOf(const Channel& c) {
    return {c.instrument, c.previousInstrument, c.trigger,   c.volume,      c.lastVolume, c.volumeShown, c.finetuneRow,
            c.period,     c.portaTarget,        c.frequency, c.sampleStart, c.sampleEnd,  c.loopMode};
}

std::string firstMismatch(const Fields& got, const Fields& want) {
    // Three parallel lists: a field added to Fields needs an entry at the same position in the
    // names, in g and in w, or a mismatch is reported under the wrong name. The values are widened
    // to 32 bits because sampleStart needs them.
    const char* names[] = {"instrument",  "previousInstrument", "trigger", "volume",      "lastVolume",
                           "volumeShown", "finetuneRow",        "period",  "portaTarget", "frequency",
                           "sampleStart", "sampleEnd",          "loopMode"};
    const std::uint32_t g[] = {got.instrument,  got.previousInstrument, got.trigger, got.volume,      got.lastVolume,
                               got.volumeShown, got.finetuneRow,        got.period,  got.portaTarget, got.frequency,
                               got.sampleStart, got.sampleEnd,          got.loopMode};
    const std::uint32_t w[] = {want.instrument,  want.previousInstrument, want.trigger,     want.volume,
                               want.lastVolume,  want.volumeShown,        want.finetuneRow, want.period,
                               want.portaTarget, want.frequency,          want.sampleStart, want.sampleEnd,
                               want.loopMode};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (g[i] != w[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "%s: got 0x%x, want 0x%x", names[i], g[i], w[i]);
            return text;
        }
    }
    // Callers compare the result with an empty string, so a failing case prints the name and both
    // values of the first field that differs.
    return "";
}

// Instruments that the decoding cases pick from.
void addInstruments(PlayerState& state) {
    // The values are card start, length, volume, finetune, loop start and loop length. The volume
    // of 64 in instrument 3 lies one above the channel maximum, so decoding it must give 63.
    state.instruments[1] = {0x01000, 2000, 20, 0, 0, 0};
    state.instruments[3] = {0x23456, 3000, 64, 15, 996, 4};     // loops to 1000
    state.instruments[4] = {0x30000, 3000, 63, 0, 10, 2};       // a loop of 2 bytes does not loop
    state.instruments[5] = {0x40000, 3000, 10, 0x1F, 2990, 20}; // loop past the end; finetune byte above 15
}

// A channel playing instrument 1 at period 428, whose frequency a vibrato
// left elsewhere (0x7777), as a cell finds it.
constexpr std::uint16_t vibratoFrequency = 0x7777;

void presetChannel(Channel& c, std::uint16_t finetuneRow) {
    // The starting values are chosen to reveal changes: previousInstrument is 0 so that taking
    // over instrument 1 shows, and lastVolume differs from volume so that the copy at the start of
    // a row shows.
    c.instrument = 1;
    c.previousInstrument = 0;
    c.trigger = 0;
    c.volume = 20;
    c.lastVolume = 7;
    c.volumeShown = 0;
    c.finetuneRow = finetuneRow;
    c.period = 428;
    c.portaTarget = 428;
    c.frequency = vibratoFrequency;
    c.sampleStart = 0x01000;
    c.sampleEnd = 2000;
    c.loopMode = 0;
}

Fields preset(std::uint16_t finetuneRow = 0) {
    // This is the state an empty cell leaves behind, and the cases below build their expectations
    // from it.
    Channel c;
    presetChannel(c, finetuneRow);
    Fields f = fieldsOf(c);
    f.lastVolume = 20; // every row first copies volume
    return f;
}

template <typename Change>
Fields with(Fields f, Change change) {
    // f is a by-value copy, so a case lists just the fields its cell changes and the shared preset
    // stays as it was.
    change(f);
    return f;
}

TEST(RowSequencer, DecodesEachCellIntoItsChannel) {
    const auto freq = [](std::uint16_t p) { return F::frequencyOf(p); };
    struct Case {
        const char* name;
        std::uint16_t finetuneRow;
        Cell cell;
        Fields want;
    };
    // In the expectations, trigger 1 goes with an instrument whose note does not start and trigger
    // 2 with a note that starts. Period 500 is rounded to a table note: 508 in finetune row 0 and
    // 513 in row 15. Tone portamento and a nonzero note delay store that note as portaTarget and
    // leave period and frequency alone.
    const Case cases[] = {
        {"instrument alone",
         0,
         {3, 0, 0, 0},
         with(preset(),
              [](Fields& f) {
                  // Volume 64 is held at 63. The loop of 4 bytes from 996 ends at 1000, which
                  // replaces the length of 3000 as sampleEnd, and loopMode becomes 8.
                  f.instrument = 3, f.previousInstrument = 1, f.trigger = 1, f.volume = 63, f.finetuneRow = 15;
                  f.sampleStart = 0x23456, f.sampleEnd = 1000, f.loopMode = 8;
              })},
        {"note alone",
         0,
         {0, 500, 0, 0},
         with(preset(),
              [&](Fields& f) { f.trigger = 2, f.period = 508, f.portaTarget = 508, f.frequency = freq(508); })},
        {"note alone in the channel's finetune",
         15,
         {0, 500, 0, 0},
         with(preset(15),
              [&](Fields& f) { f.trigger = 2, f.period = 513, f.portaTarget = 513, f.frequency = freq(513); })},
        {"note with an instrument takes its finetune",
         0,
         {3, 500, 0, 0},
         with(preset(),
              [&](Fields& f) {
                  // The instrument has to be taken before the note is looked up: its finetune 15
                  // turns 500 into 513, where the channel's former row 0 would give 508.
                  f.instrument = 3, f.previousInstrument = 1, f.trigger = 2, f.volume = 63, f.finetuneRow = 15;
                  f.sampleStart = 0x23456, f.sampleEnd = 1000, f.loopMode = 8;
                  f.period = 513, f.portaTarget = 513, f.frequency = freq(513);
              })},
        {"period past 856 is the lowest note",
         0,
         {0, 0xFFF, 0, 0},
         with(preset(),
              [&](Fields& f) { f.trigger = 2, f.period = 856, f.portaTarget = 856, f.frequency = freq(856); })},
        {"tone portamento: target only",
         0,
         {0, 500, 3, 0x10},
         with(preset(), [](Fields& f) { f.portaTarget = 508, f.volumeShown = 20; })},
        {"tone portamento with an instrument",
         0,
         {1, 500, 5, 0x01},
         with(preset(),
              [](Fields& f) { f.previousInstrument = 1, f.trigger = 1, f.portaTarget = 508, f.volumeShown = 20; })},
        {"note delay holds the note", 0, {0, 500, 0xE, 0xD3}, with(preset(), [](Fields& f) { f.portaTarget = 508; })},
        {"note delay holds an instrument's note too",
         0,
         {4, 500, 0xE, 0xD3},
         with(preset(),
              [](Fields& f) {
                  // The instrument's data is loaded at once, but trigger stays 0, so nothing
                  // starts on this tick.
                  f.instrument = 4, f.previousInstrument = 1, f.trigger = 0, f.volume = 63;
                  f.sampleStart = 0x30000, f.sampleEnd = 3000, f.portaTarget = 508;
              })},
        {"note delay 0 starts at once",
         0,
         {0, 500, 0xE, 0xD0},
         with(preset(),
              [&](Fields& f) { f.trigger = 2, f.period = 508, f.portaTarget = 508, f.frequency = freq(508); })},
        {"instrument 32 names none, its note plays",
         0,
         {0x20, 500, 0, 0},
         with(preset(),
              [&](Fields& f) { f.trigger = 2, f.period = 508, f.portaTarget = 508, f.frequency = freq(508); })},
        {"instrument 255 names none, its effect acts",
         0,
         {0xFF, 0, 8, 0},
         with(preset(), [&](Fields& f) { f.frequency = freq(428); })},
        {"a 2-byte loop does not loop",
         0,
         {4, 0, 0, 0},
         with(preset(),
              [](Fields& f) {
                  f.instrument = 4, f.previousInstrument = 1, f.trigger = 1, f.volume = 63;
                  f.sampleStart = 0x30000, f.sampleEnd = 3000;
              })},
        {"a loop past the end loops to the end",
         0,
         {5, 0, 0, 0},
         with(preset(),
              [](Fields& f) {
                  // The finetune byte 0x1F ends up as row 15. The loop would reach 2990 + 20 =
                  // 3010 and is cut to the length, 3000.
                  f.instrument = 5, f.previousInstrument = 1, f.trigger = 1, f.volume = 10, f.finetuneRow = 15;
                  f.sampleStart = 0x40000, f.sampleEnd = 3000, f.loopMode = 8;
              })},
        {"empty cell", 0, {0, 0, 0, 0}, preset()},
    };
    for (const auto& c : cases) {
        F f(4, 1);
        addInstruments(f.state);
        // Row 0 with pointer 0 reads the first row of the store without consulting the order
        // table. Channel 2 is used so that its cell sits at byte 8, not at the start of the row.
        f.state.row = 0;
        f.state.rowPointer = 0;
        presetChannel(f.state.channels[2], c.finetuneRow);
        f.setCell(0, 0, 2, c.cell);
        f.readRow();
        const Channel& channel = f.state.channels[2];
        EXPECT_EQ(firstMismatch(fieldsOf(channel), c.want), "") << c.name;
        EXPECT_EQ(channel.effectCommand, c.cell.command) << c.name;
        EXPECT_EQ(channel.tickInRow, 0) << c.name;
        EXPECT_EQ(channel.arpeggioStep, 0) << c.name;
    }
}

TEST(RowSequencer, CommandsFrom7UpRefreshFrequencyFromPeriod) {
    struct Case {
        std::uint8_t command, param;
        bool refreshes;
    };
    // Commands 0 to 6 keep the frequency the channel has, and so do ECx and EDx, although the
    // other E commands tried here refresh it.
    const Case cases[] = {{0, 0, false},     {1, 0x01, false},   {4, 0x11, false},   {6, 0x00, false},
                          {7, 0x00, true},   {8, 0x00, true},    {0xA, 0x01, true},  {0xE, 0x00, true},
                          {0xE, 0x91, true}, {0xE, 0xC1, false}, {0xE, 0xD1, false}, {0xF, 0x06, true}};
    // Period 0 stands for a channel without a note; the table is 0 there, so a refresh must write
    // frequency 0 and not skip the channel.
    for (const std::uint16_t period : {std::uint16_t{428}, std::uint16_t{0}}) {
        for (const auto& c : cases) {
            F f(4, 1);
            f.state.row = 0;
            Channel& channel = f.state.channels[0];
            channel.period = period;
            channel.frequency = vibratoFrequency;
            f.setCell(0, 0, 0, {0, 0, c.command, c.param});
            f.readRow();
            const std::uint16_t want = c.refreshes ? F::frequencyOf(period) : vibratoFrequency;
            EXPECT_EQ(channel.frequency, want) << std::hex << "command " << int{c.command} << " param " << int{c.param}
                                               << " period " << std::dec << period;
        }
    }
}

TEST(RowSequencer, TonePortamentoShowsTheVolumeOnlyOnAudibleChannels) {
    F f(4, 1);
    f.state.row = 0;
    // 0xFD has bit 1 clear, which silences channel 1 while channel 0 stays audible. Both get the
    // same cell, so the mask is the sole difference.
    f.state.channelMask = 0x00FD;
    for (int i = 0; i < 2; ++i) {
        f.state.channels[static_cast<std::size_t>(i)].volume = 33;
        f.setCell(0, 0, i, {0, 500, 3, 0x08});
    }
    f.readRow();
    EXPECT_EQ(f.state.channels[0].volumeShown, 33);
    EXPECT_EQ(f.state.channels[1].volumeShown, 0);
}

TEST(RowSequencer, OrdersFollowTheRestartRules) {
    struct Case {
        std::uint8_t songLength, restartPosition;
        std::uint16_t firstOrder;
        std::vector<int> orders;
    };
    // When the position reaches the song length, a restart position below 120 is taken as it
    // stands, and one of 120 or more leads to order 0. The restart may lie past the song: with
    // length 3 and restart 119, position 120 is again past the end, so 119 repeats. Length 0 goes
    // to the restart at once.
    const Case cases[] = {
        {3, 127, 0, {0, 1, 2, 0, 1, 2}}, {3, 120, 0, {0, 1, 2, 0}},         {3, 119, 0, {0, 1, 2, 119, 119}},
        {10, 5, 8, {8, 9, 5, 6}},        {10, 40, 8, {8, 9, 40, 40, 40}},   {0, 7, 0, {7, 7, 7}},
        {0, 127, 0, {0, 0, 0}},          {200, 127, 126, {126, 127, 0, 1}}, // the 128 entries bound a damaged song
                                                                            // length
    };
    for (const auto& c : cases) {
        F f(4, 2);
        // Alternating patterns 0 and 1 let the row pointer confirm which table entry was used,
        // including entries past the song length.
        for (std::size_t i = 0; i < f.state.orderTable.size(); ++i)
            f.state.orderTable[i] = static_cast<std::uint8_t>(i % 2);
        f.state.songLength = c.songLength;
        f.state.restartPosition = c.restartPosition;
        f.state.orderPosition = c.firstOrder;
        std::vector<int> taken;
        for (std::size_t n = 0; n < c.orders.size(); ++n) {
            // Forcing row to 64 ends the pattern after one row, so each read takes the next order.
            f.state.row = 64;
            f.readRow();
            // orderShown counts from 1.
            taken.push_back(f.state.orderShown - 1);
            EXPECT_EQ(f.state.rowShown, 0);
            // A pattern of 4 channels is 1024 bytes and a row 16. The pointer already stands
            // behind the row just read, so an odd order gives 1040.
            EXPECT_EQ(f.state.rowPointer, static_cast<unsigned>(taken.back() % 2) * 1024u + 16u);
        }
        EXPECT_EQ(taken, c.orders) << "songLength " << int{c.songLength} << " restart " << int{c.restartPosition};
    }
}

// Channel 0 of every row carries its pattern and row in the parameter of a
// command without row action.
void markRows(F& f, int patterns) {
    // The mark is pattern * 64 + row in one byte, which is unique for up to 4 patterns: pattern 3,
    // row 63 gives 255. Command 8 leaves the parameter as written, so a test can read the mark
    // back from effectParam.
    for (int p = 0; p < patterns; ++p)
        for (int r = 0; r < 64; ++r) f.setCell(p, r, 0, {0, 0, 8, static_cast<std::uint8_t>(p * 64 + r)});
}

TEST(RowSequencer, APatternStartsAtTheBreakRowAndBreaksPastRow63StartAtRow0) {
    // 64 and 65 are what the break parameters 0x5E and 0x5F decode to. They lie past the last row,
    // and starting there would read into the following pattern.
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0, 0}, {10, 10}, {63, 63}, {64, 0}, {65, 0}};
    for (const auto& [breakRow, startRow] : cases) {
        F f(6, 3);
        markRows(f, 3);
        f.state.orderTable[0] = 2;
        f.state.row = 64;
        f.state.breakRow = breakRow;
        f.readRow();
        EXPECT_EQ(f.state.rowShown, startRow) << "break row " << breakRow;
        EXPECT_EQ(f.state.channels[0].effectParam, 2 * 64 + startRow) << "break row " << breakRow;
        EXPECT_EQ(f.state.row, startRow + 1) << "break row " << breakRow;
        // With 6 channels a pattern takes 1536 bytes and a row 24. Break row 10 of pattern 2 ends
        // at 3072 + 11 * 24 = 3336.
        EXPECT_EQ(f.state.rowPointer, 2u * 1536 + (startRow + 1u) * 24) << "break row " << breakRow;
        // The break row is used up by this start; left set, it would also shift the start of the
        // pattern after it.
        EXPECT_EQ(f.state.breakRow, 0) << "break row " << breakRow;
    }
}

TEST(RowSequencer, APatternBreakInTheLastChannelGoesOnAtItsRowOfTheNextOrder) {
    F f(6, 2);
    markRows(f, 2);
    f.state.songLength = 2;
    f.state.orderTable[1] = 1;
    // The break sits in the last channel, so the whole row has been decoded before it acts. The
    // first read plays row 0 of order 0, the second lands on row 10 of order 1.
    f.setCell(0, 0, 5, {0, 0, 0xD, 0x10});
    f.state.row = 64;
    f.readRow();
    f.readRow();
    EXPECT_EQ(f.state.orderShown, 2);
    EXPECT_EQ(f.state.rowShown, 10);
    EXPECT_EQ(f.state.channels[0].effectParam, 64 + 10);
    EXPECT_EQ(f.state.rowPointer, 1536u + 11 * 24);
}

TEST(RowSequencer, WalksEveryRowOfTheSongAndLoopsWithinTheStore) {
    F f(8, 2);
    markRows(f, 2);
    f.state.songLength = 3;
    f.state.orderTable[0] = 1;
    f.state.orderTable[1] = 0;
    f.state.orderTable[2] = 1;
    resetSongPosition(f.player);
    // Orders 0 and 2 share pattern 1, so the marks follow the order table and not the sequence of
    // patterns in the store. The second pass shows that the song returns to order 0, row 0.
    const int patternOfOrder[] = {1, 0, 1};
    for (int pass = 0; pass < 2; ++pass) {
        for (int order = 0; order < 3; ++order) {
            for (int r = 0; r < 64; ++r) {
                f.readRow();
                ASSERT_EQ(f.state.channels[0].effectParam, patternOfOrder[order] * 64 + r)
                    << "pass " << pass << " order " << order << " row " << r;
            }
        }
    }
}

TEST(RowSequencer, ChannelsPastTheChannelCountAreLeftAlone) {
    F f(4, 1);
    f.state.row = 0;
    // Channel 4 is the first one past the count of 4. If the row read or the effect tick touched
    // it, lastVolume would become 30 and tickInRow would leave 9.
    f.state.channels[4].volume = 30;
    f.state.channels[4].tickInRow = 9;
    f.state.channels[4].effectParam = 0x47;
    f.readRow();
    effectTick(f.player);
    EXPECT_EQ(f.state.channels[4].lastVolume, 0);
    EXPECT_EQ(f.state.channels[4].tickInRow, 9);
    EXPECT_EQ(f.state.channels[4].effectParam, 0x47);
}

TEST(RowSequencer, AnOrderPastTheStoreReadsEmptyCells) {
    F f(4, 2);
    // Pattern 9 would start at byte 9216 of a 2048-byte store. The row must decode as empty cells,
    // clearing the command left in the channel, and the song must still move on.
    f.state.orderTable[0] = 9;
    f.state.row = 64;
    Channel& channel = f.state.channels[0];
    channel.effectCommand = 8;
    channel.trigger = 0;
    // rowTick is called directly because readRow would also check the row pointer against the
    // store size.
    rowTick(f.player);
    EXPECT_EQ(channel.effectCommand, 0);
    EXPECT_EQ(channel.trigger, 0);
    EXPECT_EQ(f.state.row, 1);
}

TEST(RowSequencer, RowsComeEverySpeedTicksAndASpeedCommandShortensItsOwnRow) {
    F f(4, 1);
    f.setCell(0, 1, 3, {0, 0, 0xF, 0x03});
    resetSongPosition(f.player);
    std::vector<int> rowTicks;
    for (int tick = 1; tick <= 16; ++tick) {
        playerTick(f.player);
        // A row read sets tickInRow to 0 and an effect tick counts it up, so 0 marks the ticks on
        // which a row was read.
        if (f.state.channels[0].tickInRow == 0) rowTicks.push_back(tick);
    }
    // Row 0 lasts the default 6 ticks, 1 to 6. Row 1 is read on tick 7 and its F03 applies to
    // itself, so the next rows come at 10, 13 and 16.
    EXPECT_EQ(rowTicks, (std::vector<int>{1, 7, 10, 13, 16}));
    EXPECT_EQ(f.state.orderShown, 1);
}

TEST(RowSequencer, EffectTicksCountAndSkipChannelsWithoutEffect) {
    F f(4, 1);
    for (std::size_t i = 0; i < 2; ++i) {
        Channel& c = f.state.channels[i];
        c.volume = 30;
        c.lastVolume = 10;
        c.period = 428;
        // These periods are set by hand, so the frequency shows which step was taken without a row
        // having filled them in.
        c.arpeggioPeriods = {300, 400, 500};
        c.frequency = vibratoFrequency;
    }
    f.state.channels[1].effectParam = 0x47; // arpeggio
    // The step advances before it is used and wraps after 2: channel 1 sounds periods 400, 500,
    // 300 and 400. Channel 0, with command 0 and parameter 0, counts the same steps but keeps its
    // frequency.
    const std::uint16_t steps[] = {1, 2, 0, 1};
    for (int n = 0; n < 4; ++n) {
        effectTick(f.player);
        for (std::size_t i = 0; i < 2; ++i) {
            const Channel& c = f.state.channels[i];
            EXPECT_EQ(c.tickInRow, n + 1);
            EXPECT_EQ(c.arpeggioStep, steps[n]);
            EXPECT_EQ(c.lastVolume, 30);
        }
        EXPECT_EQ(f.state.channels[0].frequency, vibratoFrequency) << "tick " << n;
        EXPECT_EQ(f.state.channels[1].frequency, F::frequencyOf(f.state.channels[1].arpeggioPeriods[steps[n]]));
    }
}

TEST(RowSequencer, RandomCellsKeepEveryChannelWithinItsRanges) {
    // Any bytes in the store, with instruments as the loader leaves them:
    // nothing may leave its range or read outside the store.
    std::mt19937 random(20240531);
    for (int song = 0; song < 4; ++song) {
        // The four songs use 4, 6, 8 and again 4 channels.
        const int channels = 4 + 2 * (song % 3);
        F f(channels, 3);
        for (auto& byte : f.store) byte = static_cast<std::uint8_t>(random());
        for (int n = 1; n <= instrumentCount; ++n) {
            Instrument& instrument = f.state.instruments[static_cast<std::size_t>(n)];
            instrument.cardStart = random() & 0xFFFFF;
            instrument.length = static_cast<std::uint16_t>(random() % 3 == 0 ? 0 : random());
            // Volumes run up to 79, so the limit of 63 asserted below has to be enforced while
            // decoding.
            instrument.volume = static_cast<std::uint8_t>(random() % 80);
            instrument.finetune = static_cast<std::uint16_t>(random() & 15);
            instrument.loopStart = static_cast<std::uint16_t>(instrument.length ? random() % instrument.length : 0);
            // Loop start plus loop length never exceeds the length: a start of 90 in 100 bytes
            // leaves a remainder of 0 to 10. An empty sample gets 0 for both, which also avoids a
            // modulo by zero.
            instrument.loopLength = static_cast<std::uint16_t>(
                instrument.length ? random() % (instrument.length - instrument.loopStart + 1u) : 0);
        }
        f.state.songLength = static_cast<std::uint8_t>(1 + random() % 128);
        f.state.restartPosition = static_cast<std::uint8_t>(random());
        // The fixture has three patterns, so orders are kept to 0, 1 and 2.
        for (auto& order : f.state.orderTable) order = static_cast<std::uint8_t>(random() % 3);
        f.state.masterVolume = channels == 4 ? 64 : channels == 6 ? 48 : 32;
        resetSongPosition(f.player);
        startPlayback(f.player);
        // Timer interrupts drive the player here, so rows, effect ticks and tempo changes
        // interleave as they do in playback.
        for (int n = 0; n < 20000; ++n) {
            f.platform.fireTimer();
            // row may rest at 64, meaning the next read takes a new order.
            ASSERT_LE(f.state.row, 64);
            ASSERT_LE(f.state.breakRow, 65);
            ASSERT_LE(f.state.rowPointer, f.state.patternStoreSize);
            for (std::size_t i = 0; i < static_cast<std::size_t>(channels); ++i) {
                const Channel& c = f.state.channels[i];
                ASSERT_LE(c.volume, 63) << "channel " << i << " interrupt " << n;
                ASSERT_LE(c.lastVolume, 63) << "channel " << i << " interrupt " << n;
                ASSERT_LE(c.finetuneRow, 15) << "channel " << i << " interrupt " << n;
                // 907 is the lowest note of finetune row 8, the upper bound for slides in that
                // row; row 0 ends at 856.
                ASSERT_LE(c.period, 907) << "channel " << i << " interrupt " << n;
                ASSERT_LE(c.trigger, 2) << "channel " << i << " interrupt " << n;
                ASSERT_LE(c.arpeggioStep, 2) << "channel " << i << " interrupt " << n;
                // An offset of 0 is valid for an empty sample too; a nonzero offset must point
                // inside the sample.
                ASSERT_TRUE(c.sampleOffset == 0 || c.sampleOffset < c.sampleEnd)
                    << "channel " << i << " interrupt " << n;
            }
        }
        stopPlayback(f.player);
    }
}

} // namespace
} // namespace quandor
