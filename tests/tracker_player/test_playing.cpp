// The player on the machine: its ticks between the timer's interrupts, what
// it tells the tools of the next row, and its voices on the emulated card
// (frequency control, pans, swaps, one-shots, sample changes, mutes, seeks,
// card memory).
#include "module_writer/module_writer.h"
#include "player_rig.h"
#include "support/temp_dir.h"

#include <limits>

namespace quandor::tracker::test {
namespace {

// Tick j (from 0) is due 2.5 j / tempo seconds after the first interrupt,
// and falls on the first interrupt at or after that moment: interrupt
// 1 + ceil(j x 2,982,955 / (1,193 x tempo)).
TEST(TrackerTiming, TicksFallOnTheFirstInterruptAtOrAfterTheirMomentAndTheRowsAreForetold) {
    for (unsigned tempo : {125u, 137u, 255u, 32u}) {
        SCOPED_TRACE(tempo);
        Module m = makeModule(4);
        m.tempo = static_cast<std::uint8_t>(tempo);
        m.speed = 3;
        PlayerRig rig;
        ASSERT_TRUE(rig.start(std::move(m)));
        std::uint64_t ticks = 0;
        std::vector<std::uint64_t> quiet, rowsAt;
        std::vector<bool> foretold;
        for (std::uint64_t n = 1; ticks < 400; ++n) {
            quiet.push_back(rig.player.interruptsBeforeNextRow());
            foretold.push_back(rig.player.nextInterruptReadsRow());
            const std::uint64_t before = rig.player.view().ticksPlayed;
            rig.machine.stepInterrupts(1);
            if (rig.player.view().ticksPlayed == before) continue;
            const std::uint64_t due = 1 + (ticks * tickClocks + 1193 * tempo - 1) / (1193 * tempo);
            ASSERT_EQ(n, due) << "tick " << ticks;
            ++ticks;
            if (rig.player.view().tick == 0) rowsAt.push_back(n);
        }
        // Before interrupt n: the quiet interrupts up to the next that reads a row.
        std::size_t next = 0;
        for (std::uint64_t n = 1; n <= quiet.size(); ++n) {
            while (next < rowsAt.size() && rowsAt[next] < n) ++next;
            if (next == rowsAt.size()) break;
            ASSERT_EQ(quiet[n - 1], rowsAt[next] - n) << "interrupt " << n;
            ASSERT_EQ(foretold[n - 1], rowsAt[next] == n) << "interrupt " << n;
        }
    }
}

// The card runs max(14, channels) voices; a period's frequency control is
// 2 x round(512 x (3,546,894.6 / period) x voices / 617,400).
TEST(TrackerCard, SetsTheVoicesFrequenciesAndPansItsChannelsNeed) {
    struct Case {
        unsigned channels;
        double frameRate;
        std::uint16_t step; // the card's step at C-2 (428): frequency control / 2
    } cases[] = {{4, 44'100, 96}, {14, 44'100, 96}, {20, 30'870, 137}, {32, 19'293.75, 220}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Module m = makeModule(c.channels);
        for (unsigned ch = 0; ch < c.channels; ++ch) at(m, 0, 0, ch) = noteCell(noteC2, 1);
        at(m, 0, 1, 1) = effectCell(0x8, 0x80);
        PlayerRig rig;
        ASSERT_TRUE(rig.start(std::move(m)));
        rig.playTicks(7);
        rig.settle();
        EXPECT_DOUBLE_EQ(rig.machine.card().frameRate(), c.frameRate);
        const VoiceView last = rig.machine.card().voice(c.channels - 1);
        EXPECT_TRUE(last.playing);
        EXPECT_EQ(last.step, c.step);
        EXPECT_EQ(rig.machine.card().voice(0).pan, 0);
        EXPECT_EQ(rig.machine.card().voice(1).pan, 8);
    }
}

// The card's volumes for 0..64 rise with the volume; 8 channels get the
// launcher's full volume, more get 8 / N of its amplitude.
TEST(TrackerCard, GainFallsWithTheChannelsSoThirtyTwoDoNotClip) {
    const auto eight = cardVolumes(8), four = cardVolumes(4), many = cardVolumes(32);
    EXPECT_EQ(four, eight);
    EXPECT_EQ(eight[64], 0xDF80);
    EXPECT_EQ(many[64], 0xDF80 - 0x2000) << "a quarter of the amplitude: two exponent steps";
    for (unsigned v = 1; v <= 64; ++v) EXPECT_GE(eight[v], eight[v - 1]) << v;
}

// ProTracker's swap: the lone sample number takes over where the playing
// one-shot ends; on the PC the voice stays with the sample it played.
TEST(TrackerCard, ALoneSampleNumberSwapsWhenTheOneShotEndsOnProTrackerOnly) {
    for (unsigned channels : {4u, 8u}) {
        SCOPED_TRACE(channels);
        Module m = makeModule(channels);
        at(m, 0, 0, 0) = noteCell(noteC2, 2); // 600 frames, about 72 ms at C-2
        at(m, 0, 1, 0) = noteCell(0, 1);
        PlayerRig rig;
        ASSERT_TRUE(rig.start(std::move(m)));
        const std::uint32_t firstLoopStart = [&] {
            rig.playTicks(1);
            rig.settle();
            return rig.machine.card().voice(0).loopStart;
        }();
        rig.playTicks(30);
        rig.settle();
        const VoiceView voice = rig.machine.card().voice(0);
        if (channels == 4) {
            EXPECT_TRUE(voice.playing);
            EXPECT_TRUE(voice.looping);
            EXPECT_NE(voice.loopStart, firstLoopStart);
        } else {
            EXPECT_FALSE(voice.playing) << "the one-shot ended and stays ended";
            EXPECT_EQ(voice.loopStart, firstLoopStart);
        }
    }
}

// EFx inverts the loop's bytes one a tick at EFF, in card memory too.
TEST(TrackerCard, InvertLoopChangesTheSamplesBytesOnTheCard) {
    Module m = makeModule(4);
    at(m, 0, 0, 0) = noteCell(noteC2, 1, 0xE, 0xFF);
    const std::vector<std::uint8_t> original = m.instruments[0].samples[0].data;
    PlayerRig rig;
    ASSERT_TRUE(rig.start(std::move(m)));
    rig.playTicks(6);
    rig.settle();
    const std::uint32_t base = rig.machine.card().voice(0).loopStart; // the loop starts the sample
    for (std::uint32_t f = 0; f < 10; ++f) {
        const bool inverted = f >= 1 && f <= 6;
        EXPECT_EQ(rig.machine.card().memoryByte(base + f),
                  inverted ? static_cast<std::uint8_t>(~original[f]) : original[f])
            << f;
    }
}

// A muted channel's voice goes to the ramp floor while the others play on;
// a seek takes the order at row 0 with the pace given and keeps the channels.
TEST(TrackerSongPlayer, MutesAChannelsVoiceAndSeeksAnOrder) {
    Module m = makeModule(4, 3);
    at(m, 0, 0, 0) = noteCell(noteC2, 1);
    at(m, 0, 0, 1) = noteCell(noteC2, 1);
    at(m, 0, 2, 0) = effectCell(0xE, 0x61); // a loop under way is cleared by the seek
    PlayerRig rig;
    ASSERT_TRUE(rig.start(std::move(m)));
    rig.player.setMuted(1, true);
    rig.playTicks(13);
    rig.settle();
    EXPECT_LE(rig.machine.card().voice(1).volume, 0x4E2);
    EXPECT_GT(rig.machine.card().voice(0).volume, 0x4E2);
    EXPECT_TRUE(rig.player.view().channels[1].muted);

    rig.player.seekToOrder(2, {3, 0, 150});
    ASSERT_TRUE(rig.player.nextInterruptReadsRow() || rig.player.interruptsBeforeNextRow() > 0);
    const auto after = rig.playTicks(4);
    EXPECT_EQ(after[0].order, 3u);
    EXPECT_EQ(after[0].row, 0u);
    EXPECT_EQ(after[3].row, 1u) << "speed 3";
    EXPECT_EQ(rig.player.pace().tempo, 150);
    EXPECT_EQ(after[0].channels[0].note, noteC2) << "the channels are kept";
}

// Samples go to card memory in instrument order; one that does not fit is
// said and stays silent.
TEST(TrackerSongPlayer, SaysWhichSamplesDoNotFitInCardMemory) {
    Module m = makeModule(4);
    m.instruments.clear();
    for (int i = 0; i < 9; ++i) {
        Instrument instrument;
        instrument.samples.push_back(tone(131'000));
        m.instruments.push_back(instrument);
    }
    at(m, 0, 0, 0) = noteCell(noteC2, 9);
    at(m, 0, 0, 1) = noteCell(noteC2, 8);
    PlayerRig rig;
    ASSERT_TRUE(rig.start(std::move(m)));
    ASSERT_EQ(rig.player.notices().size(), 1u);
    EXPECT_NE(rig.player.notices()[0].find("sample 9 (131000 bytes)"), std::string::npos) << rig.player.notices()[0];
    rig.playTicks(1);
    rig.settle();
    EXPECT_LE(rig.machine.card().voice(0).volume, 0x4E2);
    EXPECT_TRUE(rig.machine.card().voice(1).playing);
}

// F00: the row plays out, then no row comes again, and the tools are told
// so from the row on; the voices fall silent.
TEST(TrackerSongPlayer, EndsAtF00AndSaysNoRowComes) {
    Module m = makeModule(4);
    at(m, 0, 0, 0) = noteCell(noteC2, 1);
    at(m, 0, 1, 1) = effectCell(0xF, 0x00);
    PlayerRig rig;
    ASSERT_TRUE(rig.start(std::move(m)));
    rig.playTicks(7);
    EXPECT_FALSE(rig.player.nextInterruptReadsRow());
    EXPECT_EQ(rig.player.interruptsBeforeNextRow(), std::numeric_limits<std::uint64_t>::max());
    rig.machine.deliverInterrupts(200);
    EXPECT_TRUE(rig.player.ended());
    EXPECT_EQ(rig.player.view().ticksPlayed, 12u);
    EXPECT_FALSE(rig.machine.card().voice(0).playing);
    EXPECT_LE(rig.machine.card().voice(0).volume, 0x4E2);
}

// A file read through the machine's file calls, in reads of at most
// 65,535 bytes: a 6-channel module whose sample alone is longer than one.
TEST(TrackerSongPlayer, StartsAModuleFileReadInChunks) {
    testing::TempDir folder;
    ModuleDescription description;
    description.signature = "6CHN";
    description.channels = 6;
    description.patterns.push_back(emptyPattern(6));
    std::vector<std::int8_t> data(70'000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::int8_t>(i % 97);
    description.samples.push_back({"long", data, 0, 50, 0, 0});
    description.patterns[0].rows[0][5] = {1, 428, 0, 0};
    folder.write("six.mod", writeModule(description));
    folder.write("junk.mod", std::string(100, 'x'));

    HeadlessOptions options;
    options.directory = folder.path();
    HeadlessMachine machine(options);
    TrackerSongPlayer player(machine, machine.ports());
    EXPECT_EQ(player.start(port, "junk.mod").loadError, static_cast<std::uint16_t>(LoadError::notAModule));
    EXPECT_FALSE(player.lastReadError().empty());
    ASSERT_TRUE(player.start(port, "six.mod").playing);
    machine.deliverInterrupts(10);
    const song::SongView view = player.view();
    EXPECT_EQ(view.channelCount, 6u);
    EXPECT_EQ(view.channels[5].note, noteC2);
    EXPECT_EQ(view.channels[5].volume, 50);
    const VoiceView voice = machine.card().voice(5);
    EXPECT_TRUE(voice.playing);
    EXPECT_EQ(machine.card().memoryByte(voice.loopStart + 69'999), 69'999 % 97) << "the sample's last byte";
    player.stop();
}

TEST(TrackerSongPlayer, RefusesWhatItCannotPlay) {
    PlayerRig rig;
    Module wide = makeModule(4);
    wide.channels = 33;
    EXPECT_EQ(rig.player.start(port, wide).loadError, static_cast<std::uint16_t>(LoadError::badChannels));
    EXPECT_EQ(rig.player.start(port, "no such file.mod").loadError, static_cast<std::uint16_t>(LoadError::cannotOpen));
    EXPECT_STRNE(loadErrorText(static_cast<std::uint16_t>(LoadError::cannotOpen)), loadErrorText(0));
}

} // namespace
} // namespace quandor::tracker::test
