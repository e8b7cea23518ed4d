// render's choices of length and destination: passes, a fade-out, standard
// output, the 20-minute limit, and the progress bar on narrow terminals.
#include "tools/tool_fixture.h"

#include <poll.h>
#include <pty.h>
#include <utmp.h>

namespace quandor {
namespace {

using namespace testing;

// Each expected length adds this lead-in once, however many passes are rendered: three passes of
// two patterns are 21 + 3 * 128 * 120 = 46101 interrupts.
constexpr std::uint64_t firstRow = 21; // interrupts from the hook to the first row

// Lengths are compared exactly, with no tolerance. A row counts as 120 interrupts, and
// framesAfterInterrupts turns the total into frames with a truncating integer division, so a
// single interrupt too many or too few fails the test. Every case names the launcher player, as
// the lead-in and row length are counted in its interrupts.
TEST(PlayerToolRender, LoopsRepeatTheOnePassRule) {
    ModuleDescription plain = song(2);
    ModuleDescription restart = song(3);
    // The first pass plays all three patterns, 192 rows, and the second only orders 1 and 2, 128
    // rows. That gives (192 + 128) * 120 + 21 = 38421 interrupts, where repeating the whole song
    // would give 46101.
    restart.restartPosition = 1; // each pass after the first starts at order 1
    struct Case {
        const char* name;
        ModuleDescription module;
        std::string loops;
        std::uint64_t interrupts;
    };
    const Case cases[] = {
        {"two patterns, 1", plain, "1", firstRow + 128 * 120},
        {"two patterns, 3", plain, "3", firstRow + 3 * 128 * 120},
        {"restart at order 1, 2", restart, "2", firstRow + (192 + 128) * 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string module = scratch.write("song.mod", writeModule(c.module));
        ToolRun run =
            scratch.run({"render", module, "-o", scratch.file("out.wav"), "--loops", c.loops, "--player", "launcher"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        WavFacts wav = readWav(scratch.file("out.wav"));
        EXPECT_EQ(wav.frames, framesAfterInterrupts(c.interrupts, wav.rate));
        if (c.loops == "1") {
            ASSERT_EQ(scratch.run({"render", module, "-o", scratch.file("plain.wav"), "--player", "launcher"}).exitCode,
                      0);
            EXPECT_TRUE(slurp(scratch.file("out.wav")) == slurp(scratch.file("plain.wav")))
                << "--loops 1 is the default render, byte for byte";
        }
    }
}

// A song that stops (F00, which the tracker player takes as the song's end)
// ends its pass there: the render ends, however many passes were asked for,
// and info's time is the time to it.
TEST(PlayerToolRender, ASongThatStopsEndsThere) {
    Scratch scratch;
    ModuleDescription module = song(2);
    // The stop sits in the second channel because the first has a note on row 8. Rows 0 to 7 play
    // in full, and row 8 adds nothing to the expected length.
    module.patterns[0].rows[8][1] = {0, 0, 0xF, 0};
    const std::string path = scratch.write("stops.mod", writeModule(module));
    for (const char* loops : {"1", "3"}) {
        SCOPED_TRACE(loops);
        ToolRun run = scratch.run({"render", path, "-o", scratch.file("stops.wav"), "--force", "--loops", loops});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << "no cut at 20 minutes";
        const WavFacts wav = readWav(scratch.file("stops.wav"));
        // Eight rows of six ticks at 50 a second, to within a tick.
        EXPECT_NEAR(static_cast<double>(wav.frames) / wav.rate, 0.96, 0.02);
    }
    // The 0.96 s of the render shows as 1.0 here because info gives tenths of a second.
    EXPECT_TRUE(contains(scratch.run({"info", path}).out, "\ntime         0:01.0 (one pass)\n"));
}

// The same song is rendered with and without the fade and compared sample by sample. The two
// lengths cover an end set by a time and an end set by the song, since the fade has to be counted
// back from either.
TEST(PlayerToolRender, FadeOutTakesTheLastSecondsOfTheFile) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    for (std::vector<std::string> length : {std::vector<std::string>{"--seconds", "3"}, {"--loops", "1"}}) {
        SCOPED_TRACE(length[0]);
        std::vector<std::string> plainRun{"render", module, "-o", scratch.file("plain.wav"), "--force"};
        plainRun.insert(plainRun.end(), length.begin(), length.end());
        std::vector<std::string> fadedRun{"render", module, "-o", scratch.file("faded.wav"), "--force", "--fade", "1"};
        fadedRun.insert(fadedRun.end(), length.begin(), length.end());
        ASSERT_EQ(scratch.run(plainRun).exitCode, 0);
        ToolRun run = scratch.run(fadedRun);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        WavFacts plain = readWav(scratch.file("plain.wav")), faded = readWav(scratch.file("faded.wav"));
        ASSERT_EQ(faded.frames, plain.frames) << "the fade does not change the length";
        // An index into interleaved stereo, hence the factor of 2; one second is taken off because
        // the fade is 1 s long. For example, 132300 frames at 44100 a second put it at 2 * 88200 =
        // 176400. The subtraction is unsigned, so each length tried here must be at least a
        // second.
        const std::size_t fadeStart = 2 * (plain.frames - static_cast<std::uint64_t>(plain.rate));
        for (std::size_t i = 0; i < fadeStart; ++i)
            ASSERT_EQ(faded.samples[i], plain.samples[i]) << "sample " << i << " is before the fade";
        int louder = 0;
        for (std::size_t i = fadeStart; i < plain.samples.size(); ++i) {
            // The limit below allows one unit for rounding, which at the start of the fade would
            // let a sample come out one louder than the plain one. This count rules that out.
            if (std::abs(faded.samples[i]) > std::abs(plain.samples[i])) ++louder;
            // With a fade of one second, the seconds left are also the highest gain allowed: half
            // a second from the end, a sample of 10000 may be at most 5001. A different fade
            // length would need this divided by it.
            const double left = static_cast<double>(plain.samples.size() - i) / 2 / plain.rate; // seconds to the end
            ASSERT_LE(std::abs(faded.samples[i]), std::abs(plain.samples[i]) * left + 1) << "sample " << i;
        }
        EXPECT_EQ(louder, 0);
        // Checked by itself because the limit above still lets the very last sample be 1.
        EXPECT_EQ(faded.samples.back(), 0);
    }
}

// --start: the machine runs from the start and the file leaves out what comes
// before the moment, so its frames are those of a whole render from there on,
// at the card's rate and through the converter alike, by seconds or by song.
TEST(PlayerToolRender, StartGivesTheTailOfARenderFromTheStart) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    // Both renders of a case must end at the same moment, or their frame counts can't be compared.
    // --seconds counts from the start, so 2.5 + 3.5 matches a whole render of 6. Cases without
    // --seconds both run to the song's end. The start field repeats the --start option as a number
    // and must be changed along with it.
    struct Case {
        std::vector<std::string> whole; // the whole render's options, the player's among them
        std::vector<std::string> tail;  // the start render's
        double start;
    };
    const Case cases[] = {
        {{"--seconds", "6", "--player", "launcher"},
         {"--start", "2.5", "--seconds", "3.5", "--player", "launcher"},
         2.5},
        {{"--seconds", "6", "--rate", "48000", "--player", "launcher"},
         {"--start", "1.25", "--seconds", "4.75", "--rate", "48000", "--player", "launcher"},
         1.25},
        {{"--player", "launcher"}, {"--start", "9", "--player", "launcher"}, 9},
        {{"--card", "clean", "--player", "launcher"},
         {"--start", "0.0005", "--card", "clean", "--player", "launcher"},
         0.0005},
        {{"--player", "tracker"}, {"--start", "7.3", "--player", "tracker"}, 7.3},
        {{"--seconds", "5", "--rate", "48000"}, {"--start", "2", "--seconds", "3", "--rate", "48000"}, 2},
    };
    for (const Case& c : cases) {
        auto arguments = [&](const std::string& name, const std::vector<std::string>& options) {
            std::vector<std::string> all{"render", module, "-o", scratch.file(name), "--force"};
            all.insert(all.end(), options.begin(), options.end());
            return all;
        };
        const std::vector<std::string> whole = arguments("whole.wav", c.whole);
        const std::vector<std::string> tail = arguments("tail.wav", c.tail);
        std::string shown;
        for (const auto& a : tail) shown += a + " ";
        SCOPED_TRACE(shown);
        ASSERT_EQ(scratch.run(whole).exitCode, 0);
        ToolRun run = scratch.run(tail);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const WavFacts full = readWav(scratch.file("whole.wav")), part = readWav(scratch.file("tail.wav"));
        ASSERT_EQ(part.rate, full.rate);
        // Rounded to the nearest frame: 1.25 s at 48000 skips 60000 frames, which is 120000
        // interleaved samples. The rates are compared first because this uses the whole render's
        // rate for both files.
        const auto skipped = static_cast<std::size_t>(std::llround(c.start * full.rate));
        // This has to stop the test on a mismatch: std::equal below gets no end for the whole
        // render and relies on as many samples being left there as the tail holds.
        ASSERT_EQ(part.frames, full.frames - skipped);
        EXPECT_TRUE(
            std::equal(part.samples.begin(), part.samples.end(), full.samples.begin() + 2 * static_cast<long>(skipped)))
            << "the frames from the moment on";
        EXPECT_GT(part.peak, 0);
    }

    // A start past the song's end (15.4 s) leaves no file.
    ToolRun late = scratch.run({"render", module, "-o", scratch.file("late.wav"), "--start", "16"});
    // Two patterns are 128 rows of 0.12 s, about 15.4 s, so 16 is refused with an exit code of 2
    // and a message rather than giving an empty WAV.
    EXPECT_EQ(late.exitCode, 2);
    EXPECT_TRUE(contains(late.err, "--start 16 is past the song's end")) << late.err;
    EXPECT_FALSE(std::filesystem::exists(scratch.file("late.wav")));
}

// --stereo after the card: 0 gives both sides the same frames, 100 is the
// render without it byte for byte (the launcher's player's default).
TEST(PlayerToolRender, StereoSeparationActsAfterTheCard) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(1)));
    auto render = [&](const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> arguments{"render",    module, "-o",       scratch.file(name),
                                           "--seconds", "2",    "--player", "launcher"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ToolRun run = scratch.run(arguments);
        // An EXPECT, since gtest's ASSERT macros return without a value and can't be used in a
        // lambda that returns WavFacts.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readWav(scratch.file(name));
    };
    const WavFacts plain = render("plain.wav", {});
    const WavFacts full = render("full.wav", {"--stereo", "100"});
    EXPECT_TRUE(slurp(scratch.file("plain.wav")) == slurp(scratch.file("full.wav")));
    // The two sides must differ without the option. If they were already equal, the check of
    // --stereo 0 below would pass even if the option did nothing.
    bool sidesDiffer = false;
    for (std::size_t i = 0; i + 1 < plain.samples.size(); i += 2)
        sidesDiffer |= plain.samples[i] != plain.samples[i + 1];
    ASSERT_TRUE(sidesDiffer) << "the card pans the channels apart";
    const WavFacts mono = render("mono.wav", {"--stereo", "0"});
    ASSERT_EQ(mono.frames, plain.frames);
    EXPECT_GT(mono.peak, 0);
    for (std::size_t i = 0; i + 1 < mono.samples.size(); i += 2)
        ASSERT_EQ(mono.samples[i], mono.samples[i + 1]) << "frame " << i / 2;
}

// The same half second is rendered three ways: to a named file, to standard output caught in a
// file, and to a pipe. A pipe can't be rewound to fill in the sizes once the length is known, so
// only its header may differ.
TEST(PlayerToolRender, StandardOutputTakesWav) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    ASSERT_EQ(scratch.run({"render", module, "-o", scratch.file("file.wav"), "--seconds", "0.5"}).exitCode, 0);
    const std::string file = slurp(scratch.file("file.wav"));

    // Standard output a file: the same file as -o names.
    ToolRun toFile = scratch.run({"render", module, "-o", "-", "--seconds", "0.5"});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_TRUE(toFile.out == file);

    // A pipe: the same sound after a header whose sizes run to the end of the stream.
    const std::string piped = scratch.file("piped.wav");
    // The cat makes the tool's standard output a pipe. The shell returns cat's exit code, not the
    // tool's, so a failed render shows up in the size and content checks below.
    const std::string command =
        "'" + toolPath() + "' render '" + module + "' -o - --seconds 0.5 | cat > '" + piped + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string stream = slurp(piped);
    ASSERT_EQ(stream.size(), file.size());
    EXPECT_EQ(stream.substr(0, 4), "RIFF");
    // The two size fields, at bytes 4 and 40, are all ones in the stream. Bytes 8 to 39 between
    // them, from the WAVE mark to the data chunk's name, must match the file, as must the samples
    // from byte 44 on.
    EXPECT_EQ(stream.substr(4, 4), std::string(4, '\xff'));
    EXPECT_EQ(stream.substr(8, 32), file.substr(8, 32)) << "the same format";
    EXPECT_EQ(stream.substr(40, 4), std::string(4, '\xff'));
    EXPECT_TRUE(stream.substr(44) == file.substr(44));
}

// At about 15.36 s a pass, 78 passes end near 1198 s and the 79th would end near 1213 s, so the
// 1200 s limit falls inside pass 79. The cut is a notice on standard error, and the exit code
// stays 0.
TEST(PlayerToolRender, ACutAtTheTwentyMinuteLimitIsSaid) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2))); // 15.4 s a pass
    const std::string out = scratch.file("long.wav");
    ToolRun run = scratch.run({"render", module, "-o", out, "--loops", "100"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "quandor-player: " + out + ": cut at the 20-minute limit, before the end of pass 79 of 100\n");
    WavFacts wav = readWav(out);
    EXPECT_NEAR(static_cast<double>(wav.frames) / wav.rate, 1200.0, 0.01);
}

// render with standard error on a terminal of the given width; all it wrote there.
std::string renderOnTerminal(const std::string& module, const std::string& out, unsigned short columns) {
    winsize size{5, columns, 0, 0};
    int master = -1;
    // The child gets the new terminal as its standard input, output and error. Standard output is
    // then sent to /dev/null, so what the parent reads is standard error alone.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return {};
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDOUT_FILENO);
        std::string program = toolPath();
        std::vector<std::string> args{program, "render", module, "-o", out, "--force", "--loops", "2"};
        // These pointers lead into the strings of args, which must stay unchanged until execv; the
        // list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(126);
    }
    std::string screen;
    char buffer[4096];
    // The terminal is read until the child is done and only then is the child waited for. The
    // other way round, a child that filled the terminal's buffer would block and never exit.
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        // The 20 seconds apply to each wait for more output, not to the whole render.
        if (::poll(&fd, 1, 20000) <= 0) break;
        ssize_t n = ::read(master, buffer, sizeof buffer);
        // On Linux, reading the master fails with EIO once the child's side is closed, so an error
        // here is the usual end of the output as well as 0.
        if (n <= 0) break;
        screen.append(buffer, static_cast<std::size_t>(n));
    }
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    return screen;
}

TEST(PlayerToolRender, TheProgressBarFitsAnyWidth) {
    Scratch scratch;
    // Sixteen patterns played twice are about four minutes of sound, enough work for the bar to be
    // drawn more than once.
    ModuleDescription longer = song(16);
    const std::string module = scratch.write("song.mod", writeModule(longer));
    for (const unsigned short columns : std::initializer_list<unsigned short>{80, 44, 30, 20, 12, 5, 1}) {
        SCOPED_TRACE(columns);
        std::string screen = renderOnTerminal(module, scratch.file("out.wav"), columns);
        // Below five columns no percentage is asked for; the limits on each redraw still apply.
        if (columns >= 5) {
            ASSERT_TRUE(contains(screen, "%")) << screen;
        }
        // Each redraw goes back to the line's start and clears what follows.
        std::size_t at = 0;
        int drawn = 0;
        while ((at = screen.find('\r', at)) != std::string::npos) {
            // A redraw's text ends at the next carriage return or at an escape sequence, so the
            // codes that clear the line don't count towards its width.
            std::size_t end = screen.find_first_of("\r\033", at + 1);
            std::string line = screen.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            // Strictly less than the width, so the last column stays free and the terminal has no
            // reason to wrap: at 12 columns the text may take 11 bytes, at 1 column none.
            EXPECT_LT(line.size(), columns) << "'" << line << "'";
            // A terminal by default sends a newline out as \r\n, so one written anywhere would
            // appear here as the first character after a carriage return.
            EXPECT_EQ(line.find('\n'), std::string::npos);
            ++drawn;
            at = at + 1;
        }
        EXPECT_GT(drawn, 1);
    }
}

TEST(PlayerToolRender, StandardOutputOnATerminalIsRefused) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(1)));
    int master = -1, slave = -1;
    // The test keeps both ends open while the tool runs, so that the terminal's path stays valid
    // for the shell to open. Standard error goes to a file, which lets the message be compared
    // exactly.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string terminal = ::ttyname(slave);
    const std::string command = "'" + toolPath() + "' render '" + module + "' -o - --seconds 0.1 >'" + terminal +
                                "' 2>'" + scratch.file("err") + "'";
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself, so the code has to be taken out
    // of it.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(slurp(scratch.file("err")),
              "quandor-player: -o -: standard output is a terminal; send it to a file or a pipe\n");
    ::close(slave);
    ::close(master);
}

} // namespace
} // namespace quandor
