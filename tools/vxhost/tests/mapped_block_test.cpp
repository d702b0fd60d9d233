/*
 * Exercises MappedBlock in two ways: one block reused through growing sizes in this process, and
 * allocations under an address-space limit in a forked child, whose exit code carries the result
 * back.
 */
#include "mapped_block.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "sanitized_build.h"

namespace vxhost {
namespace {

TEST(MappedBlock, HoldsZerosAndLargeBlocksStartOnAHugePage) {
    MappedBlock block;
    EXPECT_FALSE(block.Allocate(0));
    EXPECT_EQ(block.get(), nullptr);
    // The block is allocated again with no Free between, so the marks one pass leaves at both ends
    // would count as nonzero in the next if old contents survived.
    for (const size_t n : {size_t{1}, size_t{4099}, kHugePageBytes, 3 * kHugePageBytes + 5}) {
        ASSERT_TRUE(block.Allocate(n)) << n;
        ASSERT_EQ(block.size(), n);
        size_t nonzero = 0;
        for (size_t i = 0; i < n; ++i) nonzero += block.get()[i] != 0;
        EXPECT_EQ(nonzero, 0u) << n;
        block.get()[0] = 1;
        block.get()[n - 1] = 2;
        if (n >= kHugePageBytes) {
            EXPECT_TRUE(block.AlignedTo(kHugePageBytes)) << n;
        }
    }
    block.Free();
    EXPECT_EQ(block.get(), nullptr);
    EXPECT_EQ(block.size(), 0u);
}

// With the address space capped so that the room to align a block is
// refused, the block is still had, unaligned; one past the cap is refused.
TEST(MappedBlock, ABlockWithoutRoomToAlignIsMappedWhereTheSystemPutsIt) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve the address space a cap would count";
    constexpr size_t kBlock = size_t{64} << 20;
    // An unprivileged process cannot raise a lowered hard limit again, so a child takes it and
    // reports each failed step by its own exit code.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsigned long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(10);
        std::fclose(statm);
        // The first statm field is the mapped size in pages, so the cap leaves 96 MiB: room for
        // one 64 MiB block but not 128 MiB, and the 32 MiB then left cannot hold a second.
        const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kBlock + kBlock / 2;
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
        MappedBlock block;
        if (!block.Allocate(kBlock, kBlock)) _exit(12);  // aligned, it would need twice the room
        block.get()[0] = 1;
        block.get()[kBlock - 1] = 1;
        MappedBlock more;
        if (more.Allocate(kBlock) || more.get() != nullptr) _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vxhost
