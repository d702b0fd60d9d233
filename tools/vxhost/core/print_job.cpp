#include "print_job.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "mode_table.h"
#include "outmod.h"
#include "page_length.h"
#include "platform.h"
#include "platform_control.h"
#include "scaling.h"
#include "separation.h"

namespace vxhost {

namespace {

using Clock = std::chrono::steady_clock;

class Stopwatch {
public:
    explicit Stopwatch(double* total) : total_(total), start_(Clock::now()) {}
    ~Stopwatch() {
        if (total_ != nullptr) *total_ += std::chrono::duration<double>(Clock::now() - start_).count();
    }

private:
    double* total_;
    Clock::time_point start_;
};

// The outmod session, closed on every path.
class Session {
public:
    Session() = default;
    ~Session() {
        if (open_) OutputClose(&ctx_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool Open() {
        open_ = true;
        return (OutputOpen(&ctx_) & 0xFFFFu) == OPEN_OK;
    }
    OutputContext** Handle() { return &ctx_; }

private:
    OutputContext* ctx_ = nullptr;
    bool open_ = false;
};

std::string OutputError(const char* call, uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", code & 0xFFFFu);
    return std::string("outmod's ") + call + " answers " + hex;
}

class JobWriter {
public:
    JobWriter(ByteSink& sink, PrintStats* stats) : sink_(sink), stats_(stats) {}
    bool Write(std::span<const uint8_t> bytes) {
        Stopwatch w(stats_ != nullptr ? &stats_->writeSeconds : nullptr);
        if (stats_ != nullptr) stats_->bytes += bytes.size();
        return sink_.Write(bytes);
    }
    bool Pieces(const OutputItemList* list) {
        if (list == nullptr) return true;
        const unsigned count = std::min<unsigned>(list->count, OUTPUT_MAX_ITEMS);
        for (unsigned i = 0; i < count; ++i) {
            const OutputItem& item = list->items[i];
            if (item.length == 0) continue;
            if (item.data == nullptr || !Write({item.data, item.length})) return false;
        }
        return true;
    }

private:
    ByteSink& sink_;
    PrintStats* stats_;
};

// One line's four planes in buffers of their own: outmod converts them in place.
struct LineBuffers {
    std::array<std::vector<uint8_t>, kPlaneCount> coverage;
    std::array<std::vector<uint8_t>, kPlaneCount> packed;
};

}  // namespace

uint32_t OutputModuleInstance() {
    uint32_t instance = PlatformModuleInstance("outmod");
    if (instance == 0) instance = PlatformRegisterModule("outmod");
    if (platform::FindResourceW(instance, platform::MakeIntResource(vxo::kModeTableId), vxo::kModeTableType) ==
        nullptr) {
        const auto table = vxo::ShippedModeTable();
        PlatformAddResource(instance, vxo::kModeTableType, vxo::kModeTableId, table.data(),
                            static_cast<uint32_t>(table.size()));
    }
    return instance;
}

bool PrintPages(const JobSettings& job, const PlaneCurves& curves, const std::vector<const Image*>& pages,
                ByteSink& sink, const PrintHooks& hooks, std::string& error) {
    PrintStats* stats = hooks.stats;
    double* halftoneTime = stats != nullptr ? &stats->halftoneSeconds : nullptr;
    double* libraryTime = stats != nullptr ? &stats->librarySeconds : nullptr;
    JobWriter out(sink, stats);
    auto writeFailed = [&] {
        error = "cannot write the stream";
        return false;
    };

    OutputInitRecord init = job.init;
    init.moduleInstance = OutputModuleInstance();

    std::array<PlaneHalftoner, kPlaneCount> halftoners = {
        PlaneHalftoner(job.planes[0], curves[0]), PlaneHalftoner(job.planes[1], curves[1]),
        PlaneHalftoner(job.planes[2], curves[2]), PlaneHalftoner(job.planes[3], curves[3])};
    const int width = job.areaWidth;
    LineBuffers buf;
    std::array<int, kPlaneCount> bytesPerLine{};
    for (int p = 0; p < kPlaneCount; ++p) {
        bytesPerLine[static_cast<size_t>(p)] = PackedBytes(job.planes[static_cast<size_t>(p)], width);
        buf.coverage[static_cast<size_t>(p)].assign(static_cast<size_t>(width), 0);
        buf.packed[static_cast<size_t>(p)].assign(static_cast<size_t>(bytesPerLine[static_cast<size_t>(p)]), 0);
    }

    Session session;
    {
        Stopwatch t(libraryTime);
        if (!session.Open()) {
            error = "outmod cannot open an output session";
            return false;
        }
        const uint32_t rc = OutputInit(session.Handle(), &init);
        if ((rc & 0xFFFFu) != OUTPUT_OK) {
            error = OutputError("OutputInit", rc);
            return false;
        }
    }
    if (!out.Write(job.reset) || !out.Write(job.jobStart) || !out.Write(job.pageSetup)) return writeFailed();

    const long totalLines = static_cast<long>(pages.size()) * job.areaHeight;
    long doneLines = 0;
    std::vector<uint8_t> row;
    for (size_t pageIndex = 0; pageIndex < pages.size(); ++pageIndex) {
        const Image& image = *pages[pageIndex];
        const Placement place = FitInside(image.width, image.height, width, job.areaHeight);
        const RowScaler scaler(image, place.width, place.height);
        row.assign(static_cast<size_t>(place.width) * static_cast<size_t>(image.channels), 0);
        PageCapture* capture = nullptr;
        if (hooks.capture != nullptr) {
            hooks.capture->emplace_back();
            capture = &hooks.capture->back();
            for (PageRaster* r : {&capture->fed, &capture->sent}) {
                r->widthPixels = width;
                for (int p = 0; p < kPlaneCount; ++p) {
                    r->planes[static_cast<size_t>(p)].format = job.planes[static_cast<size_t>(p)];
                    r->planes[static_cast<size_t>(p)].Resize(bytesPerLine[static_cast<size_t>(p)], job.areaHeight);
                }
            }
        }
        {
            Stopwatch t(libraryTime);
            const uint32_t rc = OutputInitPart(session.Handle(), &init);
            if ((rc & 0xFFFFu) != OUTPUT_OK) {
                error = OutputError("OutputInitPart", rc);
                return false;
            }
        }
        for (int y = 0; y < job.areaHeight; ++y) {
            if (hooks.progress) hooks.progress(++doneLines, totalLines);
            const int sy = y - place.y;
            if (sy < 0 || sy >= place.height) continue;  // lines outside the picture are blank: not sent
            RasterLineDescriptor line{};
            line.line = y;
            bool any = false;
            {
                Stopwatch t(halftoneTime);
                scaler.Row(sy, row);
                for (auto& c : buf.coverage) std::fill(c.begin(), c.end(), uint8_t{0});
                std::array<std::span<uint8_t>, kPlaneCount> spans;
                for (int p = 0; p < kPlaneCount; ++p)
                    spans[static_cast<size_t>(p)] =
                        std::span<uint8_t>(buf.coverage[static_cast<size_t>(p)]).subspan(static_cast<size_t>(place.x),
                                                                                           static_cast<size_t>(place.width));
                // The host renders at the database's bits per pixel: 8 is a grey rendering.
                SeparateRow(row, image.channels, job.monochrome || job.bitsPerPixel == 8, spans);
                for (int p = 0; p < kPlaneCount; ++p) {
                    const auto sp = static_cast<size_t>(p);
                    std::vector<uint8_t>& packed = buf.packed[sp];
                    halftoners[sp].Row(y, buf.coverage[sp], packed);
                    const auto first = std::find_if(packed.begin(), packed.end(), [](uint8_t b) { return b != 0; });
                    PlaneLine& pl = line.planes[p];
                    pl.width = static_cast<int16_t>(width);
                    if (first == packed.end()) {
                        pl.data = nullptr;
                        pl.left = static_cast<int16_t>(width);
                        continue;
                    }
                    const auto last = std::find_if(packed.rbegin(), packed.rend(), [](uint8_t b) { return b != 0; });
                    const int perByte = 8 / job.planes[sp].depth;
                    const auto firstByte = static_cast<int>(first - packed.begin());
                    const auto lastByte = static_cast<int>(packed.rend() - last) - 1;
                    pl.data = packed.data();
                    pl.left = static_cast<int16_t>(firstByte * perByte);
                    pl.right = static_cast<int16_t>(std::max(0, width - (lastByte + 1) * perByte));
                    any = true;
                    if (capture != nullptr)
                        std::memcpy(capture->fed.planes[sp].Line(y), packed.data(), packed.size());
                }
            }
            if (!any) continue;
            OutputItemList* list = nullptr;
            {
                Stopwatch t(libraryTime);
                const uint32_t rc = OutputProduce(session.Handle(), &line, &list);
                if ((rc & 0xFFFFu) != OUTPUT_OK) {
                    error = OutputError("OutputProduce", rc);
                    return false;
                }
            }
            if (stats != nullptr) ++stats->linesSent;
            if (capture != nullptr)
                for (int p = 0; p < kPlaneCount; ++p)
                    if (line.planes[p].data != nullptr)
                        std::memcpy(capture->sent.planes[static_cast<size_t>(p)].Line(y), line.planes[p].data,
                                    buf.packed[static_cast<size_t>(p)].size());
            const bool written = out.Pieces(list);
            {
                Stopwatch t(libraryTime);
                OutputComplete(session.Handle(), 0);
            }
            if (!written) return writeFailed();
        }
        OutputItemList* list = nullptr;
        uint32_t rc = 0;
        {
            Stopwatch t(libraryTime);
            rc = job.continuous ? OutputFormFeed(session.Handle(), &list, ContinuousPageLines(job.areaHeight))
                                : OutputFlush(session.Handle(), &list);
        }
        if ((rc & 0xFFFFu) != OUTPUT_OK) {
            error = OutputError(job.continuous ? "OutputFormFeed" : "OutputFlush", rc);
            return false;
        }
        const bool written = out.Pieces(list);
        {
            Stopwatch t(libraryTime);
            OutputComplete(session.Handle(), 0);
        }
        if (!written) return writeFailed();
        if (!job.continuous && !out.Write(job.pageEnd)) return writeFailed();
    }
    if (job.continuous) {
        OutputItemList* list = nullptr;
        uint32_t rc = 0;
        {
            Stopwatch t(libraryTime);
            rc = OutputFlush(session.Handle(), &list);
        }
        if ((rc & 0xFFFFu) != OUTPUT_OK) {
            error = OutputError("OutputFlush", rc);
            return false;
        }
        const bool written = out.Pieces(list);
        {
            Stopwatch t(libraryTime);
            OutputComplete(session.Handle(), 0);
        }
        if (!written) return writeFailed();
    }
    if (!out.Write(job.endQ) || !out.Write(job.endB) || !out.Write(job.reset)) return writeFailed();
    return true;
}

}  // namespace vxhost
