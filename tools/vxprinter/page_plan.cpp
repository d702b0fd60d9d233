/*
 * Translates a page request into the choices the database understands, and later finds where the
 * printable area lies on the raster. PlanPage settles the paper, then the media, then the quality,
 * because the levels on offer depend on the media and the colour mode. PrintableCrop works on a
 * resolved job and reads the margins through that job's own database. Both return false with
 * `error` set, and their output is complete only on true.
 */
#include "page_plan.h"

#include <cstdio>
#include <cstring>

#include "print_quality.h"

namespace vxprinter {

bool PlanPage(const Catalog& catalog, const PageRequest& request, PagePlan& plan, std::string& error) {
    plan = PagePlan{};
    vxhost::PrintChoices& c = plan.choices;
    if (request.pageWidth <= 0 || request.pageLength <= 0) {
        error = "the page has no size";
        return false;
    }

    // The paper: a printable paper of the page's size, else a custom size
    // within the printer's limits.
    plan.paper = catalog.FindPaperBySize(request.pageWidth, request.pageLength, kSizeTolerance);
    if (plan.paper != nullptr) {
        c.paper = std::to_string(plan.paper->code);
    } else {
        // The limits themselves are allowed sizes; only a page beyond one of them is refused.
        const CustomLimits& l = catalog.custom;
        if (!l.available || request.pageWidth < l.minWidth || request.pageLength < l.minLength ||
            request.pageWidth > l.maxWidth || request.pageLength > l.maxLength) {
            char text[160];
            std::snprintf(text, sizeof text, "the page of %.1f x %.1f mm is not a paper the printer takes",
                          request.pageWidth / 100.0, request.pageLength / 100.0);
            error = text;
            return false;
        }
        // Custom sizes are written in millimetres with two decimals: 10000 by 15000 becomes
        // "100.00x150.00".
        char size[64];
        std::snprintf(size, sizeof size, "%.2fx%.2f", request.pageWidth / 100.0, request.pageLength / 100.0);
        c.paper = size;
    }
    c.fullArea = request.zeroMargins;

    // The media type, then the quality level from what the media lists.
    const MediaType* media = &catalog.DefaultMedia();
    if (!request.mediaType.empty()) {
        media = catalog.FindMediaKeyword(request.mediaType);
        if (media == nullptr) {
            error = "media type '" + request.mediaType + "' is not one the printer takes";
            return false;
        }
    }
    c.media = std::to_string(media->code);
    c.monochrome = request.monochrome;
    // An absent print-quality counts as normal. A vendor quality level other than 0 takes
    // precedence over it inside ChooseQuality.
    const int ippQuality = request.printQuality == 0 ? kIppNormal : request.printQuality;
    QualityChoice q = ChooseQuality(*media, request.monochrome, ippQuality, request.vendor.qualityLevel);
    c.quality = q.quality;
    // A level the media lacks does not fail the plan; it prints at the default and the note
    // records the difference.
    if (!q.note.empty()) plan.notes.push_back(q.note);
    c.adjust = request.vendor.Adjustments();
    c.continuous = false;
    return true;
}

bool PrintableCrop(const vxhost::JobSettings& job, int dpiX, int dpiY, Crop& crop, std::string& error) {
    if (dpiX <= 0 || dpiY <= 0) {
        error = "the raster has no resolution";
        return false;
    }
    int left = 0, top = 0;
    if (job.paperCode == vxhost::kCustomPaper) {
        std::vector<uint8_t> bytes;
        // The answer must be exactly four 32-bit numbers for the copy below; the first is the left
        // margin and the third the top.
        if (job.db.Fetch(vxhost::key::kCustomArea, bytes) != DB_OK || bytes.size() != 16) {
            error = "the database computes no printable area for the custom paper";
            return false;
        }
        int32_t area[4];
        std::memcpy(area, bytes.data(), sizeof area);
        left = area[0];
        top = area[2];
    } else {
        std::vector<int32_t> margins;
        if (!job.db.Numbers(vxhost::key::kMargins, margins) || margins.size() != 2) {
            error = "the database gives no margins for paper " + std::to_string(job.paperCode);
            return false;
        }
        // Listed papers give the top margin first and the left second, unlike the custom area's
        // order.
        top = margins[0];
        left = margins[1];
    }
    // Offsets round down: a left margin of 300 at 600 dpi is 180000 / 2540, so 70 pixels. The
    // product is taken in 64 bits so it cannot overflow an int.
    crop.x = static_cast<int>(int64_t{left} * dpiX / 2540);
    crop.y = static_cast<int>(int64_t{top} * dpiY / 2540);
    crop.width = vxhost::PixelsOf(job.areaWidthMm100, dpiX);
    crop.height = vxhost::PixelsOf(job.areaLengthMm100, dpiY);
    return true;
}

}  // namespace vxprinter
