#include "filter_job.h"

#include <cstring>
#include <memory>
#include <vector>

#include "calibration.h"
#include "image.h"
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

}  // namespace

int RunFilter(int inputFd, std::FILE* out, const FilterPaths& paths,
              const FilterMessages& messages, std::vector<vxhost::PageCapture>* capture) {
    ppdgen::ModelSettings model;
    std::string error;
    if (!ppdgen::CollectModelSettings(model, error)) return Fail(messages, "the model database: " + error);

    RasterInput in(inputFd);
    if (!in.Opened()) return Fail(messages, "the input is not a raster stream");

    vxhost::JobSettings job;
    PageSettings first;
    double areaLeft = 0, areaTop = 0;
    std::vector<std::unique_ptr<vxhost::Image>> images;
    cups_page_header2_t header;
    while (in.NextHeader(header)) {
        const int number = static_cast<int>(images.size()) + 1;
        const std::string page = "page " + std::to_string(number) + ": ";
        if (!CheckHeader(header, error)) return Fail(messages, page + error);
        PageSettings settings;
        if (!MapPage(header, model, settings, error)) return Fail(messages, page + error);
        if (number == 1) {
            first = settings;
            if (!vxhost::ResolveJob(ChoicesOf(settings), job, error)) return Fail(messages, page + error);
            if (job.dpiX != settings.dpiX || job.dpiY != settings.dpiY)
                return Fail(messages, page + "the page is rasterized at " + std::to_string(settings.dpiX) + "x" +
                                          std::to_string(settings.dpiY) + " dpi, but media " +
                                          vxhost::MediaName(job.mediaCode) + " prints quality " +
                                          std::to_string(job.quality) + " at " + std::to_string(job.dpiX) + "x" +
                                          std::to_string(job.dpiY) + " dpi");
            if (!AreaMargins(job, areaLeft, areaTop, error)) return Fail(messages, page + error);
            messages.Info("Printing " + Describe(settings));
        } else if (!(settings == first)) {
            return Fail(messages, page + "a job prints every page with the settings of its first page (" +
                                      Describe(first) + "); this page asks " + Describe(settings));
        }
        const PagePlacement placement = PlaceOnArea(header, areaLeft, areaTop, job.areaWidth, job.areaHeight);
        PageImage canvas;
        if (!in.ReadPixels(header, placement, canvas, error)) return Fail(messages, page + error);
        auto image = std::make_unique<vxhost::Image>();
        image->width = canvas.width;
        image->height = canvas.height;
        image->channels = canvas.channels;
        image->pixels = std::move(canvas.pixels);
        images.push_back(std::move(image));
        messages.Info("Read page " + std::to_string(number));
    }
    if (images.empty()) return Fail(messages, "the raster holds no page");

    // The table file to use, calibrated for the job.
    if (!EnsurePrivateDirectory(paths.workDir, error)) return Fail(messages, error);
    vxhost::CalibrationAnswer answer;
    if (!vxhost::Calibrate(vxhost::CalibrationRequestFor(job, paths.tableDir, paths.workDir), answer, error)) return Fail(messages, "calibration: " + error);
    if (answer.result != 0)
        messages.Info(std::string("Calibration failed (") + vxhost::CalResultName(answer.result) + "); printing with " +
                      answer.outName);
    vxhost::TableCurves curves;
    if (!vxhost::ReadAnswerCurves(answer, curves, error)) return Fail(messages, error);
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
