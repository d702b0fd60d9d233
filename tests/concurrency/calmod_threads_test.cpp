// Calibration jobs in parallel, each on a work directory of its own and all
// reading one table directory: every job makes the copy and the list file
// that a job alone makes, and reuses them on its second call.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "calmod.h"
#include "platform_control.h"
#include "table_writer.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

struct Outcome {
    int16_t first = 0, second = 0;
    std::string firstName, secondName, copy, list;
    bool operator==(const Outcome&) const = default;
};

Outcome RunJobs(const std::u16string& source, const fs::path& work) {
    const std::string w = work.string();
    const std::u16string wide(w.begin(), w.end());
    const CalibrationKey key{7, 1, 0, 1, -1};
    const int16_t adjustments[8] = {3, -3, 0, 3, 0, 0, 0, 0};
    Outcome o;
    for (int call = 0; call < 2; ++call) {
        TableNames names{};
        std::memcpy(names.inName, "pqt_1160.tbl", 12);
        std::memcpy(names.listStem, "ABCDE", 5);
        const int16_t code = VXCalibration(&key, &names, adjustments, source.c_str(), wide.c_str());
        (call == 0 ? o.first : o.second) = code;
        (call == 0 ? o.firstName : o.secondName) = names.outName;
    }
    o.copy = ReadAll(work / o.firstName);
    o.list = ReadAll(work / "ABCDE007.ini");
    return o;
}

TEST(CalmodThreads, JobsOnSeparateWorkDirectoriesRunTogether) {
    std::string pattern = (fs::temp_directory_path() / "calmod_threads_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "tables");
    // A small table file: the sample's tables 1207 (plain) and 1203 (tagged).
    tblwrite::TableSpec spec;
    spec.ident = "PQT1160 V1.00";
    const int32_t ids[] = {1207, 1203};
    spec.chunks.push_back({tblwrite::kDbSlot, 1000, tblwrite::DbChunk(0, ids), {}, {}});
    for (const int32_t id : ids) {
        std::vector<tblwrite::Curve> curves;
        for (int p = 0; p < 4; ++p) curves.push_back(tblwrite::SampleCurve(id, p));
        spec.chunks.push_back({tblwrite::kHtSlot, static_cast<uint16_t>(id),
                               id == 1207 ? tblwrite::PlainHtChunk(curves) : tblwrite::TaggedHtChunk(curves), {}, {}});
    }
    ASSERT_TRUE(tblwrite::WriteTableFile((root / "tables" / "pqt_1160.tbl").string(), spec));
    const std::string s = (root / "tables").string();
    const std::u16string source(s.begin(), s.end());

    const int32_t heap = PlatformLiveCount("heap"), files = PlatformLiveCount("file");
    fs::create_directories(root / "alone");
    const Outcome alone = RunJobs(source, root / "alone");
    ASSERT_EQ(alone.first, CAL_OK);
    ASSERT_EQ(alone.second, CAL_OK);
    ASSERT_NE(alone.firstName, "pqt_1160.tbl");
    ASSERT_EQ(alone.secondName, alone.firstName);
    ASSERT_NE(alone.copy, ReadAll(root / "tables" / "pqt_1160.tbl"));  // the curves changed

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
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
