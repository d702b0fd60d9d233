/*
 * Checks the global heap calls together with the two test controls they report to: the live "heap"
 * count and failure injection by call name. Counts are compared with a value read at the start of
 * the test, and each test frees its blocks, because the count and any armed failure outlast a
 * single call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform.h"

namespace {

using namespace platform;

TEST(Heap, ZeroFilledBlocksAreCountedUntilFreed) {
    const int32_t start = PlatformLiveCount("heap");
    auto* block = static_cast<uint8_t*>(GlobalAlloc(GPTR, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(PlatformLiveCount("heap"), start + 1);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(PlatformLiveCount("heap"), start);
}

TEST(Heap, FreeOfUnknownBlockIsRefusedAndCountsNothing) {
    const int32_t start = PlatformLiveCount("heap");
    int local = 0;
    // A refused free hands the same pointer back, while success gives null.
    EXPECT_EQ(GlobalFree(&local), &local);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(PlatformLiveCount("heap"), start);
}

TEST(Heap, ZeroSizeAllocationGivesAFreeableBlock) {
    void* block = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(FailureInjection, FailsAfterTheGivenSuccessesUntilCleared) {
    // The number is how many calls still succeed: a and b pass, then c and d fail until -1 clears
    // it.
    PlatformFailCall("GlobalAlloc", 2);
    void* a = GlobalAlloc(GPTR, 8);
    void* b = GlobalAlloc(GPTR, 8);
    void* c = GlobalAlloc(GPTR, 8);
    void* d = GlobalAlloc(GPTR, 8);
    PlatformFailCall("GlobalAlloc", -1);
    void* e = GlobalAlloc(GPTR, 8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(d, nullptr);  // keeps failing until cleared
    EXPECT_NE(e, nullptr);
    GlobalFree(a);
    GlobalFree(b);
    GlobalFree(e);
}

TEST(FailureInjection, ZeroFailsTheVeryNextCallAndUnknownNamesAreIgnored) {
    // Neither an unknown nor a null name may arm anything or crash.
    PlatformFailCall("NoSuchCall", 0);
    PlatformFailCall(nullptr, 0);
    PlatformFailCall("GlobalAlloc", 0);
    EXPECT_EQ(GlobalAlloc(GPTR, 1), nullptr);
    PlatformFailCall("GlobalAlloc", -1);
    void* block = GlobalAlloc(GPTR, 1);
    EXPECT_NE(block, nullptr);
    GlobalFree(block);
}

TEST(LiveCount, UnknownKindAnswersMinusOne) {
    EXPECT_EQ(PlatformLiveCount("widgets"), -1);
    EXPECT_EQ(PlatformLiveCount(nullptr), -1);
}

TEST(Heap, ManyThreadsBalanceTheirBlocks) {
    const int32_t start = PlatformLiveCount("heap");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                // Sizes cycle from 1 to 97, so i = 96 asks for 97 bytes and i = 97 for 1 again.
                void* block = GlobalAlloc(GPTR, static_cast<size_t>(i % 97 + 1));
                // A failed ASSERT leaves only this lambda, so the thread still ends and can be
                // joined.
                ASSERT_NE(block, nullptr);
                ASSERT_EQ(GlobalFree(block), nullptr);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(PlatformLiveCount("heap"), start);
}

}  // namespace
