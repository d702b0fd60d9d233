/*
 * Fills in PAPPL's driver record for the one driver name it accepts, taking papers, media types,
 * resolutions and margins from the shared catalog. DriverCallback sets the record up; the helpers
 * above it compute margins, build the default media and add the IPP attributes for the vendor
 * settings. The record stores bare pointers to names, so these come from the catalog, from
 * constants or from a static holder. Raster jobs go to the callbacks in printer_job.cpp, while raw
 * jobs and the test page are handled here.
 */
#include "printer_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "image.h"
#include "model_catalog.h"
#include "page_overrides.h"
#include "print_quality.h"
#include "printer_job.h"
#include "test_chart.h"
#include "vendor_settings.h"

namespace vxprinter {

namespace {

constexpr char kSource[] = "main";

// Names PAPPL keeps pointers to for as long as the printer lives.
struct StaticNames {
    // Either stays empty when pwgFormatSizeName fails, and DriverCallback then offers no custom
    // range at all.
    std::string customMin, customMax;
};

// The first call's catalog decides the names for the whole process. Later calls return the same
// strings, so pointers already stored in driver records stay valid.
const StaticNames& CustomNames(const Catalog& catalog) {
    static std::once_flag once;
    static StaticNames names;
    std::call_once(once, [&] {
        char text[128];
        const CustomLimits& l = catalog.custom;
        if (pwgFormatSizeName(text, sizeof text, "custom", "min", l.minWidth, l.minLength, "mm")) names.customMin = text;
        if (pwgFormatSizeName(text, sizeof text, "custom", "max", l.maxWidth, l.maxLength, "mm")) names.customMax = text;
    });
    return names;
}

// One margin set for every paper: the largest margin any paper has on each
// side, so what a client lays inside it is printable on every paper.
void SafeMargins(const Catalog& catalog, int& leftRight, int& bottomTop) {
    leftRight = 0;
    bottomTop = 0;
    for (const Paper& p : catalog.papers) {
        // Left and right share one figure: papers with side margins 300/350 and 500/400 give 500.
        // Starting from 0 keeps the result from going negative.
        leftRight = std::max({leftRight, p.normal.left, p.normal.Right(p.width)});
        bottomTop = std::max({bottomTop, p.normal.top, p.normal.Bottom(p.length)});
    }
}

void FillMediaCol(const Paper& paper, const MediaType& type, int leftRight, int bottomTop, pappl_media_col_t& col) {
    col = pappl_media_col_t{};
    std::snprintf(col.size_name, sizeof col.size_name, "%s", paper.pwgName.c_str());
    col.size_width = paper.width;
    col.size_length = paper.length;
    // RequestOf in printer_job.cpp sets zeroMargins only when all four margins are 0, so a default
    // with any margin above 0 does not ask for that.
    col.left_margin = col.right_margin = leftRight;
    col.top_margin = col.bottom_margin = bottomTop;
    std::snprintf(col.source, sizeof col.source, "%s", kSource);
    std::snprintf(col.type, sizeof col.type, "%s", type.keyword.c_str());
}

void AddVendorAttributes(ipp_t* attrs) {
    std::vector<std::string> levels;
    // Level 0 goes in first because levels.front() serves as the default below; its keyword is
    // "auto", which leaves the choice to print-quality.
    levels.push_back(QualityKeyword(0));
    for (int l = kLowestLevel; l <= kHighestLevel; ++l) levels.push_back(QualityKeyword(l));
    // The pointers are taken only once levels is complete, since a later push_back could move the
    // strings and leave them dangling.
    std::vector<const char*> levelPtrs;
    for (const std::string& s : levels) levelPtrs.push_back(s.c_str());
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(kQualityAttr) + "-supported").c_str(),
                  static_cast<int>(levelPtrs.size()), nullptr, levelPtrs.data());
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(kQualityAttr) + "-default").c_str(), nullptr,
                 levels.front().c_str());
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (std::string(kCalibrationAttr) + "-supported").c_str(), 1);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (std::string(kCalibrationAttr) + "-default").c_str(), 1);
    // The "-default" names matter beyond this file: ApplyPrinterDefaults looks up each setting as
    // its name plus "-default" and parses the value found, so both sides must build the name
    // alike.
    for (const char* name : kAdjustAttrs) {
        ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (std::string(name) + "-supported").c_str(),
                       static_cast<int>(kAdjustValues.size()), kAdjustValues.data());
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (std::string(name) + "-default").c_str(), 0);
    }
}

// The test page: the project's test chart, written once into the spool directory.
const char* TestPage(pappl_printer_t* printer, char* buffer, size_t size) {
    // The printer's ID keeps printers from writing over each other's page: ID 3 gives
    // testpage-3.png. The spool directory is read from the configuration at each call.
    const std::string path =
        Config().spoolDir + "/testpage-" + std::to_string(papplPrinterGetID(printer)) + ".png";
    std::string error;
    if (!vxhost::WritePng(path, vxhost::DrawTestChart(), error)) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "cannot write the test page: %s", error.c_str());
        return nullptr;
    }
    // The path is copied into the caller's buffer because the local string is gone after the
    // return.
    std::snprintf(buffer, size, "%s", path.c_str());
    return buffer;
}

// A job in the printer's own command stream goes to the device as it is.
bool PrintRaw(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
    FILE* in = std::fopen(papplJobGetFilename(job), "rb");
    if (in == nullptr) {
        papplJobSetMessage(job, "cannot open the job's file");
        return false;
    }
    std::vector<unsigned char> buffer(65536);
    bool ok = true;
    size_t n = 0;
    // Cancellation is tested before each read, so at most the chunk of 64 KiB being written still
    // goes out. A cancelled job leaves with ok still true; only a failed write makes it false.
    while (ok && !papplJobIsCanceled(job) && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        ok = papplDeviceWrite(device, buffer.data(), n) >= 0;
    std::fclose(in);
    papplDeviceFlush(device);
    if (!ok) papplJobSetMessage(job, "the printer's device does not take the job's data");
    return ok;
}

}  // namespace

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* /*deviceUri*/,
                    const char* /*deviceId*/, pappl_pr_driver_data_t* data, ipp_t** attrs, void* /*cbdata*/) {
    if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "unknown driver '%s'", driverName != nullptr ? driverName : "");
        return false;
    }
    std::string error;
    // The record filled below points into this catalog's strings, so the catalog must stay in
    // place and unchanged while a printer uses them.
    const Catalog* catalog = SharedCatalog(error);
    if (catalog == nullptr) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "the model database: %s", error.c_str());
        return false;
    }

    // These five share the JobState that StartJob attaches to the job and EndJob deletes. The
    // stream itself starts in StartPage, since the job's settings are resolved from its first
    // page.
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
    data->printfile_cb = PrintRaw;
    data->testpage_cb = TestPage;
    // Pairs with printfile_cb: a file in this format bypasses the raster callbacks and reaches
    // PrintRaw.
    data->format = kRawFormat;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", kDriverDescription);
    data->ppm = 8;
    data->ppm_color = 5;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO | PAPPL_KIND_ENVELOPE;
    data->has_supplies = false;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->color_supported = SupportedColorModes();
    // With auto, IsMonochrome decides from the page header's colour space, so a grey raster page
    // prints in black only.
    data->color_default = PAPPL_COLOR_MODE_AUTO;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->finishings = PAPPL_FINISHINGS_NONE;

    // Resolutions: those the qualities use; the default is the default media's.
    const MediaType& defaultMedia = catalog->DefaultMedia();
    // Stays 0 when no mode in the list has the default quality; the fallback after the loop then
    // picks the first resolution.
    int defaultDpi = 0;
    for (const QualityMode& q : defaultMedia.qualities[0])
        if (q.quality == defaultMedia.defaultQuality[0]) defaultDpi = q.dpiX;
    data->num_resolution = 0;
    for (const auto& dpi : catalog->resolutions) {
        if (data->num_resolution == PAPPL_MAX_RESOLUTION) break;
        data->x_resolution[data->num_resolution] = dpi[0];
        data->y_resolution[data->num_resolution] = dpi[1];
        ++data->num_resolution;
        // Only the horizontal value is compared, so the last match wins: with a default of 600,
        // 600x600 followed by 600x1200 leaves 600x1200.
        if (dpi[0] == defaultDpi) {
            data->x_default = dpi[0];
            data->y_default = dpi[1];
        }
    }
    // Covers a default that matched nothing or lay past PAPPL_MAX_RESOLUTION. The test relies on
    // x_default being 0 when the record arrives.
    if (data->x_default == 0) {
        data->x_default = data->x_resolution[0];
        data->y_default = data->y_resolution[0];
    }

    // Papers, the custom size range and the margins.
    int leftRight = 0, bottomTop = 0;
    SafeMargins(*catalog, leftRight, bottomTop);
    data->left_right = leftRight;
    data->bottom_top = bottomTop;
    // One paper whose full area differs from its normal area in top or length is enough to offer
    // borderless printing.
    data->borderless = std::any_of(catalog->papers.begin(), catalog->papers.end(), [](const Paper& p) {
        return p.full.top != p.normal.top || p.full.length != p.normal.length;
    });
    data->num_media = 0;
    for (const Paper& p : catalog->papers)
        if (data->num_media < PAPPL_MAX_MEDIA) data->media[data->num_media++] = p.pwgName.c_str();
    const StaticNames& custom = CustomNames(*catalog);
    // The two names describe one range, so they go in together or not at all: with a single slot
    // left, neither is added.
    if (catalog->custom.available && !custom.customMin.empty() && !custom.customMax.empty() &&
        data->num_media + 2 <= PAPPL_MAX_MEDIA) {
        data->media[data->num_media++] = custom.customMin.c_str();
        data->media[data->num_media++] = custom.customMax.c_str();
    }
    data->num_source = 1;
    data->source[0] = kSource;
    FillMediaCol(catalog->DefaultPaper(), defaultMedia, leftRight, bottomTop, data->media_default);
    // There is one source, so only the first ready entry is filled, and it starts out as the
    // default paper and type.
    data->media_ready[0] = data->media_default;

    data->num_type = 0;
    for (const MediaType& m : catalog->media)
        if (data->num_type < PAPPL_MAX_TYPE) data->type[data->num_type++] = m.keyword.c_str();

    // The printer's own settings.
    data->num_vendor = 0;
    // These names must be the ones AddVendorAttributes uses, as PAPPL ties a job's vendor values
    // to the "-supported" and "-default" attributes by name.
    data->vendor[data->num_vendor++] = kQualityAttr;
    data->vendor[data->num_vendor++] = kCalibrationAttr;
    for (const char* name : kAdjustAttrs) data->vendor[data->num_vendor++] = name;
    // The caller may pass a set that already exists, which is then added to; a new one is handed
    // back through attrs.
    if (*attrs == nullptr) *attrs = ippNew();
    AddVendorAttributes(*attrs);
    // What IPP Everywhere asks of every printer that PAPPL leaves to the
    // driver: one rendering, simplex sheets, and no preferred-attributes.
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    // Page overrides: what chooses the pages and what a page may print otherwise.
    const std::vector<std::string> overridable = OverridesSupported();
    // The pointers borrow from overridable, which lives until the return; ippAddStrings copies the
    // text, so nothing refers to it afterwards.
    std::vector<const char*> overridablePtrs;
    for (const std::string& name : overridable) overridablePtrs.push_back(name.c_str());
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported",
                  static_cast<int>(overridablePtrs.size()), nullptr, overridablePtrs.data());
    return true;
}

}  // namespace vxprinter
