// What the board gives every machine: interrupts that wait while disabled,
// sound that leaves the card outside the bus lock, and memory that DOS hands
// out uncleared.
#include "gus/gus_card.h"
#include "machine/headless_machine.h"
#include "machine/trace_capture.h"
#include "machine/trace_recorder.h"
#include "support/fake_platform.h"
#include "support/port_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quandor {
namespace {

struct CountingHandler {
    HeadlessMachine* machine = nullptr;
    std::vector<std::uint64_t> times;
    static void entry(void* context) {
        auto& self = *static_cast<CountingHandler*>(context);
        self.machine->acknowledgeInterrupt();
        self.machine->enableInterrupts(); // the handler's own STI changes nothing outside it
        self.times.push_back(self.machine->now());
    }
};

TEST(HeadlessMachine, InterruptsWaitWhileDisabledAndRunWhenEnabled) {
    testing::TraceCapture capture;
    HeadlessOptions options;
    options.trace = capture.file();
    HeadlessMachine machine(options);
    CountingHandler handler{&machine, {}};
    machine.disableInterrupts();
    machine.writeTimerVector({&CountingHandler::entry, &handler});
    machine.setTimerDivisor(1000);
    machine.enableInterrupts();
    machine.deliverInterrupts(1);

    machine.disableInterrupts();
    machine.deliverInterrupts(3); // time moves on, no handler runs
    EXPECT_EQ(handler.times, (std::vector<std::uint64_t>{1000}));
    EXPECT_EQ(machine.now(), 4000u);
    EXPECT_EQ(machine.interruptsWaiting(), 3u);
    EXPECT_FALSE(machine.interruptsEnabled());

    machine.enableInterrupts(); // the three run back to back, at this moment
    EXPECT_EQ(handler.times, (std::vector<std::uint64_t>{1000, 4000, 4000, 4000}));
    EXPECT_EQ(machine.interruptsWaiting(), 0u);
    EXPECT_EQ(machine.interruptsSinceHook(), 4u);
    machine.deliverInterrupts(1);
    EXPECT_EQ(handler.times.back(), 5000u);
    const std::vector<std::string> expected = {"hook", "divisor 1000", "irq 1", "irq 2", "irq 3", "irq 4", "irq 5"};
    EXPECT_EQ(capture.lines(), expected);
}

// The card's frame grid starts at the hook and again at the divisor write
// that follows it; a later divisor write (a new rate, or the standard one put
// back at the stop, as the player does before it unhooks) leaves the grid
// where it is, so the frames go on falling where that grid puts them.
TEST(Board, OnlyTheDivisorWriteAfterTheHookRestartsTheFrameGrid) {
    for (std::uint16_t later : {std::uint16_t{1193}, std::uint16_t{0}, std::uint16_t{2000}}) {
        SCOPED_TRACE(later);
        HeadlessMachine machine(HeadlessOptions{});
        CountingHandler handler{&machine, {}};
        machine.deliverInterrupts(3); // at the standard rate, before the hook
        machine.writeTimerVector({&CountingHandler::entry, &handler});
        machine.setTimerDivisor(1193);
        const std::uint64_t origin = machine.now();
        const std::uint64_t base = machine.card().framesRendered();
        ASSERT_EQ(machine.card().frameRate(), 44'100.0); // the card after reset: 14 voices
        machine.deliverInterrupts(1);
        machine.setTimerDivisor(later);
        for (int i = 0; i < 20; ++i) {
            machine.deliverInterrupts(1);
            const std::uint64_t onTheGrid = base + (machine.now() - origin) * 44'100 / 1'193'182;
            if (machine.card().framesRendered() != onTheGrid) {
                ADD_FAILURE() << machine.card().framesRendered() << " frames at " << machine.now() << ", the grid has "
                              << onTheGrid;
                break;
            }
        }
    }
}

// A sink that checks, from another thread, that the machine's bus is free
// while frames arrive: the other thread reads the timer vector, which takes
// the bus lock, and must get it at once.
class BusCheckingSink final : public FrameSink {
public:
    void writeFrames(const std::int16_t*, std::size_t count, double) override {
        frames += count;
        if (insideLock > 0) return; // once is enough
        auto done = std::async(std::launch::async, [this] { (void)machine->readTimerVector(); });
        if (done.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
            ++insideLock;
            pending.push_back(std::move(done)); // completes once the lock is released
        }
    }
    HeadlessMachine* machine = nullptr;
    std::uint64_t frames = 0;
    int insideLock = 0;
    std::vector<std::future<void>> pending;
};

TEST(Board, SoundReachesTheSinkOnlyOutsideTheBusLock) {
    BusCheckingSink sink;
    HeadlessOptions options;
    options.sink = &sink;
    HeadlessMachine machine(options);
    sink.machine = &machine;
    // Port accesses render the frames due before them; so do interrupts.
    machine.deliverInterrupts(2);
    machine.ports().cardWrite8(0x220 + 0x103, 0x4C);
    machine.ports().cardWrite8(0x220 + 0x105, 0x07); // reset register: run, DAC on
    machine.deliverInterrupts(2);
    EXPECT_GT(sink.frames, 4u * 65536u * 44'100u / 1'193'182u - 4u);
    EXPECT_EQ(sink.insideLock, 0);
}

// The board reaches its card directly; what each access does and how it is
// traced is what the bus's general path gives for the same card: at the
// card's first and last ports, 16-bit accesses over its end and ports where
// nothing answers.
TEST(Board, ItsOwnPathToTheCardActsAndTracesAsTheBus) {
    testing::TraceCapture boardTrace;
    HeadlessOptions options;
    options.trace = boardTrace.file();
    options.cardBase = 0x240;
    HeadlessMachine machine(options);

    const std::uint64_t moment = 0;
    GusCard card(CardMode::authentic);
    CardDevice device(card, moment);
    PortBus bus;
    bus.attach(device, 0x240, cardPortSpan);
    testing::TraceCapture busTrace;
    TraceRecorder recorder(busTrace.file());
    TracingObserver observer(recorder);
    bus.setObserver(&observer);

    std::vector<unsigned> boardReads;
    std::vector<unsigned> busReads;
    auto both = [&](auto access) {
        access(machine.ports(), boardReads);
        access(bus, busReads);
    };
    for (std::uint16_t port : std::initializer_list<std::uint16_t>{0x23F, 0x240, 0x241, 0x246, 0x343, 0x344, 0x345,
                                                                   0x347, 0x34E, 0x34F, 0x350, 0x3FF}) {
        both([port](CardPortIo& io, std::vector<unsigned>& reads) {
            io.cardWrite8(0x343, 0x44); // memory address high, so that +0x107 reads card memory
            io.cardWrite8(port, 0x5A);
            io.cardWrite16(port, 0x1234);
            reads.push_back(io.cardRead8(port));
            reads.push_back(io.cardRead16(port));
        });
    }
    EXPECT_EQ(boardReads, busReads);
    EXPECT_EQ(boardTrace.lines(), busTrace.lines());
    EXPECT_EQ(boardTrace.lines().size(), 12u * 5u);
}

TEST(Board, MemoryThatDosHandsOutIsFilledWithTheVisibleByte) {
    HeadlessMachine headless(HeadlessOptions{});
    FakePlatform fake;
    for (Platform* platform : {static_cast<Platform*>(&headless), static_cast<Platform*>(&fake)}) {
        ASSERT_TRUE(platform->resizeProgramMemory(0x100));
        MemoryBlock block;
        ASSERT_TRUE(platform->allocateMemory(0x40, block));
        std::fill_n(block.bytes, 0x40 * 16, std::uint8_t{0});
        ASSERT_TRUE(platform->freeMemory(block));
        MemoryBlock again;
        ASSERT_TRUE(platform->allocateMemory(0x40, again));
        EXPECT_EQ(again.segment, block.segment);
        std::vector<std::uint8_t> bytes(again.bytes, again.bytes + 0x40 * 16);
        EXPECT_EQ(bytes, std::vector<std::uint8_t>(0x40 * 16, dosFillByte)) << "memory handed out again was cleared";
    }
}

} // namespace
} // namespace quandor
