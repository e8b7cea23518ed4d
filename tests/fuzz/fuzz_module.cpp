// One module file through everything a song does: the card reset, the load,
// three seconds of timer interrupts, the stop and the release. A crash, a
// sanitizer report, a file left open or memory not given back is a finding.
#include "fuzz_module.h"

#include "launcher/system.h"
#include "support/fake_platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The card as a sink: writes are counted and go nowhere, reads give values
// that change, so that position read-backs are not always 0.
class NullCardPorts final : public quandor::CardPortIo {
public:
    void cardWrite8(std::uint16_t, std::uint8_t) override { ++writes; }
    void cardWrite16(std::uint16_t, std::uint16_t) override { ++writes; }
    std::uint8_t cardRead8(std::uint16_t) override { return static_cast<std::uint8_t>(next()); }
    std::uint16_t cardRead16(std::uint16_t) override { return next(); }

    std::uint32_t writes = 0;

private:
    std::uint16_t next() { return value_ = static_cast<std::uint16_t>(value_ * 25173u + 13849u); }
    std::uint16_t value_ = 1;
};

constexpr int interruptsPerInput = 3000;
constexpr std::uint16_t programParagraphs = 0x400;

void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

// Loads the bytes as a song and, when they load, plays them for the given
// number of timer interrupts, then stops and releases the song; reports what
// is left behind.
ModuleRun playModuleBytes(const std::uint8_t* data, std::size_t size, int interrupts) {
    using namespace quandor;
    FakePlatform platform;
    // The size startSongOnCard shrinks the program to, taken first so that
    // what the song leaves behind can be counted from here.
    platform.resizeProgramMemory(programParagraphs);
    platform.files["part10."].assign(data, data + size);
    const std::uint32_t freeBefore = platform.freeParagraphs();

    NullCardPorts ports;
    System system(platform, ports);
    ModuleRun run;
    run.loaded = startSongOnCard(system, 0x220, "part10.").playing;
    if (run.loaded) {
        const std::uint32_t writesBeforePlay = ports.writes;
        for (int i = 0; i < interrupts; ++i) platform.fireTimer();
        run.cardWritesWhilePlaying = ports.writes - writesBeforePlay;
        stopSong(system.launcher);
    }
    run.openHandles = platform.openHandles();
    run.paragraphsLost = static_cast<std::int64_t>(freeBefore) - static_cast<std::int64_t>(platform.freeParagraphs());
    run.timerVectorRestored = platform.readTimerVector() == platform.biosHandler();
    return run;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ModuleRun run = playModuleBytes(data, size, interruptsPerInput);
    require(run.clean());
    return 0;
}
