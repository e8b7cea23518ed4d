// part10.: drums on one channel, an octave-bouncing bass, chords as
// arpeggios and a square lead. Form: intro, verse twice, lift, chorus twice,
// a half-time break, lift and chorus again, then back to the first verse.
#include "composer.h"
#include "instruments.h"
#include "songs.h"

#include <string>

namespace quandor::demo {

namespace {

using phrase::arpeggio;
using phrase::hold;

enum Channel { drums = 0, bass = 1, chords = 2, lead = 3 };

struct Kit {
    int kick, snare, hat, openHat;
};

std::vector<Sheet::Hit> kitHits(const Kit& k) {
    return {
        {'k', k.kick, noteIndex("C-2")},
        {'s', k.snare, noteIndex("C-2")},
        {'h', k.hat, noteIndex("C-3"), 0xC, 0x20},
        {'H', k.hat, noteIndex("C-3")},
        {'o', k.openHat, noteIndex("C-3"), 0xC, 0x28},
        // Rolls: the snare restarted every 3 ticks, then every 2.
        {'r', k.snare, noteIndex("C-2"), 0xE, 0x93},
        {'R', k.snare, noteIndex("C-2"), 0xE, 0x92},
    };
}

struct Chord {
    const char* arpRoot; // the arpeggio's root, around the fourth octave
    bool minor;
    const char* bassRoot; // the bass's low root
};

const Chord C{"C-2", false, "C-1"}, G{"G-1", false, "G-1"}, Am{"A-1", true, "A-1"}, F{"F-1", false, "F-1"},
    Em{"E-1", true, "E-1"};

// Eighth notes bouncing between the root and its octave, cut short.
std::string bounceBass(const Chord& chord) {
    const std::string low = std::string(chord.bassRoot);
    const std::string high = noteName(noteIndex(low) + 12);
    return low + ":EC4 " + high + ":EC4 " + low + ":EC4 " + high + ":EC4 " + low + ":EC4 " + high + ":EC4 " + low +
           ":EC4 " + high + ":EC4";
}

void writeBars(Sheet& sheet, const Chord (&bars)[4], int bassInstrument, int chordInstrument, bool bassOn) {
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& chord = bars[bar];
        sheet.line(chords, bar * 16, chordInstrument, arpeggio(chord.arpRoot, chord.minor ? 3 : 4, 7, 16, 4));
        if (bassOn) sheet.line(bass, bar * 16, bassInstrument, bounceBass(chord), 2);
    }
}

void writeBeat(Sheet& sheet, const Kit& kit, const char* bars) { sheet.beat(drums, 0, bars, kitHits(kit)); }

} // namespace

ModuleDescription composeChipSong() {
    Song song("quandor: bright side", "M.K.", 4);
    const Kit kit{
        song.addInstrument(kickDrum(170, 48, 0.28, 11)),
        song.addInstrument(snareDrum(210, 0.2, 0.8, 12)),
        song.addInstrument(hiHat(0.05, 13)),
        song.addInstrument(hiHat(0.25, 14)),
    };
    const int bassInstrument = song.addInstrument(sawBass(0.6, 0.3, 3));
    const int chordInstrument = song.addInstrument(pulseLead(0.25, 34));
    const int leadInstrument = song.addInstrument(pulseLead(0.5, 46));

    const char* beat = "k.h.s.h.k.h.s.h. k.h.s.h.k.kks.h. k.h.s.h.k.h.s.h. k.h.s.h.k.kks.ss";
    const char* busyBeat = "k.hok.hos.hok.ho k.hok.hos.hokkss k.hok.hos.hok.ho k.hok.hos.hosrRR";

    // Intro: chords alone, the hats, then bass and beat; a rising sweep into the verse.
    Sheet intro(4);
    writeBars(intro, {C, G, Am, F}, bassInstrument, chordInstrument, false);
    intro.beat(drums, 0, "..h...h...h...h. ..h...h...h...h. k.h.s.h.k.h.s.h. k.h.s.h.k.kks.rR", kitHits(kit));
    intro.line(bass, 32, bassInstrument, bounceBass(Am), 2).line(bass, 48, bassInstrument, bounceBass(F), 2);
    intro.line(lead, 48, leadInstrument, hold("C-1", "106", "106", 16));
    intro.effect(chords, 0, 0xF, 0x8C).effect(drums, 0, 0xF, 0x06); // tempo 140, speed 6

    Sheet verse(4);
    writeBars(verse, {C, G, Am, F}, bassInstrument, chordInstrument, true);
    writeBeat(verse, kit, beat);
    verse.effect(drums, 0, 0xF, 0x06); // back to speed 6 after the break, and on the loop
    verse.line(lead, 0, leadInstrument,
               "E-2 . . . G-2 . . . C-3 . . . B-2 . G-2 . "
               "D-2 . . . . . . . G-2 . A-2 . B-2 . D-3 . "
               "C-3 . . . B-2 . . . A-2 . . . E-2 . . . "
               "F-2 . . . A-2 . . . G-2 . F-2 . E-2 . D-2 .");

    Sheet verse2(4);
    writeBars(verse2, {C, G, Am, F}, bassInstrument, chordInstrument, true);
    writeBeat(verse2, kit, beat);
    verse2.line(lead, 0, leadInstrument,
                "E-2 . . . G-2 . . . C-3 . . . D-3 . E-3 . "
                "D-3 . . . . . B-2 . G-2 . . . A-2 . B-2 . "
                "C-3 . . . . . E-3 . D-3 . C-3 . B-2 . A-2 . " +
                    hold("G-2", "484", "400", 12) + "A-2 . B-2 .");

    // The lift: IV V iii vi, the lead climbing with slides.
    Sheet lift(4);
    writeBars(lift, {F, G, Em, Am}, bassInstrument, chordInstrument, true);
    writeBeat(lift, kit, busyBeat);
    lift.effect(drums, 0, 0xF, 0x06); // speed 6 again after the half-time break
    lift.line(lead, 0, leadInstrument,
              "A-2 . . . A-2 . C-3 . . . A-2 . G-2 . F-2 . "
              "G-2 . . . . . D-2 . G-2 . A-2 . B-2 . . . "
              "B-2 . . . . . G-2 . E-2 . . . G-2 . B-2 . " +
                  hold("A-2", "484", "400", 8) + hold("C-3", "306", "300", 4) + hold("E-3", "306", "300", 4));

    const std::string chorusStart = "G-2 . C-3 . E-3 . . . D-3 . C-3 . D-3 . E-3 . "
                                    "D-3 . . . B-2 . . . G-2 . . . B-2 . D-3 . ";
    Sheet chorus(4);
    writeBars(chorus, {C, G, Am, F}, bassInstrument, chordInstrument, true);
    writeBeat(chorus, kit, busyBeat);
    chorus.line(lead, 0, leadInstrument,
                chorusStart + "E-3 . . . C-3 . . . A-2 . C-3 . E-3 . G-3 . "
                              "F-3 . . . E-3 . . . D-3 . C-3 . A-2 . C-3 .");

    // The chorus's second half turns round on G, back to C.
    Sheet chorus2(4);
    writeBars(chorus2, {C, G, F, G}, bassInstrument, chordInstrument, true);
    writeBeat(chorus2, kit, busyBeat);
    chorus2.line(lead, 0, leadInstrument,
                 chorusStart + "C-3 . . . A-2 . . . F-2 . A-2 . C-3 . F-3 . " + hold("D-3", "486", "400", 16));

    // Half-time break: speed 12, no drums but a hat on the beat, the bass held
    // and falling away at its end; 48 rows, then a break to the next order.
    Sheet halfTime(4);
    writeBars(halfTime, {Am, F, C, C}, bassInstrument, chordInstrument, false);
    halfTime.beat(drums, 0, "k...h...h...h... k...h...h...h... k...h...h.h.rrRR", kitHits(kit));
    halfTime.line(bass, 0, bassInstrument,
                  hold("A-1", "", "", 16) + hold("F-1", "", "", 16) + hold("C-2", "", "", 8) +
                      hold("C-2", "202", "202", 8));
    halfTime.line(lead, 0, leadInstrument,
                  hold("C-3", "F0C", "483", 6) + "B-2 . A-2 . " + hold("E-3", "483", "400", 8) +
                      hold("C-3", "483", "400", 6) + "D-3 . C-3 . " + hold("A-2", "483", "400", 8) +
                      hold("G-2", "483", "400", 8) + hold("C-3", "483", "A04", 3) + ":D00");

    Sheet ending = chorus2;
    ending.effect(chords, 63, 0xB, 0x01); // loop to the first verse

    const int pIntro = song.addPattern(intro), pVerse = song.addPattern(verse), pVerse2 = song.addPattern(verse2),
              pLift = song.addPattern(lift), pChorus = song.addPattern(chorus), pChorus2 = song.addPattern(chorus2),
              pBreak = song.addPattern(halfTime), pEnding = song.addPattern(ending);
    song.setOrders({pIntro, pVerse, pVerse2, pLift, pChorus, pChorus2, pBreak, pLift, pChorus, pEnding});
    return song.module();
}

} // namespace quandor::demo
