/*
 * Runs HeadlessMachine through the services a program asks of it: timer interrupts, keyboard,
 * screen text, starting programs, memory and files. Time advances by the timer divisor for each
 * delivered interrupt, not by a real clock, so handler times and trace lines can be compared
 * exactly. The timer test hooks a small handler that calls back into the machine, and captures the
 * trace. The file tests hand the machine a temporary directory through its options.
 */
#include "machine/headless_machine.h"
#include "machine/trace_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quandor {
namespace {

// A timer handler as the player has one: acknowledges, reads a port where
// nothing answers on its second run, and passes every third interrupt on.
struct TinyHandler {
    // Must be set before the handler is hooked, since entry uses it at once.
    HeadlessMachine* machine = nullptr;
    TimerHandler saved;
    // Counts on across unhooking and hooking again, unlike the machine's own interrupt number: the
    // run after the second hook is the fifth, so it does not chain.
    int runs = 0;
    std::vector<std::uint64_t> times;

    static void entry(void* context) {
        // The context is the pointer given to writeTimerVector together with the function, which
        // is how a static function reaches its object.
        auto& self = *static_cast<TinyHandler*>(context);
        self.machine->acknowledgeInterrupt();
        self.machine->enableInterrupts();
        self.times.push_back(self.machine->now());
        if (++self.runs == 2) self.machine->ports().cardRead8(0x0210);
        if (self.runs % 3 == 0) self.machine->chainToSavedHandler(self.saved);
    }
};

TEST(HeadlessMachine, TimerHookIrqChainAndUnhookInOrder) {
    testing::TraceCapture capture;
    HeadlessOptions options;
    options.trace = capture.file();
    HeadlessMachine machine(options);

    machine.deliverInterrupts(2); // the original handler alone: no trace lines
    EXPECT_EQ(machine.biosTicks(), 2u);
    EXPECT_EQ(machine.now(), 2u * 65536u);

    TinyHandler handler;
    handler.machine = &machine;
    // Read before the vector is replaced: the handler needs the old value to chain, and the
    // unhooking below writes it back.
    handler.saved = machine.readTimerVector();
    // Interrupts stay off across both writes, so none can arrive with the new handler in place but
    // the old divisor still running.
    machine.disableInterrupts();
    machine.writeTimerVector({&TinyHandler::entry, &handler});
    machine.setTimerDivisor(1193);
    machine.enableInterrupts();
    machine.deliverInterrupts(4);
    machine.disableInterrupts();
    // Divisor 0 stands for 65536, the slowest rate, as the last expected time below shows.
    machine.setTimerDivisor(0);
    machine.writeTimerVector(handler.saved);
    machine.enableInterrupts();
    machine.deliverInterrupts(1);
    machine.writeTimerVector({&TinyHandler::entry, &handler});
    machine.deliverInterrupts(1);

    // The interrupt number starts again at 1 with the second hook. The interrupt delivered between
    // unhook and hook leaves no line.
    const std::vector<std::string> expected = {"hook",  "divisor 1193", "irq 1",     "irq 2",  "in8 0210 ff", "irq 3",
                                               "chain", "irq 4",        "divisor 0", "unhook", "hook",        "irq 1"};
    EXPECT_EQ(capture.lines(), expected);
    EXPECT_EQ(machine.biosTicks(), 2u + 1u + 1u); // one chained, one delivered while unhooked
    EXPECT_EQ(machine.interruptsSinceHook(), 1u);
    const std::uint64_t hookedAt = 2u * 65536u;
    // The fifth run comes two full periods of 65536 after the fourth: one passed while unhooked,
    // the other led up to this interrupt.
    const std::vector<std::uint64_t> times = {hookedAt + 1193, hookedAt + 2 * 1193, hookedAt + 3 * 1193,
                                              hookedAt + 4 * 1193, hookedAt + 4 * 1193 + 2 * 65536};
    EXPECT_EQ(handler.times, times);
}

TEST(HeadlessMachine, KeysComeOneCodePerReadThenEsc) {
    HeadlessMachine machine(HeadlessOptions{});
    const std::uint8_t keys[] = {0x15, 0x95, 0x15};
    machine.queueKeys(keys, 3);
    std::vector<int> read;
    for (int i = 0; i < 5; ++i) read.push_back(machine.readKeyboardData());
    // Queued codes come back in order, repeats included; reads past the last one give 0x01 instead
    // of waiting.
    EXPECT_EQ(read, (std::vector<int>{0x15, 0x95, 0x15, 0x01, 0x01}));
}

TEST(HeadlessMachine, ScreenProgramsExitAndMemory) {
    HeadlessMachine machine(HeadlessOptions{});
    machine.printText("Is there\r\n$ not shown");
    machine.printText("no dollar");
    // Text ends at the first dollar sign, which is not shown itself; without one the whole string
    // appears.
    EXPECT_EQ(machine.screen(), "Is there\r\nno dollar");

    // An empty DOS command tail: a length byte of 0, then the carriage return.
    std::uint8_t tail[] = {0, 0x0D};
    EXPECT_FALSE(machine.runProgram("part1.", ExecParameterBlock{0, tail, 0, 0}));
    // The name is recorded even though the run reported failure.
    EXPECT_EQ(machine.programsRun(), std::vector<std::string>{"part1."});

    try {
        machine.exitProgram(1);
        // exitProgram must leave by throwing ProgramExit; this line is reached only if it
        // returned.
        FAIL() << "exitProgram returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }

    EntryRegisters entry = machine.entryRegisters();
    auto own =
        static_cast<std::uint16_t>((entry.stackSegment - entry.programSegmentPrefix) + (entry.stackPointer + 15) / 16);
    MemoryBlock block;
    EXPECT_FALSE(machine.allocateMemory(1, block)); // the program owns all memory at entry
    EXPECT_TRUE(machine.resizeProgramMemory(own));
    // Takes all the memory above the program in one block, which is why even one more paragraph is
    // refused next.
    EXPECT_TRUE(machine.allocateMemory(600 * 64, block));
    EXPECT_FALSE(machine.allocateMemory(1, block));
}

TEST(HeadlessMachine, FilesOnlyByPlainNameReadOnlyInTheDirectory) {
    testing::TempDir dir;
    dir.write("part10.", "0123456789");
    std::filesystem::create_directory(dir.path() + "/sub");
    dir.write("sub/inner", "x");
    HeadlessOptions options;
    options.directory = dir.path();
    HeadlessMachine machine(options);

    std::uint16_t handle = 0;
    // Covers a missing name, a directory, paths with a separator, the dot names, the empty name
    // and a name that differs only in case.
    for (const char* refused : {"missing", "sub", "sub/inner", "../part10.", ".", "..", "", "PART10."})
        EXPECT_FALSE(machine.openFile(refused, handle)) << refused;

    ASSERT_TRUE(machine.openFile("part10.", handle));
    // DOS gives handles 0 to 4 to the standard devices, so the first file gets 5.
    EXPECT_EQ(handle, 5);
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(machine.readFile(handle, buffer, 4), 4);
    // Asks for 12 bytes with 6 left: a short count, not a failure. The next read, at the end,
    // gives 0.
    EXPECT_EQ(machine.readFile(handle, buffer + 4, 16 - 4), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
    EXPECT_EQ(machine.readFile(handle, buffer, 4), 0);
    EXPECT_TRUE(machine.seekFileStart(handle));
    EXPECT_EQ(machine.readFile(handle, buffer, 2), 2);
    EXPECT_EQ(buffer[0], '0');

    std::uint16_t second = 0;
    ASSERT_TRUE(machine.openFile("part10.", second));
    EXPECT_EQ(second, 6);
    EXPECT_TRUE(machine.closeFile(handle));
    EXPECT_FALSE(machine.closeFile(handle));
    // A closed handle reads as 0 bytes, the same result as the end of a file.
    EXPECT_EQ(machine.readFile(handle, buffer, 2), 0);
    EXPECT_FALSE(machine.seekFileStart(handle));
    ASSERT_TRUE(machine.openFile("part10.", handle));
    EXPECT_EQ(handle, 5); // the lowest free handle again
}

TEST(HeadlessMachine, RunsOutOfHandlesWithoutFailingLater) {
    testing::TempDir dir;
    dir.write("song", "x");
    HeadlessOptions options;
    options.directory = dir.path();
    HeadlessMachine machine(options);
    std::vector<std::uint16_t> handles;
    std::uint16_t handle = 0;
    while (handles.size() < 100 && machine.openFile("song", handle)) handles.push_back(handle);
    // With 5 as the first handle, 15 files use 5 to 19; the loop's bound of 100 ends the test even
    // if no limit applied.
    EXPECT_EQ(handles.size(), 15u);
    EXPECT_TRUE(machine.closeFile(handles[3]));
    EXPECT_TRUE(machine.openFile("song", handle));
    EXPECT_EQ(handle, handles[3]);
}

} // namespace
} // namespace quandor
