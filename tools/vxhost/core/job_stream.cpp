#include "job_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "output_session.h"
#include "page_length.h"
#include "scaling.h"
#include "separation.h"

namespace vxhost {

namespace {

// Output lines halftoned and sent together; the cancel flag is read between bands.
constexpr int kBandLines = 64;
// Largest picture side the stream takes: far beyond any page, small enough
// that no buffer size can overflow.
constexpr int kMaxPictureSide = 1 << 17;

}  // namespace

struct JobStream::State {
    State(const JobSettings& j, const PlaneCurves& c, ByteSink& sink, StreamOptions o)
        : job(j), options(std::move(o)), writer(sink, options.stats), session(writer, options.stats),
          halftoners{PlaneHalftoner(j.planes[0], c[0]), PlaneHalftoner(j.planes[1], c[1]),
                     PlaneHalftoner(j.planes[2], c[2]), PlaneHalftoner(j.planes[3], c[3])} {}

    const JobSettings& job;
    StreamOptions options;
    JobWriter writer;
    OutputSession session;
    std::array<PlaneHalftoner, kPlaneCount> halftoners;
    OutputInitRecord init{};
    std::array<int, kPlaneCount> bytesPerLine{};

    enum class Phase { kIdle, kJob, kPage, kEnded, kFailed };
    Phase phase = Phase::kIdle;
    bool cancelled = false;
    std::string failure;
    int pagesDone = 0;

    // The page under way.
    Placement place;
    int channels = 0;
    int rowsExpected = 0;
    size_t sourceRowBytes = 0;
    std::optional<WindowScaler> scaler;
    PageCapture* capture = nullptr;
    // Scaled picture rows waiting to be halftoned: band lines of place.width * channels bytes.
    std::vector<uint8_t> band;
    int bandFirst = 0;  // output line of the band's first row
    int bandRows = 0;
    int linesDone = 0;  // output lines of the page halftoned and sent
    // One line's coverage and packed planes; outmod converts the packed ones in place.
    std::array<std::vector<uint8_t>, kPlaneCount> coverage, packed;

    double* HalftoneTime() { return options.stats != nullptr ? &options.stats->halftoneSeconds : nullptr; }

    bool Fail(std::string& error, std::string text) {
        failure = std::move(text);
        error = failure;
        phase = Phase::kFailed;
        return false;
    }
    bool Refuse(std::string& error, const char* text) const {
        error = phase == Phase::kFailed ? failure : text;
        return false;
    }
    bool CancelSeen() {
        if (!cancelled && options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed))
            cancelled = true;
        return cancelled;
    }

    size_t RowBytes() const { return static_cast<size_t>(place.width) * static_cast<size_t>(channels); }

    bool SendLine(int y, const uint8_t* pixels, std::string& error);
    bool SendBand(std::string& error);
    bool TakeScaledRows(std::string& error);
};

bool JobStream::State::SendLine(int y, const uint8_t* pixels, std::string& error) {
    const int width = job.areaWidth;
    RasterLineDescriptor line{};
    line.line = y;
    bool any = false;
    {
        Stopwatch t(HalftoneTime());
        std::array<std::span<uint8_t>, kPlaneCount> spans;
        for (size_t p = 0; p < kPlaneCount; ++p) {
            std::fill(coverage[p].begin(), coverage[p].end(), uint8_t{0});
            spans[p] = std::span<uint8_t>(coverage[p]).subspan(static_cast<size_t>(place.x),
                                                               static_cast<size_t>(place.width));
        }
        // The host renders at the database's bits per pixel: 8 is a grey rendering.
        SeparateRow({pixels, RowBytes()}, channels, job.monochrome || job.bitsPerPixel == 8, spans);
        for (size_t p = 0; p < kPlaneCount; ++p) {
            std::vector<uint8_t>& out = packed[p];
            halftoners[p].Row(y, coverage[p], out);
            const auto first = std::find_if(out.begin(), out.end(), [](uint8_t b) { return b != 0; });
            PlaneLine& pl = line.planes[p];
            pl.width = static_cast<int16_t>(width);
            if (first == out.end()) {
                pl.data = nullptr;
                pl.left = static_cast<int16_t>(width);
                continue;
            }
            const auto last = std::find_if(out.rbegin(), out.rend(), [](uint8_t b) { return b != 0; });
            const int perByte = 8 / job.planes[p].depth;
            const auto firstByte = static_cast<int>(first - out.begin());
            const auto lastByte = static_cast<int>(out.rend() - last) - 1;
            pl.data = out.data();
            pl.left = static_cast<int16_t>(firstByte * perByte);
            pl.right = static_cast<int16_t>(std::max(0, width - (lastByte + 1) * perByte));
            any = true;
            if (capture != nullptr) std::memcpy(capture->fed.planes[p].Line(y), out.data(), out.size());
        }
    }
    if (!any) return true;  // lines without ink are not sent
    if (!session.Produce(line, error)) return Fail(error, error);
    if (options.stats != nullptr) ++options.stats->linesSent;
    if (capture != nullptr)
        for (size_t p = 0; p < kPlaneCount; ++p)
            if (line.planes[p].data != nullptr)
                std::memcpy(capture->sent.planes[p].Line(y), line.planes[p].data, packed[p].size());
    return true;
}

bool JobStream::State::SendBand(std::string& error) {
    if (bandRows == 0) return true;
    if (CancelSeen()) {
        bandRows = 0;
        return true;
    }
    for (int i = 0; i < bandRows; ++i)
        if (!SendLine(bandFirst + i, band.data() + static_cast<size_t>(i) * RowBytes(), error)) return false;
    linesDone = bandFirst + bandRows;
    bandFirst = linesDone;
    bandRows = 0;
    if (options.progress) options.progress(linesDone, job.areaHeight);
    return true;
}

bool JobStream::State::TakeScaledRows(std::string& error) {
    for (;;) {
        int y = -1;
        {
            Stopwatch t(HalftoneTime());
            y = scaler->Next(std::span<uint8_t>(band).subspan(static_cast<size_t>(bandRows) * RowBytes(), RowBytes()));
        }
        if (y < 0) return true;
        ++bandRows;
        if (bandRows == kBandLines && !SendBand(error)) return false;
        if (cancelled) return true;
    }
}

JobStream::JobStream(const JobSettings& job, const PlaneCurves& curves, ByteSink& sink, StreamOptions options)
    : state_(std::make_unique<State>(job, curves, sink, std::move(options))) {}

JobStream::~JobStream() = default;

bool JobStream::Begin(std::string& error) {
    State& s = *state_;
    if (s.phase != State::Phase::kIdle) return s.Refuse(error, "the job has begun already");
    s.init = s.job.init;
    s.init.moduleInstance = OutputModuleInstance();
    for (size_t p = 0; p < kPlaneCount; ++p) {
        s.bytesPerLine[p] = PackedBytes(s.job.planes[p], s.job.areaWidth);
        s.coverage[p].assign(static_cast<size_t>(std::max(0, s.job.areaWidth)), 0);
        s.packed[p].assign(static_cast<size_t>(std::max(0, s.bytesPerLine[p])), 0);
    }
    if (!s.session.Open(s.init, error)) return s.Fail(error, error);
    if (!s.writer.Write(s.job.reset) || !s.writer.Write(s.job.jobStart) || !s.writer.Write(s.job.pageSetup))
        return s.Fail(error, "cannot write the stream");
    s.phase = State::Phase::kJob;
    return true;
}

bool JobStream::BeginPage(int width, int height, int channels, std::string& error) {
    State& s = *state_;
    if (s.phase != State::Phase::kJob)
        return s.Refuse(error, s.phase == State::Phase::kPage ? "a page is open already" : "the job is not under way");
    if (s.CancelSeen()) {
        error = "the job is cancelled";
        return false;
    }
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        (channels != 1 && channels != 3)) {
        error = "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
                std::to_string(channels) + " channels cannot be printed";
        return false;
    }
    s.place = FitInside(width, height, s.job.areaWidth, s.job.areaHeight);
    s.channels = channels;
    s.rowsExpected = height;
    s.sourceRowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    s.scaler.emplace(width, height, channels, s.place.width, s.place.height);
    s.band.assign(static_cast<size_t>(kBandLines) * s.RowBytes(), 0);
    s.bandFirst = s.place.y;
    s.bandRows = 0;
    s.linesDone = 0;
    s.capture = nullptr;
    if (s.options.capture != nullptr) {
        s.options.capture->emplace_back();
        s.capture = &s.options.capture->back();
        for (PageRaster* r : {&s.capture->fed, &s.capture->sent}) {
            r->widthPixels = s.job.areaWidth;
            for (size_t p = 0; p < kPlaneCount; ++p) {
                r->planes[p].format = s.job.planes[p];
                r->planes[p].Resize(s.bytesPerLine[p], s.job.areaHeight);
            }
        }
    }
    if (!s.session.InitPart(s.init, error)) return s.Fail(error, error);
    s.phase = State::Phase::kPage;
    return true;
}

bool JobStream::PushRow(std::span<const uint8_t> row, std::string& error) {
    State& s = *state_;
    if (s.phase != State::Phase::kPage) return s.Refuse(error, "no page is open");
    if (s.cancelled) {
        error = "the job is cancelled";
        return false;
    }
    if (row.size() != s.sourceRowBytes) {
        error = "a picture row of " + std::to_string(row.size()) + " bytes where the page has " +
                std::to_string(s.sourceRowBytes);
        return false;
    }
    if (s.scaler->RowsPushed() >= s.rowsExpected) {
        error = "more rows than the page's " + std::to_string(s.rowsExpected);
        return false;
    }
    {
        Stopwatch t(s.HalftoneTime());
        s.scaler->Push(row);
    }
    if (!s.TakeScaledRows(error)) return false;
    if (s.cancelled) {
        error = "the job is cancelled";
        return false;
    }
    return true;
}

bool JobStream::EndPage(std::string& error) {
    State& s = *state_;
    if (s.phase != State::Phase::kPage) return s.Refuse(error, "no page is open");
    if (!s.SendBand(error)) return false;
    if (s.options.progress && !s.cancelled) s.options.progress(s.job.areaHeight, s.job.areaHeight);
    s.scaler.reset();
    s.band = {};
    if (s.job.continuous ? !s.session.FormFeed(ContinuousPageLines(s.job.areaHeight), error)
                         : !s.session.Flush(error))
        return s.Fail(error, error);
    if (!s.job.continuous && !s.writer.Write(s.job.pageEnd)) return s.Fail(error, "cannot write the stream");
    ++s.pagesDone;
    s.phase = State::Phase::kJob;
    return true;
}

bool JobStream::End(std::string& error) {
    State& s = *state_;
    if (s.phase == State::Phase::kPage && !EndPage(error)) return false;
    if (s.phase != State::Phase::kJob) return s.Refuse(error, "the job is not under way");
    if (s.job.continuous && !s.session.Flush(error)) return s.Fail(error, error);
    if (!s.writer.Write(s.job.endQ) || !s.writer.Write(s.job.endB) || !s.writer.Write(s.job.reset))
        return s.Fail(error, "cannot write the stream");
    s.phase = State::Phase::kEnded;
    return true;
}

bool JobStream::Cancel(std::string& error) {
    state_->cancelled = true;
    if (state_->phase == State::Phase::kIdle) {
        state_->phase = State::Phase::kEnded;
        return true;
    }
    return End(error);
}

bool JobStream::Cancelled() const { return state_->cancelled; }

bool JobStream::PageOpen() const { return state_->phase == State::Phase::kPage; }

int JobStream::PagesDone() const { return state_->pagesDone; }

bool StreamImage(JobStream& stream, const Image& image, std::string& error) {
    if (!stream.BeginPage(image.width, image.height, image.channels, error)) return false;
    for (int y = 0; y < image.height; ++y)
        if (!stream.PushRow({image.Row(y), image.RowBytes()}, error)) return false;
    return stream.EndPage(error);
}

}  // namespace vxhost
