// Calibrating a table file of realistic size: the first call (copy and
// install every curve) and the cached call (verify the listed copy), each
// reported with its ratio to a plain copy of the same file in this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calmod.h"
#include "table_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTables = 48;               // halftone tables 1200 to 1247
// 48 tables of 64 KiB make 3,145,728 bytes, so this data, not the curves, dominates the file size.
constexpr size_t kPatternBytes = 64 * 1024;  // dither data that follows each table's curves

// Widens byte by byte without decoding, which is right for ASCII paths.
std::u16string Wide(const fs::path& path) {
    const std::string narrow = path.string();
    return std::u16string(narrow.begin(), narrow.end());
}

// A table file of about 3.3 MB: 48 plain halftone tables of four curves and
// their pattern data, named by "VXDB" records of every kind.
tblwrite::TableSpec LargeTable() {
    tblwrite::TableSpec spec;
    spec.ident = "VX1160 halftone tables 1.00";
    std::vector<int32_t> ids[3];
    // Deals the ids round-robin: 1200, 1203 and so on go to kind 0, 1201 to kind 1, 1202 to kind
    // 2, giving 16 ids each.
    for (int t = 0; t < kTables; ++t) ids[t % 3].push_back(1200 + t);
    for (uint16_t kind = 0; kind < 3; ++kind) {
        std::vector<int32_t> records;
        // Repeating the 16 ids 40 times gives each kind 640 records.
        for (int copy = 0; copy < 40; ++copy) records.insert(records.end(), ids[kind].begin(), ids[kind].end());
        spec.chunks.push_back({tblwrite::kDbSlot, static_cast<uint16_t>(1000 + kind), tblwrite::DbChunk(kind, records),
                               {}, {}});
    }
    for (int t = 0; t < kTables; ++t) {
        std::vector<tblwrite::Curve> curves;
        for (int p = 0; p < 4; ++p) curves.push_back(tblwrite::SampleCurve(1200 + t, p));
        std::vector<uint8_t> data = tblwrite::PlainHtChunk(curves);
        // The bytes repeat every 256 positions, and adding t shifts the start value so that the
        // tables' data differ.
        for (size_t i = 0; i < kPatternBytes; ++i) data.push_back(static_cast<uint8_t>(i * 7 + static_cast<size_t>(t)));
        spec.chunks.push_back({tblwrite::kHtSlot, static_cast<uint16_t>(1200 + t), std::move(data), {}, {}});
    }
    return spec;
}

struct Setup {
    fs::path root;
    fs::path source;
    fs::path work;
    std::u16string wideSource;
    std::u16string wideWork;
    double copySeconds = 0;  // one plain copy of the table file

    Setup() {
        std::string pattern = (fs::temp_directory_path() / "calmod_bench_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so root may be taken from pattern only after
        // this call.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        source = root / "source";
        work = root / "work";
        fs::create_directories(source);
        fs::create_directories(work);
        wideSource = Wide(source);
        wideWork = Wide(work);
        if (!tblwrite::WriteTableFile((source / "pqt_1160.tbl").string(), LargeTable())) std::abort();
        // The mean of 20 copies smooths out single slow runs; the table file is written before the
        // clock starts, so its creation is not counted.
        constexpr int kRuns = 20;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i) PlainCopy();
        copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns;
    }
    ~Setup() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Reads the whole file into one buffer and writes it out again.
    void PlainCopy() const {
        std::FILE* in = std::fopen((source / "pqt_1160.tbl").c_str(), "rb");
        // Written to root, beside the work directory, so the plain copy never appears among the
        // files calibration works with.
        std::FILE* out = std::fopen((root / "plain_copy.tbl").c_str(), "wb");
        if (in == nullptr || out == nullptr) std::abort();
        std::vector<char> buffer(fs::file_size(source / "pqt_1160.tbl"));
        if (std::fread(buffer.data(), 1, buffer.size(), in) != buffer.size()) std::abort();
        if (std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size()) std::abort();
        // Closing flushes the stream's buffered bytes, so that cost falls inside the measured
        // copy.
        std::fclose(in);
        std::fclose(out);
    }

    int16_t Calibrate() const {
        // List number 7 together with the stem ABCDE names the list file ABCDE007.ini, which
        // BM_FirstCall deletes; change them together.
        const CalibrationKey key{7, 1, 0, 1, -1};
        TableNames names{};
        std::strcpy(names.inName, "pqt_1160.tbl");
        // listStem has exactly five bytes and no room for a NUL, so strcpy would write past the
        // end of the struct.
        std::memcpy(names.listStem, "ABCDE", 5);
        // All four values select built-in curves; a bypass value of -8 would skip the calibration
        // that is to be measured.
        const int16_t adjustments[4] = {3, -3, 3, -3};
        return VXCalibration(&key, &names, adjustments, wideSource.c_str(), wideWork.c_str());
    }
};

Setup& Shared() {
    // Built on first use and destroyed at exit, so the benchmarks share one table file and one
    // copySeconds, which makes their ratios comparable.
    static Setup setup;
    return setup;
}

void ReportRatio(benchmark::State& state, double seconds, const Setup& setup) {
    // Call this after the loop, when seconds covers every iteration. For example, 0.5 s over 100
    // iterations is 5 ms per call; with a 2 ms copy the ratio is 2.5.
    const double perCall = seconds / static_cast<double>(state.iterations());
    state.counters["ratio_to_copy"] = perCall / setup.copySeconds;
    state.counters["bytes"] = static_cast<double>(fs::file_size(setup.source / "pqt_1160.tbl"));
}

// Repeats the copy that Setup timed, so a ratio far from 1 shows that the baseline does not match
// present disk conditions.
void BM_PlainCopy(benchmark::State& state) {
    const Setup& setup = Shared();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        setup.PlainCopy();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ReportRatio(state, seconds, setup);
}

void BM_FirstCall(benchmark::State& state) {
    const Setup& setup = Shared();
    double seconds = 0;
    for (auto _ : state) {
        // Both the list and the copy it names must go, or the next call would find the earlier
        // result and measure the cached path. Removing a file that does not exist is no error
        // here.
        fs::remove(setup.work / "ABCDE007.ini");
        fs::remove(setup.work / "pqt_1161.tbl");
        // The clock starts after the deletions, so ratio_to_copy leaves them out, while the time
        // the framework reports for an iteration includes them.
        const auto start = std::chrono::steady_clock::now();
        if (setup.Calibrate() != CAL_OK) state.SkipWithError("calibration failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ReportRatio(state, seconds, setup);
}

void BM_CachedCall(benchmark::State& state) {
    const Setup& setup = Shared();
    // Makes sure a listed copy exists before timing, so this benchmark also works when run alone
    // or before BM_FirstCall.
    if (setup.Calibrate() != CAL_OK) state.SkipWithError("calibration failed");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (setup.Calibrate() != CAL_OK) state.SkipWithError("calibration failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ReportRatio(state, seconds, setup);
}

// Wall-clock time is used because these runs spend time waiting for files, which CPU time would
// not show.
BENCHMARK(BM_PlainCopy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCall)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedCall)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
