/*
 * Turns a raster page header into checked settings, then settles the quality level they print
 * with. MapPage stops at the first value it cannot express, and matches the page size to a listed
 * paper before it falls back to a custom one. ResolveQuality works on that result and relies on
 * the ranges MapPage has enforced, as does Describe when it words the settings for messages.
 */
#include "page_settings.h"

#include <cmath>
#include <cstdio>

#include "database.h"
#include "page_fields.h"
#include "ppd_names.h"

namespace rastertovx {

namespace {

// How far a page's size may be from a paper's and still be that paper:
// rasterizers round the page size to whole points.
constexpr double kSizeTolerancePt = 1.0;

// The header's integers are unsigned, so a negative adjustment arrives wrapped: 4294967293 reads
// back as -3.
int32_t SignedField(const cups_page_header2_t& h, int field) {
    return static_cast<int32_t>(h.cupsInteger[field]);
}

}  // namespace

std::string PageSettings::PaperChoice() const {
    if (paper != vxhost::kCustomPaper) return std::to_string(paper);
    char text[64];
    // Hundredths of a millimetre become millimetres with two decimals: 21000 by 29700 gives
    // "210.00x297.00".
    std::snprintf(text, sizeof text, "%.2fx%.2f", customWidth / 100.0, customHeight / 100.0);
    return text;
}

bool MapPage(const cups_page_header2_t& h, const ppdgen::ModelSettings& model, PageSettings& out, std::string& error) {
    // Starts from defaults so that nothing of an earlier page survives in `out`. After a failure
    // it holds only the fields mapped up to that point.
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
    const int32_t printQuality = SignedField(h, kFieldPrintQuality);
    // The range matters beyond this check: ResolveQuality casts the value to an enum and Describe
    // uses it, less 3, as an array index.
    if (printQuality != 0 && (printQuality < 3 || printQuality > 5)) {
        error = "print quality " + std::to_string(printQuality) + " is none of 3 (draft), 4 (normal), 5 (high)";
        return false;
    }
    out.printQuality = printQuality;
    const int32_t area = SignedField(h, kFieldAreaMode);
    if (area != 0 && area != vxhost::kFullAreaMode) {
        error = "page-area mode " + std::to_string(area) + " is neither normal (0) nor full (" +
                std::to_string(vxhost::kFullAreaMode) + ")";
        return false;
    }
    out.fullArea = area == vxhost::kFullAreaMode;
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
    // Has to follow the loop, because it overwrites all four adjustments. They are still checked
    // when calibration is off, so a bad one fails the page either way.
    if (h.cupsInteger[kFieldCalibrationOff] != 0) out.adjust.fill(kNoCalibration);

    // The paper: the printable paper of the page's size, else a custom size.
    double width = h.cupsPageSize[0], height = h.cupsPageSize[1];
    // The integer size replaces both sides together, so a width and a height from different fields
    // are never mixed.
    if (width <= 0 || height <= 0) {
        width = h.PageSize[0];
        height = h.PageSize[1];
    }
    if (width <= 0 || height <= 0) {
        error = "the page has no size";
        return false;
    }
    // A page of the paper's own size, else one of the size the PPD gives it
    // (a paper without a standard name is a little larger there).
    auto near = [&](int paperWidth, int paperHeight) {
        return std::fabs(ppdgen::PointsOf(paperWidth) - width) <= kSizeTolerancePt &&
               std::fabs(ppdgen::PointsOf(paperHeight) - height) <= kSizeTolerancePt;
    };
    // All papers are tried at their own size before any is tried at its PPD size, so a close PPD
    // size cannot win over a true match. Width is compared with width only; a turned page does not
    // match here. The first match in the list wins.
    for (const ppdgen::Paper& p : model.papers)
        if (near(p.width, p.height)) {
            out.paper = p.code;
            return true;
        }
    for (const ppdgen::Paper& p : model.papers) {
        const ppdgen::PpdPaper ppd = ppdgen::PaperForPpd(p.code, p.width, p.height);
        if (near(ppd.width, ppd.height)) {
            out.paper = p.code;
            return true;
        }
    }
    out.paper = vxhost::kCustomPaper;
    // Points to hundredths of a millimetre, rounded: 612 pt gives 21590.
    out.customWidth = static_cast<int>(std::lround(width * 2540.0 / 72.0));
    out.customHeight = static_cast<int>(std::lround(height * 2540.0 / 72.0));
    return true;
}

int ResolveQuality(const PageSettings& s, const ppdgen::ModelSettings& model, int askedDpi, std::string& note) {
    note.clear();
    const ppdgen::Media* media = model.FindMedia(s.media);
    // Without the media there is no list to choose from, and `note` stays empty.
    if (media == nullptr) return 0;
    const int mode = s.monochrome ? 1 : 0;
    int dpiX = 0, dpiY = 0;
    if (s.quality != 0) {
        // The resolution lookup serves here only to tell whether the media lists this level for
        // the colour mode; the dpi values it fills in are not used.
        if (model.Resolution(s.media, s.quality, mode, dpiX, dpiY)) return s.quality;
        const int32_t def = media->defaultQuality[static_cast<size_t>(mode)];
        note = "media " + std::to_string(s.media) + " offers no quality " + std::to_string(s.quality) +
               (s.monochrome ? " in monochrome" : "") + "; printing with its default quality " + std::to_string(def);
        return def;
    }
    // No print quality counts as Normal. Otherwise the value is 3, 4 or 5 for a page that came
    // through MapPage.
    const auto wanted =
        s.printQuality == 0 ? ppdgen::PrintQuality::Normal : static_cast<ppdgen::PrintQuality>(s.printQuality);
    const int32_t q = model.QualityFor(s.media, mode, wanted, askedDpi);
    // The level is already chosen; this only reports a resolution other than the one asked. With
    // 600 asked and a level of 300 dpi across, the note names both. The vertical resolution is not
    // compared.
    if (askedDpi != 0 && model.Resolution(s.media, q, mode, dpiX, dpiY) && dpiX != askedDpi)
        note = "media " + std::to_string(s.media) + " prints no quality at " + std::to_string(askedDpi) +
               " dpi; printing at " + std::to_string(dpiX) + " dpi";
    return q;
}

std::string Describe(const PageSettings& s) {
    std::string out = "paper " + (s.paper == vxhost::kCustomPaper ? "custom " + s.PaperChoice() + " mm"
                                                                  : std::to_string(s.paper));
    out += ", media " + std::to_string(s.media);
    static const char* const kPrintQualities[] = {"draft", "normal", "high"};
    // An explicit level is named first, then the print quality, where 3 picks entry 0, "draft".
    out += ", quality " + (s.quality != 0      ? std::to_string(s.quality)
                           : s.printQuality != 0 ? std::string(kPrintQualities[s.printQuality - 3])
                                                 : std::string("default"));
    out += s.monochrome ? ", monochrome" : ", colour";
    out += s.fullArea ? ", full page area" : ", normal page area";
    out += ", " + std::to_string(s.dpiX) + "x" + std::to_string(s.dpiY) + " dpi";
    // One entry can speak for all four, since MapPage fills the whole array when calibration is
    // off.
    if (s.adjust[0] == kNoCalibration) {
        out += ", no calibration";
    } else {
        char text[64];
        // The sign is written for zero and positive values too, as in "C+3 M-3 Y+0 K+0".
        std::snprintf(text, sizeof text, ", calibration C%+d M%+d Y%+d K%+d", s.adjust[0], s.adjust[1], s.adjust[2],
                      s.adjust[3]);
        out += text;
    }
    return out;
}

}  // namespace rastertovx
