// Request costs through the exports, each against a baseline that copies
// the same precomputed answer out of a hash map (size query plus copy, as a
// host reads a value). The Ratio counter is library time / baseline time,
// both measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "image_checker.h"
#include "prtdep.h"
#include "production_image.h"

namespace {

using Export = decltype(&HWR_AccessDrvDataBase);

struct Request {
    const char* name;
    Export fn;
    uint32_t key;
    // ContextOf passes on this vector's pointer and length without copying, so the request must
    // outlive the context.
    std::vector<int32_t> params;
};

std::vector<int32_t> ModeSettings() {
    std::vector<int32_t> p(95, 0);
    p[4] = 1, p[5] = 1, p[6] = 2, p[7] = 7, p[8] = 5, p[9] = 0, p[28] = 9, p[29] = 21000, p[30] = 29700;
    return p;
}

const Request kRequests[] = {
    {"leaf", HWR_AccessRootDataBase, 2, std::vector<int32_t>(1, 0)},
    {"deep_tree", HWR_AccessDrvDataBase, 4104, ModeSettings()},
    {"list", HWR_AccessDrvDataBase, 4113, ModeSettings()},
    {"composite_list", HWR_AccessDrvDataBase, 4121, ModeSettings()},
};

AccessContext ContextOf(const Request& r) {
    return AccessContext{nullptr, 0, 0, nullptr, static_cast<uint32_t>(r.params.size()), r.params.data(), nullptr};
}

// One host read: size query, then the value into `buffer`.
int32_t HostRead(const Request& r, const AccessContext& ctx, std::vector<uint8_t>& buffer) {
    uint32_t size = 0;
    // With no buffer, a request that has a value is expected to answer DB_BUFFER_TOO_SMALL and set
    // the size. Any other code, DB_OK included, is returned at once with the buffer untouched.
    int32_t code = r.fn(r.key, &ctx, 0, nullptr, &size);
    if (code != DB_BUFFER_TOO_SMALL) return code;
    // The buffer grows and does not shrink, so repeated reads of one value allocate at most once.
    if (buffer.size() < size) buffer.resize(size);
    return r.fn(r.key, &ctx, size, buffer.data(), &size);
}

std::unordered_map<uint32_t, std::vector<uint8_t>>& Answers() {
    // Shared by BM_Request, which stores the answers, and the baseline, which reads them. The map
    // is keyed by the request key alone, so requests through different exports need different
    // keys, as they have now.
    static std::unordered_map<uint32_t, std::vector<uint8_t>> answers;
    return answers;
}

// The baseline: the same protocol over a precomputed answer.
uint32_t BaselineRead(uint32_t key, std::vector<uint8_t>& buffer) {
    const auto it = Answers().find(key);
    if (it == Answers().end()) return 0;
    const uint32_t size = static_cast<uint32_t>(it->second.size());
    // The second lookup is deliberate: it matches the second call of HostRead, so both sides pay
    // for two lookups and one copy.
    const auto again = Answers().find(key);
    if (buffer.size() < size) buffer.resize(size);
    std::memcpy(buffer.data(), again->second.data(), size);
    return size;
}

template <typename F>
double SecondsFor(int reps, F f) {
    // The result is the total for all repetitions, not the time of one call; the monotonic clock
    // keeps clock adjustments out of it.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Request(benchmark::State& state, const Request* r) {
    const AccessContext ctx = ContextOf(*r);
    std::vector<uint8_t> buffer(4096);
    // This untimed read proves that the request answers and leaves the value in the buffer, from
    // which the baseline's copy is taken below.
    if (HostRead(*r, ctx, buffer) != DB_OK) {
        state.SkipWithError("the request does not answer");
        return;
    }
    uint32_t size = 0;
    // The buffer may be larger than the value, so the size is asked for again to store just the
    // bytes that belong to it.
    r->fn(r->key, &ctx, 0, nullptr, &size);
    Answers()[r->key] = std::vector<uint8_t>(buffer.begin(), buffer.begin() + size);

    for (auto _ : state) benchmark::DoNotOptimize(HostRead(*r, ctx, buffer));

    constexpr int kReps = 2000;
    // Both sides run the same number of repetitions, so the totals divide directly: 4 ms against 1
    // ms gives a Ratio of 4. These loops are separate from the one the framework times above.
    const double library = SecondsFor(kReps, [&] { benchmark::DoNotOptimize(HostRead(*r, ctx, buffer)); });
    const double baseline = SecondsFor(kReps, [&] { benchmark::DoNotOptimize(BaselineRead(r->key, buffer)); });
    state.counters["Ratio"] = baseline > 0 ? library / baseline : 0;
    state.counters["bytes"] = size;
}

void BM_Baseline(benchmark::State& state, const Request* r) {
    std::vector<uint8_t> buffer(4096);
    // When a filter runs the baseline without its request, no answer is stored yet, and 64 zero
    // bytes serve as the value to copy.
    if (Answers().count(r->key) == 0) Answers()[r->key].resize(64);
    for (auto _ : state) benchmark::DoNotOptimize(BaselineRead(r->key, buffer));
}

void BM_CheckProductionImage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(prtdep::CheckImage(prtdep::kDatabaseImage).deepestPath);
}

// The initialiser runs before main, so the benchmarks are registered when BENCHMARK_MAIN starts
// them. It must stay below kRequests, which is initialised first by its place in the file and
// whose elements the registrations point to.
const int kRegistered = [] {
    for (const Request& r : kRequests) {
        benchmark::RegisterBenchmark((std::string("prtdep/") + r.name).c_str(), BM_Request, &r);
        benchmark::RegisterBenchmark((std::string("baseline/") + r.name).c_str(), BM_Baseline, &r);
    }
    benchmark::RegisterBenchmark("prtdep/check_image", BM_CheckProductionImage);
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
