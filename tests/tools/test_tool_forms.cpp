// The tools on the forms besides the MOD: an S3M and an XM through info,
// render and trace, and the card memory rule said where a user sees it.
#include "tools/tool_fixture.h"

#include "module_writer/s3m_writer.h"

namespace quandor {
namespace {

using namespace testing;

// An S3M of two patterns, a note every four rows in its first channel
// (the orders' 254 marker passed over, 255 their end).
S3mDescription s3mSong() {
    S3mDescription d;
    d.title = "s3m test";
    d.orders = {0, 254, 1, 255, 0};
    d.patterns.resize(2);
    for (S3mPattern& pattern : d.patterns)
        for (unsigned row = 0; row < 64; row += 4) pattern.rows[row].push_back({0, true, 0x40, 1});
    S3mInstrument tone;
    tone.name = "tone";
    tone.flags = 1;
    for (unsigned i = 0; i < 1000; ++i) tone.data.push_back((i / 16) % 2 ? 0xD0 : 0x30);
    tone.loopEnd = 1000;
    d.instruments = {tone};
    return d;
}

TEST(PlayerToolForms, InfoNamesAnXmInstrumentAndEachOfItsSamples) {
    Scratch scratch;
    const std::string path = scratch.write("song.xm", writeXm(xmSong()));
    ToolRun text = scratch.run({"info", path});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.err, "");
    const std::string expected =
        "form         XM\n"
        "signature    FastTracker v2.00\n"
        "channels     4\n"
        "song length  2\n"
        "restart      0\n"
        "patterns     2\n"
        "orders       0 1\n"
        "player       tracker\n"
        "time         0:19.7 (one pass)\n" // 164 rows of six ticks at 50 a second
        "instruments  1 with data (2 samples)\n"
        "      #  name                    length  bits  loop       loop start  loop length  volume  finetune\n"
        "      1  keys\n"
        "    1.1  low                       1000     8  forward             0         1000      64        +0\n"
        "    1.2  high                       600    16  ping-pong           0          600      64        +0\n";
    EXPECT_TRUE(contains(text.out, expected)) << text.out;
    ToolRun json = scratch.run({"info", path, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(contains(json.out, "\"name\": \"high\", \"length\": 600, \"loopStart\": 0, \"loopLength\": 600, "
                                   "\"volume\": 64, \"finetune\": 0, \"sample\": 2, \"instrumentName\": \"keys\", "
                                   "\"bits\": 16, \"loop\": \"ping-pong\"}"))
        << json.out;
}

// render and trace as they take a MOD: passes, a start inside the song, the
// rows as the player read them (an XM pattern's past row 63 too).
TEST(PlayerToolForms, RenderAndTraceTakeTheOtherForms) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        double pass;                // seconds
        std::string lastRow, after; // trace --rows: the first pattern's last row, and the next order's first
    };
    const Case cases[] = {
        {"song.s3m", writeS3m(s3mSong()), 128 * 0.12, "1 63 5 1 ", "2 0 0 1 "},
        {"song.xm", writeXm(xmSong()), 164 * 0.12, "1 99 5 1 ", "2 0 0 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string path = scratch.write(c.name, c.bytes);
        auto render = [&](const std::string& name, std::vector<std::string> options) {
            std::vector<std::string> arguments{"render", path, "-o", scratch.file(name)};
            arguments.insert(arguments.end(), options.begin(), options.end());
            ToolRun run = scratch.run(arguments);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            return readWav(scratch.file(name));
        };
        const WavFacts once = render("once.wav", {}), twice = render("twice.wav", {"--loops", "2"});
        EXPECT_NEAR(static_cast<double>(once.frames) / once.rate, c.pass, 0.03);
        EXPECT_NEAR(static_cast<double>(twice.frames - once.frames) / once.rate, c.pass, 0.03);
        EXPECT_TRUE(std::equal(once.samples.begin(), once.samples.end(), twice.samples.begin()))
            << "the second pass follows the first";
        // Heard to the end: the last second holds sound.
        const auto lastSecond = once.samples.end() - 2 * once.rate;
        EXPECT_TRUE(std::any_of(lastSecond, once.samples.end(), [](short s) { return s != 0; }));

        const WavFacts tail = render("tail.wav", {"--start", "5"});
        const auto skipped = static_cast<std::size_t>(5 * once.rate);
        ASSERT_EQ(tail.frames, once.frames - skipped);
        EXPECT_TRUE(std::equal(tail.samples.begin(), tail.samples.end(),
                               once.samples.begin() + 2 * static_cast<long>(skipped)));

        ToolRun rows = scratch.run({"trace", path, "--rows", "--interrupts", "20000"});
        ASSERT_EQ(rows.exitCode, 0) << rows.err;
        EXPECT_TRUE(contains(rows.out, "\n" + c.lastRow)) << rows.out.substr(0, 2000);
        EXPECT_TRUE(contains(rows.out, "\n" + c.after));
        ToolRun traffic = scratch.run({"trace", path, "--interrupts", "200"});
        ASSERT_EQ(traffic.exitCode, 0) << traffic.err;
        EXPECT_GT(lines(traffic.out).size(), 100u) << "the card's traffic of the first ticks";
    }
}

// Samples beyond the card's 1 MB: info and render say which and how many
// bytes, and the render plays the rest.
TEST(PlayerToolForms, WhatTheCardCannotHoldIsSaid) {
    XmDescription d = xmSong();
    for (int i = 0; i < 3; ++i) {
        XmInstrument big;
        big.samples = {xmTone(400'000, false, 1)};
        d.instruments.push_back(big);
    }
    Scratch scratch;
    const std::string path = scratch.write("big.xm", writeXm(d));
    // The 16-bit sample kept as an 8-bit one first, then what still does not fit left out.
    const std::string notice =
        "quandor-player: " + path +
        ": the 16-bit samples are kept as 8-bit ones for all samples to fit in the card's memory\n"
        "quandor-player: " +
        path + ": sample 4 (400000 bytes) does not fit in the card's memory and stays silent\n";
    ToolRun info = scratch.run({"info", path});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, notice);
    ToolRun render = scratch.run({"render", path, "-o", scratch.file("big.wav"), "--seconds", "2"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    EXPECT_EQ(render.err, notice);
    EXPECT_GT(readWav(scratch.file("big.wav")).peak, 0);
}

} // namespace
} // namespace quandor
