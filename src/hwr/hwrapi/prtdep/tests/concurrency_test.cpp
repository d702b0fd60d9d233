// The same requests from sixteen threads at once give the answers of one thread.
#include <gtest/gtest.h>

#include <thread>

#include "list_fixture.h"

namespace prtdep {
namespace {

TEST(ConcurrencyTest, SixteenThreadsGetTheSameAnswers) {
    build::Catalogue c;
    test::DefineListCatalogue(c);
    const build::BuiltImage built = build::Build(c);
    const DatabaseImage image = built.view();
    const test::TestContext settings = test::ListSettings();
    const AccessContext ctx = settings.get();
    const uint32_t keys[] = {4101, 4108, 4110, 4113, 4118, 4119, 4121, 4123, 4126, 4112};
    // The answers expected are read on one thread before any other starts, so they cannot be
    // affected by the concurrency under test.
    std::vector<test::Answer> expected;
    for (uint32_t k : keys) expected.push_back(test::Read(image, EntryPoint::Drv, k, ctx));

    // One slot per thread, allocated up front, so the threads count without a lock and the vector
    // never moves. The results are checked only after the joins.
    std::vector<int> mismatches(16, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 16; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        // Together the threads make 16 * 200 * 10 = 32000 reads of one shared image and context.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (size_t i = 0; i < std::size(keys); ++i) {
                    const test::Answer a = test::Read(image, EntryPoint::Drv, keys[i], ctx);
                    if (a.code != expected[i].code || a.bytes != expected[i].bytes) ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (size_t t = 0; t < 16; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace prtdep
