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
    int printQuality = 0;          // the printing system's 3, 4, 5; 0 when not asked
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

// The quality level a job prints with on its media and colour mode: the
// page's own level when the media lists it; else, when the level is left to
// the filter, the media's quality for the page's print quality (Normal when
// none), of the resolution `askedDpi` when the job asked one (0: not asked);
// else the media's default. `note` says what was changed and why (empty when
// the page's own level is used or none was asked). 0 when the media is not
// listed.
int ResolveQuality(const PageSettings& s, const ppdgen::ModelSettings& model, int askedDpi, std::string& note);

// Text of a page's settings for messages.
std::string Describe(const PageSettings& s);

}  // namespace rastertovx
