#include "machine/trace_capture.h"
#include "machine/trace_recorder.h"
#include "support/port_bus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quandor {
namespace {

// Logs what reaches it as "w8 OOOO VV" / "r8 OOOO" (offsets from its base) and
// answers reads with the low byte of the offset plus its tag. 16-bit accesses
// use PortDevice's split unless the device takes them whole.
class LoggingDevice final : public PortDevice {
public:
    LoggingDevice(std::uint8_t tag, bool whole16) : tag_(tag), whole16_(whole16) {}

    void write8(std::uint16_t offset, std::uint8_t value) override { log("w8", offset, value); }
    std::uint8_t read8(std::uint16_t offset) override {
        log("r8", offset, 0);
        return static_cast<std::uint8_t>(offset + tag_);
    }
    void write16(std::uint16_t offset, std::uint16_t value) override {
        if (!whole16_) return PortDevice::write16(offset, value);
        log("w16", offset, value);
    }
    std::uint16_t read16(std::uint16_t offset) override {
        if (!whole16_) return PortDevice::read16(offset);
        log("r16", offset, 0);
        return static_cast<std::uint16_t>(0xBE00 | offset);
    }

    std::vector<std::string> seen;

private:
    void log(const char* what, std::uint16_t offset, unsigned value) {
        char line[32];
        std::snprintf(line, sizeof line, "%s %04x %x", what, unsigned{offset}, value);
        seen.emplace_back(line);
    }
    std::uint8_t tag_;
    bool whole16_;
};

enum class Access { out8, out16, in8, in16 };

struct BusCase {
    Access access;
    std::uint16_t port;
    std::uint16_t value; // written, or expected back from a read
    const char* trace;
    std::vector<std::string> card;  // what the device at 0x220 saw
    std::vector<std::string> other; // what the device at 0x330 saw
};

TEST(PortBus, RoutesEachAccessAndTracesItWithTheValueSeenOnTheBus) {
    const std::vector<BusCase> cases = {
        {Access::out8, 0x0322, 0x05, "out8 0322 05", {"w8 0102 5"}, {}},
        {Access::out16, 0x0324, 0x4E20, "out16 0324 4e20", {"w16 0104 4e20"}, {}},
        {Access::in8, 0x0220, 0x00, "in8 0220 00", {"r8 0000 0"}, {}},
        {Access::in8, 0x0326, 0x06, "in8 0326 06", {"r8 0106 0"}, {}},
        {Access::in16, 0x0324, 0xBE04 + 0x100, "in16 0324 bf04", {"r16 0104 0"}, {}},
        // Nothing answers below the card, above it or between devices.
        {Access::in8, 0x0210, 0xFF, "in8 0210 ff", {}, {}},
        {Access::in8, 0x0330 + 0x10, 0xFF, "in8 0340 ff", {}, {}},
        {Access::in16, 0x0000, 0xFFFF, "in16 0000 ffff", {}, {}},
        {Access::out8, 0x0200, 0x12, "out8 0200 12", {}, {}},
        // Last port of the card: a 16-bit access straddles into the next device.
        {Access::out16, 0x032F, 0xA1B2, "out16 032f a1b2", {"w8 010f b2"}, {"w8 0000 a1"}},
        {Access::in16, 0x032F, 0x300F, "in16 032f 300f", {"r8 010f 0"}, {"r8 0000 0"}},
        // The second device splits 16-bit accesses into bytes itself.
        {Access::out16, 0x0332, 0x0102, "out16 0332 0102", {}, {"w8 0002 2", "w8 0003 1"}},
        {Access::in16, 0x0332, 0x3332, "in16 0332 3332", {}, {"r8 0002 0", "r8 0003 0"}},
        // Port 0xffff: the high byte wraps to port 0, where nothing answers.
        {Access::in16, 0xFFFF, 0xFFFF, "in16 ffff ffff", {}, {}},
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const BusCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.trace);
        LoggingDevice card(0x00, true);
        LoggingDevice other(0x30, false);
        testing::TraceCapture capture;
        TraceRecorder recorder(capture.file());
        TracingObserver observer(recorder);
        PortBus bus;
        bus.attach(card, 0x220, 0x110);
        bus.attach(other, 0x330, 0x10);
        bus.setObserver(&observer);

        switch (c.access) {
        case Access::out8: bus.cardWrite8(c.port, static_cast<std::uint8_t>(c.value)); break;
        case Access::out16: bus.cardWrite16(c.port, c.value); break;
        case Access::in8: EXPECT_EQ(bus.cardRead8(c.port), c.value); break;
        case Access::in16: EXPECT_EQ(bus.cardRead16(c.port), c.value); break;
        }
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.trace});
        EXPECT_EQ(card.seen, c.card);
        EXPECT_EQ(other.seen, c.other);
    }
}

TEST(TraceRecorder, TimerEventsAndIrqCountRestartingAtEachHook) {
    testing::TraceCapture capture;
    TraceRecorder recorder(capture.file());
    recorder.divisor(1193);
    recorder.hook();
    recorder.irq();
    recorder.irq();
    recorder.chain();
    recorder.portRead16(0x0324, 0x00AB);
    recorder.divisor(0);
    recorder.unhook();
    recorder.hook();
    recorder.irq();
    const std::vector<std::string> expected = {"divisor 1193",   "hook",      "irq 1",  "irq 2", "chain",
                                               "in16 0324 00ab", "divisor 0", "unhook", "hook",  "irq 1"};
    EXPECT_EQ(capture.lines(), expected);
}

} // namespace
} // namespace quandor
