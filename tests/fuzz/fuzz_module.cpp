// One module file through everything a song does: the card reset, the load,
// three seconds of timer interrupts, the stop and the release. A crash, a
// sanitizer report, a file left open or memory not given back is a finding.
#include "launcher/system.h"
#include "testing/fake_platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The card as a sink: writes go nowhere, reads give values that change, so
// that position read-backs are not always 0.
class NullCardPorts final : public quandor::CardPortIo {
public:
    void cardWrite8(std::uint16_t, std::uint8_t) override {}
    void cardWrite16(std::uint16_t, std::uint16_t) override {}
    std::uint8_t cardRead8(std::uint16_t) override { return static_cast<std::uint8_t>(next()); }
    std::uint16_t cardRead16(std::uint16_t) override { return next(); }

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
// number of timer interrupts; aborts on anything left behind.
void playModuleBytes(const std::uint8_t* data, std::size_t size, int interrupts) {
    using namespace quandor;
    FakePlatform platform;
    // The size startSongOnCard shrinks the program to, taken first so that
    // what the song leaves behind can be counted from here.
    platform.resizeProgramMemory(programParagraphs);
    platform.files["part10."].assign(data, data + size);
    const std::uint32_t freeBefore = platform.freeParagraphs();

    NullCardPorts ports;
    System system(platform, ports);
    if (startSongOnCard(system, 0x220, "part10.").playing) {
        for (int i = 0; i < interrupts; ++i) platform.fireTimer();
        stopSong(system.launcher);
    }
    require(platform.openHandles() == 0);
    require(platform.freeParagraphs() == freeBefore);
    require(platform.readTimerVector() == platform.biosHandler());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    playModuleBytes(data, size, interruptsPerInput);
    return 0;
}
