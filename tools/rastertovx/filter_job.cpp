#include "filter_job.h"

#include <cstring>
#include <vector>

#include "calibration.h"
#include "job_stream.h"
#include "model_settings.h"
#include "page_settings.h"
#include "print_job.h"
#include "print_settings.h"
#include "raster_input.h"
#include "table_curves.h"
#include "table_location.h"

namespace rastertovx {

namespace {

constexpr uint32_t kMarginsKey = 4098;     // top, left
constexpr uint32_t kCustomAreaKey = 4100;  // left, width, top, length

class FileSink : public vxhost::ByteSink {
public:
    explicit FileSink(std::FILE* out) : out_(out) {}
    bool Write(std::span<const uint8_t> bytes) override {
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out_) == bytes.size();
    }

private:
    std::FILE* out_;
};

// The printable area's left and top margins in points, as the database
// gives them for the job's paper.
bool AreaMargins(const vxhost::JobSettings& job, double& left, double& top, std::string& error) {
    std::vector<uint8_t> bytes;
    const bool custom = job.paperCode == vxhost::kCustomPaper;
    const uint32_t key = custom ? kCustomAreaKey : kMarginsKey;
    const int32_t rc = job.db.Fetch(key, bytes);
    if (rc != DB_OK || bytes.size() != (custom ? 16u : 8u)) {
        error = "the database gives no margins for paper " + vxhost::PaperName(job.paperCode) + " (key " +
                std::to_string(key) + ", " + vxhost::DbResultName(rc) + ")";
        return false;
    }
    int32_t v[4] = {};
    std::memcpy(v, bytes.data(), bytes.size());
    left = ppdgen::PointsOf(custom ? v[0] : v[1]);
    top = ppdgen::PointsOf(custom ? v[2] : v[0]);
    return true;
}

vxhost::PrintChoices ChoicesOf(const PageSettings& s) {
    vxhost::PrintChoices c;
    c.paper = s.PaperChoice();
    c.media = std::to_string(s.media);
    c.quality = s.quality;
    c.monochrome = s.monochrome;
    c.fullArea = s.fullArea;
    c.adjust = s.adjust;
    return c;
}

int Fail(const FilterMessages& messages, const std::string& text) {
    messages.Error(text);
    return 1;
}

std::string PageLabel(int number) { return "page " + std::to_string(number) + ": "; }

// The job's settings, from its first page's header.
struct JobSetup {
    vxhost::JobSettings job;
    PageSettings first;
    double areaLeft = 0, areaTop = 0;
};

bool SetUpJob(const cups_page_header2_t& header, const ppdgen::ModelSettings& model, JobSetup& setup,
              std::string& error) {
    if (!CheckHeader(header, error) || !MapPage(header, model, setup.first, error)) return false;
    vxhost::JobSettings& job = setup.job;
    const PageSettings& settings = setup.first;
    if (!vxhost::ResolveJob(ChoicesOf(settings), job, error)) return false;
    if (job.dpiX != settings.dpiX || job.dpiY != settings.dpiY) {
        error = "the page is rasterized at " + std::to_string(settings.dpiX) + "x" + std::to_string(settings.dpiY) +
                " dpi, but media " + vxhost::MediaName(job.mediaCode) + " prints quality " +
                std::to_string(job.quality) + " at " + std::to_string(job.dpiX) + "x" + std::to_string(job.dpiY) +
                " dpi";
        return false;
    }
    return AreaMargins(job, setup.areaLeft, setup.areaTop, error);
}

// The tone curves of the table file calibrated for the job.
bool JobCurves(const vxhost::JobSettings& job, const FilterPaths& paths, const FilterMessages& messages,
               vxhost::PlaneCurves& planeCurves, std::string& error) {
    if (!EnsurePrivateDirectory(paths.workDir, error)) return false;
    vxhost::CalibrationAnswer answer;
    if (!vxhost::Calibrate(vxhost::CalibrationRequestFor(job, paths.tableDir, paths.workDir), answer, error)) {
        error = "calibration: " + error;
        return false;
    }
    if (answer.result != 0)
        messages.Info(std::string("Calibration failed (") + vxhost::CalResultName(answer.result) + "); printing with " +
                      answer.outName);
    vxhost::TableCurves curves;
    if (!vxhost::ReadAnswerCurves(answer, curves, error)) return false;
    planeCurves = vxhost::PlaneCurvesOf(vxhost::TableForQuality(curves, job.quality));
    return true;
}

// Reads one page's rows straight into the stream.
bool PrintPage(RasterInput& in, const cups_page_header2_t& header, const JobSetup& setup, vxhost::JobStream& stream,
               std::string& error) {
    const vxhost::JobSettings& job = setup.job;
    const PagePlacement placement = PlaceOnArea(header, setup.areaLeft, setup.areaTop, job.areaWidth, job.areaHeight);
    if (!stream.BeginPage(placement.width, placement.height, HeaderChannels(header), error)) return false;
    const bool read = in.ReadRows(
        header, placement, [&](std::span<const uint8_t> row) { return stream.PushRow(row, error); }, error);
    return read && stream.EndPage(error);
}

// Prints every page, the first one's header already read; answers the exit code.
int PrintJob(RasterInput& in, cups_page_header2_t header, const JobSetup& setup, const ppdgen::ModelSettings& model,
             vxhost::JobStream& stream, std::FILE* out, const FilterMessages& messages) {
    std::string error;
    // Once the job has begun, every way out ends it, so the printer is left ready.
    auto fail = [&](const std::string& text) {
        std::string ignored;
        stream.Cancel(ignored);
        std::fflush(out);
        return Fail(messages, text);
    };
    if (!stream.Begin(error)) return Fail(messages, error);
    for (int number = 1;; ++number) {
        if (number > 1) {
            PageSettings settings;
            if (!CheckHeader(header, error) || !MapPage(header, model, settings, error))
                return fail(PageLabel(number) + error);
            if (!(settings == setup.first))
                return fail(PageLabel(number) + "a job prints every page with the settings of its first page (" +
                            Describe(setup.first) + "); this page asks " + Describe(settings));
        }
        if (!PrintPage(in, header, setup, stream, error)) {
            if (!stream.Cancelled()) return fail(PageLabel(number) + error);
            break;
        }
        // The page's bytes leave before the next page is read.
        if (std::fflush(out) != 0) return fail("cannot write the printer stream");
        messages.Page(number, 1);
        if (!in.NextHeader(header)) break;
    }
    if (stream.Cancelled()) {
        if (!stream.Cancel(error)) return fail(error);
        messages.Info("Job cancelled after " + std::to_string(stream.PagesDone()) + " page(s)");
    } else if (!stream.End(error)) {
        return fail(error);
    }
    if (std::fflush(out) != 0) return Fail(messages, "cannot write the printer stream");
    return 0;
}

}  // namespace

int RunFilter(int inputFd, std::FILE* out, const FilterPaths& paths, const FilterMessages& messages,
              std::vector<vxhost::PageCapture>* capture, const std::atomic<bool>* cancel) {
    ppdgen::ModelSettings model;
    std::string error;
    if (!ppdgen::CollectModelSettings(model, error)) return Fail(messages, "the model database: " + error);

    RasterInput in(inputFd);
    if (!in.Opened()) return Fail(messages, "the input is not a raster stream");
    cups_page_header2_t header;
    if (!in.NextHeader(header)) return Fail(messages, "the raster holds no page");
    JobSetup setup;
    if (!SetUpJob(header, model, setup, error)) return Fail(messages, PageLabel(1) + error);
    messages.Info("Printing " + Describe(setup.first));
    vxhost::PlaneCurves curves;
    if (!JobCurves(setup.job, paths, messages, curves, error)) return Fail(messages, error);

    FileSink sink(out);
    vxhost::StreamOptions options;
    options.capture = capture;
    options.cancel = cancel;
    vxhost::JobStream stream(setup.job, curves, sink, std::move(options));
    return PrintJob(in, header, setup, model, stream, out, messages);
}

}  // namespace rastertovx
