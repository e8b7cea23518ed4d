// The module fuzzer's machine, reused from input to input, must be as good as
// a new one: an input sees the same card traffic, read values included, after
// any other input as on a machine just built; and what an input fails to give
// back is caught.
#include "fuzz_module.h"
#include "seed_modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandor {
namespace {

// Runs being compared must last equally long, or their traffic would differ in length.
constexpr int interrupts = 600;

// Each access adds three numbers to the list: its kind, port and value.
std::vector<std::uint32_t> trafficOf(FuzzMachine& machine, const std::vector<std::uint8_t>& module) {
    std::vector<std::uint32_t> traffic;
    machine.traffic = &traffic;
    const ModuleRun run = playModuleBytes(machine, module.data(), module.size(), interrupts);
    // The machine outlives this call, so it must let go of the local list before the function
    // returns.
    machine.traffic = nullptr;
    EXPECT_TRUE(run.clean());
    return traffic;
}

// The inputs form a ring: each one runs once as the earlier input and once as the later, the last
// being followed by the first. Each pair gets two new machines, so a difference can only come from
// the one input before.
TEST(FuzzMachineReuse, AnInputSeesTheSameCardTrafficAfterAnyOther) {
    auto inputs = seedModules();
    // One whose samples claim more than the file holds: the upload runs on zeros.
    auto cut = inputs.front();
    cut.first = "cut-short";
    // The header, one pattern of 64 rows by 4 channels by 4 bytes, and 100 bytes of the second
    // pattern; no sample data is left.
    cut.second.resize(1084 + 1024 + 100);
    inputs.push_back(cut);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& before = inputs[i];
        const auto& after = inputs[(i + 1) % inputs.size()];
        SCOPED_TRACE(before.first + " then " + after.first);
        FuzzMachine fresh;
        const auto expected = trafficOf(fresh, after.second);
        FuzzMachine reused;
        // This run is not recorded, as no list is attached yet.
        EXPECT_TRUE(playModuleBytes(reused, before.second.data(), before.second.size(), interrupts).clean());
        const auto seen = trafficOf(reused, after.second);
        // Two empty recordings would be equal and prove nothing. The size check that follows keeps
        // the loop's indexes inside both lists.
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t k = 0; k < seen.size(); k += 3) {
            ASSERT_TRUE(seen[k] == expected[k] && seen[k + 1] == expected[k + 1] && seen[k + 2] == expected[k + 2])
                << "access " << k / 3 << ": kind " << seen[k] << " port " << std::hex << seen[k + 1] << " value "
                << seen[k + 2] << "; on a new machine kind " << expected[k] << " port " << expected[k + 1] << " value "
                << expected[k + 2];
        }
    }
}

// Each case withholds one thing on a machine of its own. The check before it shows that nothing
// was missing until then, so the failure afterwards belongs to that case.
TEST(FuzzMachineReuse, WhatAnInputKeepsIsCaught) {
    struct Case {
        const char* name;
        void (*keep)(FuzzMachine&);
    };
    const Case cases[] = {
        {"a file open",
         [](FuzzMachine& m) {
             std::uint16_t handle = 0;
             m.openFile(FuzzMachine::songName, handle);
         }},
        {"a block held",
         [](FuzzMachine& m) {
             MemoryBlock block;
             m.allocateMemory(16, block);
         }},
        {"the timer hooked",
         [](FuzzMachine& m) {
             // The handler does nothing; it is enough that the vector differs from the one the
             // input started with.
             m.writeTimerVector({[](void*) {}, nullptr});
         }},
        {"interrupts off", [](FuzzMachine& m) { m.disableInterrupts(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FuzzMachine machine;
        const std::uint8_t byte = 0;
        machine.beginInput(&byte, 1);
        EXPECT_TRUE(machine.givenBack());
        c.keep(machine);
        EXPECT_FALSE(machine.givenBack());
    }
}

TEST(FuzzMachineReuse, FreedBlocksMergeBackIntoOne) {
    FuzzMachine machine;
    MemoryBlock a, b, c;
    ASSERT_TRUE(machine.allocateMemory(100, a));
    ASSERT_TRUE(machine.allocateMemory(200, b));
    ASSERT_TRUE(machine.allocateMemory(300, c));
    EXPECT_EQ(b.segment, a.segment + 100);
    // The outer blocks go first, so that freeing the middle one has to join free memory on both
    // sides.
    EXPECT_TRUE(machine.freeMemory(a));
    EXPECT_TRUE(machine.freeMemory(c));
    EXPECT_FALSE(machine.freeMemory(c)); // twice
    EXPECT_FALSE(machine.givenBack());
    EXPECT_TRUE(machine.freeMemory(b));
    EXPECT_TRUE(machine.givenBack());
    MemoryBlock all;
    // 600 * 64 paragraphs of 16 bytes are 600 KB, the machine's whole memory: it fits only as one
    // piece starting where the first block was, and afterwards not even one paragraph is left.
    EXPECT_TRUE(machine.allocateMemory(600 * 64, all));
    EXPECT_EQ(all.segment, a.segment);
    EXPECT_FALSE(machine.allocateMemory(1, b));
    EXPECT_TRUE(machine.freeMemory(all));
}

} // namespace
} // namespace quandor
