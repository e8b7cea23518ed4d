// play as a user meets it: on a pseudo-terminal of 80x24 or 20x5, keys
// typed, the screen read back through a terminal model that fails on any
// write outside the window.
#include "module_writer/module_writer.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/video_probe.h"
#include "tools/player_terminal.h"
#include "tools/tool_fixture.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quandor {
namespace {

using testing::PlayerTerminal;
using testing::ScreenModel;
using namespace std::chrono_literals;

// A folder for one test; write() takes a module's bytes.
class Folder : public testing::TempDir {
public:
    // This write hides the base class's function of the same name, so the call inside has to be
    // qualified: a bare write(name, bytes) would find this one again and recurse without end.
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return TempDir::write(name, bytes);
    }
};

// A square wave with a period of 32 bytes: bytes 0 to 15 are -90, bytes 16 to 31 are 90, and so
// on. It is never zero, unlike the "hush" sample that song() puts beside it.
std::vector<std::int8_t> square(std::size_t bytes) {
    std::vector<std::int8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = (i / 16) % 2 ? 90 : -90;
    return data;
}

// Every channel holds a looping note from row 0; speed 6 unless given.
ModuleDescription song(int patterns, int channels = 4, int speed = 6, const std::string& title = "quandor test") {
    // Order p plays pattern p, so the length follows from the pattern count. At speed 6 and 50
    // ticks a second a row lasts 0.12 s and a pattern 7.68 s; the times the tests expect are
    // worked from these two numbers.
    ModuleDescription module;
    module.title = title;
    // The signature has to agree with module.channels, since it is what tells a reader of the file
    // how many channels there are. Counts without a fixed name get the general form: 12 gives
    // "12CH".
    module.signature = channels == 8   ? "8CHN"
                       : channels == 6 ? "6CHN"
                       : channels == 4 ? "M.K."
                                       : fmt::format("{}CH", channels);
    module.channels = channels;
    // The cast keeps the low byte alone, so patterns has to stay small; the tests here use 1 to 8.
    module.songLength = static_cast<std::uint8_t>(patterns);
    for (int p = 0; p < patterns; ++p) {
        module.orders[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
        Pattern pattern = emptyPattern(channels);
        // Notes stand in the first pattern alone. The sample loops, so a voice started there goes
        // on sounding through the later, empty patterns.
        if (p == 0)
            for (int c = 0; c < channels; ++c) pattern.rows[0][static_cast<std::size_t>(c)] = {1, 428, 0, 0};
        module.patterns.push_back(pattern);
    }
    // The speed command shares the cell of channel 1's note and leaves its instrument and period
    // as they are. The format reads parameters below 32 as a speed and higher ones as a tempo, so
    // speed must stay under 32.
    if (speed != 6) {
        module.patterns[0].rows[0][0].command = 0xF;
        module.patterns[0].rows[0][0].param = static_cast<std::uint8_t>(speed);
    }
    // The loop length of 512 is a multiple of the wave's 32-byte period, so the loop joins without
    // a jump. "hush" has the same volume and loop but holds zeros, for telling a loud setting from
    // a loud sound.
    module.samples = {SampleRecord{"lead", square(1024), 0, 64, 0, 512},
                      SampleRecord{"hush", std::vector<std::int8_t>(1024, 0), 0, 64, 0, 512}};
    return module;
}

// Gives the elapsed and the total time together, such as "0:11/1:35". If the row holds no space,
// find returns npos and the whole row comes back.
std::string timeShown(const ScreenModel& screen) { return screen.row(0).substr(0, screen.row(0).find(' ')); }

struct Size {
    int width, height;
};
const Size sizes[] = {{80, 24}, {20, 5}};

TEST(PlayTerminal, StopKeysAndSignalsGiveTheirExitCodes) {
    Folder folder;
    const std::string module = folder.write("song.mod", writeModule(song(8)));
    struct Case {
        const char* name;
        std::string keys; // typed, or empty for the signal
        int signal;
        int exitCode;
    };
    // A stop by signal exits with 128 plus the signal's number: SIGINT is 2 and gives 130, SIGTERM
    // is 15 and gives 143. Ctrl-C typed as a byte must end the same way as SIGINT.
    const Case cases[] = {
        {"q", "q", 0, 0},
        {"Esc", "\x1b", 0, 0},
        {"Ctrl-C", "\x03", 0, 130},
        {"SIGINT", "", SIGINT, 130},
        {"SIGTERM", "", SIGTERM, 143},
    };
    for (const Size size : sizes)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height));
            PlayerTerminal play({"play", module, "--player", "launcher"}, size.width, size.height);
            // The clock on the screen shows that the player is up. A signal sent before that could
            // strike while the process is still starting, and the exit code would then say nothing
            // about the player's own handling.
            ASSERT_TRUE(play.waitForText("0:00/"));
            if (c.signal) play.signal(c.signal);
            else play.type(c.keys);
            EXPECT_EQ(play.waitForExit(), c.exitCode);
            // Read after the exit, so that what is written while leaving the screen is checked
            // too.
            EXPECT_EQ(play.screen().fault(), "");
        }
}

TEST(PlayTerminal, FitsTheWindowWithEveryChannel) {
    Folder folder;
    const std::string module = folder.write("eight.mod", writeModule(song(2, 8)));
    const Size windows[] = {{80, 24}, {20, 5}, {40, 10}, {33, 7}};
    for (const Size size : windows) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        PlayerTerminal play({"play", module, "--player", "launcher"}, size.width, size.height);
        // A second of play passes first, so the fault check below covers redraws of a running song
        // as well as the first drawing.
        ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(0).find("0:01/") == 0; }))
            << play.screen().text();
        EXPECT_EQ(play.screen().fault(), "") << play.screen().text();
        // rfind with position 0 can match only at the start of the row, so a result of 0 means
        // "begins with". The total is two patterns of 7.68 s, 15.36 s, shown as 0:15.
        EXPECT_EQ(play.screen().row(0).rfind("0:01/0:15", 0), 0u) << "time and title first";
        if (size.width == 80) {
            // The status is matched in two pieces because the row number between them moves on
            // while the song plays. 125 bpm makes 125 x 0.4 = 50 ticks a second.
            const std::string status = play.screen().row(1);
            EXPECT_EQ(status.rfind("ord 1/2 row ", 0), 0u) << status;
            EXPECT_NE(status.find("125bpm 50.0Hz spd 6 pat 0 vol 100% st 100% once launcher"), std::string::npos)
                << status;
            // Channel c has its line on screen row 2 + c, so channels 1 to 8 take rows 3 to 10.
            for (int c = 1; c <= 8; ++c) {
                const std::string line = play.screen().row(2 + c);
                EXPECT_EQ(line.rfind(std::to_string(c) + " [", 0), 0u) << line;
                EXPECT_NE(line.find(" pan "), std::string::npos) << "the channel line whole: " << line;
            }
        }
        play.type("q");
        EXPECT_EQ(play.waitForExit(), 0);
        EXPECT_EQ(play.screen().fault(), "") << play.screen().text();
    }
}

TEST(PlayTerminal, KeysPauseSeekMuteVolumeAndLoop) {
    Folder folder;
    ModuleDescription module = song(8);
    // Tempo 80 at row 10 of the first order: a seek from before it to the
    // second order plays there at 80, as a render from the start would.
    module.patterns[0].rows[10][1] = {0, 0, 0xF, 80};
    const std::string path = folder.write("keys.mod", writeModule(module));
    for (const Size size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        PlayerTerminal play({"play", path, "--player", "launcher"}, size.width, size.height);
        // The narrow window has no room for the tail of the status line, so tempo, volume and loop
        // are checked in the wide one alone; the keys are typed in both.
        const bool wide = size.width == 80;
        ASSERT_TRUE(play.waitForText("ord 1/8"));
        play.type("\x1b[C");
        ASSERT_TRUE(play.waitForText("ord 2/8")) << play.screen().text();
        // The song time there: 10 rows at 50 ticks a second, 54 at 32.
        ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(0).rfind("0:11/1:35", 0) == 0; }))
            << play.screen().text();
        if (wide) {
            ASSERT_TRUE(play.waitForText("80bpm 32.0Hz")) << play.screen().text();
        }
        // Going back must also undo the tempo: the command at row 10 has not been reached at the
        // first order's start, so 80 bpm may not linger there.
        play.type("\x1b[D");
        ASSERT_TRUE(play.waitForText("ord 1/8"));
        if (wide) {
            ASSERT_TRUE(play.waitForText("125bpm 50.0Hz")) << "the start's tempo again";
        }

        play.type(" ");
        ASSERT_TRUE(play.waitForText("paused"));
        const std::string stopped = timeShown(play.screen());
        // The clock shows whole seconds, so the watch has to last longer than one; a clock still
        // running would show another value by its end.
        play.watch(1500ms);
        EXPECT_EQ(timeShown(play.screen()), stopped) << "paused time stands";
        play.type(" ");
        ASSERT_TRUE(play.waitFor([&](const ScreenModel& s) { return timeShown(s) != stopped; }));
        EXPECT_FALSE(play.screen().shows("paused"));

        // Channel 2's line is row 4, the last row of the 5-row window, so this check holds at both
        // sizes. The same key mutes and then unmutes.
        play.type("2");
        ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(4).rfind("2 [mute", 0) == 0; }))
            << play.screen().text();
        play.type("2");
        ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(4).rfind("2 [mute", 0) != 0; }));

        // Two keys in one go: the first lowers the volume by ten percent, the second turns looping
        // on. Both must have acted before the status line matches.
        play.type("-l");
        if (wide) {
            ASSERT_TRUE(play.waitForText("vol 90% st 100% loop")) << play.screen().text();
        }
        play.type("\x1b[H");
        ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(0).rfind("0:00/", 0) == 0; }))
            << "Home goes back to the start";
        play.type("q");
        EXPECT_EQ(play.waitForExit(), 0);
        EXPECT_EQ(play.screen().fault(), "") << play.screen().text();
    }
}

// ] and [ move the song by ten seconds, through the map and a silent run on
// to the moment; { and } narrow and widen the stereo; the status line names
// the player.
TEST(PlayTerminal, SecondsKeysStereoKeysAndThePlayerShown) {
    Folder folder;
    const std::string path = folder.write("long.mod", writeModule(song(8)));
    PlayerTerminal play({"play", path, "--player", "launcher"}, 80, 24);
    ASSERT_TRUE(play.waitForText("ord 1/8"));
    EXPECT_TRUE(play.screen().row(1).find("st 100% once launcher") != std::string::npos) << play.screen().row(1);
    // The returned test keeps the pointer, not a copy of the text, so it must be given something
    // that outlives the wait; the string literals below do.
    auto startsAt = [](const char* time) {
        return [time](const ScreenModel& s) { return s.row(0).rfind(time, 0) == 0; };
    };
    // The space pauses first. From then on the clock moves by seeks alone, so the waits below can
    // name a second without racing the song. The total is 8 x 7.68 = 61.44 s, or 1:01.
    play.type(" ]");
    // 10 s into orders of 7.68 s: the second order's row 14 or so.
    ASSERT_TRUE(play.waitFor(startsAt("0:10/1:01"))) << play.screen().text();
    EXPECT_TRUE(play.screen().shows("ord 2/8")) << play.screen().text();
    // Two seeks typed together must add up. The fourth order covers 23.04 to 30.72 s, which takes
    // in the 30 s reached here.
    play.type("]]");
    ASSERT_TRUE(play.waitFor(startsAt("0:30/1:01"))) << play.screen().text();
    EXPECT_TRUE(play.screen().shows("ord 4/8")) << play.screen().text();
    // The third order covers 15.36 to 23.04 s, and 20 s falls in it.
    play.type("[");
    ASSERT_TRUE(play.waitFor(startsAt("0:20/1:01"))) << play.screen().text();
    EXPECT_TRUE(play.screen().shows("ord 3/8")) << play.screen().text();
    // Three steps back from 20 s would be ten seconds before the song; the position has to stop at
    // row 0 of the first order.
    play.type("[[[");
    ASSERT_TRUE(play.waitFor(startsAt("0:00/1:01"))) << "back past the start is the start";
    EXPECT_TRUE(play.screen().shows("ord 1/8 row 0 ")) << play.screen().text();
    // Each key is worth ten percent: three presses take 100 to 70.
    play.type("{{{");
    ASSERT_TRUE(play.waitForText("st 70%")) << play.screen().text();
    // Four presses from 70 would make 110, so this also checks that the width stops at 100.
    play.type("}}}}");
    ASSERT_TRUE(play.waitForText("st 100%")) << play.screen().text();
    play.type("q");
    EXPECT_EQ(play.waitForExit(), 0);
    EXPECT_EQ(play.screen().fault(), "") << play.screen().text();
}

// A song of more than ten channels (the tracker player's): Tab pages the
// channel lines and the pattern on by ten, and the mute keys act on the
// channels shown.
TEST(PlayTerminal, TabPagesManyChannelsAndTheMuteKeysFollow) {
    Folder folder;
    const std::string path = folder.write("twelve.mod", writeModule(song(2, 12)));
    // The window is 30 rows high so that ten channel lines, rows 3 to 12, fit with more below
    // them.
    PlayerTerminal play({"play", path, "--player", "tracker"}, 80, 30);
    // Channel numbers are padded to two places in this song, hence the blank before the 1 and none
    // before 10, 11 and 12.
    ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(3).rfind(" 1 [", 0) == 0; }))
        << play.screen().text();
    EXPECT_TRUE(play.screen().row(1).find("ch 1-10/12") != std::string::npos) << play.screen().row(1);
    // The tracker player starts with the stereo at 50%, where the launcher's starts at 100%.
    EXPECT_TRUE(play.screen().row(1).find("st 50% once tracker") != std::string::npos) << play.screen().row(1);
    EXPECT_EQ(play.screen().row(12).rfind("10 [", 0), 0u) << play.screen().text();
    play.type("\t");
    ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(3).rfind("11 [", 0) == 0; }))
        << play.screen().text();
    EXPECT_TRUE(play.screen().shows("ch 11-12/12")) << play.screen().text();
    EXPECT_EQ(play.screen().row(5).rfind("card ", 0), 0u) << "two channel lines: " << play.screen().text();
    // The key counts lines on the page, not channels of the song: the second line of the page that
    // starts at 11 is channel 12.
    play.type("2");
    ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(4).rfind("12 [mute", 0) == 0; }))
        << play.screen().text();
    play.type("\t");
    ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(3).rfind(" 1 [", 0) == 0; }))
        << "Tab at the last page goes back to the first";
    EXPECT_NE(play.screen().row(4).rfind(" 2 [mute", 0), 0u) << "the mute was channel 12's";
    play.type("q");
    EXPECT_EQ(play.waitForExit(), 0);
    EXPECT_EQ(play.screen().fault(), "") << play.screen().text();
}

// An XM on the terminal: its orders and seconds seek, its channels mute,
// and what the card could not hold is said once the screen is given back.
TEST(PlayTerminal, AnXmSeeksMutesAndSaysWhatTheCardCannotHold) {
    Folder folder;
    XmDescription module = testing::xmSong();
    // Three samples of 400,000 bytes make 1,200,000, more than the 1 MB the card holds, so one of
    // them has to be left out.
    for (int i = 0; i < 3; ++i) {
        XmInstrument big;
        big.samples = {testing::xmTone(400'000, false, 1)};
        module.instruments.push_back(big);
    }
    const std::string path = folder.write("big.xm", writeXm(module));
    PlayerTerminal play({"play", path}, 80, 24);
    ASSERT_TRUE(play.waitForText("ord 1/2")) << play.screen().text();
    EXPECT_FALSE(play.screen().shows("does not fit")) << "said after the screen, not on it";
    play.type("\x1b[C");
    ASSERT_TRUE(play.waitForText("ord 2/2 row 0 ")) << play.screen().text();
    // The second order starts at row 100 of six ticks at 50 a second.
    ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(0).rfind("0:12/0:19", 0) == 0; }))
        << play.screen().text();
    // The song is not paused here, so the clock was at 12 s and a fraction and lands at 2 s and a
    // fraction.
    play.type("[");
    ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(0).rfind("0:02/0:19", 0) == 0; }))
        << play.screen().text();
    // The open end of "row 1" lets the row move on: 2 s is 16.7 rows of 0.12 s, and rows 16 to 19
    // last until 2.4 s.
    EXPECT_TRUE(play.screen().shows("ord 1/2 row 1")) << play.screen().text();
    play.type("1");
    ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(3).rfind("1 [mute", 0) == 0; }))
        << play.screen().text();
    // The title and the instruments' names are the module's, not bytes where a MOD keeps them.
    EXPECT_EQ(play.screen().row(0).rfind("0:02/0:19  xm test  big.xm", 0), 0u) << play.screen().text();
    // Row 23 is the last of the 24; the instrument list begins there with instrument 1.
    EXPECT_EQ(play.screen().row(23).rfind(" 1 keys ", 0), 0u) << play.screen().text();
    EXPECT_EQ(play.screen().fault(), "") << play.screen().text();
    play.type("q");
    EXPECT_EQ(play.waitForExit(), 0);
    // Everything the player wrote, in order. The screen model shows just the final state, so the
    // order of the message and the screen's return has to be read from the bytes.
    const std::string& bytes = play.bytes();
    const std::size_t said = bytes.find(path + ": sample 4 (400000 bytes) does not fit in the card's memory");
    // On failure the last 600 bytes are printed, or the whole output if it is shorter; the
    // subtraction is guarded because size_t cannot go below zero.
    ASSERT_NE(said, std::string::npos) << bytes.substr(bytes.size() > 600 ? bytes.size() - 600 : 0);
    // The sequence leaves the alternate screen. If it were never written, rfind would give npos,
    // the greatest size_t, and this comparison would fail as well.
    EXPECT_GT(said, bytes.rfind("\x1b[?1049l")) << "said once the screen is given back";
}

TEST(PlayTerminal, LevelsFollowWhatTheVoiceSoundsNotTheVolumeNumber) {
    Folder folder;
    ModuleDescription module = song(4);
    module.patterns[0].rows[0][1] = {2, 428, 0, 0}; // the silent sample at full volume
    const std::string path = folder.write("levels.mod", writeModule(module));
    PlayerTerminal play({"play", path, "--player", "launcher"}, 80, 24);
    ASSERT_TRUE(play.waitFor([](const ScreenModel& s) { return s.row(3).rfind("1 [####", 0) == 0; }))
        << play.screen().text();
    // Channel 2 shows its volume number, 63, beside a bar of sixteen blanks: the number comes from
    // the setting, the bar from a sample of zeros.
    EXPECT_EQ(play.screen().row(4).rfind("2 [                ] 63", 0), 0u) << play.screen().text();
    play.type("q");
    EXPECT_EQ(play.waitForExit(), 0);
}

TEST(PlayTerminal, TheSongsEndEndsPlayUnlessLooping) {
    Folder folder;
    const std::string path = folder.write("short.mod", writeModule(song(1, 4, 1))); // 64 rows of 20 ms
    for (const Size size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        PlayerTerminal once({"play", path}, size.width, size.height);
        EXPECT_EQ(once.waitForExit(), 0);
        EXPECT_TRUE(once.screen().shows("0:01/0:01")) << once.screen().text();

        PlayerTerminal looping({"play", "--loop", path}, size.width, size.height);
        // A pass takes 64 x 20 ms = 1.28 s, so three seconds reach well into the third pass.
        looping.watch(3s);
        EXPECT_FALSE(looping.exited()) << "looped on past its end";
        looping.type("q");
        EXPECT_EQ(looping.waitForExit(), 0);
    }
}

TEST(PlayTerminal, SeveralFilesInOrderWithNextAndPrevious) {
    Folder folder;
    const std::string first = folder.write("1.mod", writeModule(song(8, 4, 6, "first")));
    const std::string second = folder.write("2.mod", writeModule(song(8, 4, 6, "second")));
    const std::string third = folder.write("3.mod", writeModule(song(8, 4, 6, "third")));
    PlayerTerminal play({"play", first, second, third}, 80, 24);
    ASSERT_TRUE(play.waitForText("first  1.mod  (1/3)"));
    play.type("n");
    ASSERT_TRUE(play.waitForText("second  2.mod  (2/3)"));
    play.type("p");
    ASSERT_TRUE(play.waitForText("first  1.mod  (1/3)"));
    // Both keys arrive at once, and neither may be lost while the songs change: the first file
    // leads straight to the third.
    play.type("nn");
    ASSERT_TRUE(play.waitForText("third  3.mod  (3/3)"));
    play.type("n");
    EXPECT_EQ(play.waitForExit(), 0) << "past the last file";

    // Songs that end go on to the next by themselves.
    const std::string shortOne = folder.write("a.mod", writeModule(song(1, 4, 1, "one")));
    const std::string shortTwo = folder.write("b.mod", writeModule(song(1, 4, 1, "two")));
    PlayerTerminal both({"play", shortOne, shortTwo}, 20, 5);
    // No key is typed from here on. The title has to be seen within the song's 1.28 s, before the
    // second song replaces it.
    ASSERT_TRUE(both.waitForText("one"));
    ASSERT_TRUE(both.waitForText("two"));
    EXPECT_EQ(both.waitForExit(), 0);
    EXPECT_EQ(both.screen().fault(), "");
}

TEST(PlayTerminal, AFolderPlaysItsModulesInNameOrder) {
    Folder folder;
    std::filesystem::create_directory(folder.path() + "/songs");
    // b.mod is written before a.mod, so an order of creation would show them the wrong way round.
    folder.write("songs/b.mod", writeModule(song(8, 4, 6, "bee")));
    folder.write("songs/a.mod", writeModule(song(8, 4, 6, "ay")));
    // The count of 2 in the title line below shows that this file is passed over, not tried and
    // failed.
    folder.write("songs/notes.txt", std::vector<std::uint8_t>(2000, 'x'));
    PlayerTerminal play({"play", folder.path() + "/songs"}, 80, 24);
    ASSERT_TRUE(play.waitForText("ay  a.mod  (1/2)")) << play.screen().text();
    play.type("n");
    ASSERT_TRUE(play.waitForText("bee  b.mod  (2/2)"));
    play.type("q");
    EXPECT_EQ(play.waitForExit(), 0);
}

TEST(PlayTerminal, StandardInputHoldsTheSongAndTheTerminalTheKeys) {
    Folder folder;
    const std::string path = folder.write("piped.mod", writeModule(song(8, 4, 6, "piped")));
    // The last argument names the file that becomes the process's standard input. The song takes
    // up that stream, so the q typed below has to reach the player through the terminal.
    PlayerTerminal play({"play", "-"}, 80, 24, path);
    ASSERT_TRUE(play.waitForText("piped  standard input")) << play.screen().text();
    play.type("q");
    EXPECT_EQ(play.waitForExit(), 0);
}

TEST(PlayTerminal, NamesFromTheFileReachTheScreenPrintable) {
    Folder folder;
    // On a raw terminal these bytes would set the window's title: ESC ] 0 ; opens the command and
    // the BEL byte 07 ends it.
    ModuleDescription module = song(8, 4, 6, "\x1b]0;owned\x07");
    // These sequences would clear the screen and switch to red.
    module.samples[0].name = "\x1b[2J\x1b[31mred";
    const std::string path = folder.write("bad\x1b[7m.mod", writeModule(module));
    PlayerTerminal play({"play", path}, 80, 24);
    // Each control byte, ESC or BEL, is shown as one question mark; the printable rest of the
    // sequence stays as plain text.
    ASSERT_TRUE(play.waitForText("?]0;owned?  bad?[7m.mod")) << play.screen().text();
    EXPECT_TRUE(play.screen().shows(" 1 ?[2J?[31mred"));
    play.type("q");
    EXPECT_EQ(play.waitForExit(), 0);
    EXPECT_EQ(play.screen().fault(), "") << "no byte of the names acts on the terminal";
}

TEST(PlayTerminal, AFileThatCannotBeLoadedIsNamedAfterThePlayAndExitsTwo) {
    Folder folder;
    ModuleDescription big = song(1, 8);
    big.orders[0] = 40; // 41 patterns of 8 channels: no room for them in 100 KB
    const std::string large = folder.write("large.mod", writeModule(big));
    const std::string small = folder.write("small.mod", writeModule(song(1, 4, 1)));
    testing::ToolRun run = testing::runTool(folder.path(), {"play", large, small, "--player", "launcher"},
                                            {"QUANDOR_MEMORY_KB=100", "SDL_AUDIODRIVER=dummy"});
    // The small song after it does play, yet the one file that failed decides the exit code.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "quandor-player: " + large + ": not enough memory to load it\n");
    EXPECT_EQ(run.out, "");
}

// play --record on a terminal: a song played to its end, or one stopped by
// SIGTERM, leaves a video that plays and is as long as what was played; the
// song played through is heard in it as its render has it, and the last
// line names the file and its length.
TEST(PlayTerminal, RecordLeavesAVideoOfWhatWasPlayed) {
    Folder folder;
    ModuleDescription short_ = song(1);
    short_.patterns[0].rows[24][1] = {0, 0, 0xF, 0}; // the song stops there: 24 rows, 2.88 s
    const std::string module = folder.write("short.mod", writeModule(short_));
    const std::string video = folder.file("play.mkv");
    // 0 stands for no signal: that pass lets the song reach its end. The video's path is the same
    // in both passes, so the first one's file is removed to keep it from passing for the second's.
    for (const int signal : {0, SIGTERM}) {
        SCOPED_TRACE(signal ? "SIGTERM" : "to its end");
        std::filesystem::remove(video);
        PlayerTerminal play({"play", module, "--record", video}, 80, 24);
        if (signal) {
            ASSERT_TRUE(play.waitForText("0:01/"));
            play.signal(signal);
        }
        EXPECT_EQ(play.waitForExit(), signal ? 128 + signal : 0);
        // The length is matched up to its first seconds digit, since both recordings stay under
        // ten seconds but differ in length.
        EXPECT_NE(play.bytes().find("quandor-player: recording: " + video + ", 0:0"), std::string::npos)
            << play.bytes();
        EXPECT_EQ(testing::decodeErrors(video), "");
        const double seconds = testing::videoDuration(video);
        // The signal goes out once the clock shows 0:01, so about a second or more is recorded,
        // and it has to be less than the whole 2.88 s. There is no render of equal length to
        // compare with, so this pass ends here.
        if (signal) {
            EXPECT_GT(seconds, 0.9);
            EXPECT_LT(seconds, 2.8);
            continue;
        }
        const testing::ToolRun render =
            testing::runTool(folder.path(), {"render", module, "-o", folder.file("short.wav"), "--force"});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        const testing::SoundFile expected = testing::readSoundFile(folder.file("short.wav"));
        ASSERT_EQ(testing::extractSoundTrack(video, folder.file("track.wav")), "");
        const testing::SoundFile track = testing::readSoundFile(folder.file("track.wav"));
        // The video's length is given a tolerance, while the sound track taken out of it has to
        // match the render frame for frame below.
        EXPECT_NEAR(seconds, static_cast<double>(expected.frames()) / expected.rate, testing::lengthTolerance);
        EXPECT_EQ(track.rate, expected.rate);
        EXPECT_EQ(track.frames(), expected.frames());
        // Compared as a plain truth value, so that a failure does not print both sample lists.
        EXPECT_TRUE(track.samples == expected.samples) << "the sound heard is the render's";
    }
}

} // namespace
} // namespace quandor
