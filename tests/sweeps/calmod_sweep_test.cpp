// Failure sweep of the calibration library: the kinds of job (first call
// without a list, an invalid list, a listed copy found, a new key added to
// the list, a listed copy rebuilt) with the heap and each file call failing from each of
// their uses on. A job answers CAL_OK or the failure code of what failed
// (CAL_ERR_MEMORY for the heap, CAL_ERR_FILE for files), with the input name
// on failure; a job that answers CAL_OK names a complete calibrated copy;
// the next clean job with the same key gets a complete copy too, so nothing
// half-written is ever trusted; and every block and file is given back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "calmod.h"
#include "platform_control.h"
#include "sweep.h"
#include "table_writer.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // a directory's content by name

std::string ReadAll(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

class CalmodSweep : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "calmod_sweep_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "tables");
        fs::create_directories(root_ / "work");
        tblwrite::TableSpec spec;
        spec.ident = "PQT1160 V1.00";
        const int32_t ids[] = {1207, 1203};
        spec.chunks.push_back({tblwrite::kDbSlot, 1000, tblwrite::DbChunk(0, ids), {}, {}});
        for (const int32_t id : ids) {
            std::vector<tblwrite::Curve> curves;
            for (int p = 0; p < 4; ++p) curves.push_back(tblwrite::SampleCurve(id, p));
            spec.chunks.push_back({tblwrite::kHtSlot, static_cast<uint16_t>(id),
                                   id == 1207 ? tblwrite::PlainHtChunk(curves) : tblwrite::TaggedHtChunk(curves),
                                   {}, {}});
        }
        ASSERT_TRUE(tblwrite::WriteTableFile((root_ / "tables" / "pqt_1160.tbl").string(), spec));
        source_ = Wide(root_ / "tables");
        work_ = Wide(root_ / "work");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static std::u16string Wide(const fs::path& p) {
        const std::string s = p.string();
        return std::u16string(s.begin(), s.end());
    }

    struct Result {
        int16_t code = 0;
        std::string outName;
    };
    Result Call(int32_t key1) const {
        const CalibrationKey key{7, 1, key1, 1, -1};
        const int16_t adjustments[8] = {3, -3, 0, 3, 0, 0, 0, 0};
        TableNames names{};
        std::memcpy(names.inName, "pqt_1160.tbl", 12);
        std::memcpy(names.listStem, "ABCDE", 5);
        const int16_t code = VXCalibration(&key, &names, adjustments, source_.c_str(), work_.c_str());
        return {code, std::string(names.outName, ::strnlen(names.outName, sizeof names.outName))};
    }

    Files WorkFiles() const {
        Files files;
        for (const auto& entry : fs::directory_iterator(root_ / "work"))
            files[entry.path().filename().string()] = ReadAll(entry.path());
        return files;
    }
    void SetWorkFiles(const Files& files) const {
        for (const auto& entry : fs::directory_iterator(root_ / "work")) fs::remove(entry.path());
        for (const auto& [name, bytes] : files) {
            std::ofstream out(root_ / "work" / name, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }

    fs::path root_;
    std::u16string source_, work_;
};

TEST_F(CalmodSweep, EveryPlatformCallFailingAtEveryUse) {
    // The work directory before each kind of job, made by clean jobs.
    std::map<std::string, Files> before;
    before["first call"] = {};
    const Result made = Call(1);
    ASSERT_EQ(made.code, CAL_OK);
    ASSERT_NE(made.outName, "pqt_1160.tbl");
    const std::string calibrated = ReadAll(root_ / "work" / made.outName);
    ASSERT_NE(calibrated, ReadAll(root_ / "tables" / "pqt_1160.tbl"));
    const std::string input = ReadAll(root_ / "tables" / "pqt_1160.tbl");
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
        const Result clean = Call(key1);
        const Files cleanFiles = WorkFiles();
        ASSERT_EQ(clean.code, CAL_OK) << scenario;
        std::printf(" %s:\n", scenario.c_str());
        for (const char* call : calls) {
            const int32_t heap = PlatformLiveCount("heap"), open = PlatformLiveCount("file");
            Result got;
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
                        EXPECT_EQ(ReadAll(root_ / "work" / got.outName), calibrated) << where;
                    }
                    EXPECT_EQ(ReadAll(root_ / "tables" / "pqt_1160.tbl"), input) << where;
                    // What the failed job left must not mislead the next one.
                    const Result next = Call(key1);
                    EXPECT_EQ(next.code, CAL_OK) << where;
                    EXPECT_EQ(ReadAll(root_ / "work" / next.outName), calibrated) << where << " then clean";
                    return got.code == clean.code && got.outName == clean.outName && after == cleanFiles;
                });
        }
    }
    EXPECT_GT(total, 0);
    sweep::Report("calmod", total);
}

}  // namespace
