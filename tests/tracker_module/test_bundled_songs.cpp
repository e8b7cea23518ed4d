// The production's songs, read by the tracker module's reader, have what the
// launcher's loader finds in them: channels, orders, sample lengths and loops.
#include "module/loader_rig.h"
#include "songs/songs.h"
#include "tracker_module/module_reader.h"

#include <gtest/gtest.h>

namespace quandor {
namespace {

// The same bytes go through both readers, so a difference can only come from the reading. The
// launcher's state supplies the expected values.
TEST(BundledSongs, ReadAsTheLauncherLoadsThem) {
    const ModuleDescription songs[] = {demo::composeChipSong(), demo::composeAmbientSong(), demo::composeDrivingSong()};
    for (const ModuleDescription& song : songs) {
        SCOPED_TRACE(song.title);
        const std::vector<std::uint8_t> bytes = writeModule(song);
        LoaderRig rig;
        ASSERT_TRUE(rig.load(bytes));
        const PlayerState& loaded = rig.state();

        tracker::Module module;
        std::string error;
        ASSERT_TRUE(tracker::readModule(bytes, module, error)) << error;
        EXPECT_TRUE(module.notices.empty());
        EXPECT_EQ(module.channels, loaded.channelCount);
        // The counts must agree before the loop below indexes the loader's table by the reader's
        // count.
        ASSERT_EQ(module.orders.size(), loaded.songLength);
        for (std::size_t i = 0; i < module.orders.size(); ++i) EXPECT_EQ(module.orders[i], loaded.orderTable[i]);
        // A cell is 4 bytes and a pattern has 64 rows, so a four-channel pattern fills 64 * 4 * 4
        // = 1024 bytes of the store.
        EXPECT_EQ(module.patterns.size() * module.channels * 64 * 4, loaded.patternStoreSize);
        ASSERT_EQ(module.instruments.size(), 31u);
        for (std::size_t i = 0; i < 31; ++i) {
            SCOPED_TRACE(i + 1);
            const tracker::Sample& sample = module.instruments[i].samples[0];
            // The rig numbers instruments from 1, the reader's vector from 0.
            const Instrument& instrument = rig.instrument(static_cast<int>(i + 1));
            EXPECT_EQ(sample.length, instrument.length);
            if (sample.loop == tracker::LoopKind::forward) {
                EXPECT_EQ(sample.loopStart, instrument.loopStart);
                EXPECT_EQ(sample.loopLength, instrument.loopLength);
            } else {
                // Where the reader reports no loop, the loader may still hold a stored loop
                // length, but of no more than one word, 2 bytes.
                EXPECT_LE(instrument.loopLength, 2);
            }
        }
    }
}

} // namespace
} // namespace quandor
