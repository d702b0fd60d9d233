// Page overrides: the job attribute `overrides`, a set of collections that
// each name pages (and documents) and the job template attributes those pages
// print with instead of the job's. Only what the job's stream can change
// between pages may be overridden: the colour mode (a page in black ink only,
// or in colour when the job's stream prints colour) and the calibration
// settings (a page tone-mapped through its own calibrated table). Paper,
// media, quality and resolution make the job's print mode, which the stream
// sets once at the job's start; an override naming them is refused.
//
// Pages count from 1 within their document; a job holds one document.
#pragma once

#include <pappl/pappl.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vendor_settings.h"

namespace vxprinter {

inline constexpr char kOverridesAttr[] = "overrides";
inline constexpr char kColorModeAttr[] = "print-color-mode";

// The print-color-mode values the printer takes, for jobs and pages alike.
struct ColorModeName {
    const char* keyword;
    pappl_color_mode_t mode;
};
inline constexpr std::array<ColorModeName, 3> kColorModes = {{{"auto", PAPPL_COLOR_MODE_AUTO},
                                                              {"color", PAPPL_COLOR_MODE_COLOR},
                                                              {"monochrome", PAPPL_COLOR_MODE_MONOCHROME}}};
pappl_color_mode_t SupportedColorModes();

// The members that choose an override's pages: `document-numbers` and, as
// some clients spell it, `document-number`.
inline constexpr std::array<const char*, 3> kOverrideSelectors = {"pages", "document-numbers", "document-number"};
// What `overrides-supported` lists: the selectors and the attributes a page may override.
std::vector<std::string> OverridesSupported();

// Caps on what a request may hold, checked before anything is kept.
inline constexpr int kMaxOverrides = 64;
inline constexpr int kMaxRanges = 64;

struct PageRange {
    int first = 1, last = 1;
};

struct PageOverride {
    std::vector<PageRange> documents;  // empty: every document
    std::vector<PageRange> pages;      // empty: every page of those documents
    std::optional<pappl_color_mode_t> colorMode;
    std::vector<std::pair<std::string, std::string>> vendor;  // name and value as ApplyVendorValue takes them

    bool Covers(int document, int page) const;
};

class PageOverrides {
public:
    bool Empty() const { return list_.empty(); }
    // The colour mode an override gives page `page`, if one does (of several, the last one given).
    std::optional<pappl_color_mode_t> ColorMode(int page) const;
    // Whether an override asks for a mode other than monochrome: the job's
    // stream must then be able to print colour.
    bool AsksForColour() const;
    // The page's calibration settings: `settings` (the job's) with the
    // overrides of the page applied in the order given.
    bool ApplyVendor(int page, VendorSettings& settings, std::string& error) const;

    // Reads and checks `overrides`; false with `error` naming the member or
    // value the printer does not support, and `out` left empty.
    static bool Parse(ipp_attribute_t* attr, PageOverrides& out, std::string& error);

private:
    std::vector<PageOverride> list_;
};

// The job's overrides (none when it names none).
bool OverridesOf(pappl_job_t* job, PageOverrides& out, std::string& error);

}  // namespace vxprinter
