// part12.: four-on-the-floor kick, clap, sixteenth hats with open hats on the
// off-beats, a pumping bass, a detuned saw lead with a harmony a third below,
// pulse arpeggios and a pad. Form: intro, verse twice, chorus twice, verse
// twice, a breakdown, a build that speeds up and rolls into the chorus, the
// chorus again and an ending that loops to the first verse.
#include "composer.h"
#include "instruments.h"
#include "songs.h"

#include <string>

namespace quandor::demo {

namespace {

using phrase::arpeggio;
using phrase::hold;

enum Channel { kick = 0, bass = 1, snare = 2, hats = 3, lead = 4, arp = 5, pad = 6, harmony = 7 };

struct Chord {
    const char* root; // around the third octave: arpeggio and pad root
    bool minor;
    const char* bassRoot;
};

const Chord Am{"A-1", true, "A-1"}, F{"F-1", false, "F-1"}, C{"C-2", false, "C-1"}, G{"G-1", false, "G-1"},
    E{"E-1", false, "E-1"};

struct Instruments {
    int kick, snare, hat, openHat, bass, lead, arp, padMajor, padMinor, square;
};

// The A minor scale with its raised seventh, as pitch classes.
bool inScale(int pitchClass) {
    static const bool scale[12] = {true, false, true, false, true, true, false, true, true, true, false, true};
    return scale[pitchClass];
}

// The line a diatonic third lower: two scale steps down from every note.
std::string thirdBelow(std::string_view tokens) {
    std::string out;
    std::size_t i = 0;
    while (i < tokens.size()) {
        while (i < tokens.size() && tokens[i] == ' ') ++i;
        std::size_t j = tokens.find(' ', i);
        if (j == std::string_view::npos) j = tokens.size();
        std::string token(tokens.substr(i, j - i));
        const int note = noteIndex(token.substr(0, 3));
        if (note >= 0) {
            int lower = note, steps = 0;
            while (steps < 2 && lower > 0) {
                --lower;
                // G sharp counts only as the seventh over E; below it the step is to G.
                if (inScale(lower % 12) && lower % 12 != 8) ++steps;
            }
            token = noteName(lower) + token.substr(3);
        }
        if (!token.empty()) out += token + " ";
        i = j;
    }
    return out;
}

void writeHarmony(Sheet& sheet, const Chord (&bars)[4], const Instruments& in, bool arpOn, bool padOn) {
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& chord = bars[bar];
        if (arpOn)
            sheet.line(arp, bar * 16, in.arp,
                       arpeggio(noteName(noteIndex(chord.root) + 12), chord.minor ? 3 : 4, 7, 16, 2));
        if (padOn) sheet.line(pad, bar * 16, chord.minor ? in.padMinor : in.padMajor, chord.root);
    }
}

// Sixteenths: root, root, octave, root, cut short, with the fifth before the next beat.
void writeBass(Sheet& sheet, const Chord (&bars)[4], int instrument) {
    for (int bar = 0; bar < 4; ++bar) {
        const int root = noteIndex(bars[bar].bassRoot);
        const std::string r = noteName(root) + ":EC3", o = noteName(root + 12) + ":EC3";
        const std::string f = noteName(root + 7) + ":EC3";
        sheet.line(bass, bar * 16, instrument,
                   phrase::repeat(r + " " + r + " " + o + " " + r, 3) + r + " " + o + " " + f + " " + o);
    }
}

std::vector<Sheet::Hit> kit(const Instruments& in) {
    return {
        {'k', in.kick, noteIndex("C-2")},
        {'s', in.snare, noteIndex("C-2")},
        {'h', in.hat, noteIndex("C-3"), 0xC, 0x16},
        {'H', in.hat, noteIndex("C-3"), 0xC, 0x26},
        {'o', in.openHat, noteIndex("C-3"), 0xC, 0x22},
        // Rolls, each faster than the one before.
        {'3', in.snare, noteIndex("C-2"), 0xE, 0x93},
        {'2', in.snare, noteIndex("C-2"), 0xE, 0x92},
        {'1', in.snare, noteIndex("C-2"), 0xE, 0x91},
    };
}

void writeDrums(Sheet& sheet, const Instruments& in, bool fill) {
    const auto hits = kit(in);
    sheet.beat(kick, 0, phrase::repeat("k...k...k...k...", 4), hits);
    sheet.beat(snare, 0,
               fill ? "....s.......s... ....s.......s... ....s.......s... ....s.....s.s2s2"
                    : phrase::repeat("....s.......s...", 4),
               hits);
    sheet.beat(hats, 0, phrase::repeat("hhoHhhoHhhoHhhoH", 4), hits);
}

} // namespace

ModuleDescription composeDrivingSong() {
    Song song("quandor: overdrive", "8CHN", 8);
    Instruments in{};
    in.kick = song.addInstrument(kickDrum(190, 52, 0.25, 31));
    in.snare = song.addInstrument(clap(32));
    in.hat = song.addInstrument(hiHat(0.04, 33));
    in.openHat = song.addInstrument(hiHat(0.2, 34));
    in.bass = song.addInstrument(sawBass(0.7, 0.22, 2));
    in.lead = song.addInstrument(superSaw());
    in.arp = song.addInstrument(pulseLead(0.25, 30));
    in.padMajor = song.addInstrument(chordPad(false, 0.8));
    in.padMinor = song.addInstrument(chordPad(true, 0.8));
    in.square = song.addInstrument(pulseLead(0.5, 40));
    const int pluckInstrument = song.addInstrument(pluck(0.6));

    const Chord verseChords[4] = {Am, F, C, G};
    const std::string verseLead = "A-2 . . . . . C-3 . . . B-2 . A-2 . E-2 . "
                                  "F-2 . . . . . A-2 . C-3 . . . A-2 . . . "
                                  "G-2 . . . . . E-2 . G-2 . . . C-3 . . . " +
                                  hold("B-2", "484", "400", 6) + "D-3 . B-2 . G-2 . A-2 . B-2 .";
    const std::string verseLead2 = "A-2 . . . . . C-3 . . . B-2 . A-2 . E-3 . "
                                   "F-3 . . . E-3 . . . C-3 . . . A-2 . . . "
                                   "G-2 . . . C-3 . . . E-3 . . . D-3 . C-3 . " +
                                   hold("D-3", "484", "400", 8) + "B-2 . . . G-2 . . .";
    const std::string chorusRise = "C-3 . . . A-2 . C-3 . F-3 . . . E-3 . C-3 . "
                                   "D-3 . . . B-2 . D-3 . G-3 . . . F-3 . D-3 . ";
    const std::string chorusLead = chorusRise + hold("E-3", "484", "400", 8) + "D-3 . C-3 . B-2 . C-3 . " +
                                   hold("A-2", "484", "400", 12) + phrase::repeat(":A02", 4);
    const std::string chorusLead2 = chorusRise + "E-3 . . . G-3 . . . E-3 . D-3 . C-3 . D-3 . " +
                                    hold("B-2", "484", "400", 8) + "G#2 . . . B-2 . . .";

    // Intro: kick and hats, the pad, then the arpeggio and bass; no lead.
    Sheet intro(8);
    writeHarmony(intro, verseChords, in, false, true);
    intro.line(arp, 32, in.arp, arpeggio("C-2", 4, 7, 16, 2)).line(arp, 48, in.arp, arpeggio("G-1", 4, 7, 16, 2));
    intro.beat(kick, 0, phrase::repeat("k...k...k...k...", 4), kit(in));
    intro.beat(hats, 16, phrase::repeat("hhoHhhoHhhoHhhoH", 3), kit(in));
    intro.beat(snare, 56, "s.s.2222", kit(in));
    intro.line(bass, 32, in.bass,
               phrase::repeat("C-1:EC3 C-1:EC3 C-2:EC3 C-1:EC3", 4) +
                   phrase::repeat("G-1:EC3 G-1:EC3 G-2:EC3 G-1:EC3", 4));
    intro.effect(pad, 0, 0xF, 0x96).effect(harmony, 0, 0xF, 0x06); // tempo 150, speed 6

    auto verseSheet = [&](const std::string& melody) {
        Sheet sheet(8);
        writeHarmony(sheet, verseChords, in, true, true);
        writeBass(sheet, verseChords, in.bass);
        writeDrums(sheet, in, false);
        sheet.line(lead, 0, in.lead, melody);
        sheet.echo(lead, harmony, 3, 0x14); // an echo on the other side
        return sheet;
    };
    Sheet verse = verseSheet(verseLead);
    // Tempo and speed back after the build, and on the loop.
    verse.effect(pad, 0, 0xF, 0x96).effect(kick, 0, 0xF, 0x06);
    Sheet verse2 = verseSheet(verseLead2);

    // The harmony's last bar is written out: a plain third below would set F
    // under the held A, and G against the E chord's G sharp.
    auto chorusSheet = [&](const Chord(&chords)[4], const std::string& melody, const std::string& lastBarHarmony) {
        Sheet sheet(8);
        writeHarmony(sheet, chords, in, true, true);
        writeBass(sheet, chords, in.bass);
        writeDrums(sheet, in, true);
        sheet.line(lead, 0, in.lead, melody);
        sheet.line(harmony, 0, in.square, thirdBelow(melody));
        for (int row = 48; row < 64; ++row) sheet.cell(harmony, row) = Cell{};
        sheet.line(harmony, 48, in.square, lastBarHarmony);
        return sheet;
    };
    const std::string heldHarmony = hold("E-2", "484", "400", 12) + phrase::repeat(":A02", 4);
    const std::string turnHarmony = hold("G#2", "484", "400", 8) + "E-2 . . . G#2 . . .";
    const Chord chorusChords[4] = {F, G, Am, Am};
    const Chord chorusChords2[4] = {F, G, C, E};
    Sheet chorus = chorusSheet(chorusChords, chorusLead, heldHarmony);
    chorus.effect(pad, 0, 0xF, 0x96);
    Sheet chorus2 = chorusSheet(chorusChords2, chorusLead2, turnHarmony);

    // Breakdown: no kick; plucked chord tones, the bass held and bending down at the end.
    Sheet breakdown(8);
    writeHarmony(breakdown, verseChords, in, false, true);
    breakdown.beat(hats, 0, phrase::repeat("..o...o...o...o.", 4), kit(in));
    breakdown.line(arp, 0, pluckInstrument,
                   "A-2 . E-2 . C-3 . E-2 . B-2 . E-2 . C-3 . E-2 . A-2 . F-2 . C-3 . F-2 . A-2 . F-2 . C-3 . F-2 . "
                   "G-2 . E-2 . C-3 . E-2 . G-2 . E-2 . C-3 . E-2 . G-2 . D-2 . B-2 . D-2 . G-2 . D-2 . B-2 . D-2 .");
    breakdown.line(bass, 0, in.bass,
                   hold("A-1", "", "", 16) + hold("F-1", "", "", 16) + hold("C-2", "", "", 16) +
                       hold("G-1", "", "", 8) + hold("G-1", "", "204", 8));
    breakdown.line(lead, 0, in.lead,
                   hold("E-3", "484", "400", 16) + hold("C-3", "484", "400", 16) + hold("E-3", "484", "400", 12) +
                       "G-3:304 :300 :300 :300 " + hold("D-3", "484", "400", 12) + phrase::repeat(":A04", 4));

    // Build: half a pattern, the snare getting faster, the tempo rising and a
    // square sweeping up; then a break to the chorus.
    Sheet build(8);
    const Chord buildChords[4] = {F, G, G, G};
    writeHarmony(build, buildChords, in, true, true);
    build.beat(kick, 0, "k...k...k...k...k.k.k.k.kkkkkkkk", kit(in));
    build.beat(snare, 0, "s...s...s.s.s.s.ssssssss33332222", kit(in));
    build.line(harmony, 0, in.square, hold("G-1", "102", "102", 32));
    build.line(bass, 0, in.bass, phrase::repeat("F-1:EC3", 16) + phrase::repeat("G-1:EC3", 16));
    build.effect(pad, 8, 0xF, 0x9B).effect(pad, 16, 0xF, 0xA0).effect(pad, 24, 0xF, 0xA5).effect(lead, 31, 0xD, 0x00);

    Sheet ending = chorusSheet(chorusChords2, chorusLead2, turnHarmony);
    ending.effect(pad, 63, 0xB, 0x01);

    const int pIntro = song.addPattern(intro), pVerse = song.addPattern(verse), pVerse2 = song.addPattern(verse2),
              pChorus = song.addPattern(chorus), pChorus2 = song.addPattern(chorus2),
              pBreakdown = song.addPattern(breakdown), pBuild = song.addPattern(build),
              pEnding = song.addPattern(ending);
    song.setOrders({pIntro, pVerse, pVerse2, pChorus, pChorus2, pVerse, pVerse2, pBreakdown, pBuild, pChorus, pEnding});
    return song.module();
}

} // namespace quandor::demo
