#include "page_settings.h"

#include <cmath>
#include <cstdio>

#include "model_query.h"
#include "page_fields.h"

namespace rastertovx {

namespace {

// How far a page's size may be from a paper's and still be that paper:
// rasterizers round the page size to whole points.
constexpr double kSizeTolerancePt = 1.0;

int32_t SignedField(const cups_page_header2_t& h, int field) {
    return static_cast<int32_t>(h.cupsInteger[field]);
}

}  // namespace

std::string PageSettings::PaperChoice() const {
    if (paper != ppdgen::kCustomPaper) return std::to_string(paper);
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx%.2f", customWidth / 100.0, customHeight / 100.0);
    return text;
}

bool MapPage(const cups_page_header2_t& h, const ppdgen::ModelSettings& model, PageSettings& out, std::string& error) {
    out = PageSettings{};
    out.media = static_cast<int32_t>(h.cupsMediaType);
    out.monochrome = h.cupsColorSpace == CUPS_CSPACE_W || h.cupsColorSpace == CUPS_CSPACE_SW ||
                     h.cupsColorSpace == CUPS_CSPACE_K;
    out.dpiX = static_cast<int>(h.HWResolution[0]);
    out.dpiY = static_cast<int>(h.HWResolution[1]);

    const int32_t quality = SignedField(h, kFieldQuality);
    if (quality < 0 || quality > 99) {
        error = "quality " + std::to_string(quality) + " is not a quality level";
        return false;
    }
    out.quality = quality;
    const int32_t area = SignedField(h, kFieldAreaMode);
    if (area != 0 && area != ppdgen::kFullAreaMode) {
        error = "page-area mode " + std::to_string(area) + " is neither normal (0) nor full (" +
                std::to_string(ppdgen::kFullAreaMode) + ")";
        return false;
    }
    out.fullArea = area == ppdgen::kFullAreaMode;
    const int fields[4] = {kFieldAdjustCyan, kFieldAdjustMagenta, kFieldAdjustYellow, kFieldAdjustBlack};
    const char* inks[4] = {"cyan", "magenta", "yellow", "black"};
    for (size_t i = 0; i < 4; ++i) {
        const int32_t v = SignedField(h, fields[i]);
        if (v != 0 && v != 3 && v != -3) {
            error = "the " + std::string(inks[i]) + " adjustment " + std::to_string(v) + " is not one of -3, 0, +3";
            return false;
        }
        out.adjust[i] = v;
    }
    if (h.cupsInteger[kFieldCalibrationOff] != 0) out.adjust.fill(kNoCalibration);

    // The paper: the printable paper of the page's size, else a custom size.
    double width = h.cupsPageSize[0], height = h.cupsPageSize[1];
    if (width <= 0 || height <= 0) {
        width = h.PageSize[0];
        height = h.PageSize[1];
    }
    if (width <= 0 || height <= 0) {
        error = "the page has no size";
        return false;
    }
    for (const ppdgen::Paper& p : model.papers) {
        if (std::fabs(ppdgen::PointsOf(p.width) - width) <= kSizeTolerancePt &&
            std::fabs(ppdgen::PointsOf(p.height) - height) <= kSizeTolerancePt) {
            out.paper = p.code;
            return true;
        }
    }
    out.paper = ppdgen::kCustomPaper;
    out.customWidth = static_cast<int>(std::lround(width * 2540.0 / 72.0));
    out.customHeight = static_cast<int>(std::lround(height * 2540.0 / 72.0));
    return true;
}

std::string Describe(const PageSettings& s) {
    std::string out = "paper " + (s.paper == ppdgen::kCustomPaper ? "custom " + s.PaperChoice() + " mm"
                                                                  : std::to_string(s.paper));
    out += ", media " + std::to_string(s.media);
    out += ", quality " + (s.quality == 0 ? std::string("default") : std::to_string(s.quality));
    out += s.monochrome ? ", monochrome" : ", colour";
    out += s.fullArea ? ", full page area" : ", normal page area";
    out += ", " + std::to_string(s.dpiX) + "x" + std::to_string(s.dpiY) + " dpi";
    if (s.adjust[0] == kNoCalibration) {
        out += ", no calibration";
    } else {
        char text[64];
        std::snprintf(text, sizeof text, ", calibration C%+d M%+d Y%+d K%+d", s.adjust[0], s.adjust[1], s.adjust[2],
                      s.adjust[3]);
        out += text;
    }
    return out;
}

}  // namespace rastertovx
