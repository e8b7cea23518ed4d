/*
 * Runs the quandor-player program as a shell would and checks its exit code, standard output,
 * standard error and the files it writes, mostly to the letter. A test takes a module description
 * from song(), changes a few cells or samples, turns it into bytes with writeModule and puts them
 * in a Scratch folder; scratch.run then returns a ToolRun to compare. Where the result depends on
 * the player, the command names one, since the default is the tracker. Expected lengths rest on
 * one chain of numbers: an interrupt is 1193 counts of a 1,193,182 Hz clock, a tick 20 interrupts,
 * and a row at speed 6 120 of them.
 */
#include "tools/tool_fixture.h"

#include "module_writer/s3m_writer.h"

namespace quandor {
namespace {

using namespace testing;

// The whole output is compared, so a change to any label, column width or order of lines has to be
// made here too, in both the text and the JSON form.
TEST(PlayerToolInfo, ShowsTheModuleAsLoaded) {
    Scratch scratch;
    const std::string path = scratch.write("basic.mod", writeModule(song(2)));
    ToolRun text = scratch.run({"info", path, "--player", "launcher"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "file         " + path +
                            "\n"
                            "title        \"quandor test\"\n"
                            "form         31 instruments\n"
                            "signature    M.K.\n"
                            "channels     4\n"
                            "song length  2\n"
                            "restart      127\n"
                            "patterns     2\n"
                            "orders       0 1\n"
                            "player       launcher\n"
                            "time         0:15.4 (one pass)\n"
                            "instruments  2 with data\n"
                            "   #  name                    length  loop start  loop length  volume  finetune\n"
                            "   1  lead                      1000         200          300      48        -1\n"
                            "   2  bass                       512           0            0      64        +3\n");

    ToolRun json = scratch.run({"info", path, "--json", "--player", "launcher"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // The seconds are those of the interrupts played: 21 before the first row and 128 rows of 120
    // make 15,381, and 15,381 x 1193 / 1,193,182 is 15.379. The text form rounds the same value to
    // 0:15.4.
    EXPECT_EQ(json.out, "{\n"
                        "  \"file\": \"" +
                            path +
                            "\",\n"
                            "  \"title\": \"quandor test\",\n"
                            "  \"form\": 31,\n"
                            "  \"signature\": \"M.K.\",\n"
                            "  \"channels\": 4,\n"
                            "  \"songLength\": 2,\n"
                            "  \"restart\": 127,\n"
                            "  \"patterns\": 2,\n"
                            "  \"orders\": [0, 1],\n"
                            "  \"player\": \"launcher\",\n"
                            "  \"seconds\": 15.379,\n"
                            "  \"instruments\": [\n"
                            "    {\"number\": 1, \"name\": \"lead\", \"length\": 1000, \"loopStart\": 200, "
                            "\"loopLength\": 300, \"volume\": 48, \"finetune\": -1},\n"
                            "    {\"number\": 2, \"name\": \"bass\", \"length\": 512, \"loopStart\": 0, "
                            "\"loopLength\": 0, \"volume\": 64, \"finetune\": 3}\n"
                            "  ],\n"
                            "  \"namesWithoutData\": [],\n"
                            "  \"cut\": []\n"
                            "}\n");
}

TEST(PlayerToolInfo, NamesWithoutDataAndCutSamples) {
    ModuleDescription module = song(1);
    // The first sample is longer than a sample may be, and the second has a name but no data, so
    // it must be listed as a name and not as cut.
    module.samples = {{"big", square(70000), 0, 64, 0, 0}, {"made by", {}, 0, 0, 0, 0}};
    // Fifteen samples, numbers 3 to 17. With the first one cut to 65534 bytes, sixteen of them
    // take 1,048,544 of the card's 1,048,576 bytes and leave 32.
    for (int i = 3; i <= 17; ++i) module.samples.push_back({"full " + std::to_string(i), square(65534), 0, 64, 0, 0});
    // Sample 18 needs 100 bytes where 32 are left, so it gets none at all rather than a part.
    module.samples.push_back({"tail", square(100), 0, 64, 0, 0}); // the card's 1 MB is taken by then
    Scratch scratch;
    const std::string path = scratch.write("many.mod", writeModule(module));
    ToolRun text = scratch.run({"info", path, "--player", "launcher"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    auto shown = lines(text.out);
    // Whole lines are looked for, wherever they stand. 16 with data are sample 1 and the fifteen
    // full ones; sample 18 counts neither there nor among the names without data, but has its own
    // line as a cut sample.
    for (const std::string& line :
         {std::string("instruments  16 with data"), std::string("names        1 without data"),
          std::string("   2  made by"),
          std::string("   1  big                      65534           0            0      64        +0"),
          std::string("  sample 1: cut to 65534 of its 70000 bytes (a sample holds at most 65534)"),
          std::string("  sample 18: left without data: its 100 bytes do not fit in the card's 1 MB memory")})
        EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << "missing: " << line << "\n" << text.out;

    ToolRun json = scratch.run({"info", path, "--json", "--player", "launcher"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(contains(json.out, "  \"namesWithoutData\": [{\"number\": 2, \"name\": \"made by\"}],\n")) << json.out;
    // The two limits are told apart: "format" for the length a sample may have, "card" for the
    // memory that ran out. A length of 0 means that nothing was loaded.
    EXPECT_TRUE(contains(json.out,
                         "  \"cut\": [{\"number\": 1, \"fileLength\": 70000, \"length\": 65534, \"limit\": "
                         "\"format\"}, {\"number\": 18, \"fileLength\": 100, \"length\": 0, \"limit\": \"card\"}]\n"))
        << json.out;
}

TEST(PlayerToolInfo, FormsAndSignatures) {
    struct Case {
        std::string signature;
        int channels;
        std::vector<std::string> expected;
    };
    // The expected lines are a selection for each form. The instrument in the last case is the one
    // that the 31-instrument form shows with a loop of 200 and 300; here the same numbers come out
    // halved, as 100 and 150.
    const Case cases[] = {
        {"FLT4", 4, {"form         31 instruments", "signature    FLT4", "channels     4"}},
        {"6CHN", 6, {"signature    6CHN", "channels     6", "patterns     3"}},
        {"8CHN", 8, {"signature    8CHN", "channels     8"}},
        {"OCTA", 8, {"signature    OCTA", "channels     8"}},
        // The 15-instrument form keeps its loop in bytes.
        {"",
         4,
         {"form         15 instruments", "signature    none", "channels     4",
          "   1  lead                      1000         100          150      48        -1"}},
    };
    for (const Case& c : cases) {
        // The case without a signature gets a label of its own, so that a failure message does not
        // show a blank.
        SCOPED_TRACE(c.signature.empty() ? "15 instruments" : c.signature);
        Scratch scratch;
        const std::string path = scratch.write("song.mod", writeModule(song(3, c.signature, c.channels)));
        ToolRun run = scratch.run({"info", path, "--player", "launcher"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        auto shown = lines(run.out);
        // A missing line does not stop the loop, so one run reports what else is absent.
        for (const std::string& line : c.expected)
            EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << "missing: " << line << "\n"
                                                                                << run.out;
    }
}

// The tracker player's view of a module of another form: the form named,
// each sample's bits and loop kind, and what the reader mended said.
TEST(PlayerToolInfo, TrackerPlayerShowsTheFormAndItsSamples) {
    S3mDescription module;
    module.title = "s3m test";
    module.patterns.resize(1);
    S3mInstrument wide;
    wide.name = "wide";
    wide.flags = 4 | 1; // 16-bit, looped
    // 4000 bytes of 16-bit data are 2000 samples, and the listing counts in samples: length 2000,
    // and a loop from 100 to 2000 shown as start 100 and length 1900.
    wide.data.assign(4000, 0x40);
    wide.loopBegin = 100;
    wide.loopEnd = 2000;
    module.instruments.push_back(wide);
    Scratch scratch;
    const std::string path = scratch.write("song.s3m", writeS3m(module));
    // No player is named, so this also relies on the tracker being the default.
    ToolRun text = scratch.run({"info", path});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    auto shown = lines(text.out);
    for (const std::string& line :
         {std::string("form         S3M"), std::string("player       tracker"),
          std::string(
              "      1  wide                      2000    16  forward           100         1900      64        +0")})
        EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << "missing: " << line << "\n" << text.out;
    ToolRun json = scratch.run({"info", path, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(contains(json.out, "  \"format\": \"S3M\",\n")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"sample\": 0, \"bits\": 16, \"loop\": \"forward\"")) << json.out;
}

TEST(PlayerToolInfo, FilesThatAreNotModules) {
    ModuleDescription shortOfPatterns = song(1, "");
    // The pattern count follows from the highest number in the order list, so an order of 9 asks
    // for patterns 0 to 9.
    shortOfPatterns.orders[0] = 9; // names ten patterns that the file does not hold
    auto tooShort = writeModule(shortOfPatterns);
    // 600 bytes are the header of the 15-instrument form: 20 for the title, 15 x 30 for the
    // samples, 2 for the song length and restart and 128 for the orders. 1024 bytes more hold one
    // pattern of the ten.
    tooShort.resize(600 + 1024);
    ModuleDescription loud = song(1, "");
    // One above the highest volume the format has, 64. The index counts from 0 and the message
    // from 1, so it names sample 2.
    loud.samples[1].volume = 65;
    const std::string text = "This is a text file, not music.\n";
    std::vector<std::uint8_t> textFile;
    // Forty copies of 32 characters make 1280 bytes, past the 600 of the header, so the text is
    // refused for its contents and not for its length.
    for (int i = 0; i < 40; ++i) textFile.insert(textFile.end(), text.begin(), text.end());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string reason;
    };
    // The text's reason can be worked out: sample 1's volume is byte 45 of the file, 20 + 22 + 2 +
    // 1, which is character 13 of the second copy, a "t", code 116. The zeros get past the volume
    // check, as 0 is a valid volume, and fail on the song length.
    const Case cases[] = {
        {"text", textFile, "sample 1 has volume 116"},
        {"zeros", std::vector<std::uint8_t>(2000, 0), "a 15-instrument song length of 0"},
        {"tiny", std::vector<std::uint8_t>(100, 1), "too short for a 15-instrument module"},
        {"patterns", tooShort, "too short for its 10 patterns"},
        {"volume", writeModule(loud), "sample 2 has volume 65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string path = scratch.write(c.name, c.bytes);
        // Both players' readers tell the same; the tracker player's trace
        // refuses the bytes too, where the launcher's takes any.
        const std::vector<std::vector<std::string>> commands{{"info", path, "--player", "launcher"},
                                                             {"info", path, "--player", "tracker"},
                                                             {"trace", path, "--player", "tracker"}};
        // The reason has to be the same text for each command, since it is compared in full
        // against one expected string.
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0] + " " + command.back());
            ToolRun run = scratch.run(command);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.err,
                      "quandor-player: " + path + ": not a module (no known signature, and " + c.reason + ")\n");
            // A refused file leaves standard output empty, so a script that reads it finds no
            // half-finished listing.
            EXPECT_EQ(run.out, "");
        }
    }
}

TEST(PlayerTool, UsageErrorsAndUnreadableFilesExitWithTwo) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(1)));
    const std::string missing = scratch.file("missing.mod");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error; // the start of standard error
    };
    // Entries that end in a newline fix the whole first line of the message. Those that stop
    // earlier leave the rest open, as where the text after the option's name may be worded
    // differently. scratch.file("") is the folder itself.
    const Case cases[] = {
        {{"info", missing}, 2, "quandor-player: " + missing + ": No such file or directory\n"},
        {{"trace", missing}, 2, "quandor-player: " + missing + ": No such file or directory\n"},
        {{"render", missing, "-o", scratch.file("x.wav")}, 2, "quandor-player: " + missing + ": No such"},
        {{"play", missing}, 2, "quandor-player: " + missing + ": No such file or directory\n"},
        {{"info", scratch.file("")}, 2, "quandor-player: " + scratch.file("") + ": Is a directory\n"},
        {{}, 2, "quandor-player: A subcommand is required"},
        {{"info"}, 2, "quandor-player: FILE is required"},
        {{"info", module, "--bogus"}, 2, "quandor-player: "},
        {{"dance", module},
         2,
         "quandor-player: 'dance' is not a command; the commands are info, play, render and trace\n"},
        {{"--version", "dance"}, 2, "quandor-player: 'dance' is not a command"},
        {{"render", module, "-o", scratch.file("")},
         2,
         "quandor-player: " + scratch.file("") +
             ": is a folder; -o takes a file name ending in .wav, .flac, .mkv or .mp4\n"},
        {{"trace", module, "--port", "300"}, 2, "quandor-player: --port: not a card port"},
        {{"trace", module, "--port", "22"}, 2, "quandor-player: --port: not a card port"},
        {{"trace", module, "--interrupts", "many"}, 2, "quandor-player: "},
        {{"render", module}, 2, "quandor-player: --output is required"},
        {{"render", module, "-o", scratch.file("x.mp3")},
         2,
         "quandor-player: " + scratch.file("x.mp3") + ": cannot tell the file type from its ending"},
        {{"render", module, "-o", scratch.file("x.wav"), "--rate", "22050"}, 2, "quandor-player: --rate"},
        {{"render", module, "-o", scratch.file("x.wav"), "--seconds", "0"}, 2, "quandor-player: --seconds"},
        {{"play", module, "--card", "shiny"}, 2, "quandor-player: --card"},
        {{"play", module, "--record", scratch.file("x.avi")},
         2,
         "quandor-player: " + scratch.file("x.avi") + ": --record takes a file name ending in .mkv or .mp4\n"},
        {{"info", module, "--player", "amiga"}, 2, "quandor-player: --player: "},
        {{"play", module, "--player", ""}, 2, "quandor-player: --player: "},
        {{"--help"}, 0, ""},
        {{"render", "--help"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        ToolRun run = scratch.run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Only the start is compared, over the length of the expected text. An entry with no text
        // therefore accepts whatever standard error holds.
        EXPECT_EQ(run.err.substr(0, c.error.size()), c.error);
        // The help cases exit with 0 and are left out here, because their text belongs on standard
        // output.
        if (c.exitCode == 2) {
            EXPECT_EQ(run.out, "") << "nothing is written before the check";
        }
    }
    ToolRun version = scratch.run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("quandor-player ", 0), 0u) << version.out;
}

// --player on every command: without it each does what it does with the
// default player named, and info says which player timed the song.
TEST(PlayerToolOptions, EveryCommandTakesThePlayerAndDefaultsToOne) {
    // The one place in this test that names the default; a change of default has to be made here.
    const std::string defaultPlayer = "tracker";
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    // The render writes its sound to standard output through "-o -", so its bytes can be compared
    // in the same way as the text of the others.
    const std::vector<std::vector<std::string>> commands{
        {"info", module},
        {"info", module, "--json"},
        {"trace", module, "--interrupts", "300"},
        {"trace", module, "--interrupts", "300", "--rows"},
        {"render", module, "-o", "-", "--seconds", "1"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command.back());
        ToolRun plain = scratch.run(command);
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        std::vector<std::string> named = command;
        // Appended at the end, so the option is accepted after the file and the other options too.
        named.insert(named.end(), {"--player", defaultPlayer});
        ToolRun chosen = scratch.run(named);
        ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
        // A plain truth value keeps a failure from printing two long traces or a second of raw
        // sound.
        EXPECT_TRUE(plain.out == chosen.out);
    }
    // The newlines on both sides make the match a whole line, so a longer player name that begins
    // alike would not pass.
    EXPECT_TRUE(contains(scratch.run({"info", module}).out, "\nplayer       " + defaultPlayer + "\n"));
    EXPECT_TRUE(contains(scratch.run({"info", module, "--player", "launcher"}).out, "\nplayer       launcher\n"));
}

TEST(PlayerToolTrace, ResetHookInterruptsChainAndStopInOrder) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    // The port is read as hexadecimal with or without the 0x in front: "220" means 0x220, not 220.
    for (std::string port : {"220", "0x240"}) {
        SCOPED_TRACE(port);
        const unsigned base = port == "220" ? 0x220 : 0x240;
        ToolRun run = scratch.run({"trace", module, "--interrupts", "120", "--port", port, "--player", "launcher"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto trace = lines(run.out);

        // Gives the index of the first line equal to the text, or trace.size() if there is none.
        // That is why a result is checked against the size before it is used as an index.
        auto at = [&](const std::string& line) {
            return static_cast<std::size_t>(std::find(trace.begin(), trace.end(), line) - trace.begin());
        };
        const std::size_t hook = at("hook");
        ASSERT_LT(hook, trace.size());
        ASSERT_GT(hook, 0u);
        // The card is set up before the timer is hooked, so there is at least one line ahead of
        // the hook and no irq, chain or divisor line among them.
        for (std::size_t i = 0; i < hook; ++i)
            ASSERT_TRUE(trace[i].rfind("out", 0) == 0 || trace[i].rfind("in", 0) == 0)
                << "only card traffic before the hook, line " << i << ": " << trace[i];
        // 1,193,182 / 1193 is about 1000.15, so the timer interrupts roughly a thousand times a
        // second.
        EXPECT_EQ(trace[hook + 1], "divisor 1193");
        char mixOn[32], mixOff[32];
        std::snprintf(mixOn, sizeof mixOn, "out8 %04x 01", base);
        std::snprintf(mixOff, sizeof mixOff, "out8 %04x 03", base);
        // Sound is let through only after the hook and the divisor; the matching line with 03 ends
        // the playback further down.
        EXPECT_EQ(trace[hook + 2], mixOn);

        // irq 1 to 120 in order; chain after the work of 55 and of 110.
        std::size_t previous = hook;
        // Each irq line has to stand after the one before it, so a repeated or swapped number
        // fails here. The chain line belongs to the end of an interrupt's work and thus stands
        // just before the next irq line.
        for (int n = 1; n <= 120; ++n) {
            std::size_t irq = at("irq " + std::to_string(n));
            ASSERT_LT(irq, trace.size()) << "irq " << n;
            ASSERT_GT(irq, previous);
            // The spacing fits the PC's own timer tick of 65536 counts: 55 x 1193 = 65,615 is the
            // first multiple past one tick, and 110 x 1193 = 131,230 the first past two.
            if (n == 56 || n == 111) {
                EXPECT_EQ(trace[irq - 1], "chain") << "before irq " << n;
            }
            previous = irq;
        }
        // Two in the whole trace, so none comes before the first interrupt or after the last.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "chain"), 2);

        // stopPlayback: mix control, divisor 0, unhook, then the voices silenced.
        const std::size_t off = at(mixOff);
        // at() finds the first such line, so this shows both that the stop comes after interrupt
        // 120 and that the same value was not written earlier.
        ASSERT_GT(off, previous);
        EXPECT_EQ(trace[off + 1], "divisor 0");
        EXPECT_EQ(trace[off + 2], "unhook");
        char voice19[32];
        // 13 is hexadecimal for 19. At base 0x220 the line reads "out8 0322 13".
        std::snprintf(voice19, sizeof voice19, "out8 %04x 13", base + 0x102);
        EXPECT_EQ(trace[off + 3], voice19);
        // From here to the end there are port accesses and nothing else: no interrupt may follow
        // the unhook.
        for (std::size_t i = off + 3; i < trace.size(); ++i) {
            unsigned portSeen = 0;
            // The first word is skipped and not counted by sscanf, so 1 means that a port was
            // read. A line without a port, such as "chain", fails here.
            ASSERT_EQ(std::sscanf(trace[i].c_str(), "%*s %x", &portSeen), 1) << trace[i];
            // The card's ports span 0x110 from its base: 0x220 to 0x32f for the first case.
            EXPECT_TRUE(portSeen >= base && portSeen < base + 0x110) << trace[i];
        }
    }
}

TEST(PlayerToolTrace, IsTheSameOnEveryRun) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    ToolRun first = scratch.run({"trace", module, "--interrupts", "500"});
    ToolRun second = scratch.run({"trace", module, "--interrupts", "500"});
    ASSERT_EQ(first.exitCode, 0);
    // Guards the comparison below, which two empty outputs would also pass.
    EXPECT_GT(first.out.size(), 1000u);
    EXPECT_TRUE(first.out == second.out);
}

// --rows: a line per tick and channel, read from the player after each tick's
// voice passes, and no port accesses. Both players make the same of these
// rows; they pan the channels apart differently (the launcher's loader a
// little, the tracker player as the Amiga did).
TEST(PlayerToolTrace, RowsShowEachTickOfEachChannel) {
    Scratch scratch;
    ModuleDescription module = song(1);
    Pattern& pattern = module.patterns[0];
    // Notes of instruments with finetunes -1 and 3: C-2 and C-1 at their own periods.
    pattern.rows[0][0] = {1, 428, 0xF, 3};  // speed 3
    // The command replaces the instrument's own volume of 64 from the first tick on. The trace
    // writes the parameter in hexadecimal, so 32 appears as 20.
    pattern.rows[0][1] = {2, 856, 0xC, 32}; // volume 32
    // Tick 0 of the row still has 48; ticks 1 and 2 take one off each, to 47 and 46. The cell
    // holds no note, so period 431 and instrument 1 stay from the row before.
    pattern.rows[1][0] = {0, 0, 0xA, 0x01}; // volume slide down on the ticks after the row's
    const std::string path = scratch.write("rows.mod", writeModule(module));
    // Each tick's four channels, the pan left out: "P" stands for it.
    const std::vector<std::string> ticks[] = {
        {"1 0 0 1 C-4 431 1 48 P 0f 03", "1 0 0 2 C-3 838 2 32 P 0c 20"},
        {"1 0 1 1 C-4 431 1 48 P 0f 03", "1 0 1 2 C-3 838 2 32 P 0c 20"},
        {"1 0 2 1 C-4 431 1 48 P 0f 03", "1 0 2 2 C-3 838 2 32 P 0c 20"},
        {"1 1 0 1 C-4 431 1 48 P 0a 01", "1 1 0 2 C-3 838 2 32 P 00 00"},
        {"1 1 1 1 C-4 431 1 47 P 0a 01", "1 1 1 2 C-3 838 2 32 P 00 00"},
        {"1 1 2 1 C-4 431 1 46 P 0a 01", "1 1 2 2 C-3 838 2 32 P 00 00"},
    };
    // The pan is the one column in which the players differ, so it is filled in per player and the
    // rest of the table is shared.
    const struct {
        const char* player;
        std::array<const char*, 4> pans;
    } players[] = {{"launcher", {"6", "9", "9", "6"}}, {"tracker", {"0", "15", "15", "0"}}};
    for (const auto& player : players) {
        SCOPED_TRACE(player.player);
        std::vector<std::string> expected{"# order row tick channel note period instrument volume pan effect param"};
        for (const auto& tick : ticks) {
            // The first six characters are order, row and tick with their blanks, as in "1 0 2 ".
            // This holds as long as each of them is a single digit.
            const std::string at = tick[0].substr(0, 6);
            // Channels 3 and 4 never get a note, so they show dashes and zeros, but they still
            // have their line and their pan.
            const std::vector<std::string> channels{tick[0], tick[1], at + "3 --- 0 0 0 P 00 00",
                                                    at + "4 --- 0 0 0 P 00 00"};
            for (std::size_t c = 0; c < 4; ++c) {
                std::string line = channels[c];
                // The three characters " P " are replaced together, so the blanks around the pan
                // are put back with it.
                line.replace(line.find(" P "), 3, std::string(" ") + player.pans[c] + " ");
                expected.push_back(line);
            }
        }
        // A tick each 20 interrupts: six ticks at least, two rows (the
        // players' first ticks fall at different interrupts).
        ToolRun run = scratch.run({"trace", path, "--rows", "--interrupts", "130", "--player", player.player});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> shown = lines(run.out);
        // Must come before the resize: a shorter trace would be filled up with empty lines instead
        // of being reported as too short. 25 lines are expected, the heading and 6 ticks of 4
        // channels.
        ASSERT_GE(shown.size(), expected.size());
        // Drops the ticks beyond the six, whose number depends on where the player's first tick
        // falls.
        shown.resize(expected.size());
        EXPECT_EQ(shown, expected);
        EXPECT_FALSE(contains(run.out, "irq ")) << "--rows has no port lines";
    }

    // Without --rows the same run is the port trace, as it always was.
    ToolRun ports = scratch.run({"trace", path, "--interrupts", "130", "--player", "launcher"});
    ASSERT_EQ(ports.exitCode, 0) << ports.err;
    EXPECT_EQ(ports.out.rfind("out8 ", 0), 0u);
}

TEST(PlayerToolTrace, LoadOutOfMemoryTracesWhatItDidThenFails) {
    Scratch scratch;
    ModuleDescription big = song(1, "8CHN", 8);
    big.orders[0] = 40; // 41 patterns of 8 channels: 82 KB, and then no room for the 64 KB staging block
    const std::string module = scratch.write("big.mod", writeModule(big));
    // The 100 KB limit lets the patterns in, 41 x 64 x 8 x 4 = 83,968 bytes, and fails on the
    // block after them, so the load stops halfway with the card already touched.
    ToolRun run = scratch.run({"trace", module, "--player", "launcher"}, {"QUANDOR_MEMORY_KB=100"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "quandor-player: " + module + ": not enough memory to load it\n");
    // What was traced up to the failure is still written out, unlike for a file that is refused
    // before the player starts.
    EXPECT_FALSE(run.out.empty()) << "the card reset is traced";
    EXPECT_FALSE(contains(run.out, "hook"));
}

TEST(PlayerToolRender, OnePassEndsBeforeARowIsPlayedAgain) {
    constexpr std::uint64_t firstRow = 21; // interrupts from the hook to the first row
    ModuleDescription plain = song(2);
    ModuleDescription jump = song(2);
    // Command B with 0 jumps to order 0 after row 15, so the pass consists of rows 0 to 15,
    // sixteen in all.
    jump.patterns[0].rows[15][1] = {0, 0, 0xB, 0};
    ModuleDescription fast = song(1);
    fast.patterns[0].rows[0][1] = {0, 0, 0xF, 3};
    ModuleDescription restart = song(3);
    // After the last order the song would go on at order 1, whose rows have been heard; the pass
    // therefore ends after three patterns, just as without a restart position.
    restart.restartPosition = 1;
    ModuleDescription broken = song(2);
    // The break's parameter is read as two decimal digits: 0x32 means row 32, not 50. Rows 0 to 10
    // of the first pattern and 32 to 63 of the second are heard, 11 + 32 rows.
    broken.patterns[0].rows[10][2] = {0, 0, 0xD, 0x32};
    struct Case {
        const char* name;
        ModuleDescription module;
        std::uint64_t interrupts; // up to the row heard again
    };
    // A row takes 6 ticks of 20 interrupts, 120; at speed 3 it takes 60. Two patterns end at 21 +
    // 128 x 120 = 15,381 interrupts.
    const Case cases[] = {
        {"two patterns", plain, firstRow + 128 * 120},
        {"jump back at row 15", jump, firstRow + 16 * 120},
        {"speed 3", fast, firstRow + 64 * 60},
        {"restart at order 1", restart, firstRow + 192 * 120},
        {"break to row 32", broken, firstRow + (11 + 32) * 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string module = scratch.write("song.mod", writeModule(c.module));
        const std::string out = scratch.file("out.wav");
        ToolRun run = scratch.run({"render", module, "-o", out, "--player", "launcher"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << "no progress bar when standard error is not a terminal";
        WavFacts wav = readWav(out);
        ASSERT_TRUE(wav.opened);
        // The length is compared in frames at the file's own rate, so a pass that is one row too
        // long or too short cannot hide in rounding.
        EXPECT_EQ(wav.frames, framesAfterInterrupts(c.interrupts, wav.rate)) << "rate " << wav.rate;
        EXPECT_GT(wav.peak, 1000) << "the song is heard";
    }
}

TEST(PlayerToolRender, SecondsGiveExactLengthsTheSameOnEveryRun) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    struct Case {
        std::vector<std::string> options;
        const char* file;
        double seconds;
        int rate; // 0: the card's
    };
    // With a rate given the frame counts are fixed: 1.5 s at 48000 is 72,000, 0.75 s at 44100 is
    // 33,075. The clean card has 44100 without being asked.
    const Case cases[] = {
        {{"--seconds", "1.5"}, "native.wav", 1.5, 0},
        {{"--seconds", "1.5", "--rate", "48000"}, "48k.wav", 1.5, 48000},
        {{"--seconds", "0.75", "--rate", "44100"}, "44k.flac", 0.75, 44100},
        {{"--seconds", "2", "--card", "clean"}, "clean.wav", 2, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> arguments{"render", module, "-o", scratch.file(c.file)};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ToolRun run = scratch.run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        WavFacts wav = readWav(scratch.file(c.file));
        ASSERT_TRUE(wav.opened);
        if (c.rate) {
            EXPECT_EQ(wav.rate, c.rate);
        }
        // Worked from the rate found in the file, so the case that leaves the rate to the card
        // needs no number of its own.
        EXPECT_EQ(wav.frames, static_cast<std::uint64_t>(std::llround(c.seconds * wav.rate)));
        EXPECT_GT(wav.peak, 1000);

        // Read before the second render, which writes over the same file; --force is what lets it.
        const std::string first = slurp(scratch.file(c.file));
        arguments.push_back("--force");
        ASSERT_EQ(scratch.run(arguments).exitCode, 0);
        EXPECT_TRUE(first == slurp(scratch.file(c.file))) << "a second render differs";
    }
}

TEST(PlayerToolRender, KeepsAnExistingFileWithoutForce) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(1)));
    // Four bytes that are no sound file, so the checks can tell an untouched file from one that
    // was opened and cut short.
    const std::string out = scratch.write("taken.wav", {'k', 'e', 'e', 'p'});
    ToolRun refused = scratch.run({"render", module, "-o", out, "--seconds", "0.1"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "quandor-player: " + out + ": already exists (--force overwrites it)\n");
    EXPECT_EQ(slurp(out), "keep");

    // The same command with --force must replace the whole file: it opens as sound afterwards,
    // which "keep" would not.
    ToolRun forced = scratch.run({"render", module, "-o", out, "--seconds", "0.1", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(readWav(out).opened);
}

TEST(PlayerToolPlay, QuitKeysStopAndNoDisplayGoesToAPipe) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(1)));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keys;
        int exitCode;
    };
    // The keys come from a file used as standard input. ESC is its single byte, so nothing follows
    // that could make it the start of an arrow key's sequence.
    const Case cases[] = {
        {"q", {'q'}, 0},
        {"Esc alone", {0x1B}, 0},
        // Ctrl-C means SIGINT, so that a shell loop over files can be broken.
        {"Ctrl-C as a byte", {0x03}, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string keys = scratch.write("keys", c.keys);
        // SDL's dummy driver lets play run on a machine without a sound device.
        ToolRun run = scratch.run({"play", module}, {"SDL_AUDIODRIVER=dummy"}, keys);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// --seconds that end exactly on an interrupt (k x 1193 / 1,193,182 s) still
// give the whole length: the interrupts that fill it are all rendered, and
// the frames are those of a longer render, to the last one.
TEST(PlayerToolRender, SecondsOnAnInterruptBoundaryGiveTheExactLength) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    // Reaches past the longest case, 2999 interrupts or 2.9985 s, so that each shorter render at
    // the native rate can be compared with its beginning.
    ASSERT_EQ(scratch.run({"render", module, "-o", scratch.file("long.wav"), "--seconds", "3"}).exitCode, 0);
    const WavFacts longer = readWav(scratch.file("long.wav"));
    ASSERT_TRUE(longer.opened);
    for (const int interrupts : {2, 7, 1000, 2999}) {
        for (const char* rate : {"native", "48000"}) {
            SCOPED_TRACE(std::to_string(interrupts) + " interrupts at " + rate);
            // The product lands on the interrupt itself: 1000 interrupts are 0.99985 s, which at
            // 48000 is 47,992.7 and rounds to 47,993 frames.
            const double seconds = interrupts * 1193.0 / 1'193'182.0;
            char text[32];
            // 17 significant digits bring back the same double when the text is read. Fewer could
            // move the time to one side of the interrupt, and the boundary would not be tested.
            std::snprintf(text, sizeof text, "%.17g", seconds);
            const std::string out = scratch.file("boundary.wav");
            ToolRun run = scratch.run({"render", module, "-o", out, "--seconds", text, "--rate", rate, "--force"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const WavFacts wav = readWav(out);
            ASSERT_TRUE(wav.opened);
            EXPECT_EQ(wav.frames, static_cast<std::uint64_t>(std::llround(seconds * wav.rate)));
            // The long render was made at the native rate, so samples at another rate have nothing
            // to be compared with.
            if (wav.rate == longer.rate) {
                // std::equal is given no end for the second range, so the longer render has to
                // hold at least as many samples.
                ASSERT_LE(wav.samples.size(), longer.samples.size());
                EXPECT_TRUE(std::equal(wav.samples.begin(), wav.samples.end(), longer.samples.begin()))
                    << "not the first frames of a longer render";
            }
        }
    }
}

} // namespace
} // namespace quandor
