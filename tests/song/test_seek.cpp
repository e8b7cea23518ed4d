// play's seeks on a song playing on the headless machine, the way the keys
// make them: the song's map from its one pass, then the order set at the
// next player tick.
#include "module_writer/module_writer.h"
#include "player/player.h"
#include "session.h"
#include "song/song_map.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quandor {
namespace {

constexpr std::uint16_t port = 0x220;

// Steps the song until it has read its next row.
void readNextRow(tool::Session& session) {
    while (!nextInterruptReadsRow(session.state())) session.machine().stepInterrupts(1);
    session.machine().stepInterrupts(1);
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
    ASSERT_TRUE(song::readModuleFile(path, file, error)) << error;
    const HeadlessOptions machine;
    const song::SongMap map = tool::mapSong(file, machine, port);
    ASSERT_TRUE(map.made);
    tool::Session session(file, machine);
    ASSERT_TRUE(session.start(port, error)) << error;
    do readNextRow(session);
    while (session.state().rowShown != 2);
    ASSERT_EQ(session.state().orderShown, 1);
    ASSERT_EQ(session.state().breakRow, 16) << "the break waits for the row's end";

    song::seekToOrder(session.system().player.state, map, 2);
    readNextRow(session);
    EXPECT_EQ(session.state().orderShown, 3);
    EXPECT_EQ(session.state().rowShown, 0);
    session.stop();
}

} // namespace
} // namespace quandor
