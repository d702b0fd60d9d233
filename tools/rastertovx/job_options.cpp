/*
 * Looks options up by name in a fixed order of preference and turns the first usable value into a
 * resolution or a paper warning. A value that cannot be interpreted is passed over for the next
 * name, and 0 or an empty text is the answer when none is left. Papers are compared in points, but
 * reported in millimetres.
 */
#include "job_options.h"

#include <cups/cups.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rastertovx {

namespace {

// Sizes within this many points are the same paper: rasterizers round.
constexpr double kSizeTolerancePt = 2.0;

double PointsOfHundredthsMm(int v) { return v * 72.0 / 2540.0; }

std::string Millimetres(double widthPt, double heightPt) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f x %.1f mm", widthPt * 25.4 / 72.0, heightPt * 25.4 / 72.0);
    return text;
}

}  // namespace

int AskedResolution(const JobOptions& options) {
    for (const char* name : {"Resolution", "printer-resolution"}) {
        const auto it = options.find(name);
        if (it == options.end()) continue;
        const char* text = it->second.c_str();
        char* end = nullptr;
        const long x = std::strtol(text, &end, 10);
        // The number ends at the first non-digit, so "600x300dpi" gives 600; text without a
        // leading number leaves `end` at `text` and the next name is tried.
        if (end != text && x > 0 && x <= 9600) return static_cast<int>(x);
    }
    return 0;
}

std::string PaperMismatch(const JobOptions& options, double widthPt, double heightPt) {
    for (const char* name : {"media", "PageSize", "PageRegion"}) {
        const auto it = options.find(name);
        if (it == options.end() || it->second.empty()) continue;
        const std::string asked = it->second.substr(0, it->second.find(','));
        pwg_media_t* size = pwgMediaForPWG(asked.c_str());
        if (size == nullptr) size = pwgMediaForPPD(asked.c_str());
        if (size == nullptr) size = pwgMediaForLegacy(asked.c_str());
        // A media type or source in the list, or a name without a size: nothing to tell.
        if (size == nullptr || size->width <= 0 || size->length <= 0) continue;
        const double w = PointsOfHundredthsMm(size->width), h = PointsOfHundredthsMm(size->length);
        // The second pair swaps the sides, so a landscape page matches its portrait paper.
        const bool same = (std::fabs(w - widthPt) <= kSizeTolerancePt && std::fabs(h - heightPt) <= kSizeTolerancePt) ||
                          (std::fabs(h - widthPt) <= kSizeTolerancePt && std::fabs(w - heightPt) <= kSizeTolerancePt);
        // The first name with a known size decides, even if a later one disagrees.
        if (same) return {};
        return "the job asks for " + asked + " (" + Millimetres(w, h) + "), but the page is " +
               Millimetres(widthPt, heightPt) +
               ": the printer does not offer that paper, so the page prints as it came";
    }
    return {};
}

}  // namespace rastertovx
