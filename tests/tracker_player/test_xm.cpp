// The XM player: crafted modules written with the XM writer and read back,
// played on the headless machine, and every tick's channel state (period,
// volume, level, pan, the voice's starts) compared with what FastTracker 2's
// rules give; the card's side (16-bit samples, ping-pong loops) through the
// emulated card.
#include "gus/sample_data.h"
#include "module_writer/xm_writer.h"
#include "player_rig.h"
#include "tracker_module/module_reader.h"

#include <functional>
#include <ostream>
#include <string>

namespace quandor::tracker::test {
namespace {

using V = std::vector<int>;

// Notes count from 1 at C-0, so C-4 is 4 * 12 + 1 = 49 and an octave adds 12. 97 lies just past
// the last playable note, 96, and releases the key.
constexpr std::uint8_t c4 = 49, c5 = 61, c3 = 37, keyOffNote = 97;
// Linear periods fall as the pitch rises, 64 units a semitone: C-5 is 4608 - 12 * 64 = 3840. The
// cases below count their slides and arpeggios in these units.
constexpr int c4Linear = 4608, c5Linear = 3840;

// Builds a sawtooth whose frames can be computed again from their index, so the card tests can
// compare memory with it. Without other arguments the whole sample loops forward, which keeps a
// voice sounding for as long as a case runs; loop type 0 leaves the loop fields at their defaults.
XmSample xmTone(std::uint32_t frames, std::uint8_t volume = 48, std::uint8_t loopType = 1, bool sixteenBit = false) {
    XmSample s;
    s.sixteenBit = sixteenBit;
    // The arithmetic is unsigned, so a value below zero wraps and the narrowing to 16 bits brings
    // it back: frame 0 of an 8-bit tone is 0 - 100, stored as -100. 8-bit frames stay within -100
    // to 99, 16-bit ones within -15000 to 14999.
    for (std::uint32_t i = 0; i < frames; ++i)
        s.frames.push_back(static_cast<std::int16_t>(sixteenBit ? (i * 523) % 30000 - 15000 : (i * 7) % 200 - 100));
    s.volume = volume;
    if (loopType != 0) {
        s.loopType = loopType;
        s.loopStart = 0;
        s.loopLength = frames;
    }
    return s;
}

// Points are pairs of tick and value, the value from 0 to 64. The type is a set of bits: 1
// switches the envelope on, 2 its sustain, 4 its loop. Sustain and loop bounds are indexes of
// points, not ticks.
XmEnvelope envelope(std::vector<std::pair<std::uint16_t, std::uint16_t>> points, std::uint8_t type,
                    std::uint8_t sustain = 0, std::uint8_t loopStart = 0, std::uint8_t loopEnd = 0) {
    // The type is the second parameter but the last member, so the order here differs from the
    // signature.
    return {std::move(points), sustain, loopStart, loopEnd, type};
}

// Two channels, patterns of `rows` rows, speed 6, linear pitch; instrument 1
// a looped tone at volume 48 without envelopes.
XmDescription xmSong(unsigned patterns = 1, std::uint16_t rows = 64) {
    XmDescription d;
    d.channels = 2;
    // The order list is filled again below with one entry for each pattern, so that order p plays
    // pattern p and the position cases can tell patterns apart by their order.
    d.orders.clear();
    for (unsigned p = 0; p < patterns; ++p) {
        XmPattern pattern;
        pattern.rows = rows;
        // Cells lie row by row, the channels of a row side by side, and start out empty. A case
        // that changes the row count has to resize this as well, before it writes to the new rows.
        pattern.cells.resize(std::size_t{rows} * d.channels);
        d.patterns.push_back(pattern);
        d.orders.push_back(static_cast<std::uint8_t>(p));
    }
    XmInstrument one;
    one.samples = {xmTone(1000)};
    d.instruments = {one};
    return d;
}

// Instrument 2: a tone at full volume with the volume envelope given.
void addEnvelopeInstrument(XmDescription& d, XmEnvelope volume, std::uint16_t fadeout = 0, XmEnvelope pan = {}) {
    // The number a cell uses is the place in the list, counted from 1: the first call on a fresh
    // xmSong gives instrument 2, a second call instrument 3. At volume 64 the level is simply 64
    // times the envelope's value, 4096 at its top, before fadeout and global volume.
    XmInstrument in;
    in.samples = {xmTone(1000, 64)};
    in.volume = std::move(volume);
    in.pan = std::move(pan);
    in.fadeout = fadeout;
    d.instruments.push_back(in);
}

// Gives a reference to write through; row and channel are not checked against the pattern's size.
// The cells assigned below list note, instrument, volume column, effect and parameter. Effects
// above 0xF go on through the letters, so 16 is G, 20 is K and 33 is X.
XmCell& cellAt(XmDescription& d, unsigned row, unsigned channel = 0, unsigned pattern = 0) {
    return d.patterns[pattern].cells[row * d.channels + channel];
}

// Takes the description through the file format instead of building a Module directly, so a case
// also depends on writer and reader agreeing. A failed read marks the test failed but still
// returns the module as far as it was filled.
Module readBack(const XmDescription& d) {
    Module m;
    std::string error;
    EXPECT_TRUE(readXm(writeXm(d), m, error)) << error;
    return m;
}

// The state just after one tick. The channels are copies, because the player goes on changing its
// own while the later ticks are collected.
struct Tick {
    unsigned order = 0, row = 0, tick = 0;
    std::vector<ReplayChannel> channels;
};
using Ticks = std::vector<Tick>;

// Returns up to count ticks, and fewer if the song stops first, so a caller that indexes the
// result has to check its size.
Ticks play(PlayerRig& rig, unsigned count) {
    Ticks ticks;
    std::uint64_t seen = rig.player.view().ticksPlayed;
    // The guard ends the loop when ticksPlayed no longer moves, as after a song's end; without it
    // a stopped song would hang the test.
    for (std::uint64_t guard = 0; ticks.size() < count && guard < 100'000; ++guard) {
        // One interrupt at a time, since a larger step could pass over several ticks and only the
        // last one's state would be seen.
        rig.machine.stepInterrupts(1);
        const song::SongView view = rig.player.view();
        // Several interrupts fall within one tick; only a changed count means that there is new
        // state to record.
        if (view.ticksPlayed == seen) continue;
        seen = view.ticksPlayed;
        Tick t{view.position.order, view.position.row, view.tick, {}};
        for (unsigned c = 0; c < view.channelCount; ++c) t.channels.push_back(rig.player.replay().channel(c));
        ticks.push_back(t);
    }
    return ticks;
}

// A field of channel 0 (or another) over ticks [from, from + n).
V series(const Ticks& t, int (*field)(const ReplayChannel&), unsigned from, unsigned n, unsigned channel = 0) {
    // Stops at the end of the recorded ticks, so a run that is too short gives a shorter vector
    // and a failed comparison instead of a read past the end.
    V out;
    for (unsigned i = from; i < from + n && i < t.size(); ++i) out.push_back(field(t[i].channels[channel]));
    return out;
}
// The period as it sounds, with vibrato and arpeggio in it, which is why a case can see it return
// to its base when the effect ends.
int periodOf(const ReplayChannel& c) { return c.outPeriod; }
int volumeOf(const ReplayChannel& c) { return c.outVolume; }
// Volume times envelope, each up to 64, scaled by fadeout and global volume: volume 48 without an
// envelope gives 48 * 64 = 3072.
int levelOf(const ReplayChannel& c) { return c.level; }
// The card's 16 pan steps, 0 to 15, where the module has 0 to 255. The low four bits are dropped:
// 143 gives 8, 158 gives 9.
int panOf(const ReplayChannel& c) { return c.pan; }
// The frequency is held in fixed point; adding half of the scale first rounds to the nearest Hz
// rather than down.
int hzOf(const ReplayChannel& c) { return static_cast<int>((c.frequency + frequencyScale / 2) / frequencyScale); }
int startOf(const ReplayChannel& c) { return c.start == VoiceStart::note ? 1 : c.start == VoiceStart::stop ? -1 : 0; }

// One number for each row begun, order * 100 + row. Orders count from 1 here and rows from 0, so
// 100 is the very first row. A row that is repeated appears again.
V rows(const Ticks& t) {
    V out;
    for (const Tick& k : t)
        if (k.tick == 0) out.push_back(static_cast<int>(k.order * 100 + k.row));
    return out;
}

// One line of the table: write changes a fresh xmSong, then the given number of ticks is played
// and handed to check. The name becomes part of the test's name.
struct XmCase {
    const char* name;
    unsigned ticks;
    std::function<void(XmDescription&)> write;
    std::function<void(const Ticks&)> check;
};

const XmCase cases[] = {
    {"KeyOffWithoutAVolumeEnvelopeSilencesAtOnce", 6,
     [](XmDescription& d) {
         d.speed = 3;
         cellAt(d, 0) = {c4, 1, 0, 0, 0};
         cellAt(d, 1) = {keyOffNote, 0, 0, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, levelOf, 0, 6), (V{3072, 3072, 3072, 0, 0, 0}));
         EXPECT_EQ(series(t, volumeOf, 0, 6), (V{48, 48, 48, 0, 0, 0}));
     }},
    {"KeyOffReleasesTheSustainAndStartsTheFadeout", 12,
     [](XmDescription& d) {
         d.speed = 4;
         // The envelope falls 8 a tick to 32 at tick 4 and waits. The key-off comes at tick 8,
         // where the envelope still gives 32 but the fade is already at 7/8: 64 * 32 * 7/8 = 1792.
         // Tick 9 has 24 and 6/8, which is 1152.
         addEnvelopeInstrument(d, envelope({{0, 64}, {4, 32}, {8, 0}}, 1 | 2, 1), 4096);
         cellAt(d, 0) = {c4, 2, 0, 0, 0};
         cellAt(d, 2) = {keyOffNote, 0, 0, 0, 0};
     },
     [](const Ticks& t) {
         // Down to the sustain point, held there, then on past it as the fade falls by 4096 of 32768 a tick.
         EXPECT_EQ(series(t, levelOf, 0, 12),
                   (V{4096, 3584, 3072, 2560, 2048, 2048, 2048, 2048, 1792, 1152, 640, 256}));
     }},
    {"TheFadeoutFallsToSilenceAndStaysThere", 17,
     [](XmDescription& d) {
         d.speed = 4;
         // The envelope is flat after its sustain point, so only the fade is seen. It loses an
         // eighth of 2048, 256 a tick, from tick 8 on and reaches 0 at tick 15; tick 16 shows that
         // it does not wrap.
         addEnvelopeInstrument(d, envelope({{0, 64}, {4, 32}, {8, 32}}, 1 | 2, 1), 4096);
         cellAt(d, 0) = {c4, 2, 0, 0, 0};
         cellAt(d, 2) = {keyOffNote, 0, 0, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, levelOf, 7, 10), (V{2048, 1792, 1536, 1280, 1024, 768, 512, 256, 0, 0}));
     }},
    {"EnvelopeLoopGoesOnAfterKeyOff", 12,
     [](XmDescription& d) {
         d.speed = 8;
         // The end point's value 0 never sounds: on reaching tick 2 the envelope is back at its
         // start, so the values alternate between 64 and 32. With a fadeout of 0 the key-off at
         // tick 8 changes nothing.
         addEnvelopeInstrument(d, envelope({{0, 64}, {2, 0}}, 1 | 4, 0, 0, 1));
         cellAt(d, 0) = {c4, 2, 0, 0, 0};
         cellAt(d, 1) = {keyOffNote, 0, 0, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, levelOf, 0, 12),
                   (V{4096, 2048, 4096, 2048, 4096, 2048, 4096, 2048, 4096, 2048, 4096, 2048}));
     }},
    {"SustainAndLoopTogetherHoldUntilKeyOffThenLoop", 10,
     [](XmDescription& d) {
         d.speed = 5;
         // Sustain and loop start are the same point. Held at 32 until the key-off at tick 5, the
         // envelope then passes 16 and returns to 32 where it would reach the loop's end, so the
         // level alternates between 2048 and 1024.
         addEnvelopeInstrument(d, envelope({{0, 64}, {1, 32}, {3, 0}}, 1 | 2 | 4, 1, 1, 2));
         cellAt(d, 0) = {c4, 2, 0, 0, 0};
         cellAt(d, 1) = {keyOffNote, 0, 0, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, levelOf, 0, 10), (V{4096, 2048, 2048, 2048, 2048, 2048, 1024, 2048, 1024, 2048}));
     }},
    {"VolumeColumnSetsSlidesAndFineSlides", 20,
     [](XmDescription& d) {
         d.speed = 4;
         // Volume column values from 0x10 to 0x50 set volumes 0 to 64. The slides at 0x60 and 0x70
         // move on every tick but the first, the fine ones at 0x80 and 0x90 once, on tick 0: 64
         // falls by 5 three times to 49, then by 2 to 47.
         cellAt(d, 0) = {c4, 1, 0x50, 0, 0};
         cellAt(d, 1).volume = 0x65;
         cellAt(d, 2).volume = 0x82;
         cellAt(d, 3).volume = 0x73;
         cellAt(d, 4).volume = 0x94;
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, volumeOf, 0, 20),
                   (V{64, 64, 64, 64, 64, 59, 54, 49, 47, 47, 47, 47, 47, 50, 53, 56, 60, 60, 60, 60}));
     }},
    {"VolumeColumnBeforeTheEffectColumn", 2,
     [](XmDescription& d) {
         // The column sets 16 and C28 sets 40 on the same tick; 40 remains only if the effect is
         // applied last.
         cellAt(d, 0) = {c4, 1, 0x20, 0xC, 0x28};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, volumeOf, 0, 2), (V{40, 40}));
     }},
    {"VolumeColumnPortamentoSharesTheToneMemory", 12,
     [](XmDescription& d) {
         d.speed = 4;
         cellAt(d, 0) = {c4, 1, 0, 0, 0};
         // F2 gives a tone portamento speed of 2 * 16, moving 32 * 4 = 128 units a tick. Three
         // ticks of this row and three of the next, whose 300 recalls the speed, cover the 768
         // units to C-5 exactly.
         cellAt(d, 1) = {c5, 0, 0xF2, 0, 0};
         cellAt(d, 2) = {0, 0, 0, 0x3, 0x00};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, periodOf, 4, 8), (V{4608, 4480, 4352, 4224, 4224, 4096, 3968, 3840}));
         EXPECT_EQ(series(t, startOf, 4, 1), (V{0})) << "a tone portamento starts no note";
     }},
    {"VolumeColumnVibratoPanAndPanSlide", 12,
     [](XmDescription& d) {
         d.speed = 4;
         cellAt(d, 0) = {c4, 1, 0xC4, 0, 0};
         // A4 only stores the vibrato speed; the vibrato itself starts with B8 on the next row,
         // which is why the periods are compared from tick 8.
         cellAt(d, 1).volume = 0xA4;
         cellAt(d, 2).volume = 0xB8;
         cellAt(d, 1, 1) = {c4, 1, 0xEF, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, panOf, 0, 1), (V{4}));
         EXPECT_EQ(series(t, periodOf, 8, 4), (V{4608, 4608, 4632, 4653}));
         EXPECT_EQ(series(t, panOf, 4, 4, 1), (V{8, 8, 9, 10})) << "128 + 15 a tick";
     }},
    {"NoteDelayWithAnInstrumentRestartsItsEnvelope", 12,
     [](XmDescription& d) {
         d.speed = 4;
         // The envelope falls 16 a tick and is at 0 from tick 4. The delayed note sounds at tick 2
         // of its row, tick 6 in all, and only then do the level and the period jump; until then
         // the old note's period stays.
         addEnvelopeInstrument(d, envelope({{0, 64}, {4, 0}}, 1));
         cellAt(d, 0) = {c4, 2, 0, 0, 0};
         cellAt(d, 1) = {c5, 2, 0, 0xE, 0xD2};
         cellAt(d, 2) = {c4, 2, 0, 0xE, 0xD5}; // past the row's ticks: never
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, startOf, 0, 12), (V{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
         EXPECT_EQ(series(t, levelOf, 3, 6), (V{1024, 0, 0, 4096, 3072, 2048}));
         EXPECT_EQ(series(t, periodOf, 5, 2), (V{c4Linear, c5Linear}));
     }},
    {"ArpeggioCountsDownFromTheSpeed", 6,
     [](XmDescription& d) {
         // The step is chosen by the ticks left in the row modulo 3: 0 plays the base, 1 adds x, 2
         // adds y. At speed 6, tick 1 has 5 left and plays +7 semitones (4608 - 448 = 4160), tick
         // 2 has 4 left and plays +3 (4416).
         cellAt(d, 0) = {c4, 1, 0, 0x0, 0x37};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, periodOf, 0, 6), (V{4608, 4160, 4416, 4608, 4160, 4416}));
     }},
    {"ArpeggioAtSixteenTicksLeftPlaysTheBaseAndAboveItPlusY", 4,
     [](XmDescription& d) {
         // With 17 ticks left the note is +7. With 16 left the modulo rule would give +3, but the
         // base is played; with 15 left it is the base by the rule itself.
         d.speed = 18;
         cellAt(d, 0) = {c4, 1, 0, 0x0, 0x37};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, periodOf, 0, 4), (V{4608, 4160, 4608, 4608}));
     }},
    {"PortamentosSlideFourUnitsAStepAndRemember", 16,
     [](XmDescription& d) {
         d.speed = 4;
         // 102 moves 2 * 4 = 8 units on each tick but the first: 4600, 4592, 4584. The fine slide
         // E12 moves the same 8 units once, on tick 0.
         cellAt(d, 0) = {c4, 1, 0, 0x1, 0x02};
         cellAt(d, 1) = {0, 0, 0, 0x1, 0x00};
         cellAt(d, 2) = {0, 0, 0, 0x2, 0x04};
         cellAt(d, 3) = {0, 0, 0, 0xE, 0x12};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, periodOf, 0, 16),
                   (V{4608, 4600, 4592, 4584, 4584, 4576, 4568, 4560, 4560, 4576, 4592, 4608, 4600, 4600, 4600, 4600}));
     }},
    {"ExtraFineSlidesMoveOneUnitOnTickZero", 12,
     [](XmDescription& d) {
         d.speed = 4;
         cellAt(d, 0) = {c4, 1, 0, 33, 0x13};
         cellAt(d, 1) = {0, 0, 0, 33, 0x10};
         cellAt(d, 2) = {0, 0, 0, 33, 0x21};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, periodOf, 0, 12),
                   (V{4605, 4605, 4605, 4605, 4602, 4602, 4602, 4602, 4603, 4603, 4603, 4603}));
     }},
    {"VibratoAddsToTheSoundingPeriodOnly", 6,
     [](XmDescription& d) {
         d.speed = 5;
         // Speed 4, depth 8. The wave starts at 0 on tick 1, so the first two ticks sound alike;
         // then it adds 24, 45 and 58. The empty row returns to 4608 because the base period was
         // never changed.
         cellAt(d, 0) = {c4, 1, 0, 0x4, 0x48};
         cellAt(d, 1) = {0, 0, 0, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, periodOf, 0, 6), (V{4608, 4608, 4632, 4653, 4666, 4608}));
     }},
    {"TremoloMovesTheVolumeWithinItsBounds", 4,
     [](XmDescription& d) {
         // The wave adds 12 on tick 2 and 22 on tick 3. 48 + 22 would be 70 and is held at 64.
         cellAt(d, 0) = {c4, 1, 0, 0x7, 0x48};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, volumeOf, 0, 4), (V{48, 48, 60, 64}));
     }},
    {"PanningSetAndSlides", 8,
     [](XmDescription& d) {
         d.speed = 4;
         cellAt(d, 0) = {c4, 1, 0, 0x8, 0x00};
         cellAt(d, 0, 1) = {c4, 1, 0, 0x8, 0xFF};
         cellAt(d, 1) = {0, 0, 0, 25, 0xF0};
         cellAt(d, 1, 1) = {0, 0, 0, 25, 0x0F};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, panOf, 0, 1), (V{0}));
         EXPECT_EQ(series(t, panOf, 0, 1, 1), (V{15}));
         EXPECT_EQ(series(t, panOf, 4, 4), (V{0, 0, 1, 2})) << "0 + 15 a tick";
         EXPECT_EQ(series(t, panOf, 4, 4, 1), (V{15, 15, 14, 13}));
     }},
    {"SampleOffsetAndItsMemory", 4,
     [](XmDescription& d) {
         d.speed = 1;
         // The parameter counts in 256 frames: 902 starts at 512. A note without effect 9 starts
         // at 0 but leaves the memory alone, so 900 finds the 512 again.
         cellAt(d, 0) = {c4, 1, 0, 0x9, 0x02};
         cellAt(d, 1) = {c4, 1, 0, 0, 0};
         cellAt(d, 2) = {c4, 1, 0, 0x9, 0x00};
         cellAt(d, 3) = {c4, 1, 0, 0x9, 0x04}; // past the 1000 frames: silent
     },
     [](const Ticks& t) {
         EXPECT_EQ(t[0].channels[0].startOffset, 512u);
         EXPECT_EQ(t[1].channels[0].startOffset, 0u);
         EXPECT_EQ(t[2].channels[0].startOffset, 512u);
         EXPECT_EQ(series(t, startOf, 0, 4), (V{1, 1, 1, -1}));
     }},
    {"VolumeSlidesSetAndFineVolume", 16,
     [](XmDescription& d) {
         d.speed = 4;
         cellAt(d, 0) = {c4, 1, 0, 0xA, 0x20};
         cellAt(d, 1) = {0, 0, 0, 0xA, 0x00};
         // 0xC50 asks for 80, above the limit, and is held at 64; the fine slide on the next row
         // therefore starts from 64 and gives 61.
         cellAt(d, 2) = {0, 0, 0, 0xC, 0x50};
         cellAt(d, 3) = {0, 0, 0, 0xE, 0xB3};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, volumeOf, 0, 16), (V{48, 50, 52, 54, 54, 56, 58, 60, 64, 64, 64, 64, 61, 61, 61, 61}));
     }},
    {"NoteCutAndKeyOffAtTheirTicks", 12,
     [](XmDescription& d) {
         d.speed = 4;
         cellAt(d, 0) = {c4, 1, 0, 0xE, 0xC2};
         cellAt(d, 1) = {c4, 1, 0, 20, 0x03};
         cellAt(d, 2) = {c4, 1, 0, 20, 0x00};
         cellAt(d, 0, 1) = {c4, 1, 0, 20, 0x04}; // at the speed or later: never
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, volumeOf, 0, 12), (V{48, 48, 0, 0, 48, 48, 48, 0, 0, 0, 0, 0}));
         EXPECT_EQ(series(t, volumeOf, 0, 4, 1), (V{48, 48, 48, 48}));
     }},
    {"RetriggersByTheRowsTicksAndByTheirOwnCounter", 6,
     [](XmDescription& d) {
         cellAt(d, 0) = {c4, 1, 0, 0xE, 0x92};
         // 0x43 retriggers every 3 ticks, and its 4 takes 8 off the volume at the retrigger: 48
         // becomes 40 at tick 3.
         cellAt(d, 0, 1) = {c4, 1, 0, 27, 0x43};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, startOf, 0, 6), (V{1, 0, 1, 0, 1, 0}));
         EXPECT_EQ(series(t, startOf, 0, 6, 1), (V{1, 0, 0, 1, 0, 0}));
         EXPECT_EQ(series(t, volumeOf, 0, 6, 1), (V{48, 48, 48, 40, 40, 40}));
     }},
    {"TremorSkipsTickZero", 6,
     [](XmDescription& d) {
         cellAt(d, 0) = {c4, 1, 0, 29, 0x11};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, volumeOf, 0, 6), (V{48, 48, 0, 0, 48, 48}));
     }},
    {"GlobalVolumeAndItsSlide", 8,
     [](XmDescription& d) {
         d.speed = 4;
         // 0x20 is 32 of 64, which halves the level of 3072 to 1536. Each step of the slide on the
         // next row is worth 3072 / 64 = 48.
         cellAt(d, 0) = {c4, 1, 0, 16, 0x20};
         cellAt(d, 1) = {0, 0, 0, 17, 0x01};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, levelOf, 0, 8), (V{1536, 1536, 1536, 1536, 1536, 1488, 1440, 1392}));
     }},
    {"EnvelopePositionMovesThePanEnvelopeOnlyWithTheSustainBit", 6,
     [](XmDescription& d) {
         d.speed = 3;
         addEnvelopeInstrument(d, envelope({{0, 64}, {10, 0}}, 1), 0, envelope({{0, 0}, {16, 64}}, 1));
         // Both pan envelopes are alike; only the volume envelope's sustain bit differs, and it
         // decides whether effect 21 moves the pan envelope too. The volume envelope moves in both
         // channels: 64 - 8 * 6.4 = 12.8, taken as 13, and 13 * 64 = 832.
         addEnvelopeInstrument(d, envelope({{0, 64}, {10, 0}}, 1 | 2, 1), 0, envelope({{0, 0}, {16, 64}}, 1));
         cellAt(d, 0) = {c4, 2, 0, 0, 0};
         cellAt(d, 0, 1) = {c4, 3, 0, 0, 0};
         cellAt(d, 1) = {0, 0, 0, 21, 0x08};
         cellAt(d, 1, 1) = {0, 0, 0, 21, 0x08};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, levelOf, 3, 1), (V{832})) << "8 ticks of 10 down";
         EXPECT_EQ(series(t, levelOf, 3, 1, 1), (V{832}));
         EXPECT_EQ(series(t, panOf, 3, 1), (V{3})) << "the pan envelope went on from tick 3";
         EXPECT_EQ(series(t, panOf, 3, 1, 1), (V{8})) << "moved to tick 8 of 16: the middle";
     }},
    {"SpeedTempoAndEnd", 5,
     [](XmDescription& d) {
         // Speed 2 already holds for this row, so two rows take four ticks and the fifth tick
         // opens row 2. Parameters from 0x20 up set the tempo instead, as 0x80 does on the next
         // row.
         cellAt(d, 0) = {c4, 1, 0, 0xF, 0x02};
         cellAt(d, 1) = {0, 0, 0, 0xF, 0x80};
         cellAt(d, 2) = {0, 0, 0, 0xF, 0x00};
     },
     [](const Ticks& t) {
         EXPECT_EQ(rows(t), (V{100, 101, 102})) << "and no row after F00";
     }},
    {"InstrumentAloneResetsTheVolumeWithoutAStart", 3,
     [](XmDescription& d) {
         d.speed = 1;
         cellAt(d, 0) = {c4, 1, 0, 0xC, 0x10};
         cellAt(d, 1) = {0, 1, 0, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, volumeOf, 0, 2), (V{16, 48}));
         EXPECT_EQ(series(t, startOf, 0, 2), (V{1, 0}));
     }},
    {"TheKeyMapPicksTheSampleAndItsRelativeNote", 2,
     [](XmDescription& d) {
         d.speed = 1;
         XmInstrument two;
         two.samples = {xmTone(500), xmTone(700)};
         two.samples[1].relativeNote = 12;
         // The key map counts notes from 0 while cells count from 1, so entry 48 is C-4. C-3 still
         // takes sample 0, and C-4 takes sample 1, whose 12 semitones raise it to C-5's period.
         for (unsigned n = 48; n < 96; ++n) two.keyMap[n] = 1;
         d.instruments.push_back(two);
         cellAt(d, 0) = {c3, 2, 0, 0, 0};
         cellAt(d, 1) = {c4, 2, 0, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(t[0].channels[0].playingSample, 0);
         EXPECT_EQ(t[1].channels[0].playingSample, 1);
         EXPECT_EQ(series(t, periodOf, 0, 2), (V{c4Linear + 768, c5Linear}));
     }},
    {"AutoVibratoSweepsInAndFollowsItsWave", 5,
     [](XmDescription& d) {
         XmInstrument in;
         in.samples = {xmTone(1000)};
         in.vibratoType = 1; // square
         // The depth grows over two ticks, 2 units and then 4. At a rate of 64 the square wave
         // keeps each sign for two ticks: +2, +4, -4, -4, +4 around 4608.
         in.vibratoSweep = 2;
         in.vibratoDepth = 4;
         in.vibratoRate = 64; // a quarter of the cycle a tick
         d.instruments.push_back(in);
         cellAt(d, 0) = {c4, 2, 0, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, periodOf, 0, 5), (V{4610, 4612, 4604, 4604, 4612}));
     }},
    {"GlissandoRoundsTheSlideToSemitones", 8,
     [](XmDescription& d) {
         d.speed = 4;
         cellAt(d, 0) = {c4, 1, 0, 0xE, 0x31};
         // The hidden slide moves 16 units a tick: 4592 still rounds to 4608, while 4576, halfway
         // between the semitones, already gives 4544.
         cellAt(d, 1) = {c4 + 1, 0, 0, 0x3, 0x04};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, periodOf, 4, 4), (V{4608, 4608, 4544, 4544}));
     }},
    {"OffsetMemoryIgnoresARowWithATonePortamento", 3,
     [](XmDescription& d) {
         d.speed = 1;
         cellAt(d, 0) = {c4, 1, 0, 0x9, 0x02};
         // The portamento in the volume column claims the row: no note starts, and 904 is not
         // remembered, so the next row's 900 still gives 2 * 256 = 512.
         cellAt(d, 1) = {c5, 0, 0xF1, 0x9, 0x04};
         cellAt(d, 2) = {c4, 1, 0, 0x9, 0x00};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, startOf, 0, 3), (V{1, 0, 1}));
         EXPECT_EQ(t[2].channels[0].startOffset, 512u);
     }},
    {"ANoteOutsideTheRangeIsNotPlayed", 2,
     [](XmDescription& d) {
         d.speed = 1;
         XmInstrument high;
         high.samples = {xmTone(1000)};
         high.samples[0].relativeNote = 80; // C-4 + 80 semitones: past A#9
         d.instruments.push_back(high);
         cellAt(d, 0) = {c4, 1, 0, 0, 0};
         cellAt(d, 1) = {c4, 2, 0, 0, 0};
     },
     [](const Ticks& t) {
         EXPECT_EQ(series(t, startOf, 0, 2), (V{1, 0}));
         EXPECT_EQ(series(t, periodOf, 0, 2), (V{c4Linear, c4Linear}));
     }},
    {"FinetuneSetForTheNote", 1,
     [](XmDescription& d) {
         // The low digit 12 stands for finetune 12 * 16 - 128 = 64, half a semitone up, which is
         // 32 units.
         cellAt(d, 0) = {c4, 1, 0, 0xE, 0x5C};
     },
     [](const Ticks& t) { EXPECT_EQ(series(t, periodOf, 0, 1), (V{4576})); }},
};

class XmEffect : public ::testing::TestWithParam<XmCase> {};

// Each case has its own rig, so no effect memory or card state carries over from the case before.
TEST_P(XmEffect, PlaysAsFastTracker2) {
    XmDescription d = xmSong();
    GetParam().write(d);
    PlayerRig rig;
    ASSERT_TRUE(rig.start(readBack(d)));
    const Ticks ticks = play(rig, GetParam().ticks);
    // Has to come before check, since some checks index the ticks directly.
    ASSERT_GE(ticks.size(), GetParam().ticks);
    GetParam().check(ticks);
}

// The names go into the test names, so a new case needs a unique one made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Table, XmEffect, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<XmCase>& param) { return std::string(param.param.name); });

// Position effects over short patterns of 4 rows.
struct PositionCase {
    const char* name;
    unsigned ticks;
    std::function<void(XmDescription&)> write;
    // The expected result of rows(), order * 100 + row. As the test sets speed 1, a tick is a row.
    V rows;
};

const PositionCase positionCases[] = {
    {"JumpAndDecimalBreak",
     4,
     [](XmDescription& d) {
         // Pattern 0 is lengthened so that row 12 exists. The break parameter is read as two
         // decimal digits, so 0x12 is row 12; it stands in the last order, so the song goes on in
         // the first: 112.
         d.patterns[0].rows = 16;
         d.patterns[0].cells.resize(16 * d.channels);
         cellAt(d, 0, 0, 0) = {0, 0, 0, 0xB, 0x02};
         cellAt(d, 1, 0, 2) = {0, 0, 0, 0xD, 0x12};
     },
     {100, 300, 301, 112}},
    {"LoopThenTheNextPatternStartsAtTheLoopRow",
     11,
     [](XmDescription& d) {
         // E60 marks row 1 and E62 sends the song back to it twice, so rows 1 and 2 are played
         // three times. The mark outlives the pattern, and the next one begins at 201 instead of
         // 200.
         cellAt(d, 1, 0, 0) = {0, 0, 0, 0xE, 0x60};
         cellAt(d, 2, 0, 0) = {0, 0, 0, 0xE, 0x62};
     },
     {100, 101, 102, 101, 102, 101, 102, 103, 201, 202, 203}},
    {"ABreakOnTheLastRowUndoesTheLoopRow",
     6,
     [](XmDescription& d) {
         cellAt(d, 2, 0, 0) = {0, 0, 0, 0xE, 0x60};
         cellAt(d, 3, 0, 0) = {0, 0, 0, 0xD, 0x00};
     },
     {100, 101, 102, 103, 200, 201}},
    {"PatternDelayRepeatsTheRow",
     4,
     [](XmDescription& d) {
         // The 2 counts the extra repeats, so row 1 is heard three times in all.
         cellAt(d, 1, 0, 0) = {0, 0, 0, 0xE, 0xE2};
     },
     {100, 101, 101, 101}},
};

class XmPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(XmPosition, FollowsFastTracker2) {
    XmDescription d = xmSong(3, 4);
    d.speed = 1;
    GetParam().write(d);
    PlayerRig rig;
    ASSERT_TRUE(rig.start(readBack(d)));
    EXPECT_EQ(rows(play(rig, GetParam().ticks)), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Table, XmPosition, ::testing::ValuesIn(positionCases),
                         [](const ::testing::TestParamInfo<PositionCase>& param) {
                             return std::string(param.param.name);
                         });

// The two frequency tables: C-4 sounds at 8363 Hz in both, an octave is
// 768 linear units or half the Amiga period, finetune in 1/128 semitone.
TEST(XmPitch, LinearAndAmigaTables) {
    struct Case {
        bool linear;
        std::uint8_t note;
        std::int8_t finetune, relative;
        int period, hz;
    };
    const Case pitches[] = {
        {true, c4, 0, 0, 4608, 8363},  {true, c5, 0, 0, 3840, 16726},   {true, c4, 0, 12, 3840, 16726},
        {true, c4, 64, 0, 4576, 8608}, {true, c4, -128, 0, 4672, 7894}, {false, c4, 0, 0, 1712, 8363},
        {false, c5, 0, 0, 856, 16726}, {false, c4, 64, 0, 1664, 8604},  {false, c4, -128, 0, 1814, 7893},
    };
    // Linear finetune 64 is half a semitone, 32 units, and gives 8363 * 2^(32/768) = 8608 Hz. In
    // the Amiga table the frequency goes inversely with the period: 8363 * 1712 / 1664 = 8604 Hz.
    for (const Case& c : pitches) {
        SCOPED_TRACE(::testing::Message() << (c.linear ? "linear " : "Amiga ") << int(c.note) << " ft "
                                          << int(c.finetune) << " rel " << int(c.relative));
        XmDescription d = xmSong();
        d.linear = c.linear;
        d.instruments[0].samples[0].finetune = c.finetune;
        d.instruments[0].samples[0].relativeNote = c.relative;
        cellAt(d, 0) = {c.note, 1, 0, 0, 0};
        PlayerRig rig;
        ASSERT_TRUE(rig.start(readBack(d)));
        const Ticks t = play(rig, 1);
        EXPECT_EQ(series(t, periodOf, 0, 1), (V{c.period}));
        EXPECT_EQ(series(t, hzOf, 0, 1), (V{c.hz}));
    }
}

// Ping-pong loops run on the card with its bidirectional bit: the voice
// turns at the loop's end and stays inside the loop.
TEST(XmCard, PingPongLoopsTurnAtTheirEnds) {
    XmDescription d = xmSong();
    // Loop type 2 is ping-pong. xmTone makes the whole sample loop, so start and length are both
    // replaced: with only the start moved, the loop would run past the 200 frames.
    d.instruments[0].samples[0] = xmTone(200, 64, 2);
    d.instruments[0].samples[0].loopStart = 100;
    d.instruments[0].samples[0].loopLength = 100;
    // Two octaves up the sample runs at about 33,450 Hz, some 33 frames a millisecond, so the
    // 100-frame loop is crossed in about three.
    cellAt(d, 0) = {c4 + 24, 1, 0, 0, 0};
    PlayerRig rig;
    ASSERT_TRUE(rig.start(readBack(d)));
    play(rig, 1);
    rig.machine.deliverInterrupts(12); // past the sample's first 100 frames, into the loop
    const VoiceView first = rig.machine.card().voice(0);
    ASSERT_TRUE(first.playing);
    EXPECT_TRUE(first.looping);
    EXPECT_TRUE(first.bidirectional);
    // Either flag alone would also be set by a voice that never turns; both together show that it
    // moved in each direction.
    bool backward = false, forward = false;
    for (int i = 0; i < 40; ++i) {
        rig.machine.deliverInterrupts(1); // the card rendered up to the moment
        const VoiceView v = rig.machine.card().voice(0);
        EXPECT_GE(v.position, first.loopStart) << i;
        EXPECT_LE(v.position, first.loopEnd) << i;
        (v.backward ? backward : forward) = true;
    }
    EXPECT_TRUE(backward);
    EXPECT_TRUE(forward);
    // The byte after the sample is its last again, the partner of the turn.
    EXPECT_EQ(rig.machine.card().memoryByte(first.loopEnd), rig.machine.card().memoryByte(first.loopEnd - 1));
}

// 16-bit samples: words in one 256 KB bank each, the voice addressing
// words; one that would cross a bank starts at the next.
TEST(XmCard, SixteenBitSamplesPlayTheirWordsInsideOneBank) {
    XmDescription d = xmSong();
    XmInstrument wide;
    // 70,000 frames are 140,000 bytes. One bank of 262,144 bytes holds one such sample but not
    // two, so the second instrument's copy has to begin at the next bank, 0x40000.
    wide.samples = {xmTone(70'000, 64, 1, true)};
    d.instruments.push_back(wide);
    d.instruments.push_back(wide);
    cellAt(d, 0, 0) = {c4, 2, 0, 0, 0};
    cellAt(d, 0, 1) = {c4, 3, 0, 0, 0};
    const XmSample sample = d.instruments[1].samples[0];
    PlayerRig rig;
    ASSERT_TRUE(rig.start(readBack(d)));
    EXPECT_TRUE(rig.player.notices().empty());
    play(rig, 1);
    rig.settle();
    for (unsigned c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const VoiceView v = rig.machine.card().voice(c);
        EXPECT_TRUE(v.playing);
        // The voice's loop bounds are word addresses and have to be turned into byte addresses
        // before card memory is read. The last word is taken from loopEnd - 1, as loopEnd itself
        // lies just past the sample.
        const std::uint32_t first = gus::sixteenBitByteAddress(v.loopStart);
        const std::uint32_t last = gus::sixteenBitByteAddress(v.loopEnd - 1);
        EXPECT_EQ(first / 0x40000, last / 0x40000) << "inside one bank";
        // Both ends and a frame between them; 69,999 is the last one and shows that the whole
        // sample arrived. Words lie low byte first.
        for (std::uint32_t f : {0u, 1u, 12'345u, 69'999u}) {
            const auto word = static_cast<std::int16_t>(rig.machine.card().memoryByte(first + 2 * f) |
                                                        rig.machine.card().memoryByte(first + 2 * f + 1) << 8);
            EXPECT_EQ(word, sample.frames[f]) << f;
        }
    }
    EXPECT_EQ(gus::sixteenBitByteAddress(rig.machine.card().voice(1).loopStart), 0x40000u);
}

// 16-bit samples that cannot all have their words in card memory are kept
// as 8-bit ones (their high bytes), said once, rather than left silent.
TEST(XmCard, SixteenBitSamplesTooBigForTheCardAreKeptAsEightBit) {
    XmDescription d = xmSong();
    XmInstrument wide;
    // 200,000 bytes as words, so a bank has no room for a second one, and the fifth sample finds
    // no bank. As bytes all five take 500,000.
    wide.samples = {xmTone(100'000, 64, 1, true)};
    for (int i = 0; i < 5; ++i) d.instruments.push_back(wide); // 1 MB of words: one bank each, four banks
    cellAt(d, 0, 0) = {c4, 6, 0, 0, 0};
    const XmSample sample = wide.samples[0];
    PlayerRig rig;
    ASSERT_TRUE(rig.start(readBack(d)));
    // Five samples, but a single notice: one line for the whole module, not one for each sample.
    ASSERT_EQ(rig.player.notices().size(), 1u);
    EXPECT_NE(rig.player.notices()[0].find("kept as 8-bit"), std::string::npos) << rig.player.notices()[0];
    play(rig, 1);
    rig.settle();
    const VoiceView v = rig.machine.card().voice(0);
    EXPECT_TRUE(v.playing);
    EXPECT_EQ(v.loopEnd - v.loopStart, 100'000u) << "a byte a frame";
    // The shift keeps the sign: frame 0 is -15000, which becomes -59 and is stored as the byte
    // 0xC5.
    for (std::uint32_t f : {0u, 1u, 54'321u, 99'999u})
        EXPECT_EQ(rig.machine.card().memoryByte(v.loopStart + f), static_cast<std::uint8_t>(sample.frames[f] >> 8))
            << f;
}

} // namespace
} // namespace quandor::tracker::test
