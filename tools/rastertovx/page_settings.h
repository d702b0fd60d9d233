// A raster page's settings in the model database's terms: the header's media
// type, resolution, colour space and page size, and the settings the PPD put
// into its user integers (quality, page-area mode, calibration).
#pragma once

#include <cups/raster.h>

#include <array>
#include <cstdint>
#include <string>

#include "model_settings.h"

namespace rastertovx {

inline constexpr int kNoCalibration = -8;  // the adjustment that leaves the table file as it is

struct PageSettings {
    int32_t paper = 0;             // a printable paper's code, or 256 for a custom size
    int customWidth = 0;           // a custom paper's size, 1/100 mm
    int customHeight = 0;
    int32_t media = 0;             // the database's media code (cupsMediaType)
    int quality = 0;               // 0: the media's default
    bool monochrome = false;
    bool fullArea = false;
    std::array<int, 4> adjust{};   // calibration of C, M, Y, K; all kNoCalibration when it is off
    int dpiX = 0, dpiY = 0;        // the page's resolution

    bool operator==(const PageSettings&) const = default;
    // The paper as the host's choices name it: a code, or WxH in millimetres.
    std::string PaperChoice() const;
};

// Maps a page's header; false with `error` naming what the page asks that
// the filter cannot express (the database's own lists are checked when the
// job is resolved). `model` gives the printable papers' sizes.
bool MapPage(const cups_page_header2_t& header, const ppdgen::ModelSettings& model, PageSettings& out,
             std::string& error);

// Text of a page's settings for messages.
std::string Describe(const PageSettings& s);

}  // namespace rastertovx
