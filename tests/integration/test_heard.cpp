// What a listener hears of the player on the emulated card, on the thread-free
// machine: a note sounds 5 ms after the tick that read it, and a note started
// again while the last one sounds is first ramped down, so it does not click.
#include "launcher/system.h"
#include "machine/headless_machine.h"
#include "module_writer/module_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quandor {
namespace {

constexpr double cardRate = 30870.0; // 617,400 / 20 active voices
constexpr double interruptSeconds = 1193.0 / 1193182.0;
constexpr int firstTickInterrupt = 21; // the first row is read there
constexpr int speed = 6;
constexpr int interruptsPerTick = 20;

class LeftChannel final : public FrameSink {
public:
    void writeFrames(const std::int16_t* frames, std::size_t count, double) override {
        for (std::size_t i = 0; i < count; ++i) samples.push_back(frames[2 * i]);
    }
    std::vector<std::int16_t> samples;
};

// Instrument 1 is silent and sits at card address 0, where the idle voices'
// cursors rest, so that only the playing voice is heard. Instrument 2 starts
// high and then loops on a low level, so that a restart jumps from low to high.
ModuleDescription squareNotes(int rowsWithNote) {
    ModuleDescription song;
    song.channels = 4;
    SampleRecord silent;
    silent.data.assign(16, 0);
    silent.volume = 0;
    SampleRecord step;
    for (int i = 0; i < 48; ++i) step.data.push_back(static_cast<std::int8_t>(i < 16 ? 100 : -100));
    step.loopStart = 8; // words: the low part
    step.loopLength = 16;
    song.samples = {silent, step};
    Pattern pattern = emptyPattern(4);
    for (std::size_t row = 0; row < static_cast<std::size_t>(rowsWithNote); ++row)
        pattern.rows[row][0] = Cell{2, 428, 0, 0};
    song.patterns = {pattern};
    return song;
}

std::vector<std::int16_t> play(const ModuleDescription& song, int interrupts) {
    const auto folder = std::filesystem::temp_directory_path() / ("quandor-heard-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto bytes = writeModule(song);
    std::ofstream(folder / "part10.", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    LeftChannel sink;
    HeadlessOptions options;
    options.directory = folder.string();
    options.sink = &sink;
    options.cardOutput = CardOutput::dac; // the voices as the DAC gives them, DC and all
    HeadlessMachine machine(options);
    System system(machine, machine.ports());
    EXPECT_TRUE(startSongOnCard(system, 0x220, "part10.").playing);
    machine.deliverInterrupts(static_cast<std::uint64_t>(interrupts));
    stopSong(system.launcher);
    std::filesystem::remove_all(folder);
    return sink.samples;
}

double frameAt(double seconds) { return seconds * cardRate; }

TEST(Heard, ANoteSoundsFiveMillisecondsAfterItsTick) {
    const auto left = play(squareNotes(1), 200);
    std::size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    ASSERT_LT(first, left.size()) << "the note never sounded";
    const double expected = frameAt(firstTickInterrupt * interruptSeconds + 0.005);
    EXPECT_NEAR(static_cast<double>(first), expected, 2.0);
}

TEST(Heard, ARestartedNoteIsRampedDownBeforeItJumps) {
    const auto left = play(squareNotes(2), 400);
    const int restartInterrupt = firstTickInterrupt + speed * interruptsPerTick + 5;
    const auto restart = static_cast<std::size_t>(frameAt(restartInterrupt * interruptSeconds));
    ASSERT_LT(restart + 3, left.size());

    auto largestStep = [&](std::size_t from, std::size_t to) {
        int largest = 0;
        for (std::size_t i = from; i < to; ++i) largest = std::max(largest, std::abs(left[i + 1] - left[i]));
        return largest;
    };
    // At full volume the jump from the low loop back to the high start would
    // be twice the level; it comes at the floor of the ramp and must be far
    // smaller.
    const auto sounding = static_cast<std::size_t>(frameAt((restartInterrupt - 2) * interruptSeconds));
    const int fullLevel = std::abs(left[sounding]);
    ASSERT_GT(fullLevel, 1000);
    EXPECT_LT(largestStep(restart - 2, restart + 2), fullLevel / 20);
}

} // namespace
} // namespace quandor
