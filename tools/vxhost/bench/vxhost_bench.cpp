// Time to print the A4 test chart at 600 dpi, split into halftoning (scaling,
// separation, tone mapping, halftoning), the libraries' part (outmod's calls)
// and writing; and, as the baseline in the same process, the libraries' part
// alone: the same halftoned lines replayed through an outmod session.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "halftone.h"
#include "outmod.h"
#include "print_job.h"
#include "print_settings.h"
#include "test_chart.h"

namespace {

using namespace vxhost;

struct Fixture {
    JobSettings job;
    PlaneCurves curves;
    Image chart;
    std::vector<PageCapture> capture;  // the halftoned lines, for the replay
    double printSeconds = 0;
    bool ok = false;

    Fixture() {
        PrintChoices choices;  // A4, plain paper, the default quality: 600 dpi
        std::string error;
        if (!ResolveJob(choices, job, error) || job.dpiX != 600) {
            std::fprintf(stderr, "vxhost_bench: %s\n", error.c_str());
            return;
        }
        curves.fill(IdentityCurve());
        chart = DrawTestChart();
        MemorySink sink;
        PrintHooks hooks;
        hooks.capture = &capture;
        const auto start = std::chrono::steady_clock::now();
        ok = PrintPages(job, curves, {&chart}, sink, hooks, error);
        printSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_PrintA4Chart(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("the print job cannot be set up");
        return;
    }
    PrintStats total;
    for (auto _ : state) {
        MemorySink sink;
        PrintStats stats;
        PrintHooks hooks;
        hooks.stats = &stats;
        std::string error;
        if (!PrintPages(f.job, f.curves, {&f.chart}, sink, hooks, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(sink.Bytes().data());
        total.halftoneSeconds += stats.halftoneSeconds;
        total.librarySeconds += stats.librarySeconds;
        total.writeSeconds += stats.writeSeconds;
        total.bytes += stats.bytes;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["halftone_s"] = total.halftoneSeconds / n;
    state.counters["library_s"] = total.librarySeconds / n;
    state.counters["write_s"] = total.writeSeconds / n;
    state.counters["stream_bytes"] = static_cast<double>(total.bytes) / n;
    const double whole = total.halftoneSeconds + total.librarySeconds + total.writeSeconds;
    state.counters["Ratio"] = total.librarySeconds > 0 ? whole / total.librarySeconds : 0;
}
BENCHMARK(BM_PrintA4Chart)->Unit(benchmark::kMillisecond);

// Baseline: outmod alone on the lines the print fed it.
void BM_LibraryAlone(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok || f.capture.empty()) {
        state.SkipWithError("the print job cannot be set up");
        return;
    }
    const PageRaster& fed = f.capture.front().fed;
    OutputInitRecord init = f.job.init;
    init.moduleInstance = OutputModuleInstance();
    std::array<std::vector<uint8_t>, 4> line;
    for (size_t p = 0; p < 4; ++p) line[p].resize(static_cast<size_t>(fed.planes[p].bytesPerLine));
    uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        OutputContext* ctx = nullptr;
        OutputOpen(&ctx);
        OutputInit(&ctx, &init);
        OutputInitPart(&ctx, &init);
        OutputItemList* list = nullptr;
        for (int y = 0; y < f.job.areaHeight; ++y) {
            RasterLineDescriptor d{};
            d.line = y;
            bool any = false;
            for (size_t p = 0; p < 4; ++p) {
                const PlaneRaster& plane = fed.planes[p];
                std::memcpy(line[p].data(), plane.Line(y), line[p].size());
                PlaneLine& pl = d.planes[p];
                pl.width = static_cast<int16_t>(f.job.areaWidth);
                const bool blank = std::all_of(line[p].begin(), line[p].end(), [](uint8_t b) { return b == 0; });
                pl.data = blank ? nullptr : line[p].data();
                pl.left = blank ? pl.width : 0;
                any = any || !blank;
            }
            if (!any) continue;
            OutputProduce(&ctx, &d, &list);
            for (unsigned i = 0; i < list->count; ++i) bytes += list->items[i].length;
            OutputComplete(&ctx, 0);
        }
        OutputFlush(&ctx, &list);
        OutputComplete(&ctx, 0);
        OutputClose(&ctx);
    }
    state.counters["stream_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    // The whole print, timed once in the same process, against this baseline.
    const double alone = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
    state.counters["Ratio"] = alone > 0 ? f.printSeconds / alone : 0;
}
BENCHMARK(BM_LibraryAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
