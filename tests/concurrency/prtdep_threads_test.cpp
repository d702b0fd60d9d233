// The six database entry points from sixteen threads at once, each walking
// every key of the database from its own starting point, with a printer
// name that makes each call open its own temporary handle: every answer is
// the one a single thread gets.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "platform.h"
#include "platform_control.h"
#include "production_image.h"
#include "prtdep.h"

namespace {

using EntryFn = int32_t (*)(uint32_t, const AccessContext*, uint32_t, void*, uint32_t*);

struct Request {
    EntryFn fn;
    uint32_t key;
    size_t shape;  // which context
};
// Equality compares all three members. A call that ends at the size query leaves size 0 and no
// bytes, so there only the code counts.
struct Answer {
    int32_t code = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer&) const = default;
};

// Asks twice: with no buffer to learn the size, then with a buffer of that size. Any first code
// other than DB_BUFFER_TOO_SMALL is already the whole answer.
Answer Ask(const Request& r, const AccessContext& ctx) {
    Answer a;
    uint32_t size = 0;
    a.code = r.fn(r.key, &ctx, 0, nullptr, &size);
    if (a.code != DB_BUFFER_TOO_SMALL) return a;
    a.bytes.assign(size, 0);
    uint32_t got = size;
    // data() of an empty vector may be null, which would look like the size query again, so a size
    // of 0 passes the address of got instead.
    a.code = r.fn(r.key, &ctx, size, a.bytes.empty() ? static_cast<void*>(&got) : a.bytes.data(), &got);
    a.size = got;
    return a;
}

TEST(PrtdepThreads, SixteenThreadsAnswerAsOne) {
    PlatformResetPrinters();
    PlatformAddPrinter(u"Shared");
    // A fixed clock keeps any answer that depends on the time equal between the single pass and
    // the threads.
    PlatformSetLocalTime(2026, 12, 18, 15, 30, 0);
    const std::array<EntryFn, 6> entries = {HWR_AccessRootDataBase, HWR_AccessDrvDataBase, HWR_AccessLMDataBase,
                                            HWR_AccessMntDataBase,  HWR_AccessPADataBase,  HWR_AccessSMDataBase};
    const std::array<uint32_t, 6> first = {0x0001, 0x1001, 0x2001, 0x3001, 0x4001, 0x6001};
    // These arrays share the index e with entries: entry 1 takes 95 parameters and no strings.
    const std::array<uint32_t, 6> paramCounts = {1, 95, 13, 1, 4, 16}, stringCounts = {1, 0, 5, 0, 0, 8};

    // Two settings per entry: all zero, and a print job's choices.
    std::array<std::array<std::vector<int32_t>, 2>, 6> params;
    std::array<std::vector<const char*>, 6> strings;
    std::vector<AccessContext> contexts;
    for (size_t e = 0; e < 6; ++e) {
        params[e][0].assign(paramCounts[e], 0);
        params[e][1].assign(paramCounts[e], 1);
        // Only entry 1 has a parameter 28; the other counts stop at 16.
        if (paramCounts[e] > 28) params[e][1][28] = 11;
        strings[e].assign(stringCounts[e], "CL");
        // The contexts keep raw pointers into params and strings, so neither may be resized or
        // destroyed while requests are still being made.
        for (size_t s = 0; s < 2; ++s)
            contexts.push_back(AccessContext{nullptr, 0, stringCounts[e], strings[e].empty() ? nullptr : strings[e].data(),
                                             paramCounts[e], params[e][s].data(), u"Shared"});
    }
    std::vector<Request> requests;
    const prtdep::DatabaseImage& image = prtdep::kDatabaseImage;
    for (uint32_t k = 0; k < image.keyCount; ++k) {
        for (size_t e = 0; e < 6; ++e) {
            // Each entry owns 0xFFF keys, for example 0x1001 to 0x1FFF. A key outside all six
            // ranges, such as 0x5001, makes no request.
            if (image.keys[k] >= first[e] && image.keys[k] <= first[e] + 0xFFE) {
                // The shape follows the order in which contexts was filled: entry 3 uses contexts
                // 6 and 7.
                requests.push_back({entries[e], image.keys[k], 2 * e});
                requests.push_back({entries[e], image.keys[k], 2 * e + 1});
            }
        }
    }
    ASSERT_GT(requests.size(), 300u);
    std::vector<Answer> expected;
    // Filled before any thread starts and only read afterwards, so the threads need no lock.
    for (const Request& r : requests) expected.push_back(Ask(r, contexts[r.shape]));

    constexpr size_t kThreads = 16;
    std::array<size_t, kThreads> mismatches{};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t i = 0; i < requests.size(); ++i) {
                    // Thread 2 starts at request 74. The modulo wraps round, so each thread still
                    // asks every request once a round, while different threads are at different
                    // keys.
                    const size_t at = (i + t * 37) % requests.size();
                    if (!(Ask(requests[at], contexts[requests[at].shape]) == expected[at])) ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
    EXPECT_EQ(PlatformLiveCount("printer"), 0);
    // Printers and clock belong to the process, so both are put back for tests that run later.
    PlatformResetPrinters();
    PlatformUseSystemClock();
}

}  // namespace
