// Failure sweep of the calibration library: the kinds of job (first call
// without a list, an invalid list, a listed copy found, a new key added to
// the list, a listed copy rebuilt) with the heap and each file call failing from each of
// their uses on. A job answers CAL_OK or the failure code of what failed
// (CAL_ERR_MEMORY for the heap, CAL_ERR_FILE for files), with the input name
// on failure; a job that answers CAL_OK names a complete calibrated copy;
// the next clean job with the same key gets a complete copy too, so nothing
// half-written is ever trusted; and every block and file is given back.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "calmod.h"
#include "calmod_test_support.h"
#include "platform_control.h"
#include "sweep.h"

namespace {

using calmod_test::fs::path;
using calmod_test::ReadText;
using Files = std::map<std::string, std::string>;  // a directory's content by name

class CalmodSweep : public ::testing::Test {
protected:
    calmod_test::CallResult Call(int32_t key1) const { return dirs_.Call(key1); }
    Files WorkFiles() const { return calmod_test::DirectoryFiles(dirs_.work); }
    void SetWorkFiles(const Files& files) const {
        for (const auto& entry : calmod_test::fs::directory_iterator(dirs_.work)) calmod_test::fs::remove(entry.path());
        for (const auto& [name, bytes] : files) calmod_test::WriteText(dirs_.work / name, bytes);
    }

    calmod_test::CalibrationDirs dirs_;
};

TEST_F(CalmodSweep, EveryPlatformCallFailingAtEveryUse) {
    // The work directory before each kind of job, made by clean jobs.
    std::map<std::string, Files> before;
    before["first call"] = {};
    const calmod_test::CallResult made = Call(1);
    ASSERT_EQ(made.code, CAL_OK);
    ASSERT_NE(made.outName, "pqt_1160.tbl");
    const std::string calibrated = ReadText(dirs_.work / made.outName);
    ASSERT_NE(calibrated, ReadText(dirs_.source / calmod_test::kInName));
    const std::string input = ReadText(dirs_.source / calmod_test::kInName);
    before["found"] = WorkFiles();
    before["new entry"] = WorkFiles();  // the job uses another key
    Files gone = WorkFiles();
    gone.erase(made.outName);
    before["rebuild"] = gone;
    // An invalid list and a stale file under the name the new copy takes:
    // both are deleted and written afresh.
    before["invalid list"] = {{"ABCDE007.ini", "7,1,1\r\n"}, {made.outName, "stale"}};

    const char* calls[] = {"GlobalAlloc", "CreateFileW", "ReadFile",         "WriteFile",  "SetFilePointer",
                           "GetFileSize", "DeleteFileW", "FlushFileBuffers", "MoveFileExW"};
    int total = 0;
    for (const auto& kind : before) {
        // Named references, not structured bindings: the lambdas below capture them.
        const std::string& scenario = kind.first;
        const Files& files = kind.second;
        const int32_t key1 = scenario == "new entry" ? 2 : 1;
        SetWorkFiles(files);
        const calmod_test::CallResult clean = Call(key1);
        const Files cleanFiles = WorkFiles();
        ASSERT_EQ(clean.code, CAL_OK) << scenario;
        std::printf(" %s:\n", scenario.c_str());
        for (const char* call : calls) {
            const int32_t heap = PlatformLiveCount("heap"), open = PlatformLiveCount("file");
            calmod_test::CallResult got;
            Files after;
            total += sweep::Sweep(
                call,
                [&] {
                    SetWorkFiles(files);
                    got = Call(key1);
                    after = WorkFiles();
                },
                [&](int n) {
                    const std::string where = scenario + " / " + call + " #" + std::to_string(n);
                    EXPECT_EQ(PlatformLiveCount("heap"), heap) << where;
                    EXPECT_EQ(PlatformLiveCount("file"), open) << where;
                    const int16_t failure = std::string(call) == "GlobalAlloc" ? CAL_ERR_MEMORY : CAL_ERR_FILE;
                    EXPECT_TRUE(got.code == CAL_OK || got.code == failure) << where << ": " << got.code;
                    // A failed job removes its temporaries; only a clean run's files remain.
                    for (const auto& [name, bytes] : after)
                        EXPECT_EQ(name.find(','), std::string::npos) << where << ": left " << name;
                    if (got.code != CAL_OK) {
                        EXPECT_EQ(got.outName, "pqt_1160.tbl") << where;
                    } else {
                        EXPECT_EQ(ReadText(dirs_.work / got.outName), calibrated) << where;
                    }
                    EXPECT_EQ(ReadText(dirs_.source / calmod_test::kInName), input) << where;
                    // What the failed job left must not mislead the next one.
                    const calmod_test::CallResult next = Call(key1);
                    EXPECT_EQ(next.code, CAL_OK) << where;
                    EXPECT_EQ(ReadText(dirs_.work / next.outName), calibrated) << where << " then clean";
                    return got.code == clean.code && got.outName == clean.outName && after == cleanFiles;
                });
        }
    }
    EXPECT_GT(total, 0);
    sweep::Report("calmod", total);
}

}  // namespace
