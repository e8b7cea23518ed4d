/*
 * Checks what a load leaves behind when it fails, and who holds memory after it succeeds. Each
 * test builds a rig with a chosen number of free paragraphs, runs a load through it and compares
 * the free count, open handles, pattern store and card writes with the state before. Memory sizes
 * are picked to the paragraph, so that a chosen allocation is the one that fails. A store left by
 * a load stays allocated until freePatternStore is called.
 */
#include "module/loader_rig.h"

#include <gtest/gtest.h>

namespace quandor {
namespace {

// A 4-channel module of one pattern (64 paragraphs) with one sample.
ModuleDescription smallModule() {
    ModuleDescription module;
    // The 16 bytes take 17 on the card, because the last one is written once more after the
    // sample.
    module.samples = {sampleOf(sampleBytes(16, 1))};
    return module;
}

TEST(LoaderFailures, OutcomeOfEachCause) {
    enum class Cause { missingFile, noRoomForPatterns, noRoomForStaging, closeFails };
    struct Case {
        const char* name;
        Cause cause;
        std::uint32_t memoryParagraphs;
        bool result;
        std::uint16_t loadError;
        std::size_t panWrites;
        std::uint32_t cardBytes;
    };
    // 63 paragraphs are one short of the 64-paragraph store, 64 + 4095 one short of store plus
    // staging block, and 64 + 4096 an exact fit. The four pan writes appear even when memory runs
    // out, but not when the file cannot be opened. A failed close returns false with loadError 0,
    // so the two results must be checked separately.
    const Case cases[] = {
        {"file cannot be opened", Cause::missingFile, 600 * 64, false, 1, 0, 0},
        {"no memory for the pattern store", Cause::noRoomForPatterns, 63, false, 3, 4, 0},
        {"no memory for the staging block", Cause::noRoomForStaging, 64 + 4095, false, 3, 4, 0},
        {"close reports an error", Cause::closeFails, 64 + 4096, false, 0, 4, 17},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LoaderRig rig(test.memoryParagraphs);
        // A nonzero start value shows that the load itself writes loadError, also where 0 is
        // expected.
        rig.loader.loadError = 0x55; // anything from before
        // Set on each channel beforehand, so the check below proves that even a load without a
        // file clears the flags.
        for (Channel& channel : rig.state().channels) channel.voiceAddressesLoaded = true;
        rig.platform.failClose = test.cause == Cause::closeFails;
        const std::uint32_t freeBefore = rig.platform.freeParagraphs();

        bool result = test.cause == Cause::missingFile ? loadModule(rig.loader, "part11.") : rig.load(smallModule());

        EXPECT_EQ(result, test.result);
        EXPECT_EQ(rig.loader.loadError, test.loadError);
        EXPECT_EQ(rig.ports.pans.size(), test.panWrites);
        EXPECT_EQ(rig.ports.memoryWrites, test.cardBytes);
        EXPECT_EQ(rig.platform.openHandles(), 0);
        for (const Channel& channel : rig.state().channels) EXPECT_FALSE(channel.voiceAddressesLoaded);
        if (test.cause == Cause::closeFails) {
            // Everything was loaded: the store is held until freePatternStore.
            EXPECT_EQ(rig.state().patternStoreSize, 1024u);
            EXPECT_EQ(rig.instrument(1).length, 16);
            // Only the 64 paragraphs of the store are still out; the staging block is back.
            EXPECT_EQ(rig.platform.freeParagraphs(), freeBefore - 64);
        } else {
            EXPECT_EQ(rig.state().patternStore.bytes, nullptr);
            EXPECT_EQ(rig.state().patternStoreSize, 0u);
            EXPECT_EQ(rig.platform.freeParagraphs(), freeBefore);
        }
    }
}

TEST(LoaderFailures, FailedLoadAfterASongLeavesNoStoreAndNoOpenFile) {
    LoaderRig rig(64 + 4096);
    ASSERT_TRUE(rig.load(smallModule()));
    freePatternStore(rig.loader);
    ModuleDescription bigger = smallModule();
    bigger.orders[0] = 1; // two patterns: 128 paragraphs and the staging block do not fit
    // The load would need 128 + 4,096 = 4,224 paragraphs and 4,160 are free. The store alone would
    // fit, so it must not stay allocated when the staging block is refused.
    EXPECT_FALSE(rig.load(bigger));
    EXPECT_EQ(rig.loader.loadError, 3);
    EXPECT_EQ(rig.state().patternStore.bytes, nullptr);
    EXPECT_EQ(rig.platform.openHandles(), 0);
    EXPECT_EQ(rig.platform.freeParagraphs(), 64u + 4096u);
}

TEST(LoaderLifetime, StagingBlockIsGivenBackAndTheStoreHeldUntilFreed) {
    LoaderRig rig;
    const std::uint32_t freeAtStart = rig.platform.freeParagraphs();
    ASSERT_TRUE(rig.load(smallModule()));
    EXPECT_EQ(rig.loader.loadError, 0);
    // The missing 64 paragraphs are the one-pattern store of 1,024 bytes.
    EXPECT_EQ(rig.platform.freeParagraphs(), freeAtStart - 64);
    EXPECT_EQ(rig.loader.sampleStaging.bytes, nullptr);
    freePatternStore(rig.loader);
    EXPECT_EQ(rig.platform.freeParagraphs(), freeAtStart);
    EXPECT_EQ(rig.state().patternStore.bytes, nullptr);
    EXPECT_EQ(rig.state().patternStoreSize, 0u);
    freePatternStore(rig.loader); // nothing held: nothing to give back
    EXPECT_EQ(rig.platform.freeParagraphs(), freeAtStart);
}

} // namespace
} // namespace quandor
