// The launcher's player behind the song player interface, on the headless
// machine: what a display reads of it, and play's seeks the way the keys make
// them (the song's map from its one pass, then the order set at the next
// player tick).
#include "module_read.h"
#include "module_writer/module_writer.h"
#include "session.h"
#include "song/song_map.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quandor {
namespace {

constexpr std::uint16_t port = 0x220;

// Steps the song until it has read its next row.
void readNextRow(tool::Session& session) {
    while (!session.stepInterrupt()) {}
}

// A pattern break read on a row waits for the row's end to start the next
// order at its row; a seek in that time starts the order sought at its first
// row all the same.
TEST(PlaySeek, StartsTheOrderAtItsFirstRowThoughABreakWasPending) {
    testing::TempDir folder;
    ModuleDescription module;
    module.songLength = 4;
    for (int p = 0; p < 4; ++p) {
        module.orders[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
        module.patterns.push_back(emptyPattern(4));
    }
    module.patterns[0].rows[2][0] = {0, 0, 0xD, 0x16}; // on to row 16 of the next order
    const std::string path = folder.write("break.mod", writeModule(module));

    song::ModuleFile file;
    std::string error;
    ASSERT_TRUE(tool::readModuleFile(path, file, error)) << error;
    const HeadlessOptions machine;
    const song::SongMap map = tool::mapSong(file, machine, port, song::PlayerKind::launcher);
    ASSERT_TRUE(map.made);
    tool::Session session(file, machine, song::PlayerKind::launcher);
    ASSERT_TRUE(session.start(port, error)) << error;
    do readNextRow(session);
    while (session.state().rowShown != 2);
    ASSERT_EQ(session.state().orderShown, 1);
    ASSERT_EQ(session.state().breakRow, 16) << "the break waits for the row's end";

    song::seekToOrder(session.player(), map, 2);
    readNextRow(session);
    EXPECT_EQ(session.state().orderShown, 3);
    EXPECT_EQ(session.state().rowShown, 0);
    session.stop();
}

// Where the song is, what its channels play and the pattern shown, with a
// muted channel told apart, as the display reads them; a mute set through
// the player is the channel's own.
TEST(LauncherSongPlayer, ShowsWhereTheSongIsAndWhatItsChannelsPlay) {
    testing::TempDir folder;
    ModuleDescription module;
    module.songLength = 2;
    module.orders[1] = 1;
    module.patterns = {emptyPattern(4), emptyPattern(4)};
    module.samples.push_back({"tone", std::vector<std::int8_t>(64, 40), 0, 48, 0, 0});
    module.patterns[1].rows[1][2] = {1, 428, 0, 0};
    module.patterns[1].rows[63][3] = {0, 0, 0xC, 0x20};
    const std::string path = folder.write("view.mod", writeModule(module));

    song::ModuleFile file;
    std::string error;
    ASSERT_TRUE(tool::readModuleFile(path, file, error)) << error;
    tool::Session session(file, HeadlessOptions{}, song::PlayerKind::launcher);
    ASSERT_TRUE(session.start(port, error)) << error;
    session.player().setMuted(2, true);
    do readNextRow(session);
    while (session.state().orderShown != 2 || session.state().rowShown != 1);

    const song::SongView view = session.player().view();
    EXPECT_EQ(view.position.order, 2);
    EXPECT_EQ(view.position.row, 1);
    EXPECT_EQ(view.songLength, 2u);
    EXPECT_EQ(view.speed, 6);
    EXPECT_NEAR(view.ticksPerSecond, 50.0, 0.01);
    ASSERT_EQ(view.channelCount, 4u);
    EXPECT_EQ(view.channels[2].instrument, 1);
    EXPECT_EQ(view.channels[2].period, 428);
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(view.channels[c].muted, c == 2) << "channel " << c;
    EXPECT_EQ(session.state().channelMask & 0xF, 0b1011);
    // The second order's pattern, as the file has it, row by row.
    EXPECT_EQ(view.pattern, 1);
    ASSERT_EQ(view.rowCount(), 64u);
    EXPECT_EQ(view.cell(1, 2).period, 428);
    EXPECT_EQ(view.cell(1, 2).instrument, 1);
    EXPECT_EQ(view.cell(63, 3).command, 0xC);
    EXPECT_EQ(view.cell(63, 3).param, 0x20);
    EXPECT_EQ(view.cell(0, 0).period, 0);

    session.player().setMuted(2, false);
    session.player().setMuted(7, true); // past the song's channels: nothing
    EXPECT_EQ(session.state().channelMask, 0x00FF);
    session.stop();
}

} // namespace
} // namespace quandor
