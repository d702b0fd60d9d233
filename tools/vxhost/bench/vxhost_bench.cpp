// The whole print of an A4 photo at 600 dpi, as `vxhost print` makes it:
// PNG decoding (the picture reader's threads, overlapping the rest), scaling,
// separation, tone mapping, halftoning, outmod and writing the stream to a
// file; against, as the baseline in the same
// process, a minimal one-core loop of SSE2 separation and 2-bit ordered
// dither over the same page at print resolution. And the peak memory of
// 1- and 20-page jobs of `vxhost print` and `rastertovx`, run as child
// processes, with their ratio. And inflating the photo's image data on one
// thread and on all, against zlib's inflate in the same process.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VXHOST_BENCH_RASTER)
#include <cups/raster.h>
#endif

#include "deflate_block.h"
#include "halftone.h"
#include "image.h"
#include "job_stream.h"
#include "page_bands.h"
#include "picture_feed.h"
#include "png_unfilter.h"
#include "print_settings.h"
#include "scaling.h"
#include "test_chart.h"
#include "vector_level.h"
#include "zlib_inflate.h"

extern char** environ;

namespace {

using namespace vxhost;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A photo-like picture: smooth colour fields with edges and fine grain, so
// that it compresses as a photograph does, not as flat areas.
Image PhotoLike(int w, int h) {
    Image img(w, h, 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = img.Row(y);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>((seed >> 24) & 15) - 8;
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            const bool disc = (u - 0.6) * (u - 0.6) + (v - 0.35) * (v - 0.35) < 0.04;
            const double fields[3] = {0.5 + 0.45 * std::sin(6.1 * u + 2.3 * v), 0.5 + 0.4 * std::cos(4.7 * v - 1.3 * u),
                                      disc ? 0.15 : 0.55 + 0.4 * std::sin(9.0 * u * v + 1.0)};
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<uint8_t>(std::clamp(static_cast<int>(fields[c] * 255) + grain, 0, 255));
        }
    }
    return img;
}

class FileSink : public ByteSink {
public:
    explicit FileSink(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {}
    ~FileSink() override {
        if (f_ != nullptr) std::fclose(f_);
    }
    bool Write(std::span<const uint8_t> bytes) override {
        return f_ != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
    }

private:
    std::FILE* f_;
};

struct Photo {
    JobSettings job;
    PlaneCurves curves;
    fs::path dir;
    std::string png;
    Image source;  // the picture as decoded
    std::array<std::vector<uint8_t>, 3> page;  // the picture at print resolution, R, G and B planes
    int pageWidth = 0, pageHeight = 0;
    double decodeSeconds = 0;  // the PNG decoded alone through PictureReader, the best of three
    double libpngSeconds = 0;  // the same through libpng
    bool ok = false;

    Photo() {
        PrintChoices choices;  // A4, plain paper
        choices.quality = 4;   // 600 dpi
        std::string error;
        if (!ResolveJob(choices, job, error) || job.dpiX != 600) {
            std::fprintf(stderr, "vxhost_bench: %s\n", error.c_str());
            return;
        }
        curves.fill(IdentityCurve());
        dir = fs::temp_directory_path() / ("vxhost_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        png = (dir / "photo.png").string();
        source = PhotoLike(2480, 3508);
        const Image& photo = source;
        if (!WritePng(png, photo, error)) {
            std::fprintf(stderr, "vxhost_bench: %s\n", error.c_str());
            return;
        }
        // The picture decoded alone, as the print path reads it, and by libpng.
        double best = 1e9, bestLibpng = 1e9;
        for (int i = 0; i < 3; ++i) {
            for (PngDecoder decoder : {PngDecoder::kFastest, PngDecoder::kLibpng}) {
                const auto read = Clock::now();
                PictureReader reader;
                if (!reader.Open(png, error, {decoder, 0})) return;
                std::vector<uint8_t> row(reader.RowBytes());
                for (int y = 0; y < reader.Height(); ++y)
                    if (!reader.NextRow(row.data(), error)) return;
                (decoder == PngDecoder::kFastest ? best : bestLibpng) =
                    std::min(decoder == PngDecoder::kFastest ? best : bestLibpng, Since(read));
            }
        }
        decodeSeconds = best;
        libpngSeconds = bestLibpng;
        const Placement place = FitInside(photo.width, photo.height, job.areaWidth, job.areaHeight);
        pageWidth = place.width;
        pageHeight = place.height;
        const RowScaler scaler(photo, place.width, place.height);
        std::vector<uint8_t> row(static_cast<size_t>(place.width) * 3);
        for (auto& p : page) p.resize(static_cast<size_t>(place.width) * static_cast<size_t>(place.height));
        for (int y = 0; y < place.height; ++y) {
            scaler.Row(y, row);
            for (size_t x = 0; x < static_cast<size_t>(place.width); ++x)
                for (size_t c = 0; c < 3; ++c) page[c][static_cast<size_t>(y) * static_cast<size_t>(place.width) + x] = row[3 * x + c];
        }
        ok = true;
    }
    ~Photo() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The baseline: separation with full grey replacement and a 2-bit ordered
// dither of every plane, four pixels a byte, one core, the page's planes in memory.
uint64_t MinimalLoop(const Photo& f, std::array<std::vector<uint8_t>, 4>& out) {
    const size_t w = static_cast<size_t>(f.pageWidth), h = static_cast<size_t>(f.pageHeight);
    const size_t bytes = (w + 3) / 4;
    for (auto& o : out) o.resize(bytes * h);
    // Three thresholds per matrix cell for levels 1..3.
    std::array<std::array<uint8_t, 256>, 3> thresholds{};
    for (int cell = 0; cell < 256; ++cell)
        for (int k = 0; k < 3; ++k)
            thresholds[static_cast<size_t>(k)][static_cast<size_t>(cell)] =
                static_cast<uint8_t>(std::min(255, (k * 256 + DitherThreshold(cell & 15, cell >> 4)) / 3));
    uint64_t sum = 0;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* r = f.page[0].data() + y * w;
        const uint8_t* g = f.page[1].data() + y * w;
        const uint8_t* b = f.page[2].data() + y * w;
        uint8_t* dst[4] = {out[0].data() + y * bytes, out[1].data() + y * bytes, out[2].data() + y * bytes,
                           out[3].data() + y * bytes};
        const size_t cellRow = (y & 15) * 16;
        size_t x = 0;
#if defined(__SSE2__)
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        __m128i t[3];
        for (size_t k = 0; k < 3; ++k)
            t[k] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&thresholds[k][cellRow])), bias);
        const __m128i lo8 = _mm_set1_epi16(0xFF), lo16 = _mm_set1_epi32(0xFFFF), one = _mm_set1_epi8(1);
        for (; x + 16 <= w; x += 16) {
            const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
            const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            const __m128i light = _mm_max_epu8(vr, _mm_max_epu8(vg, vb));
            const __m128i planes[4] = {_mm_sub_epi8(_mm_set1_epi8(-1), light), _mm_sub_epi8(light, vb),
                                       _mm_sub_epi8(light, vg), _mm_sub_epi8(light, vr)};
            for (size_t p = 0; p < 4; ++p) {
                const __m128i v = _mm_xor_si128(planes[p], bias);
                __m128i level = _mm_setzero_si128();
                for (const __m128i& tk : t) level = _mm_add_epi8(level, _mm_and_si128(_mm_cmpgt_epi8(v, tk), one));
                const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(level, lo8), 2), _mm_srli_epi16(level, 8));
                const __m128i quads = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, lo16), 4), _mm_srli_epi32(pairs, 16));
                const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(quads, quads), quads);
                const int word = _mm_cvtsi128_si32(packed);
                std::memcpy(dst[p] + x / 4, &word, 4);
            }
        }
#endif
        for (; x < w; ++x) {
            const uint8_t light = std::max({r[x], g[x], b[x]});
            const uint8_t v[4] = {static_cast<uint8_t>(255 - light), static_cast<uint8_t>(light - b[x]),
                                  static_cast<uint8_t>(light - g[x]), static_cast<uint8_t>(light - r[x])};
            for (size_t p = 0; p < 4; ++p) {
                const size_t cell = cellRow + (x & 15);
                const int level = (v[p] > thresholds[0][cell]) + (v[p] > thresholds[1][cell]) + (v[p] > thresholds[2][cell]);
                const int shift = 6 - 2 * static_cast<int>(x & 3);
                dst[p][x / 4] = static_cast<uint8_t>((dst[p][x / 4] & ~(3 << shift)) | (level << shift));
            }
        }
        sum += dst[0][0];
    }
    return sum;
}

Photo& Shared() {
    static Photo f;
    return f;
}

// The baseline's time now: the median of five runs after a warm-up, taken
// right after the case it divides, so that both see the same load.
double BaselineNow(const Photo& f) {
    static std::array<std::vector<uint8_t>, 4> out;
    benchmark::DoNotOptimize(MinimalLoop(f, out));
    std::array<double, 5> runs{};
    for (double& r : runs) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(MinimalLoop(f, out));
        r = Since(start);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// A case's time per iteration over the baseline's, both in the counters.
void SetRatio(benchmark::State& state, const Photo& f, double seconds) {
    const double baseline = BaselineNow(f);
    state.counters["baseline_s"] = baseline;
    state.counters["Ratio"] = baseline > 0 ? seconds / baseline : 0;
}

// Prints the photo's page into `out` once an iteration, its rows pushed by
// `feed`, with the threads the case's argument asks for (0 sized to the
// machine), and sets the stream's counters and the ratio.
template <typename Feed>
void TimePrints(benchmark::State& state, const Photo& f, const std::string& out, Feed feed) {
    PrintStats total;
    double whole = 0;
    for (auto _ : state) {
        // The stream goes to a new file, as a print's does: emptying the
        // last iteration's file would free its blocks inside the time.
        state.PauseTiming();
        std::error_code removed;
        fs::remove(out, removed);
        state.ResumeTiming();
        const auto start = Clock::now();
        PrintStats stats;
        StreamOptions options;
        options.threads = static_cast<int>(state.range(0));
        options.stats = &stats;
        std::string error;
        FileSink sink(out);
        JobStream stream(f.job, f.curves, sink, options);
        if (!stream.Begin(error) || !feed(stream, error) || !stream.End(error)) return state.SkipWithError(error.c_str());
        whole += Since(start);
        total.halftoneSeconds += stats.halftoneSeconds;
        total.librarySeconds += stats.librarySeconds;
        total.writeSeconds += stats.writeSeconds;
        total.bytes += stats.bytes;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bands_cpu_s"] = total.halftoneSeconds / n;
    state.counters["library_s"] = total.librarySeconds / n;
    state.counters["write_s"] = total.writeSeconds / n;
    state.counters["stream_bytes"] = static_cast<double>(total.bytes) / n;
    SetRatio(state, f, whole / n);
}

void BM_MinimalLoop(benchmark::State& state) {
    Photo& f = Shared();
    if (!f.ok) return state.SkipWithError("the page cannot be set up");
    std::array<std::vector<uint8_t>, 4> out;
    for (auto _ : state) benchmark::DoNotOptimize(MinimalLoop(f, out));
    state.counters["pixels"] = static_cast<double>(f.pageWidth) * f.pageHeight;
}
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole print; threads: 0 sized to the machine.
void BM_WholePrint(benchmark::State& state) {
    Photo& f = Shared();
    if (!f.ok) return state.SkipWithError("the print job cannot be set up");
    TimePrints(state, f, (f.dir / "photo.prn").string(), [&](JobStream& stream, std::string& error) {
        PictureReader photo;
        bool pictureFailed = false;
        return photo.Open(f.png, error) && StreamPicture(stream, photo, error, pictureFailed);
    });
    state.counters["decode_alone_s"] = f.decodeSeconds;
    state.counters["decode_libpng_s"] = f.libpngSeconds;
}
BENCHMARK(BM_WholePrint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The band stages alone, on one thread: every band of the photo's page made
// in order from the decoded picture (scaling, separation, tone mapping,
// halftoning, the ink extents), nothing handed to outmod; the argument is
// the highest vector level the kernels may use (0 SSE2, 1 AVX2).
void BM_Bands(benchmark::State& state) {
    Photo& f = Shared();
    if (!f.ok) return state.SkipWithError("the page cannot be set up");
    const auto level = static_cast<VectorLevel>(state.range(0));
    if (level > MachineVectorLevel()) return state.SkipWithError("the processor lacks that vector level");
    struct Limit {
        VectorLevel before;
        ~Limit() { LimitVectorLevel(before); }
    } limit{LimitVectorLevel(level)};
    std::array<PlaneHalftoner, kPlaneCount> halftoners{
        PlaneHalftoner(f.job.planes[0], f.curves[0]), PlaneHalftoner(f.job.planes[1], f.curves[1]),
        PlaneHalftoner(f.job.planes[2], f.curves[2]), PlaneHalftoner(f.job.planes[3], f.curves[3])};
    const PagePlan plan(f.job, halftoners, f.source.width, f.source.height, f.source.channels);
    Band band;
    BandMaker maker;
    uint64_t sum = 0;
    double whole = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int first = 0; first < plan.place.height; first += plan.bandLines) {
            band.first = first;
            band.lines = std::min(plan.bandLines, plan.place.height - first);
            band.firstSource = plan.FirstSource(first);
            band.sources.clear();
            for (int r = band.firstSource; r <= plan.LastSource(first, band.lines); ++r)
                band.sources.push_back(f.source.Row(r));
            maker.Make(plan, band);
            sum += band.packed[0][0];
        }
        whole += Since(start);
    }
    benchmark::DoNotOptimize(sum);
    const double n = static_cast<double>(state.iterations());
    SetRatio(state, f, whole / n);
}
BENCHMARK(BM_Bands)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole print but the decoding: the decoded picture's rows pushed from
// memory through the stream (scaling, separation, halftoning, outmod,
// writing the file), as the print would be with a decoder that costs
// nothing; threads: 0 sized to the machine.
void BM_PrintDecoded(benchmark::State& state) {
    Photo& f = Shared();
    if (!f.ok) return state.SkipWithError("the print job cannot be set up");
    TimePrints(state, f, (f.dir / "decoded.prn").string(),
               [&](JobStream& stream, std::string& error) { return StreamImage(stream, f.source, error); });
}
BENCHMARK(BM_PrintDecoded)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The measured programs are started by a launcher process forked when the
// benchmark starts, while it is small: a program's peak memory as wait4
// reports it includes the peak of the process it was started from (its
// memory before the exec), and the benchmark itself later holds the photo
// and its page. Requests and answers go over a socket pair.
class Launcher {
public:
    void Start() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            Serve(fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        socket_ = fds[0];
    }
    void Stop() {
        if (socket_ < 0) return;
        ::close(socket_);  // the launcher ends when its socket closes
        int status = 0;
        ::waitpid(pid_, &status, 0);
        socket_ = -1;
    }
    // Starts argv[0] with standard input from `input` (a FIFO the caller then
    // feeds, or empty for /dev/null); `feed` runs meanwhile. Answers the
    // program's peak resident memory in kilobytes, -1 when it fails.
    long PeakKilobytes(const std::vector<std::string>& argv, const std::string& input,
                       const std::function<void()>& feed) {
        if (socket_ < 0) return -1;
        std::string request = input + '\0';
        for (const std::string& a : argv) request += a + '\0';
        const uint32_t size = static_cast<uint32_t>(request.size());
        if (!WriteAll(socket_, &size, sizeof size) || !WriteAll(socket_, request.data(), size)) return -1;
        if (feed) feed();
        long kb = -1;
        return ReadAll(socket_, &kb, sizeof kb) ? kb : -1;
    }

private:
    static bool WriteAll(int fd, const void* data, size_t n) {
        const auto* p = static_cast<const char*>(data);
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    static bool ReadAll(int fd, void* data, size_t n) {
        auto* p = static_cast<char*>(data);
        while (n > 0) {
            const ssize_t r = ::read(fd, p, n);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    static void Serve(int fd) {
        for (;;) {
            uint32_t size = 0;
            if (!ReadAll(fd, &size, sizeof size) || size > (1u << 20)) return;
            std::string request(size, '\0');
            if (!ReadAll(fd, request.data(), size)) return;
            std::vector<std::string> parts;
            for (size_t at = 0; at < request.size();) {
                const size_t end = request.find('\0', at);
                parts.push_back(request.substr(at, end - at));
                at = end + 1;
            }
            const long kb = parts.size() >= 2 ? Run(parts) : -1;
            if (!WriteAll(fd, &kb, sizeof kb)) return;
        }
    }
    static long Run(const std::vector<std::string>& parts) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, parts[0].empty() ? "/dev/null" : parts[0].c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (size_t i = 1; i < parts.size(); ++i) args.push_back(const_cast<char*>(parts[i].c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        int status = 0;
        struct rusage usage {};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
        return usage.ru_maxrss;
    }
    pid_t pid_ = -1;
    int socket_ = -1;
};

Launcher& TheLauncher() {
    static Launcher launcher;
    return launcher;
}

void ReportMemory(benchmark::State& state, long one, long many) {
    if (one <= 0 || many <= 0) return state.SkipWithError("the job failed");
    state.counters["rss_1_page_kB"] = static_cast<double>(one);
    state.counters["rss_20_pages_kB"] = static_cast<double>(many);
    state.counters["Ratio"] = static_cast<double>(many) / static_cast<double>(one);
}

#if defined(VXHOST_BINARY)
void BM_PeakMemoryVxhostPrint(benchmark::State& state) {
    Photo& f = Shared();
    if (!f.ok) return state.SkipWithError("the picture cannot be set up");
    const std::string work = (f.dir / "work").string(), out = (f.dir / "out.prn").string();
    long one = 0, many = 0;
    for (auto _ : state) {
        for (int pages : {1, 20}) {
            std::vector<std::string> argv = {VXHOST_BINARY, "print", "-w", work, "-o", out};
            for (int i = 0; i < pages; ++i) argv.push_back(f.png);
            (pages == 1 ? one : many) = TheLauncher().PeakKilobytes(argv, "", {});
        }
    }
    ReportMemory(state, one, many);
}
BENCHMARK(BM_PeakMemoryVxhostPrint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

#if defined(VXHOST_BENCH_RASTER) && defined(RASTERTOVX_BINARY)
// A4 pages at 600 dpi, as a rasterizer sends them, written to the filter's
// standard input as it reads them.
void WriteRasterPages(int fd, const Photo& f, int pages) {
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    if (r == nullptr) return;
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.cupsWidth = static_cast<unsigned>(f.pageWidth);
    h.cupsHeight = static_cast<unsigned>(f.pageHeight);
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsBytesPerLine = 3 * h.cupsWidth;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.cupsPageSize[0] = 595.28f;
    h.cupsPageSize[1] = 841.89f;
    h.cupsImagingBBox[0] = 9.64f;
    h.cupsImagingBBox[3] = 833.39f;
    h.cupsImagingBBox[2] = 9.64f + static_cast<float>(h.cupsWidth) * 72.0f / 600.0f;
    h.cupsImagingBBox[1] = 833.39f - static_cast<float>(h.cupsHeight) * 72.0f / 600.0f;
    h.cupsMediaType = 1;
    h.cupsInteger[0] = 4;
    std::vector<uint8_t> row(h.cupsBytesPerLine);
    for (int p = 0; p < pages; ++p) {
        if (!cupsRasterWriteHeader2(r, &h)) break;
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            for (size_t x = 0; x < h.cupsWidth; ++x)
                for (size_t c = 0; c < 3; ++c) row[3 * x + c] = f.page[c][y * h.cupsWidth + x];
            if (cupsRasterWritePixels(r, row.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) break;
        }
    }
    cupsRasterClose(r);
}

void BM_PeakMemoryRastertovx(benchmark::State& state) {
    Photo& f = Shared();
    if (!f.ok) return state.SkipWithError("the page cannot be set up");
    const std::string ppd = (f.dir / "bench.ppd").string();
    {
        std::FILE* in = std::fopen(VX_BUILD_PPD_FILE, "rb");
        std::FILE* out = std::fopen(ppd.c_str(), "wb");
        if (in == nullptr || out == nullptr) return state.SkipWithError("no PPD");
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) std::fwrite(buffer, 1, n, out);
        std::fprintf(out, "*vxTableDirectory: \"%s\"\n*vxWorkDirectory: \"%s\"\n", VX_TABLE_DIR,
                     (f.dir / "work").c_str());
        std::fclose(in);
        std::fclose(out);
    }
    const std::string fifo = (f.dir / "raster.fifo").string();
    if (::mkfifo(fifo.c_str(), 0600) != 0) return state.SkipWithError("no FIFO");
    long one = 0, many = 0;
    for (auto _ : state) {
        for (int pages : {1, 20}) {
            // The filter finds its PPD in the environment; the launcher's children inherit it.
            const long kb = TheLauncher().PeakKilobytes(
                {"/usr/bin/env", "PPD=" + ppd, RASTERTOVX_BINARY, "1", "user", "bench", "1", ""}, fifo, [&] {
                    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                    if (fd < 0) return;
                    WriteRasterPages(fd, f, pages);
                    ::close(fd);
                });
            (pages == 1 ? one : many) = kb;
        }
    }
    ReportMemory(state, one, many);
}
BENCHMARK(BM_PeakMemoryRastertovx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

// The photo's image data as a PNG holds it: its IDAT chunks joined, one zlib
// stream, and zlib's own time to inflate it (the best of five), in this process.
struct PhotoStream {
    std::vector<uint8_t> stream;
    size_t inflated = 0;
    double zlibSeconds = 0;
    bool ok = false;
    PhotoStream() {
        const Image photo = PhotoLike(2480, 3508);
        std::vector<uint8_t> png;
        std::string error;
        if (!EncodePng(photo, png, error)) return;
        const auto be32 = [&](size_t at) {
            return static_cast<size_t>(png[at]) << 24 | static_cast<size_t>(png[at + 1]) << 16 |
                   static_cast<size_t>(png[at + 2]) << 8 | png[at + 3];
        };
        for (size_t at = 8; at + 12 <= png.size();) {
            const size_t length = be32(at);
            if (at + 12 + length > png.size()) return;
            if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
                stream.insert(stream.end(), png.begin() + static_cast<ptrdiff_t>(at + 8),
                              png.begin() + static_cast<ptrdiff_t>(at + 8 + length));
            at += 12 + length;
        }
        inflated = static_cast<size_t>(photo.height) * (photo.RowBytes() + 1);  // a filter byte a row
        std::vector<uint8_t> out(inflated);
        zlibSeconds = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            uLongf length = static_cast<uLongf>(out.size());
            if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK ||
                length != out.size())
                return;
            zlibSeconds = std::min(zlibSeconds, Since(start));
        }
        ok = true;
    }
};

// InflateZlib on the photo's image data with 1 thread and with one per
// processor the process may run on (0); `Ratio` is its time over zlib's.
void BM_InflatePhoto(benchmark::State& state) {
    static const PhotoStream photo;
    if (!photo.ok) return state.SkipWithError("no photo stream");
    int threads = static_cast<int>(state.range(0));
    if (threads == 0) {
        cpu_set_t set;
        threads = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }
    std::vector<uint8_t> out(photo.inflated);
    std::string error;
    double seconds = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!InflateZlib(photo.stream, out, threads, error)) return state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out.data());
        seconds += Since(start);
        ++n;
    }
    state.counters["threads"] = threads;
    state.counters["stream_MB"] = static_cast<double>(photo.stream.size()) / 1e6;
    state.counters["zlib_s"] = photo.zlibSeconds;
    state.counters["Ratio"] = n > 0 ? seconds / static_cast<double>(n) / photo.zlibSeconds : 0;
}
BENCHMARK(BM_InflatePhoto)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's own block decoder alone over the whole photo's deflate data on
// one thread, block after block as the parallel inflate's parts decode them:
// into bytes (argument 0, as the first part) or into 16-bit symbols (1, as
// the other parts while their window is unknown). `Ratio` is its time over
// InflateZlib's on one thread (ISA-L), run alternately in the same process.
void BM_DecodeBlocksPhoto(benchmark::State& state) {
    static const PhotoStream photo;
    if (!photo.ok) return state.SkipWithError("no photo stream");
    const bool marks = state.range(0) == 1;
    const std::span<const uint8_t> data(photo.stream.data() + 2, photo.stream.size() - 2);
    std::vector<uint8_t> out(photo.inflated + deflate::kCopySlack<uint8_t>);
    std::unique_ptr<deflate::BlockTables> tables(new deflate::BlockTables);
    std::atomic<int64_t> budget(4 * static_cast<int64_t>(photo.inflated));
    std::string error;
    double seconds = 0, isal = 0;
    size_t blocks = 0;
    // One buffer of symbols for every iteration, as the parts' buffers come
    // from memory already in use after the first inflate.
    deflate::MarkSink sink(marks ? photo.inflated : 1, photo.inflated, budget);
    if (!sink.Ok()) return state.SkipWithError("no room for the symbols");
    for (auto _ : state) {
        sink.pos = deflate::kWindowSize;
        deflate::ByteSink bytes{out.data(), 0, photo.inflated};
        deflate::BitReader bits(data, 0);
        deflate::BlockStatus status;
        const auto start = Clock::now();
        blocks = 0;
        do {
            status = marks ? deflate::DecodeBlock(bits, sink, *tables) : deflate::DecodeBlock(bits, bytes, *tables);
            ++blocks;
        } while (status == deflate::BlockStatus::kNext);
        const double took = Since(start);
        seconds += took;
        state.SetIterationTime(took);
        const size_t decoded = marks ? sink.Decoded() : bytes.pos;
        if (status != deflate::BlockStatus::kFinal || decoded != photo.inflated)
            return state.SkipWithError("the photo's data does not decode");
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        const auto again = Clock::now();
        if (!InflateZlib(photo.stream, std::span(out.data(), photo.inflated), 1, error))
            return state.SkipWithError(error.c_str());
        isal += Since(again);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["MB_per_s"] = seconds > 0 ? static_cast<double>(photo.inflated) * n / seconds / 1e6 : 0;
    state.counters["isal_ms"] = isal / n * 1e3;
    state.counters["Ratio"] = isal > 0 ? seconds / isal : 0;
}
BENCHMARK(BM_DecodeBlocksPhoto)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Unfiltering the photo's inflated rows on one thread: each iteration the
// rows as UnfilterPngRow makes them one at a time, then as UnfilterPngRows
// makes them kPngRowsTogether at a time, then the same with the kernels
// limited to the baseline vector level, each from a fresh copy of the
// filtered rows; `Ratio` is the second's time over the first's. Argument 0:
// the rows with the filters the encoder chose; 4: the same pixels with
// every row filtered with Paeth, the slowest to undo.
void BM_UnfilterPhoto(benchmark::State& state) {
    static const PhotoStream photo;
    if (!photo.ok) return state.SkipWithError("no photo stream");
    const size_t height = 3508, stride = photo.inflated / height, rowBytes = stride - 1, bpp = 3;
    std::vector<uint8_t> filtered(photo.inflated), rows(photo.inflated);
    std::string error;
    if (!InflateZlib(photo.stream, filtered, 1, error)) return state.SkipWithError(error.c_str());
    const std::vector<uint8_t> zeros(rowBytes, 0);
    const auto unfilterAll = [&](int together) {
        for (size_t y = 0; y < height;) {
            uint8_t* line = rows.data() + y * stride;
            const uint8_t* above = y > 0 ? line - stride + 1 : zeros.data();
            const int count = together == 0 ? 1 : static_cast<int>(std::min<size_t>(kPngRowsTogether, height - y));
            uint8_t filters[kPngRowsTogether];
            for (int k = 0; k < count; ++k) filters[k] = std::min<uint8_t>(line[static_cast<size_t>(k) * stride], 4);
            if (together == 0) {
                UnfilterPngRow(filters[0], line + 1, above, 0, rowBytes, bpp);
            } else {
                UnfilterPngRows(filters, count, line + 1, stride, above, 0, rowBytes, bpp);
            }
            y += static_cast<size_t>(count);
        }
    };
    if (state.range(0) == 4) {
        rows = filtered;
        unfilterAll(0);
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* row = rows.data() + y * stride + 1;
            const uint8_t* above = y > 0 ? row - stride : zeros.data();
            uint8_t* out = filtered.data() + y * stride;
            out[0] = 4;
            for (size_t i = 0; i < rowBytes; ++i) {
                const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                out[1 + i] = static_cast<uint8_t>(row[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
            }
        }
    }
    double seconds[3] = {};
    for (auto _ : state) {
        for (int way = 0; way < 3; ++way) {
            std::memcpy(rows.data(), filtered.data(), rows.size());
            const VectorLevel before = way == 2 ? LimitVectorLevel(VectorLevel::kBaseline) : ActiveVectorLevel();
            const auto start = Clock::now();
            unfilterAll(way == 0 ? 0 : kPngRowsTogether);
            benchmark::DoNotOptimize(rows.data());
            seconds[way] += Since(start);
            if (way == 2) LimitVectorLevel(before);
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_row_ms"] = seconds[0] / n * 1e3;
    state.counters["together_ms"] = seconds[1] / n * 1e3;
    state.counters["together_baseline_ms"] = seconds[2] / n * 1e3;
    state.counters["Ratio"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
}
BENCHMARK(BM_UnfilterPhoto)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    TheLauncher().Start();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheLauncher().Stop();
    return 0;
}
