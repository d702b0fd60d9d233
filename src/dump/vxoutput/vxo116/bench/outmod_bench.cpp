// Throughput of the raster output path on full 600-dpi A4 pages: MB/s of
// host raster through OutputProduce/OutputFlush, with the ratio to a memcpy
// of the same bytes and to libtiff's PackBits coder on the same lines,
// measured in the same run.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mode_table.h"
#include "outmod.h"
#include "platform_control.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 4960;   // A4 at 600 dpi
constexpr int kHeight = 7016;
constexpr int kUniqueRows = 1000;

// Photo: dithered tones with film grain, mostly literals. Smooth: the same
// tones without grain, as a halftoner's smooth areas are: runs of equal
// bytes, broken where the tone crosses a dot level, with short literals
// between them.
enum class Content { Photo, Smooth, Text, Blank };

struct Setup {
    const char* name;
    uint16_t quality, media;
    int16_t continuousMode;
};

constexpr Setup kSetups[] = {
    {"1bit", 3, 0, 2},                 // every plane 1 bit, one slot
    {"K1_CMY2", 15, 18, 2},            // black 1 bit, colour 2 bits
    {"K1_CMY4_type2", 10, 15, 2},      // colour 4 bits, conversion type 2
    {"K1_CMY4_type3", 0, 18, 2},       // colour 4 bits, conversion type 3
    {"2bit_type1_11slots", 5, 0, 2},   // 2 bits, black type 1, colour delay
    {"2bit_type1_21slots", 5, 0, 1},   // continuous, 21 slots
};

// One page of host raster: per plane kHeight packed rows.
struct Page {
    std::array<int, 4> depth{};
    std::array<size_t, 4> rowBytes{};
    std::array<Bytes, 4> planes;
    size_t bytes() const { return planes[0].size() + planes[1].size() + planes[2].size() + planes[3].size(); }
};

// 4x4 ordered-dither thresholds, so photo tones become realistic dot mixes.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Film grain: a hash of the position, -0.3..0.3 of a level.
double Grain(int x, int y, size_t plane) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
                 static_cast<uint32_t>(plane) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return (static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5) * 0.6;
}

// A pixel value for the plane's dot levels at a tone of 0..1.
uint8_t Level(double tone, int maxLevel, int x, int y, size_t plane, bool grain) {
    const double threshold = (kBayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5 + (grain ? Grain(x, y, plane) : 0.0);
    const int value = static_cast<int>(std::floor(tone * maxLevel + 0.5 + threshold));
    return static_cast<uint8_t>(std::clamp(value, 0, maxLevel));
}

Page MakePage(const Setup& setup, Content content) {
    const auto table = vxo::ShippedModeTable();
    const vxo::ModeSelection selection{setup.quality, setup.media, 1, 0};
    Page page;
    for (size_t p = 0; p < 4; ++p) {
        const vxo::PlaneMode mode = vxo::PlaneModeOf(table, selection, static_cast<int>(p));
        page.depth[p] = mode.depth;
        page.rowBytes[p] = static_cast<size_t>((kWidth * mode.depth + 7) / 8);
        page.planes[p].assign(page.rowBytes[p] * kHeight, 0);
        if (content == Content::Blank) continue;
        const int perByte = 8 / mode.depth;
        std::vector<double> toneX(kWidth), toneY(kHeight);
        for (int x = 0; x < kWidth; ++x) toneX[static_cast<size_t>(x)] = 0.25 * std::sin(x * (0.002 + 0.001 * static_cast<double>(p)));
        for (int y = 0; y < kHeight; ++y) toneY[static_cast<size_t>(y)] = 0.2 * std::cos(y * 0.0015 + static_cast<double>(p));
        // Rows are generated for the first kUniqueRows lines and repeated
        // further down (each line is coded on its own, so nothing is gained
        // from the repetition), which keeps the set-up short.
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = page.planes[p].data() + page.rowBytes[p] * static_cast<size_t>(y);
            if (y >= kUniqueRows) {
                std::memcpy(row, row - page.rowBytes[p] * kUniqueRows, page.rowBytes[p]);
                continue;
            }
            for (int x = 0; x < kWidth; ++x) {
                uint8_t value = 0;
                if (content == Content::Photo || content == Content::Smooth) {
                    // Smooth tones that differ per plane, with a margin.
                    if (x < 150 || x > kWidth - 150 || y < 150 || y > kHeight - 150) continue;
                    const double tone = 0.5 + toneX[static_cast<size_t>(x)] + toneY[static_cast<size_t>(y)];
                    value = Level(std::clamp(tone, 0.0, 1.0), mode.maxLevel, x, y, p, content == Content::Photo);
                } else {
                    // Black text lines: glyph-like strokes on 60-row lines.
                    if (p != 0 || y % 100 >= 60 || x < 300 || x > kWidth - 300) continue;
                    const int cell = (x / 37) * 7 + y / 100;
                    if (cell % 5 == 0) continue;  // word gaps
                    const bool stroke = ((x % 37) < 5) || ((y % 100) % 20 < 4 && (x % 37) < 25);
                    value = stroke ? static_cast<uint8_t>(mode.maxLevel) : 0;
                }
                const int shift = (perByte - 1 - x % perByte) * mode.depth;
                row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | (value << shift));
            }
        }
    }
    return page;
}

// Produces one page through the library; answers the bytes of the stream.
size_t RunPage(OutputContext** session, const OutputInitRecord& record, Page& page, bool continuous) {
    size_t sent = 0;
    OutputInitPart(session, &record);
    OutputItemList* list = nullptr;
    auto take = [&] {
        for (int i = 0; i < list->count; ++i) sent += list->first[i].length;
        OutputComplete(session, 0);
    };
    for (int y = 0; y < kHeight; ++y) {
        RasterLineDescriptor line{};
        line.line = y;
        for (size_t p = 0; p < 4; ++p) {
            line.planes[p].data = page.planes[p].data() + page.rowBytes[p] * static_cast<size_t>(y);
            line.planes[p].width = static_cast<int16_t>(kWidth);
        }
        if (OutputProduce(session, &line, &list) == OUTPUT_OK) take();
    }
    if (continuous) {
        if (OutputFormFeed(session, &list, kHeight) == OUTPUT_OK) take();
    } else if (OutputFlush(session, &list) == OUTPUT_OK) {
        take();
    }
    return sent;
}

// libtiff's PackBits coder on the same rows, written to memory: one image
// per plane, so every row is coded at its own plane's length, in the same
// line-by-line order as the library receives them.
struct MemoryFile {
    Bytes data;
    toff_t position = 0;
};

tsize_t MemRead(thandle_t, tdata_t, tsize_t) { return 0; }
tsize_t MemWrite(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const auto n = static_cast<size_t>(size);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Appending keeps the baseline from zero-filling what it then overwrites.
    if (f->position == f->data.size()) {
        f->data.insert(f->data.end(), bytes, bytes + n);
    } else {
        if (f->data.size() < f->position + n) f->data.resize(f->position + n);
        std::memcpy(f->data.data() + f->position, bytes, n);
    }
    f->position += n;
    return size;
}
toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    if (whence == SEEK_SET) f->position = offset;
    if (whence == SEEK_CUR) f->position += offset;
    if (whence == SEEK_END) f->position = f->data.size() + offset;
    return f->position;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

size_t PackBitsPage(const Page& page, std::array<MemoryFile, 4>& files) {
    std::array<TIFF*, 4> tiffs{};
    bool opened = true;
    for (size_t p = 0; p < 4; ++p) {
        files[p].position = 0;
        files[p].data.clear();
        tiffs[p] = TIFFClientOpen("plane", "w", &files[p], MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                  MemUnmap);
        if (tiffs[p] == nullptr) {
            opened = false;
            continue;
        }
        TIFFSetField(tiffs[p], TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.rowBytes[p]));
        TIFFSetField(tiffs[p], TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kHeight));
        TIFFSetField(tiffs[p], TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiffs[p], TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiffs[p], TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiffs[p], TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(tiffs[p], TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(kHeight));
    }
    size_t total = 0;
    if (opened) {
        for (int y = 0; y < kHeight; ++y)
            for (size_t p = 0; p < 4; ++p) {
                // libtiff takes a writable row; the page itself is not changed.
                auto* row = const_cast<uint8_t*>(page.planes[p].data() + page.rowBytes[p] * static_cast<size_t>(y));
                TIFFWriteScanline(tiffs[p], row, static_cast<uint32_t>(y), 0);
            }
    }
    for (size_t p = 0; p < 4; ++p) {
        if (tiffs[p] != nullptr) TIFFClose(tiffs[p]);
        total += files[p].data.size();
    }
    return opened ? total : 0;
}

void BM_Page(benchmark::State& state, Setup setup, Content content) {
    const Page pristine = MakePage(setup, content);
    Page page = pristine;
    OutputContext* session = nullptr;
    OutputOpen(&session);
    OutputInitRecord record{};
    record.interfaceVersion = 116;
    record.mediaCode = setup.media;
    record.modeFlagA = 1;
    record.resolution = 600;
    record.continuousMode = setup.continuousMode;
    record.qualityCode = setup.quality;
    record.moduleInstance = PlatformModuleInstance("outmod");
    if (OutputInit(&session, &record) != OUTPUT_OK) {
        state.SkipWithError("OutputInit failed");
        OutputClose(&session);
        return;
    }
    const bool continuous = setup.continuousMode == 1;
    Bytes copy(page.bytes());
    std::array<MemoryFile, 4> files;
    double outmodSeconds = 0, memcpySeconds = 0, packBitsSeconds = 0;
    size_t streamBytes = 0, packBitsBytes = 0;
    for (auto _ : state) {
        // The conversion rewrites the host's lines, so every page starts from the original.
        for (size_t p = 0; p < 4; ++p) std::memcpy(page.planes[p].data(), pristine.planes[p].data(), page.planes[p].size());
        auto start = Clock::now();
        streamBytes = RunPage(&session, record, page, continuous);
        auto stop = Clock::now();
        const double seconds = std::chrono::duration<double>(stop - start).count();
        outmodSeconds += seconds;
        state.SetIterationTime(seconds);

        start = Clock::now();
        size_t offset = 0;
        for (size_t p = 0; p < 4; ++p) {
            std::memcpy(copy.data() + offset, pristine.planes[p].data(), pristine.planes[p].size());
            offset += pristine.planes[p].size();
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        memcpySeconds += std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        packBitsBytes = PackBitsPage(pristine, files);
        packBitsSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (continuous) {
        OutputItemList* list = nullptr;
        if (OutputFlush(&session, &list) == OUTPUT_OK) OutputComplete(&session, 0);
    }
    OutputClose(&session);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pristine.bytes()));
    // Speed relative to each baseline: 2 means twice as fast as it, 0.25 a
    // quarter of its speed.
    const double seconds = std::max(outmodSeconds, 1e-12);
    state.counters["of_memcpy"] = memcpySeconds / seconds;
    state.counters["x_packbits"] = packBitsSeconds / seconds;
    state.counters["stream_ratio"] = static_cast<double>(streamBytes) / static_cast<double>(pristine.bytes());
    state.counters["packbits_ratio"] = static_cast<double>(packBitsBytes) / static_cast<double>(pristine.bytes());
}

const int kRegistered = [] {
    const std::pair<Content, const char*> contents[] = {
        {Content::Photo, "photo"}, {Content::Smooth, "smooth"}, {Content::Text, "text"}, {Content::Blank, "blank"}};
    for (const Setup& setup : kSetups)
        for (const auto& [content, name] : contents)
            benchmark::RegisterBenchmark((std::string("Page/") + setup.name + "/" + name).c_str(), BM_Page, setup,
                                         content)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
