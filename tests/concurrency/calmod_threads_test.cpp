// Calibration jobs in parallel, each on a work directory of its own and all
// reading one table directory: every job makes the copy and the list file
// that a job alone makes, and reuses them on its second call.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "calmod.h"
#include "calmod_test_support.h"
#include "platform_control.h"

namespace {

namespace fs = calmod_test::fs;
using calmod_test::ReadText;

struct Outcome {
    int16_t first = 0, second = 0;
    std::string firstName, secondName, copy, list;
    bool operator==(const Outcome&) const = default;
};

Outcome RunJobs(const fs::path& source, const fs::path& work) {
    Outcome o;
    for (int call = 0; call < 2; ++call) {
        const calmod_test::CallResult result = calmod_test::Calibrate(source, work);
        (call == 0 ? o.first : o.second) = result.code;
        (call == 0 ? o.firstName : o.secondName) = result.outName;
    }
    o.copy = ReadText(work / o.firstName);
    o.list = ReadText(work / calmod_test::kListName);
    return o;
}

TEST(CalmodThreads, JobsOnSeparateWorkDirectoriesRunTogether) {
    // The small table file: tables 1207 (plain) and 1203 (tagged).
    const calmod_test::CalibrationDirs dirs;
    const fs::path& root = dirs.root.path();
    const fs::path& source = dirs.source;

    const int32_t heap = PlatformLiveCount("heap"), files = PlatformLiveCount("file");
    fs::create_directories(root / "alone");
    const Outcome alone = RunJobs(source, root / "alone");
    ASSERT_EQ(alone.first, CAL_OK);
    ASSERT_EQ(alone.second, CAL_OK);
    ASSERT_NE(alone.firstName, "pqt_1160.tbl");
    ASSERT_EQ(alone.secondName, alone.firstName);
    ASSERT_NE(alone.copy, ReadText(source / calmod_test::kInName));  // the curves changed

    constexpr size_t kJobs = 8;
    std::array<Outcome, kJobs> outcomes;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kJobs; ++t) {
        const fs::path work = root / ("work" + std::to_string(t));
        fs::create_directories(work);
        threads.emplace_back([&, t, work] { outcomes[t] = RunJobs(source, work); });
    }
    for (std::thread& th : threads) th.join();
    for (size_t t = 0; t < kJobs; ++t) EXPECT_TRUE(outcomes[t] == alone) << "job " << t;
    EXPECT_EQ(PlatformLiveCount("heap"), heap);
    EXPECT_EQ(PlatformLiveCount("file"), files);
}

}  // namespace
