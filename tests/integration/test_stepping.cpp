// The headless machine renders only where it must (at port accesses and at
// the end of deliverInterrupts): however the caller steps time, the sink gets
// the same frames, and stepInterrupts hands them over in long runs.
#include "integration/songs.h"
#include "launcher/system.h"
#include "machine/headless_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace quandor::integration {
namespace {

class Recorder final : public FrameSink {
public:
    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        samples.insert(samples.end(), frames, frames + 2 * count);
        calls.push_back({count, frameRate});
    }
    struct Call {
        std::size_t frames;
        double rate;
    };
    std::vector<std::int16_t> samples;
    std::vector<Call> calls;
};

using Stepping = std::function<void(HeadlessMachine&, std::uint64_t interrupts)>;

Recorder play(const ModuleDescription& song, std::uint64_t interrupts, const Stepping& step) {
    const auto folder = std::filesystem::temp_directory_path() / ("quandor-stepping-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto bytes = writeModule(song);
    std::ofstream(folder / "part10.", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Recorder sink;
    HeadlessOptions options;
    options.directory = folder.string();
    options.sink = &sink;
    HeadlessMachine machine(options);
    System system(machine, machine.ports());
    EXPECT_TRUE(startSongOnCard(system, 0x220, "part10.").playing);
    step(machine, interrupts);
    std::filesystem::remove_all(folder);
    return sink;
}

TEST(Stepping, EveryWayOfSteppingGivesTheSameFrames) {
    const std::uint64_t interrupts = 3000;
    const Stepping oneByOne = [](HeadlessMachine& m, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i) m.deliverInterrupts(1);
    };
    const Stepping allAtOnce = [](HeadlessMachine& m, std::uint64_t n) { m.deliverInterrupts(n); };
    const Stepping lazily = [](HeadlessMachine& m, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i) m.stepInterrupts(1);
        m.deliverInterrupts(0);
    };
    const Stepping unevenly = [](HeadlessMachine& m, std::uint64_t n) {
        for (std::uint64_t done = 0, size = 1; done < n; done += size, size = size % 7 + 1) {
            m.stepInterrupts(std::min(size, n - done));
            if (size == 3) m.deliverInterrupts(0);
        }
        m.deliverInterrupts(0);
    };
    for (const ModuleDescription& song : {busySong(8, "8CHN"), steadyTone()}) {
        const Recorder reference = play(song, interrupts, oneByOne);
        // 3000 interrupts at 30,870 frames a second, less what the card
        // rendered at its power-on rate before the reset.
        ASSERT_GT(reference.samples.size() / 2, 85'000u);
        for (const Stepping* way : {&allAtOnce, &lazily, &unevenly}) {
            const Recorder other = play(song, interrupts, *way);
            EXPECT_TRUE(other.samples == reference.samples);
        }
        // Stepped lazily, the frames come in runs of 4096 or more at one rate.
        const Recorder lazy = play(song, interrupts, lazily);
        ASSERT_FALSE(lazy.calls.empty());
        for (std::size_t i = 0; i + 1 < lazy.calls.size(); ++i)
            if (lazy.calls[i].rate == lazy.calls[i + 1].rate) {
                EXPECT_GE(lazy.calls[i].frames, 4096u) << "call " << i;
            }
        EXPECT_LE(lazy.calls.size(), reference.samples.size() / 2 / 4096 + 3);
    }
}

} // namespace
} // namespace quandor::integration
