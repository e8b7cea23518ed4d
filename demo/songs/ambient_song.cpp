// part11.: two pad channels that swell in turn, so each chord fades into the
// next; a round bass that glides between roots; a flute with vibrato and its
// echo on the other side; soft swung drums. Form: intro, verse, its answer,
// the climb, its answer, a bell break, verse and answer again, the climb and
// an ending that slows down into the loop.
#include "composer.h"
#include "instruments.h"
#include "songs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quandor::demo {

namespace {

using phrase::hold;

enum Channel { padA = 0, padB = 1, bass = 2, lead = 3, drums = 4, echo = 5 };

struct Chord {
    const char* padRoot;
    bool minor;
    const char* bassRoot;
};

const Chord Dm{"D-2", true, "D-1"}, Bb{"A#1", false, "A#1"}, F{"F-2", false, "F-1"}, C{"C-2", false, "C-1"},
    Gm{"G-1", true, "G-1"}, A{"A-1", false, "A-1"};

struct Pads {
    int major, minor;
};

// A chord that swells from almost nothing, holds, and fades out again.
std::string swell(const Chord& chord, int rows, int fadeOutRows, const Pads& pads) {
    const int instrument = chord.minor ? pads.minor : pads.major;
    std::string out = std::string(chord.padRoot) + "@" + std::to_string(instrument) + ":C06 ";
    out += phrase::repeat(":A10", 7);
    out += phrase::repeat(".", rows - 8 - fadeOutRows);
    out += phrase::repeat(fadeOutRows >= 8 ? ":A01" : ":A02", fadeOutRows);
    return out;
}

// Two chords a pattern: the first on one pad channel, the second on the other.
void writePads(Sheet& sheet, const Chord& first, const Chord& second, const Pads& pads) {
    sheet.line(padA, 0, 0, swell(first, 40, 8, pads));
    sheet.line(padB, 32, 0, swell(second, 32, 4, pads));
}

// Root held, then the fifth, and a glide towards the next chord's root (or
// its octave, whichever is nearer), fast enough to arrive within four rows.
void writeBass(Sheet& sheet, const Chord& first, const Chord& second, const Chord& next, int instrument) {
    const Chord* chords[] = {&first, &second, &next};
    for (int i = 0; i < 2; ++i) {
        const int root = noteIndex(chords[i]->bassRoot);
        const int fifth = root + 7 < noteCount ? root + 7 : root - 5;
        int target = noteIndex(chords[i + 1]->bassRoot);
        if (target + 12 < noteCount && std::abs(target + 12 - fifth) < std::abs(target - fifth)) target += 12;
        const int distance = std::abs(notePeriod(target) - notePeriod(fifth));
        char speed[4];
        std::snprintf(speed, sizeof speed, "3%02X", std::min(255, (distance + 19) / 20));
        sheet.line(bass, i * 32, instrument,
                   hold(chords[i]->bassRoot, "", "", 20) + hold(noteName(fifth), "", "", 8) +
                       hold(noteName(target), speed, "300", 4));
    }
}

} // namespace

ModuleDescription composeAmbientSong() {
    Song song("quandor: low tide", "6CHN", 6);
    const Pads pads{song.addInstrument(chordPad(false, 0.3)), song.addInstrument(chordPad(true, 0.3))};
    const int bassInstrument = song.addInstrument(sineBass());
    const int fluteInstrument = song.addInstrument(flute());
    const int bellInstrument = song.addInstrument(bell(1.6));
    const int kick = song.addInstrument(kickDrum(110, 42, 0.4, 21));
    const int rim = song.addInstrument(snareDrum(330, 0.14, 0.3, 22));
    SampleRecord hatSample = hiHat(0.06, 23);
    hatSample.volume = 26;
    const int hat = song.addInstrument(hatSample);

    const std::vector<Sheet::Hit> kit{
        {'k', kick, noteIndex("C-2")},
        {'s', rim, noteIndex("C-2"), 0xC, 0x1C},
        {'h', hat, noteIndex("C-3")},
        // The off-beat eighths come two ticks late: the swing.
        {'H', hat, noteIndex("C-3"), 0xE, 0xD2},
    };
    const std::string groove = phrase::repeat("k.H.h.H.s.k.h.H.", 4);

    auto verseSheet = [&](const Chord& first, const Chord& second, const Chord& next, const std::string& melody) {
        Sheet sheet(6);
        writePads(sheet, first, second, pads);
        writeBass(sheet, first, second, next, bassInstrument);
        sheet.beat(drums, 0, groove, kit);
        sheet.line(lead, 0, fluteInstrument, melody);
        sheet.echo(lead, echo, 3, 0x12);
        return sheet;
    };

    // Intro: the pads alone, a few bell notes answered by their echo.
    Sheet intro(6);
    writePads(intro, Dm, Bb, pads);
    intro.line(lead, 16, bellInstrument, "A-2 . . . . . . . D-3 . . . F-3 . . . . . . . . . . . E-3 . . . D-3 . . .");
    intro.line(lead, 48, bellInstrument, "D-3 . . . C-3 . . . A-2");
    intro.echo(lead, echo, 3, 0x14);
    intro.line(bass, 48, bassInstrument, hold("D-1", "C04", "A10", 7));
    intro.effect(bass, 0, 0xF, 0x64).effect(drums, 0, 0xF, 0x06); // tempo 100, speed 6

    Sheet verse = verseSheet(Dm, Bb, F,
                             hold("A-2", "443", "400", 8) + hold("F-2", "", "", 4) + hold("G-2", "", "", 4) +
                                 hold("A-2", "", "", 4) + hold("D-3", "443", "400", 8) + hold("C-3", "", "", 4) +
                                 hold("A#2", "443", "400", 8) + hold("A-2", "", "", 4) + hold("F-2", "", "", 4) +
                                 hold("D-2", "443", "400", 12) + hold("F-2", "", "", 4));
    // Speed 6 again after the ending's slow-down.
    verse.effect(drums, 0, 0xF, 0x06);

    Sheet answer = verseSheet(F, C, Gm,
                              hold("A-2", "", "", 4) + hold("C-3", "", "", 4) + hold("F-3", "443", "400", 8) +
                                  hold("E-3", "", "", 4) + hold("C-3", "", "", 4) + hold("A-2", "443", "400", 8) +
                                  hold("G-2", "443", "400", 8) + hold("E-2", "", "", 4) + hold("G-2", "", "", 4) +
                                  hold("C-3", "", "", 4) + hold("A#2", "", "", 4) + hold("A-2", "", "", 4) +
                                  hold("G-2", "", "", 4));

    Sheet climb = verseSheet(Gm, Bb, C,
                             hold("D-3", "443", "400", 8) + hold("A#2", "", "", 4) + hold("G-2", "", "", 4) +
                                 hold("A#2", "", "", 4) + hold("D-3", "", "", 4) + hold("F-3", "", "", 4) +
                                 hold("G-3", "308", "300", 4) + hold("F-3", "443", "400", 12) + hold("D-3", "", "", 4) +
                                 hold("A#2", "", "", 4) + hold("C-3", "", "", 4) + hold("D-3", "443", "400", 8));

    const std::string answerClimbMelody =
        hold("E-3", "443", "400", 8) + hold("G-3", "", "", 4) + hold("E-3", "", "", 4) + hold("C-3", "", "", 4) +
        hold("D-3", "", "", 4) + hold("E-3", "443", "400", 8) + hold("C#3", "443", "400", 12) + hold("E-3", "", "", 4) +
        hold("A-2", "443", "400", 12) + phrase::repeat(":A02", 4);
    Sheet climbAnswer = verseSheet(C, A, Dm, answerClimbMelody);

    // The break: no drums; bells climb through the chords over the bass.
    Sheet bells(6);
    writePads(bells, Dm, Bb, pads);
    writeBass(bells, Dm, Bb, Dm, bassInstrument);
    bells.line(lead, 0, bellInstrument,
               "D-2 . . . F-2 . . . A-2 . . . D-3 . . . C-3 . . . A-2 . . . F-2 . . . A-2 . . . "
               "A#1 . . . D-2 . . . F-2 . . . A#2 . . . A-2 . . . F-2 . . . D-2 . . . C-2 . . .");
    bells.echo(lead, echo, 2, 0x16);

    // The ending slows from speed 6 to 10 over its last bar, then loops to the verse.
    Sheet ending = verseSheet(C, A, Dm, answerClimbMelody);
    ending.beat(drums, 48, "k...s...k...s...", kit);
    ending.effect(padA, 48, 0xF, 0x07)
        .effect(padA, 52, 0xF, 0x08)
        .effect(padA, 56, 0xF, 0x09)
        .effect(padA, 60, 0xF, 0x0A);
    ending.effect(drums, 63, 0xB, 0x01);

    const int pIntro = song.addPattern(intro), pVerse = song.addPattern(verse), pAnswer = song.addPattern(answer),
              pClimb = song.addPattern(climb), pClimbAnswer = song.addPattern(climbAnswer),
              pBells = song.addPattern(bells), pEnding = song.addPattern(ending);
    song.setOrders({pIntro, pVerse, pAnswer, pClimb, pClimbAnswer, pBells, pVerse, pAnswer, pClimb, pEnding});
    return song.module();
}

} // namespace quandor::demo
