// play's display laid out at every window size, its keys decoded and the
// orders they seek to, its pacing through a pause, its voice levels read from
// the card and their bars, its output volume and stereo separation.
#include "gus/card_rig.h"
#include "levels.h"
#include "live_display.h"
#include "output_volume.h"
#include "play_keys.h"
#include "stereo_width.h"
#include "tools/player_terminal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace quandor {
namespace {

song::SongView eightChannelSong() {
    song::SongView s;
    s.channelCount = 8;
    s.songLength = 12;
    s.position = {3, 17};
    s.speed = 6;
    s.ticksPerSecond = 50;
    s.beatsPerMinute = 125;
    for (auto& channel : s.channels) {
        channel.volume = 64;
        channel.period = 428;
        channel.instrument = 31;
    }
    return s;
}

tool::DisplayFacts longTexts() {
    tool::DisplayFacts facts;
    facts.fileName = "a file name long enough to be cut anywhere.mod";
    facts.title = "twenty byte title!!!";
    for (int i = 0; i < 31; ++i) facts.sampleNames.emplace_back(22, static_cast<char>('a' + i % 26));
    facts.seconds = 65;
    facts.totalSeconds = 200;
    facts.cardRate = 30870;
    facts.deviceRate = 48000;
    facts.levels.fill(1);
    return facts;
}

TEST(PlayDisplay, FitsEveryWindowFromTwentyByFiveAndKeepsTheMostImportantLines) {
    const song::SongView state = eightChannelSong();
    GusCard card(CardMode::authentic);
    const tool::DisplayFacts facts = longTexts();
    for (int width = 20; width <= 140; ++width)
        for (int height = 5; height <= 50; ++height) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            const auto lines = tool::displayLines(state, card, facts, width, height);
            ASSERT_LE(static_cast<int>(lines.size()), height);
            for (const auto& line : lines) ASSERT_LE(static_cast<int>(line.size()), width) << line;
            ASSERT_EQ(lines[0].rfind("1:05/3:20", 0), 0u) << lines[0];
            ASSERT_EQ(lines[1].rfind("ord", 0), 0u) << lines[1];
            // Channels come before the pattern and the names, as many as fit.
            for (int c = 0; c < 8 && 3 + c < height; ++c)
                ASSERT_EQ(lines[static_cast<std::size_t>(3 + c)].rfind(std::to_string(c + 1) + " [", 0), 0u);

            testing::ScreenModel screen(width, height);
            screen.feed(tool::drawDisplay(state, card, facts, width, height));
            ASSERT_EQ(screen.fault(), "");
        }
}

TEST(PlayDisplay, AtEightyColumnsTheStatusAndEveryChannelAreWhole) {
    const song::SongView state = eightChannelSong();
    GusCard card(CardMode::authentic);
    const auto lines = tool::displayLines(state, card, longTexts(), 80, 24);
    EXPECT_EQ(lines[1], "ord 3/12 row 17 125bpm 50.0Hz spd 6 pat 0 vol 100% st 100% once launcher");
    EXPECT_EQ(lines[2], "spc pause <> order [] 10s Home n/p file +- vol {} st 1-0 mute Tab l loop q quit");
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(lines[static_cast<std::size_t>(3 + c)],
                  std::to_string(c + 1) + " [################] 64 C-2 31 stop pos 00000 step 0000 vol 000 -- pan 7");
    EXPECT_EQ(lines[11], "card 30870 Hz  device 48000 Hz  underruns 0  dropped frames 0");
}

// A song of 32 channels on 80 columns: ten channel lines from the first shown
// (Tab moves on by ten), the status says which, and the pattern shows whole
// channels from the same one on, as many as fit.
TEST(PlayDisplay, ManyChannelsShowAPageAtATime) {
    song::SongView state = eightChannelSong();
    state.channelCount = 32;
    for (unsigned row = 0; row < 64; ++row)
        for (unsigned c = 0; c < 32; ++c) state.cells.push_back({428, static_cast<std::uint16_t>(c + 1), 0, 0});
    GusCard card(CardMode::authentic);
    struct Case {
        unsigned first;
        std::string page;
        std::vector<std::string> channelStarts;
        std::string patternRow; // the row playing
    };
    const Case cases[] = {
        {0,
         "ch 1-10/32",
         {" 1 [", " 2 [", " 3 [", " 4 [", " 5 [", " 6 [", " 7 [", " 8 [", " 9 [", "10 ["},
         ">17 C-2 01 C-2 02 C-2 03 C-2 04 C-2 05 C-2 06 C-2 07 C-2 08 C-2 09 C-2 10 "},
        {20,
         "ch 21-30/32",
         {"21 [", "22 [", "23 [", "24 [", "25 [", "26 [", "27 [", "28 [", "29 [", "30 ["},
         ">17 C-2 21 C-2 22 C-2 23 C-2 24 C-2 25 C-2 26 C-2 27 C-2 28 C-2 29 C-2 30 "},
        {30, "ch 31-32/32", {"31 [", "32 ["}, ">17 | C-2 31 000 | C-2 32 000 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        tool::DisplayFacts facts = longTexts();
        facts.firstChannel = c.first;
        const auto lines = tool::displayLines(state, card, facts, 80, 40);
        EXPECT_TRUE(lines[1].find(c.page) != std::string::npos) << lines[1];
        for (std::size_t i = 0; i < c.channelStarts.size(); ++i)
            EXPECT_EQ(lines[3 + i].rfind(c.channelStarts[i], 0), 0u) << lines[3 + i];
        EXPECT_EQ(lines[3 + c.channelStarts.size()].rfind("card ", 0), 0u) << "no more channel lines";
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.patternRow), lines.end()) << "the pattern's row";
        for (const auto& line : lines) EXPECT_LE(line.size(), 80u);
    }
}

// The device's line carries both counts, live: a count is never cut to a
// shorter number, and when the window is too narrow for both, the dropped
// frames go first, whole, and then the underruns.
TEST(PlayDisplay, DeviceLineShowsUnderrunsAndDroppedFrames) {
    const song::SongView state = eightChannelSong();
    GusCard card(CardMode::authentic);
    struct Case {
        int deviceRate;
        std::uint64_t underruns;
        std::uint64_t dropped;
        int width;
        std::string line;
    };
    const Case cases[] = {
        {48000, 0, 0, 80, "card 30870 Hz  device 48000 Hz  underruns 0  dropped frames 0"},
        {48000, 3, 0, 80, "card 30870 Hz  device 48000 Hz  underruns 3  dropped frames 0"},
        {48000, 0, 1331, 80, "card 30870 Hz  device 48000 Hz  underruns 0  dropped frames 1331"},
        {44100, 18446744073709551615ull, 18446744073709551615ull, 140,
         "card 30870 Hz  device 44100 Hz  underruns 18446744073709551615  dropped frames 18446744073709551615"},
        // One column short of the whole line: the dropped frames go whole.
        {48000, 7, 12345, 64, "card 30870 Hz  device 48000 Hz  underruns 7"},
        {48000, 7, 12345, 65, "card 30870 Hz  device 48000 Hz  underruns 7  dropped frames 12345"},
        {48000, 7, 12345, 40, "card 30870 Hz  device 48000 Hz"},
        // No device: nothing to count, whatever the counts say.
        {0, 5, 5, 80, "card 30870 Hz  no sound device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        tool::DisplayFacts facts = longTexts();
        facts.deviceRate = c.deviceRate;
        facts.underruns = c.underruns;
        facts.droppedFrames = c.dropped;
        const auto lines = tool::displayLines(state, card, facts, c.width, 24);
        ASSERT_GT(lines.size(), 11u);
        EXPECT_EQ(lines[11], c.line);
    }
}

// The names of a song's samples, often a message, in columns of 26
// characters read down each column, so that a message in them runs on in
// slot order.
TEST(PlayDisplay, SampleNamesReadDownEachColumn) {
    const song::SongView state = eightChannelSong();
    GusCard card(CardMode::authentic);
    tool::DisplayFacts facts = longTexts();
    facts.sampleNames = {"the", "message", "goes", "down", "each", "column", "first"};
    // 60 columns hold two columns of names; 20 rows leave 8 for the rows
    // and the names, which take half of it: every name in four lines.
    const auto lines = tool::displayLines(state, card, facts, 60, 20);
    ASSERT_EQ(lines.size(), 20u);
    const std::vector<std::string> names(lines.end() - 4, lines.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{" 1 the                     5 each", " 2 message                 6 column",
                                        " 3 goes                    7 first", " 4 down"}));
}

TEST(PlayKeys, DecodesWhatTerminalsSend) {
    using tool::KeyAction;
    struct Case {
        std::string bytes;
        std::vector<KeyAction> actions;
    };
    const Case cases[] = {
        {" ", {KeyAction::pause}},
        {"\x1b[D\x1b[C", {KeyAction::previousOrder, KeyAction::nextOrder}},
        {"\x1bOD\x1bOC", {KeyAction::previousOrder, KeyAction::nextOrder}},
        {"\x1b[H", {KeyAction::restart}},
        {"\x1bOH", {KeyAction::restart}},
        {"\x1b[1~", {KeyAction::restart}},
        {"\x1b[7~", {KeyAction::restart}},
        {"np+=-_lL",
         {KeyAction::nextFile, KeyAction::previousFile, KeyAction::louder, KeyAction::louder, KeyAction::quieter,
          KeyAction::quieter, KeyAction::loop, KeyAction::loop}},
        {"q", {KeyAction::quit}},
        {"\x1b", {KeyAction::quit}},
        {"\x03", {KeyAction::interrupt}},
        // Sequences not in the list (F5, Up, End, Page Down) do nothing, nor do they stop.
        {"\x1b[15~\x1b[A\x1b[F\x1b[6~", {}},
        {"x", {}},
        // Seconds, stereo and the channels shown.
        {"[]{}\t",
         {KeyAction::backSeconds, KeyAction::forwardSeconds, KeyAction::narrower, KeyAction::wider,
          KeyAction::nextChannels}},
        // Esc with a key at once stands alone: it quits, and the key is a key.
        {"\x1bn", {KeyAction::quit, KeyAction::nextFile}},
        {"\x1b\x1b", {KeyAction::quit, KeyAction::quit}},
        // Modifiers: an arrow is still the arrow; Home is only the plain one.
        {"\x1b[1;5D\x1b[1;5~", {KeyAction::previousOrder}},
        // A sequence the read cuts short is passed over, nothing after it lost.
        {"\x1b[1", {}},
        {" \x1b[", {KeyAction::pause}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        std::vector<KeyAction> seen;
        for (const auto& key : tool::decodeKeys(c.bytes.data(), c.bytes.size())) seen.push_back(key.action);
        EXPECT_EQ(seen, c.actions);
    }
    // 1 to 9 and 0: the first to the tenth of the channels shown.
    const auto mutes = tool::decodeKeys("190", 3);
    ASSERT_EQ(mutes.size(), 3u);
    EXPECT_EQ(mutes[0].channel, 0);
    EXPECT_EQ(mutes[1].channel, 8);
    EXPECT_EQ(mutes[2].channel, 9);
    for (const auto& key : mutes) EXPECT_EQ(key.action, KeyAction::mute);
}

// Left, right and Home move by orders; right at the last order has nowhere
// to go and leaves the song playing where it is.
TEST(PlayKeys, SeekKeysGoToTheOrderBeforeOrAfterOrTheFirst) {
    using tool::KeyAction;
    struct Case {
        KeyAction action;
        unsigned orderShown;
        std::optional<unsigned> target;
    };
    const Case cases[] = {
        {KeyAction::nextOrder, 1, 1u},           {KeyAction::nextOrder, 3, 3u},
        {KeyAction::nextOrder, 4, std::nullopt},                                    // the last of four
        {KeyAction::nextOrder, 0, 1u},                                              // before the first row
        {KeyAction::previousOrder, 3, 1u},       {KeyAction::previousOrder, 1, 0u}, // the first order from its start
        {KeyAction::previousOrder, 0, 0u},       {KeyAction::restart, 4, 0u},
        {KeyAction::pause, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.action)) + " at order " + std::to_string(c.orderShown));
        EXPECT_EQ(tool::seekTarget(c.action, c.orderShown, 4), c.target);
    }
    EXPECT_EQ(tool::seekTarget(KeyAction::nextOrder, 1, 1), std::nullopt) << "a song of one order";
}

// A bar is the level in decibels of amplitude on a 48 dB scale: full scale
// fills it, half the amplitude (-6 dB) an eighth less, -24 dB half of it,
// -48 dB and below nothing.
TEST(PlayLevels, BarsShowAmplitudeDecibelsOnA48DbScale) {
    struct Case {
        double level;
        double bar;
    };
    const Case cases[] = {
        {1, 1},
        {2, 1},
        {0.5, (48 - 20 * std::log10(2.0)) / 48},
        {std::pow(10.0, -24.0 / 20), 0.5},
        {std::pow(10.0, -36.0 / 20), 0.25},
        {std::pow(10.0, -48.0 / 20), 0},
        {1e-4, 0},
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(tool::levelBar(c.level), c.bar, 1e-9);
    }
}

TEST(PlayLevels, FollowTheSampleTheVoicePlaysTimesItsGain) {
    constexpr std::uint32_t at = 0x1000;
    struct Case {
        const char* name;
        std::uint8_t voiceControl;
        std::uint16_t volume12;
        bool silentData;
        double expected;
    };
    const double full = 200.0 / 256; // the swing of +-100, at gain 1
    const Case cases[] = {
        {"loop, full volume", 0x08, 0xFFF, false, full},
        {"loop, volume f00", 0x08, 0xF00, false, full * 256 / 511},
        {"one shot up to its end", 0x00, 0xFFF, false, full},
        {"volume 0", 0x08, 0, false, 0},
        {"silent data at full volume", 0x08, 0xFFF, true, 0},
        {"stopped", 0x03, 0xFFF, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CardRig rig;
        rig.start();
        std::vector<int> data(32);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = c.silentData ? 0 : (i % 2 ? -100 : 100);
        rig.writeSamples(at, data);
        // Loud bytes past the end: read only if the level ignored the loop or the end.
        rig.writeSamples(at + 32, std::vector<int>(64, 127));
        rig.writeSamples(at + 96, std::vector<int>(64, -128));
        rig.setUpVoice(0, {at}, c.volume12);
        rig.writeAddress(0x02, {at});
        rig.writeAddress(0x04, {at + 32});
        rig.writeRegister16(0x01, 0x400);
        rig.writeRegister8(0x00, c.voiceControl);
        EXPECT_NEAR(tool::voiceLevel(rig.card, 0), c.expected, 1e-9);
    }
}

class KeptFrames final : public FrameSink {
public:
    void writeFrames(const std::int16_t* frames, std::size_t count, double) override {
        samples.assign(frames, frames + count * 2);
    }
    std::vector<std::int16_t> samples;
};

TEST(PlayVolume, ScalesTheFramesAfterTheCardAndLeavesThemExactAtFull) {
    const std::vector<std::int16_t> frames{32767, -32768, 1001, -1001, 20000, -20000};
    struct Case {
        int louder, quieter;
        std::vector<std::int16_t> expected;
    };
    const Case cases[] = {
        {0, 0, frames},
        {0, 5, {16383, -16384, 500, -500, 10000, -10000}},
        {0, 15, {0, 0, 0, 0, 0, 0}},
        {15, 0, {32767, -32768, 2002, -2002, 32767, -32768}}, // 200 % at most, clipped
    };
    for (const Case& c : cases) {
        KeptFrames kept;
        tool::OutputVolume volume(kept);
        for (int i = 0; i < c.louder; ++i) volume.louder();
        for (int i = 0; i < c.quieter; ++i) volume.quieter();
        SCOPED_TRACE(volume.percent());
        volume.writeFrames(frames.data(), frames.size() / 2, 30870);
        EXPECT_EQ(kept.samples, c.expected);
    }
}

TEST(PlayStereo, NarrowsTheSidesTowardTheirMeanAndLeavesThemExactAtFull) {
    // Hard left, hard right, a centred sample and full scale both ways.
    const std::vector<std::int16_t> frames{1000, 0, 0, -1000, 500, 500, 32767, -32768};
    struct Case {
        int percent;
        int narrower; // key presses after it
        std::vector<std::int16_t> expected;
    };
    const Case cases[] = {
        {100, 0, frames},
        {0, 0, {500, 500, -500, -500, 500, 500, -1, -1}}, // halves away from 0
        {50, 0, {750, 250, -250, -750, 500, 500, 16383, -16384}},
        {100, 5, {750, 250, -250, -750, 500, 500, 16383, -16384}},
        {30, 5, {500, 500, -500, -500, 500, 500, -1, -1}}, // never below mono
    };
    for (const Case& c : cases) {
        KeptFrames kept;
        tool::StereoWidth stereo(kept, c.percent);
        for (int i = 0; i < c.narrower; ++i) stereo.narrower();
        SCOPED_TRACE(stereo.percent());
        stereo.writeFrames(frames.data(), frames.size() / 2, 44100);
        EXPECT_EQ(kept.samples, c.expected);
    }
    KeptFrames kept;
    tool::StereoWidth stereo(kept, 90);
    stereo.wider();
    stereo.wider();
    EXPECT_EQ(stereo.percent(), 100) << "never past the card's own pans";
}

} // namespace
} // namespace quandor
