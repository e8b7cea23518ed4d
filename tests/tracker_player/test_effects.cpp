// The effects, one crafted module each: what the player shows on every tick
// (period, volume, pan, note, the voice's starts), against values worked
// out from the period table, the waveforms and the tick rules.
#include "player_rig.h"

#include <functional>
#include <ostream>
#include <string>

namespace quandor::tracker::test {
namespace {

using Shots = std::vector<TickShot>;
using V = std::vector<unsigned>;

// Ticks a row lasts at the song's start. A case that never calls it is checked against 6 ticks a
// row. Where a case makes its module anew, this has to come after, since the assignment replaces
// the speed with the rest of the module.
void speed(Module& m, unsigned s) { m.speed = static_cast<std::uint8_t>(s); }

// One row of the table. write receives the module already made with the given channel count and
// may alter or replace it; check receives the shots in order, so index i is the i-th tick played,
// fewer than ticks if the song ends first.
struct EffectCase {
    const char* name;
    unsigned channels;
    unsigned ticks;
    std::function<void(Module&)> write;
    std::function<void(const Shots&)> check;
};

// With no delay or jump, row r at speed s begins at shot r x s, which is how the ranges in the
// checks are found. The channel count matters too: four channels and six or eight are expected to
// differ in some effects.
const EffectCase cases[] = {
    {"PatternDelayRepeatsFineSlidesAndNoteDelays", 4, 14,
     [](Module& m) {
         // Row 0 takes ticks 0 to 3, and the three passes of row 1 begin at ticks 4, 8 and 12.
         // Each pass slides once on its first tick, 428 to 426, 424 and 422.
         speed(m, 4);
         at(m, 0, 0, 0) = noteCell(noteC2, 1);
         at(m, 0, 1, 0) = effectCell(0xE, 0x12); // fine porta up 2, each repeat
         at(m, 0, 1, 1) = effectCell(0xE, 0xE2); // the row three times
         at(m, 0, 1, 2) = noteCell(noteC2, 1, 0xE, 0xD3);
     },
     [](const Shots& s) {
         EXPECT_EQ(periods(s, 0, 4, 10), (V{426, 426, 426, 426, 424, 424, 424, 424, 422, 422}));
         // Tick 3 of each pass: 4 + 3 and 8 + 3. The third would fall on tick 15, after the 14
         // played.
         EXPECT_EQ(startTicks(s, 2), (V{7, 11}));
         EXPECT_EQ(rowsPlayed(s), (V{100, 101, 101, 101}));
     }},
    {"PatternLoopsPerChannel", 4, 14,
     [](Module& m) {
         speed(m, 1);
         at(m, 0, 1, 0) = effectCell(0xE, 0x60);
         at(m, 0, 2, 1) = effectCell(0xE, 0x60);
         at(m, 0, 3, 1) = effectCell(0xE, 0x61);
         at(m, 0, 4, 0) = effectCell(0xE, 0x61);
     },
     [](const Shots& s) {
         // At speed 1 every shot is a row. The inner loop (rows 2 and 3) belongs to channel 1 and
         // the outer (rows 1 to 4) to channel 0, each with its own start and count, so the inner
         // one runs its two passes again inside the outer one's second pass.
         EXPECT_EQ(rowsPlayed(s), (V{100, 101, 102, 103, 102, 103, 104, 101, 102, 103, 102, 103, 104, 105}));
     }},
    {"LoopMeetingABreakNeitherHangsNorReplays", 4, 6,
     [](Module& m) {
         // The break needs a second order to land in, which the module handed in lacks.
         m = makeModule(4, 2);
         speed(m, 1);
         at(m, 0, 1, 0) = effectCell(0xE, 0x60);
         at(m, 0, 2, 0) = effectCell(0xE, 0x63);
         at(m, 0, 2, 1) = effectCell(0xD, 0x05);
     },
     [](const Shots& s) {
         // Row 2 asks both to go back to row 1 and to leave for row 5 of the next order. The break
         // is what is heard, and play then runs on from there.
         EXPECT_EQ(rowsPlayed(s), (V{100, 101, 102, 205, 206, 207}));
     }},
    {"JumpAfterLoopStartLandsOnRowZero", 4, 6,
     [](Module& m) {
         m = makeModule(4, 2);
         speed(m, 1);
         at(m, 0, 3, 0) = effectCell(0xE, 0x60);
         // B counts orders from 0 and the shots from 1, so B01 shows as order 2. The loop start
         // remembered at row 3 must not become the row it lands on.
         at(m, 0, 4, 1) = effectCell(0xB, 0x01);
     },
     [](const Shots& s) {
         EXPECT_EQ(rowsPlayed(s), (V{100, 101, 102, 103, 104, 200}));
     }},
    {"NoteDelayStartsOnceAtItsTickAndNeverPastTheRow", 4, 12,
     [](Module& m) {
         // Six ticks a row, numbered 0 to 5: a delay of 3 falls inside the row, while 7 and 6 do
         // not. 6 is the first value that misses, and neither note may spill into the row after.
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0xE, 0xD3);
         at(m, 0, 0, 1) = noteCell(noteC2, 1, 0xE, 0xD7);
         at(m, 0, 1, 1) = noteCell(noteC2, 1, 0xE, 0xD6);
     },
     [](const Shots& s) {
         EXPECT_EQ(startTicks(s, 0), (V{3}));
         EXPECT_EQ(startTicks(s, 1), V{});
         EXPECT_EQ(s[2].channels[0].note, 0) << "the note waits for its tick";
         EXPECT_EQ(s[3].channels[0].note, noteC2);
     }},
    {"RetriggerHitsEvenly", 4, 24,
     [](Module& m) {
         speed(m, 24);
         // Hits fall on multiples of 8 within the 24 ticks, and tick 0 counts as one start
         // although note and retrigger meet there. An interval of 0 on the next channel adds
         // nothing to the note's own start.
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0xE, 0x98);
         at(m, 0, 0, 1) = noteCell(noteC2, 1, 0xE, 0x90);
     },
     [](const Shots& s) {
         EXPECT_EQ(startTicks(s, 0), (V{0, 8, 16}));
         EXPECT_EQ(startTicks(s, 1), (V{0}));
     }},
    {"NoteCutOnItsTickNeverPastTheRow", 4, 6,
     [](Module& m) {
         // The three cuts cover a tick inside the row, one past its last tick 5, which leaves the
         // volume alone, and tick 0, where the note's volume of 48 is never shown.
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0xE, 0xC2);
         at(m, 0, 0, 1) = noteCell(noteC2, 1, 0xE, 0xC8);
         at(m, 0, 0, 2) = noteCell(noteC2, 1, 0xE, 0xC0);
     },
     [](const Shots& s) {
         EXPECT_EQ(volumes(s, 0, 0, 6), (V{48, 48, 0, 0, 0, 0}));
         EXPECT_EQ(volumes(s, 1, 0, 6), (V{48, 48, 48, 48, 48, 48}));
         EXPECT_EQ(volumes(s, 2, 0, 1), (V{0}));
     }},
    {"VibratoWaveformsRetriggerOrContinue", 4, 24,
     [](Module& m) {
         // The first tick of a row neither bends the pitch nor moves the position. Seven ticks of
         // 4 therefore leave it at 28 when the row ends.
         speed(m, 8);
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0x4, 0x48); // sine, speed 4, depth 8
         // Both nibbles 0: speed 4 and depth 8 are taken from the row before.
         at(m, 0, 1, 0) = effectCell(0x4, 0x00);
         // A cell holds one effect, so the waveform is set a row ahead of the note that uses it.
         at(m, 0, 0, 1) = effectCell(0xE, 0x41); // ramp
         at(m, 0, 1, 1) = noteCell(noteC2, 1, 0x4, 0x48);
         at(m, 0, 0, 2) = effectCell(0xE, 0x42); // square
         at(m, 0, 1, 2) = noteCell(noteC2, 1, 0x4, 0x48);
         at(m, 0, 0, 3) = effectCell(0xE, 0x44); // sine, position kept across notes
         at(m, 0, 1, 3) = noteCell(noteC2, 1, 0x4, 0x48);
         // A depth nibble of 0 keeps the last depth of 8, so only the kept position sets this row
         // apart from a fresh note.
         at(m, 0, 2, 3) = noteCell(noteC2, 1, 0x4, 0x40);
     },
     [](const Shots& s) {
         // sine 0, 97, 180, 235, 255, 235, 180 x 8 / 128 added in the first half
         EXPECT_EQ(periods(s, 0, 0, 8), (V{428, 428, 434, 439, 442, 443, 442, 439}));
         // the next row goes on from position 28, into the negative half
         EXPECT_EQ(periods(s, 0, 8, 4), (V{428, 434, 428, 422}));
         // ramp: (p mod 32) x 8, then -(255 - (p mod 32) x 8) past 32
         EXPECT_EQ(periods(s, 1, 8, 8), (V{428, 428, 430, 432, 434, 436, 438, 440}));
         // The square is at full height from position 0: 255 x 8 / 128 gives 15, hence 443 as soon
         // as the second tick.
         EXPECT_EQ(periods(s, 2, 8, 3), (V{428, 443, 443}));
         // kept position: the note of row 2 carries on where row 1's left it (28)
         EXPECT_EQ(periods(s, 3, 16, 4), (V{428, 434, 428, 422}));
     }},
    {"TremoloSineAndTheRampsOddity", 4, 17,
     [](Module& m) {
         // Row 1 begins at tick 7 and row 2 at tick 14. On channel 1, six moving ticks of 4 in row
         // 0 bring the vibrato to 24.
         speed(m, 7);
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0xC, 32);
         at(m, 0, 1, 0) = effectCell(0x7, 0x84);          // speed 8, depth 4, sine
         at(m, 0, 0, 1) = noteCell(noteC2, 1, 0x4, 0x41); // leaves the vibrato at position 24
         at(m, 0, 1, 1) = effectCell(0xE, 0x71);          // tremolo ramp
         at(m, 0, 2, 1) = effectCell(0x7, 0x42);          // speed 4, depth 2
     },
     [](const Shots& s) {
         // 0, 180, 255, 180, 0, -180 x 4 / 64 on 32; nothing on the row's first tick
         EXPECT_EQ(volumes(s, 0, 7, 7), (V{32, 32, 43, 47, 43, 32, 21}));
         EXPECT_EQ(s[9].channels[0].period, 428) << "tremolo leaves the period alone";
         // the ramp's magnitude from the vibrato's position (24: 192 x 2 / 64), not the tremolo's (0, 4)
         EXPECT_EQ(volumes(s, 1, 14, 3), (V{48, 54, 54}));
     }},
    {"GlissandoRoundsToSemitones", 4, 12,
     [](Module& m) {
         // Both channels slide 16 a tick from 428 to 381, and only channel 0 has glissando on. Its
         // 412 shows as 404 and its 396 as 381: the rounding goes to the next semitone up in
         // pitch, not the nearest, since 396 lies closer to 404. The last step would reach 380 and
         // stops at the target.
         speed(m, 4);
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0xE, 0x31);
         at(m, 0, 1, 0) = noteCell(noteD2, 0, 0x3, 0x10);
         at(m, 0, 0, 1) = noteCell(noteC2, 1);
         at(m, 0, 1, 1) = noteCell(noteD2, 0, 0x3, 0x10);
     },
     [](const Shots& s) {
         EXPECT_EQ(periods(s, 0, 4, 4), (V{428, 404, 381, 381}));
         EXPECT_EQ(periods(s, 1, 4, 4), (V{428, 412, 396, 381}));
     }},
    {"FinetunesThroughTheFullTable", 8, 1,
     [](Module& m) {
         const std::int8_t finetunes[] = {-8, 7, -7, -7, -4, -1};
         // Instrument numbers count from 1, so after clearing, instrument n has the n-th finetune
         // of the list.
         m.instruments.clear();
         for (std::int8_t f : finetunes) {
             Instrument instrument;
             instrument.samples.push_back(tone(100, 64, f));
             m.instruments.push_back(instrument);
         }
         at(m, 0, 0, 0) = noteCell(noteC1, 1);
         at(m, 0, 0, 1) = noteCell(noteB3, 2);
         at(m, 0, 0, 2) = noteCell(noteC1 + 5, 3);
         at(m, 0, 0, 3) = noteCell(noteC2 + 11, 4);
         at(m, 0, 0, 4) = noteCell(noteC1 + 10, 5);
         at(m, 0, 0, 5) = noteCell(noteC3 + 1, 6);
         // The nibble is signed, F being -1 and 8 being -8, and it replaces the sample's own
         // finetune for the note in the same cell. That is why the last channel gives 907, the
         // same as C-1 on the -8 sample in channel 0.
         at(m, 0, 0, 6) = noteCell(noteA2, 1, 0xE, 0x5F); // E5x before the note: row -1
         at(m, 0, 0, 7) = noteCell(noteC1, 2, 0xE, 0x58); // row -8 over the sample's +7
     },
     [](const Shots& s) {
         std::vector<unsigned> got;
         for (const ChannelShot& c : s[0].channels) got.push_back(c.period);
         EXPECT_EQ(got, (V{907, 108, 675, 238, 494, 203, 256, 907}));
     }},
    {"SlidesClampedToTheAmigaRange", 4, 6,
     [](Module& m) {
         // 120 - 8 would be 112 and 808 + 64 would be 872, so both stop at the limits, 113 and
         // 856, on the first slide and stay there. Channels 2 and 3 start on the limits, and their
         // fine slides of 15 on tick 3 must not move them.
         speed(m, 3);
         at(m, 0, 0, 0) = noteCell(noteB3 - 1, 1, 0x1, 0x08); // 120, up 8 a tick
         at(m, 0, 0, 1) = noteCell(noteC1 + 1, 1, 0x2, 0x40); // 808, down 64 a tick
         at(m, 0, 0, 2) = noteCell(noteB3, 1);
         at(m, 0, 1, 2) = effectCell(0xE, 0x1F);
         at(m, 0, 0, 3) = noteCell(noteC1, 1);
         at(m, 0, 1, 3) = effectCell(0xE, 0x2F);
     },
     [](const Shots& s) {
         EXPECT_EQ(periods(s, 0, 0, 3), (V{120, 113, 113}));
         EXPECT_EQ(periods(s, 1, 0, 3), (V{808, 856, 856}));
         EXPECT_EQ(s[3].channels[2].period, 113);
         EXPECT_EQ(s[3].channels[3].period, 856);
     }},
    {"TonePortamentoToANoteWithItsFinetune", 4, 15,
     [](Module& m) {
         m.instruments[0].samples[0].finetune = 3;
         speed(m, 6);
         at(m, 0, 0, 0) = noteCell(noteC2, 1);            // 419 at +3
         at(m, 0, 1, 0) = noteCell(noteA2, 0, 0x3, 0x20); // to 249 at +3, 32 a tick
         at(m, 0, 2, 0) = effectCell(0x3, 0x00);
     },
     [](const Shots& s) {
         // Five slides of 32 in row 1 reach 259. Row 2 holds it on its first tick, then 300 goes
         // on with the remembered speed and target: 259 - 32 would be 227, so it stops at 249.
         EXPECT_EQ(periods(s, 0, 6, 9), (V{419, 387, 355, 323, 291, 259, 259, 249, 249}));
     }},
    {"SampleOffsetMemoryAndPastTheEnd", 8, 4,
     [](Module& m) {
         speed(m, 1);
         // A loop start other than 0 tells a start at the loop from a start at the sample's
         // beginning. 0x20 asks for frame 8192 of 4000 and lands on 1000.
         m.instruments[0].samples[0].loopStart = 1000;
         m.instruments[0].samples[0].loopLength = 3000;
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0x9, 0x01);
         at(m, 0, 1, 0) = noteCell(noteC2, 0, 0x9, 0x00); // 900: the last offset again
         at(m, 0, 2, 0) = noteCell(noteC2, 2, 0x9, 0x03); // 768, past the one-shot's 600: silent
         at(m, 0, 3, 0) = noteCell(noteC2, 1, 0x9, 0x20); // past the looped one's end: its loop
     },
     [](const Shots& s) {
         EXPECT_EQ(s[0].channels[0].startOffset, 256u);
         // With eight channels the remembered offset is used again, not added up; the four-channel
         // case below expects 512 for the same cells.
         EXPECT_EQ(s[1].channels[0].startOffset, 256u);
         EXPECT_EQ(s[2].channels[0].start, VoiceStart::stop);
         EXPECT_EQ(s[3].channels[0].start, VoiceStart::note);
         EXPECT_EQ(s[3].channels[0].startOffset, 1000u);
     }},
    {"SampleOffsetMovesProTrackersStart", 4, 4,
     [](Module& m) {
         speed(m, 1);
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0x9, 0x01);
         at(m, 0, 1, 0) = noteCell(noteC2, 0, 0x9, 0x00); // adds to the moved start
         at(m, 0, 2, 0) = noteCell(noteC2);               // starts there
         at(m, 0, 3, 0) = noteCell(noteC2, 1);            // a sample number restores it
     },
     [](const Shots& s) {
         std::vector<unsigned> offsets;
         for (const TickShot& t : s) offsets.push_back(t.channels[0].startOffset);
         EXPECT_EQ(offsets, (V{256, 512, 512, 0}));
     }},
    {"JumpAndBreakOnOneRowAndTheLaterJumpWins", 4, 4,
     [](Module& m) {
         // Four orders are needed, since the jumps reach order index 3.
         m = makeModule(4, 4);
         speed(m, 1);
         at(m, 0, 0, 0) = effectCell(0xB, 0x02);
         at(m, 0, 0, 1) = effectCell(0xD, 0x12);  // decimal: row 12
         at(m, 2, 12, 0) = effectCell(0xD, 0x0A); // break left of the jump: the same
         at(m, 2, 12, 1) = effectCell(0xB, 0x01);
         at(m, 1, 10, 0) = effectCell(0xB, 0x03);
         at(m, 1, 10, 2) = effectCell(0xB, 0x00); // the later jump wins
     },
     [](const Shots& s) {
         // The jump gives the order and the break the row, whichever stands further left: B02 with
         // D12 is 312, then B01 with D0A (0 x 10 + 10) is 210. There B00 stands to the right of
         // B03, and with no break it lands on row 0.
         EXPECT_EQ(rowsPlayed(s), (V{100, 312, 210, 100}));
     }},
    {"InstrumentWithoutNoteResetsTheVolumeNoteWithoutInstrumentKeepsIt", 4, 4,
     [](Module& m) {
         speed(m, 1);
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0xC, 10);
         at(m, 0, 1, 0) = noteCell(noteD2);
         at(m, 0, 2, 0) = noteCell(0, 2);
         at(m, 0, 3, 0) = noteCell(noteC2);
     },
     [](const Shots& s) {
         EXPECT_EQ(volumes(s, 0, 0, 4), (V{10, 10, 40, 40}));
         // On four channels a lone instrument number changes the sample under the sounding note:
         // volume 40 from instrument 2, period still that of D-2, and no new start.
         EXPECT_EQ(s[2].channels[0].start, VoiceStart::swap);
         EXPECT_EQ(s[2].channels[0].period, 381) << "the sound goes on";
     }},
    {"InstrumentWithoutNoteSwapsNothingOnThePc", 6, 3,
     [](Module& m) {
         speed(m, 1);
         at(m, 0, 0, 0) = noteCell(noteC2, 1, 0xC, 10);
         at(m, 0, 1, 0) = noteCell(0, 2);
     },
     [](const Shots& s) {
         EXPECT_EQ(volumes(s, 0, 0, 2), (V{10, 40}));
         // On six channels the same cell takes over the volume of 40 but tells the voice nothing.
         EXPECT_EQ(s[1].channels[0].start, VoiceStart::none);
     }},
    {"PansBy8xxAndE8xOverTheDefaults", 8, 2,
     [](Module& m) {
         speed(m, 1);
         // 8xx spans 0 to 255 and shows on the 0 to 15 scale, so 0x80 becomes 8 and 0xFF 15, while
         // E8x gives the value directly. Row 0 is left empty to show the defaults, which channels
         // 4 to 7 keep.
         at(m, 0, 1, 0) = effectCell(0x8, 0x00);
         at(m, 0, 1, 1) = effectCell(0x8, 0x80);
         at(m, 0, 1, 2) = effectCell(0x8, 0xFF);
         at(m, 0, 1, 3) = effectCell(0xE, 0x8A);
     },
     [](const Shots& s) {
         std::vector<unsigned> before, after;
         for (const ChannelShot& c : s[0].channels) before.push_back(c.pan);
         for (const ChannelShot& c : s[1].channels) after.push_back(c.pan);
         EXPECT_EQ(before, (V{0, 15, 15, 0, 0, 15, 15, 0}));
         EXPECT_EQ(after, (V{0, 8, 15, 10, 0, 15, 15, 0}));
     }},
    {"SpeedAndTempoSplitAt20AndF00Ends", 4, 40,
     [](Module& m) {
         // 1F is the highest speed and 20 the lowest tempo. Had F20 been taken as a speed, row 1
         // could have lasted 32 ticks; it lasts the 2 that F02 sets beside it.
         at(m, 0, 0, 0) = effectCell(0xF, 0x1F);
         at(m, 0, 1, 0) = effectCell(0xF, 0x20);
         at(m, 0, 1, 1) = effectCell(0xF, 0x02);
         at(m, 0, 2, 0) = effectCell(0xF, 0x00);
     },
     [](const Shots& s) {
         // 40 ticks are asked for and 35 come, so this also shows that F00 lets its own row
         // finish. A wrong size ends the check here, before the shots are indexed below.
         ASSERT_EQ(s.size(), 31u + 2u + 2u) << "row 2 plays its ticks, then nothing";
         EXPECT_EQ(s[0].speed, 31);
         EXPECT_EQ(s[31].speed, 2);
         EXPECT_EQ(rowsPlayed(s), (V{100, 101, 102}));
     }},
};

// GoogleTest finds this by the type's namespace, so it has to stay beside EffectCase; without it a
// failure would print the struct's raw bytes.
void PrintTo(const EffectCase& c, std::ostream* out) { *out << c.name; }

class Effect : public ::testing::TestWithParam<EffectCase> {};

// The module is made, written to by the case and moved into a rig of its own, so no state passes
// from one case to the next. If the player refuses the module, the test stops before any tick is
// played.
TEST_P(Effect, PlaysAsTheTrackerDoes) {
    const EffectCase& c = GetParam();
    Module m = makeModule(c.channels);
    c.write(m);
    PlayerRig rig;
    ASSERT_TRUE(rig.start(std::move(m)));
    c.check(rig.playTicks(c.ticks));
}

INSTANTIATE_TEST_SUITE_P(Table, Effect, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<EffectCase>& shown) {
                             // The name becomes part of the test's name, so each in the table must
                             // be unique and hold only letters, digits and underscores.
                             return std::string(shown.param.name);
                         });

} // namespace
} // namespace quandor::tracker::test
