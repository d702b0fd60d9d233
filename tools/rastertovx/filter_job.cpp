#include "filter_job.h"

#include <cstring>
#include <vector>

#include "calibration.h"
#include "database.h"
#include "ink_markers.h"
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
    const uint32_t key = custom ? vxhost::key::kCustomArea : vxhost::key::kMargins;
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

bool Cancelled(const FilterRequest& request) { return request.cancel != nullptr && request.cancel->load(); }

int EndCancelled(const FilterMessages& messages) {
    messages.Info("The job was cancelled before its pages were printed; nothing was sent to the printer");
    return 0;
}

// A canvas size in pixels at the page's resolution from one at the print's.
int AtPageResolution(int pixels, int pageDpi, int printDpi) {
    return static_cast<int>((static_cast<long long>(pixels) * pageDpi + printDpi / 2) / printDpi);
}

// The job's settings, from its first page's header.
struct JobSetup {
    vxhost::JobSettings job;
    PageSettings first;
    double areaLeft = 0, areaTop = 0;
};

// A quality the media lacks prints with the media's default rather than
// failing the job; Draft, Normal and High are the media's own qualities; a
// page rasterized at another resolution is scaled to the print's. What
// differs from what the job asked is said.
bool SetUpJob(const cups_page_header2_t& header, const ppdgen::ModelSettings& model, const FilterRequest& request,
              const FilterMessages& messages, JobSetup& setup, std::string& error) {
    if (!CheckHeader(header, error) || !MapPage(header, model, setup.first, error)) return false;
    vxhost::JobSettings& job = setup.job;
    const PageSettings& settings = setup.first;
    PageSettings printed = settings;
    std::string note;
    const int quality = ResolveQuality(settings, model, AskedResolution(request.options), note);
    if (quality != 0) printed.quality = quality;
    if (!note.empty()) messages.Warning(note);
    const bool exact = header.cupsPageSize[0] > 0 && header.cupsPageSize[1] > 0;
    const double pageWidth = exact ? double{header.cupsPageSize[0]} : static_cast<double>(header.PageSize[0]);
    const double pageHeight = exact ? double{header.cupsPageSize[1]} : static_cast<double>(header.PageSize[1]);
    const std::string mismatch = PaperMismatch(request.options, pageWidth, pageHeight);
    if (!mismatch.empty()) messages.Warning(mismatch);
    if (!vxhost::ResolveJob(ChoicesOf(printed), job, error)) return false;
    if (!AreaMargins(job, setup.areaLeft, setup.areaTop, error)) return false;
    printed.dpiX = job.dpiX;
    printed.dpiY = job.dpiY;
    messages.Info("Printing " + Describe(printed));
    if (job.dpiX != settings.dpiX || job.dpiY != settings.dpiY)
        messages.Info("The pages are rasterized at " + std::to_string(settings.dpiX) + "x" +
                      std::to_string(settings.dpiY) + " dpi and are scaled to the print's " + std::to_string(job.dpiX) +
                      "x" + std::to_string(job.dpiY) + " dpi");
    return true;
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
    // The canvas is the printable area at the page's resolution; the stream
    // scales it to the print's.
    const PagePlacement placement = PlaceOnArea(
        header, setup.areaLeft, setup.areaTop, AtPageResolution(job.areaWidth, setup.first.dpiX, job.dpiX),
        AtPageResolution(job.areaHeight, setup.first.dpiY, job.dpiY));
    if (!stream.BeginPage(placement.width, placement.height, HeaderChannels(header), error)) return false;
    const bool read = in.ReadRows(
        header, placement, [&](std::span<const uint8_t> row) { return stream.PushRow(row, error); }, error);
    return read && stream.EndPage(error);
}

// Prints every page, the first one's header already read; answers the exit code.
int PrintJob(RasterInput& in, cups_page_header2_t header, const JobSetup& setup, const ppdgen::ModelSettings& model,
             const FilterRequest& request, vxhost::JobStream& stream, std::FILE* out, const FilterMessages& messages) {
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
            // On a cancel the stages before this one end too: a short page then is the cancel's.
            if (!stream.Cancelled() && !Cancelled(request)) return fail(PageLabel(number) + error);
            break;
        }
        // The page's bytes leave before the next page is read.
        if (std::fflush(out) != 0) return fail("cannot write the printer stream");
        messages.Page(number, 1);
        if (!in.NextHeader(header)) break;
    }
    if (stream.Cancelled() || Cancelled(request)) {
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
              std::vector<vxhost::PageCapture>* capture, const FilterRequest& request) {
    ppdgen::ModelSettings model;
    std::string error;
    if (!ppdgen::CollectModelSettings(model, error)) return Fail(messages, "the model database: " + error);

    messages.Attr(InkMarkerAttributes());
    RasterInput in(inputFd);
    if (Cancelled(request)) return EndCancelled(messages);
    // An empty input is what an earlier stage leaves when it fails; its own
    // message says why, this one only that there is nothing to print.
    if (!in.Opened())
        return Fail(messages, in.SawInput() ? "the input is not a raster stream"
                                            : "no page to print: the document could not be made into pages (an "
                                              "earlier filter may have said why)");
    cups_page_header2_t header;
    if (!in.NextHeader(header)) {
        if (Cancelled(request)) return EndCancelled(messages);
        return Fail(messages,
                    "no page to print: the document gave no pages (it may be empty or damaged; an earlier filter "
                    "may have said why)");
    }
    JobSetup setup;
    if (!SetUpJob(header, model, request, messages, setup, error)) return Fail(messages, PageLabel(1) + error);
    vxhost::PlaneCurves curves;
    if (!JobCurves(setup.job, paths, messages, curves, error)) return Fail(messages, error);

    FileSink sink(out);
    vxhost::StreamOptions options;
    options.capture = capture;
    options.cancel = request.cancel;
    vxhost::JobStream stream(setup.job, curves, sink, std::move(options));
    return PrintJob(in, header, setup, model, request, stream, out, messages);
}

}  // namespace rastertovx
