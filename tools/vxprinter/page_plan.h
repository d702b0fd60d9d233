// A job's settings in the database's terms, from what PAPPL hands the driver
// for its first page: the raster page's size (which paper), the media-col's
// margins (the full page area when they are all zero), the media type,
// print-quality, the colour mode and the printer's vendor settings.
#pragma once

#include <string>
#include <vector>

#include "model_catalog.h"
#include "print_settings.h"
#include "vendor_settings.h"

namespace vxprinter {

struct PageRequest {
    int pageWidth = 0, pageLength = 0;  // the raster page, 1/100 mm
    bool zeroMargins = false;           // media-col margins all zero: the full page area
    std::string mediaType;              // media-type keyword; empty: the default media
    int printQuality = 0;               // IPP print-quality, 0 when not given
    bool monochrome = false;
    VendorSettings vendor;
};

struct PagePlan {
    vxhost::PrintChoices choices;
    const Paper* paper = nullptr;  // null for a custom size
    std::vector<std::string> notes;  // what the job gets other than it asked
};

// How far a raster page's size may be from a paper's and still be that paper:
// the page is a whole number of pixels.
inline constexpr int kSizeTolerance = 150;

bool PlanPage(const Catalog& catalog, const PageRequest& request, PagePlan& plan, std::string& error);

// Where the printable area lies on the raster page, in raster pixels.
struct Crop {
    int x = 0, y = 0, width = 0, height = 0;
};

// The printable area of a resolved job on a raster of the given resolution:
// the database's margins and area, in whole pixels (the area rounded up as the
// job's own area is).
bool PrintableCrop(const vxhost::JobSettings& job, int dpiX, int dpiY, Crop& crop, std::string& error);

}  // namespace vxprinter
