#include "filter_job.h"

#include <cstring>
#include <memory>
#include <vector>

#include "calibration.h"
#include "image.h"
#include "ink_markers.h"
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

bool Cancelled(const FilterRequest& request) { return request.cancel != nullptr && request.cancel->load(); }

int EndCancelled(const FilterMessages& messages) {
    messages.Info("The job was cancelled before its pages were printed; nothing was sent to the printer");
    return 0;
}

// A canvas size in pixels at the page's resolution from one at the print's.
int AtPageResolution(int pixels, int pageDpi, int printDpi) {
    return static_cast<int>((static_cast<long long>(pixels) * pageDpi + printDpi / 2) / printDpi);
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

    vxhost::JobSettings job;
    PageSettings first;
    double areaLeft = 0, areaTop = 0;
    std::vector<std::unique_ptr<vxhost::Image>> images;
    cups_page_header2_t header;
    while (!Cancelled(request) && in.NextHeader(header)) {
        const int number = static_cast<int>(images.size()) + 1;
        const std::string page = "page " + std::to_string(number) + ": ";
        if (!CheckHeader(header, error)) return Fail(messages, page + error);
        PageSettings settings;
        if (!MapPage(header, model, settings, error)) return Fail(messages, page + error);
        if (number == 1) {
            first = settings;
            // A quality the media lacks prints with the media's default
            // rather than stopping the queue; Draft, Normal and High are
            // the media's own qualities.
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
            if (!vxhost::ResolveJob(ChoicesOf(printed), job, error)) return Fail(messages, page + error);
            if (!AreaMargins(job, areaLeft, areaTop, error)) return Fail(messages, page + error);
            printed.dpiX = job.dpiX;
            printed.dpiY = job.dpiY;
            messages.Info("Printing " + Describe(printed));
            if (job.dpiX != settings.dpiX || job.dpiY != settings.dpiY)
                messages.Info("The pages are rasterized at " + std::to_string(settings.dpiX) + "x" +
                              std::to_string(settings.dpiY) + " dpi and are scaled to the print's " +
                              std::to_string(job.dpiX) + "x" + std::to_string(job.dpiY) + " dpi");
        } else if (!(settings == first)) {
            return Fail(messages, page + "a job prints every page with the settings of its first page (" +
                                      Describe(first) + "); this page asks " + Describe(settings));
        }
        // The canvas is the printable area at the page's resolution; the
        // print scales it to its own.
        const PagePlacement placement =
            PlaceOnArea(header, areaLeft, areaTop, AtPageResolution(job.areaWidth, settings.dpiX, job.dpiX),
                        AtPageResolution(job.areaHeight, settings.dpiY, job.dpiY));
        PageImage canvas;
        if (!in.ReadPixels(header, placement, canvas, error)) {
            // The printing system ends the stages before this one on a cancel.
            if (Cancelled(request)) return EndCancelled(messages);
            return Fail(messages, page + error);
        }
        auto image = std::make_unique<vxhost::Image>();
        image->width = canvas.width;
        image->height = canvas.height;
        image->channels = canvas.channels;
        image->pixels = std::move(canvas.pixels);
        images.push_back(std::move(image));
        messages.Info("Read page " + std::to_string(number));
    }
    if (Cancelled(request)) return EndCancelled(messages);
    if (images.empty()) return Fail(messages, "no page to print: the document gave no pages (it may be empty or damaged; an earlier filter may have said why)");

    // The table file to use, calibrated for the job.
    if (!EnsurePrivateDirectory(paths.workDir, error)) return Fail(messages, error);
    vxhost::CalibrationAnswer answer;
    if (!vxhost::Calibrate(vxhost::CalibrationRequestFor(job, paths.tableDir, paths.workDir), answer, error)) return Fail(messages, "calibration: " + error);
    if (answer.result != 0)
        messages.Info(std::string("Calibration failed (") + vxhost::CalResultName(answer.result) + "); printing with " +
                      answer.outName);
    vxhost::TableCurves curves;
    if (!vxhost::ReadTableCurvesFile(answer.outPath, curves, error)) return Fail(messages, error);
    const vxhost::PlaneCurves planeCurves = vxhost::PlaneCurvesOf(vxhost::TableForQuality(curves, job.quality));

    std::vector<const vxhost::Image*> pages;
    for (const auto& image : images) pages.push_back(image.get());
    FileSink sink(out);
    vxhost::PrintHooks hooks;
    hooks.capture = capture;
    if (!vxhost::PrintPages(job, planeCurves, pages, sink, hooks, error)) return Fail(messages, error);
    if (std::fflush(out) != 0) return Fail(messages, "cannot write the printer stream");
    for (size_t i = 0; i < pages.size(); ++i) messages.Page(static_cast<int>(i) + 1, 1);
    return 0;
}

}  // namespace rastertovx
