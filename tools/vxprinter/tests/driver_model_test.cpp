// The driver's picture of the printer from the model database, and the job
// settings it derives from what PAPPL hands it.
#include <gtest/gtest.h>

#include <algorithm>

#include "database.h"
#include "model_catalog.h"
#include "page_plan.h"
#include "print_quality.h"
#include "print_settings.h"
#include "raster_row.h"
#include "vendor_settings.h"

namespace vxprinter {
namespace {

// EXPECT is used because gtest's fatal assertions need a function that returns void. The tests
// compare addresses of entries, so they must work on this shared catalog and not on a copy.
const Catalog& TheCatalog() {
    std::string error;
    const Catalog* c = SharedCatalog(error);
    EXPECT_NE(c, nullptr) << error;
    return *c;
}

TEST(Catalog, PapersHaveIppNamesAndTheDatabasesAreas) {
    const Catalog& c = TheCatalog();
    ASSERT_FALSE(c.papers.empty());
    vxhost::Database db;
    for (const Paper& p : c.papers) {
        SCOPED_TRACE(p.pwgName);
        // A self-describing name whose size part is the paper's.
        pwg_media_t* named = pwgMediaForPWG(p.pwgName.c_str());
        ASSERT_NE(named, nullptr);
        // Sizes are in hundredths of a millimetre, so the name's size may differ from the paper's
        // by up to 1 mm.
        EXPECT_NEAR(named->width, p.width, 100);
        EXPECT_NEAR(named->length, p.length, 100);
        EXPECT_GT(p.normal.width, 0);
        EXPECT_GE(p.normal.Right(p.width), 0);
        EXPECT_GE(p.normal.Bottom(p.length), 0);
        // The full area may be as long as the normal one but not shorter.
        EXPECT_GE(p.full.length, p.normal.length);
    }
    const Paper* a4 = c.FindPaper("iso_a4_210x297mm");
    ASSERT_NE(a4, nullptr);
    // Compares addresses: the default has to be the very entry the name finds.
    EXPECT_EQ(&c.DefaultPaper(), a4);
    // A raster page has whole pixels, so its size is rarely the paper's exact one. At 600 dpi,
    // 4960 by 7015 pixels round to 20997 by 29697, 3 hundredths of a millimetre short each way,
    // and the tolerance must still find A4.
    EXPECT_EQ(c.FindPaperBySize(20997, 29697, kSizeTolerance), a4);
    // Every printable paper name is unique.
    for (size_t i = 0; i < c.papers.size(); ++i)
        for (size_t j = i + 1; j < c.papers.size(); ++j) EXPECT_NE(c.papers[i].pwgName, c.papers[j].pwgName);
    EXPECT_TRUE(c.custom.available);
    EXPECT_LT(c.custom.minWidth, c.custom.maxWidth);
}

TEST(Catalog, MediaCarryTheirQualitiesAndResolutions) {
    const Catalog& c = TheCatalog();
    EXPECT_EQ(c.DefaultMedia().keyword, "stationery");
    for (const MediaType& m : c.media) {
        SCOPED_TRACE(m.keyword);
        // Also fails on a duplicate keyword, since one lookup cannot return the addresses of two
        // entries.
        EXPECT_EQ(c.FindMediaKeyword(m.keyword), &m);
        // Index 0 holds the colour qualities and index 1 the monochrome ones.
        for (size_t mode = 0; mode < 2; ++mode) {
            ASSERT_FALSE(m.qualities[mode].empty());
            // ChooseQuality falls back to the default quality, so the media's own list must
            // contain it.
            const bool listed = std::any_of(m.qualities[mode].begin(), m.qualities[mode].end(),
                                            [&](const QualityMode& q) { return q.quality == m.defaultQuality[mode]; });
            EXPECT_TRUE(listed);
            for (const QualityMode& q : m.qualities[mode]) {
                const std::array<int, 2> dpi{q.dpiX, q.dpiY};
                // A quality whose resolution pair is missing here would print at a resolution the
                // catalog does not list. Both numbers must match in one entry.
                EXPECT_NE(std::find(c.resolutions.begin(), c.resolutions.end(), dpi), c.resolutions.end());
            }
        }
    }
}

// print-quality draft / normal / high onto every media's own list: its
// fastest level, its default and its best level, never a draft finer than the
// high; a direct level it does not list falls back to the default with a note.
TEST(PrintQuality, MapsOntoEachMediasLevels) {
    // Plain paper lists 2 (high resolution class), 4 (the default) and 5 (low).
    const MediaType* plain = TheCatalog().FindMedia(1);
    ASSERT_NE(plain, nullptr);
    // The last argument is the direct level, and 0 leaves the choice to print-quality. A lower
    // level number is the finer one: draft gives 5 and high gives 2.
    EXPECT_EQ(ChooseQuality(*plain, false, kIppDraft, 0).quality, 5);
    EXPECT_EQ(ChooseQuality(*plain, false, kIppNormal, 0).quality, 4);
    EXPECT_EQ(ChooseQuality(*plain, false, kIppHigh, 0).quality, 2);
    for (const MediaType& m : TheCatalog().media) {
        for (const bool mono : {false, true}) {
            SCOPED_TRACE(m.keyword + (mono ? " mono" : " colour"));
            const auto& list = m.qualities[mono ? 1 : 0];
            // Dereferences the search result unchecked, so it may be called only with a quality
            // from `list`; the levels ChooseQuality returns have to be such.
            auto modeOf = [&](int32_t quality) {
                return *std::find_if(list.begin(), list.end(), [&](const QualityMode& q) { return q.quality == quality; });
            };
            const QualityMode draft = modeOf(ChooseQuality(m, mono, kIppDraft, 0).quality);
            const QualityMode high = modeOf(ChooseQuality(m, mono, kIppHigh, 0).quality);
            EXPECT_EQ(ChooseQuality(m, mono, kIppNormal, 0).quality, m.defaultQuality[mono ? 1 : 0]);
            // Equality is allowed for media whose draft and high fall on the same level. A smaller
            // resolutionClass counts as finer, hence the reversed order in the second check.
            EXPECT_LE(draft.dpiX, high.dpiX);
            EXPECT_LE(high.resolutionClass, draft.resolutionClass);
            for (int level = kLowestLevel; level <= kHighestLevel; ++level) {
                const bool listed =
                    std::any_of(list.begin(), list.end(), [&](const QualityMode& q) { return q.quality == level; });
                // Draft is passed along to show that a direct level overrides it, and that an
                // unlisted level falls back to the default and not to the draft level. On plain
                // paper level 5 gives 5 without a note, while level 3 gives 4 with one.
                const QualityChoice choice = ChooseQuality(m, mono, kIppDraft, level);
                EXPECT_EQ(choice.quality, listed ? level : m.defaultQuality[mono ? 1 : 0]);
                EXPECT_EQ(choice.note.empty(), listed);
            }
        }
    }
    // Every level 1-5 is reachable through some media.
    for (int level = kLowestLevel; level <= kHighestLevel; ++level) {
        bool reachable = false;
        // An empty note means the media lists the level itself, so a fallback does not count as
        // reaching it.
        for (const MediaType& m : TheCatalog().media) reachable |= ChooseQuality(m, false, 0, level).note.empty();
        EXPECT_TRUE(reachable) << level;
    }
}

// Values must match an offered choice exactly, while a name that is no vendor setting is accepted
// whatever its value, so that other job options can pass through the same call.
TEST(VendorSettings, TakesOnlyTheValuesTheyOffer) {
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    };
    // "level-6" is past the last level and "5" lacks the prefix. An adjustment of 2 is refused
    // although it lies between the accepted -3 and 3.
    const Case cases[] = {
        {"vx-quality", "auto", true},         {"vx-quality", "level-5", true},  {"vx-quality", "level-6", false},
        {"vx-quality", "5", false},           {"vx-calibration", "false", true}, {"vx-calibration", "yes", false},
        {"vx-adjust-cyan", "-3", true},       {"vx-adjust-black", "3", true},   {"vx-adjust-yellow", "2", false},
        {"vx-adjust-magenta", "+3x", false},  {"print-scaling", "anything", true},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so an error left by one cannot satisfy the checks of the next.
        VendorSettings s;
        std::string error;
        EXPECT_EQ(ApplyVendorValue(c.name, c.value, s, error), c.ok) << c.name << "=" << c.value;
        EXPECT_EQ(error.empty(), c.ok);
        if (!c.ok) {
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
    }
    VendorSettings s;
    std::string error;
    ASSERT_TRUE(ApplyVendorValue("vx-adjust-cyan", "3", s, error));
    ASSERT_TRUE(ApplyVendorValue("vx-adjust-black", "-3", s, error));
    // Cyan is at index 0 and black at index 3; the two not set stay 0.
    EXPECT_EQ(s.Adjustments(), (std::array<int, 4>{3, 0, 0, -3}));
    ASSERT_TRUE(ApplyVendorValue("vx-calibration", "false", s, error));
    // Switching calibration off overrides the adjustments applied just before: all four become -8,
    // a value outside the -3 to 3 the options take.
    EXPECT_EQ(s.Adjustments(), (std::array<int, 4>{-8, -8, -8, -8}));
}

TEST(PagePlan, ThePagesSizeChoosesThePaper) {
    const Catalog& c = TheCatalog();
    struct Case {
        int width, length;
        const char* paper;  // the choice for ResolveJob, or null when refused
    };
    // Listed papers resolve to their code as text, and other sizes to millimetres with two
    // decimals, so 10000 by 15000 becomes "100.00x150.00".
    const Case cases[] = {
        {20997, 29697, "9"},           // A4 at whole pixels
        {21590, 27940, "1"},           // Letter
        {10000, 15000, "100.00x150.00"},  // inside the custom limits
        {29700, 42000, nullptr},       // A3: too wide
        {5000, 5000, nullptr},         // below the custom minimum
    };
    for (const Case& k : cases) {
        PageRequest r;
        r.pageWidth = k.width;
        r.pageLength = k.length;
        PagePlan plan;
        std::string error;
        const bool ok = PlanPage(c, r, plan, error);
        EXPECT_EQ(ok, k.paper != nullptr) << k.width << "x" << k.length << ": " << error;
        if (ok) {
            EXPECT_EQ(plan.choices.paper, k.paper);
            vxhost::JobSettings job;
            // The planned paper is passed on as text, so the host core must accept that same text,
            // above all the custom size.
            EXPECT_TRUE(vxhost::ResolveJob(plan.choices, job, error)) << error;
        }
    }
}

// Sets each request field away from its plain value and follows it through PlanPage and
// ResolveJob, so a field dropped on the way shows up in the job.
TEST(PagePlan, MediaQualityColourAreaAndCalibrationReachTheJob) {
    const Catalog& c = TheCatalog();
    const MediaType* film = c.FindMediaKeyword("transparency");
    ASSERT_NE(film, nullptr);
    PageRequest r;
    r.pageWidth = 21000;
    r.pageLength = 29700;
    r.mediaType = "transparency";
    r.printQuality = kIppHigh;
    r.monochrome = true;
    r.zeroMargins = true;
    r.vendor.adjust = {0, 3, 0, 0};
    PagePlan plan;
    std::string error;
    ASSERT_TRUE(PlanPage(c, r, plan, error)) << error;
    vxhost::JobSettings job;
    ASSERT_TRUE(vxhost::ResolveJob(plan.choices, job, error)) << error;
    EXPECT_EQ(job.mediaCode, film->code);
    // The expected level comes from ChooseQuality and not from a fixed number, so the test holds
    // when the database gives film other levels.
    EXPECT_EQ(job.quality, ChooseQuality(*film, true, kIppHigh, 0).quality);
    EXPECT_TRUE(job.monochrome);
    EXPECT_EQ(job.adjust, (std::array<int, 4>{0, 3, 0, 0}));
    // zeroMargins must select the paper's full area; the normal one would give its own length
    // here.
    EXPECT_EQ(job.areaLengthMm100, c.FindPaper("iso_a4_210x297mm")->full.length);

    // The rest of the request was accepted above, so the refusal can come only from the media
    // type, which the message has to name.
    r.mediaType = "photographic-glossy";
    EXPECT_FALSE(PlanPage(c, r, plan, error));
    EXPECT_NE(error.find("photographic-glossy"), std::string::npos);
}

// The crop of the raster page is the paper's printable area, at the raster's
// resolution, and matches the job's own area at the job's resolution.
TEST(PagePlan, CropIsThePrintableArea) {
    const Catalog& c = TheCatalog();
    for (const Paper& p : c.papers) {
        for (const bool full : {false, true}) {
            SCOPED_TRACE(p.pwgName + (full ? " full" : " normal"));
            PageRequest r;
            r.pageWidth = p.width;
            r.pageLength = p.length;
            r.zeroMargins = full;
            PagePlan plan;
            vxhost::JobSettings job;
            std::string error;
            // ResolveJob needs the choices PlanPage fills in, so `&&` keeps it from running after
            // a failed plan.
            ASSERT_TRUE(PlanPage(c, r, plan, error) && vxhost::ResolveJob(plan.choices, job, error)) << error;
            Crop crop;
            // The job's own resolution is passed as the raster's, which puts the crop and the
            // job's area in the same pixels and lets them be compared directly.
            ASSERT_TRUE(PrintableCrop(job, job.dpiX, job.dpiY, crop, error)) << error;
            const Area& a = full ? p.full : p.normal;
            // 2540 hundredths of a millimetre make an inch: a left edge at 500 comes to about 118
            // pixels at 600 dpi.
            EXPECT_EQ(crop.x, a.left * job.dpiX / 2540);
            EXPECT_EQ(crop.y, a.top * job.dpiY / 2540);
            EXPECT_EQ(crop.width, job.areaWidth);
            EXPECT_EQ(crop.height, job.areaHeight);
        }
    }
}

TEST(RasterRow, EveryColourSpaceCutsToGreyOrRgb) {
    struct Case {
        cups_cspace_t space;
        unsigned bits;
        std::vector<uint8_t> line;  // 4 pixels
        int x0;
        std::vector<uint8_t> want;  // 3 pixels from x0
    };
    // Black is inverted: from column 2 the values 5 and 250 become 250 and 5, and the third pixel,
    // past the raster, is white. The byte 0xA0 starts with bits 1, 0, 1, giving black, white,
    // black. Column -1 puts the white pixel first. For RGB, `x0` counts pixels and not bytes, so 2
    // starts at the seventh byte.
    const Case cases[] = {
        {CUPS_CSPACE_SW, 8, {10, 20, 30, 40}, 1, {20, 30, 40}},
        {CUPS_CSPACE_W, 8, {10, 20, 30, 40}, -1, {255, 10, 20}},
        {CUPS_CSPACE_K, 8, {0, 255, 5, 250}, 2, {250, 5, 255}},
        {CUPS_CSPACE_K, 1, {0xA0}, 0, {0, 255, 0}},
        {CUPS_CSPACE_SRGB, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2, {7, 8, 9, 10, 11, 12, 255, 255, 255}},
    };
    for (const Case& k : cases) {
        // Zeroed, so the header fields not set below are the same for each case.
        cups_page_header2_t h{};
        h.cupsWidth = 4;
        h.cupsColorSpace = k.space;
        h.cupsBitsPerPixel = k.bits;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        RowFormat f;
        std::string error;
        ASSERT_TRUE(RowFormatOf(h, f, error)) << error;
        // The size of `out` tells CutRow how many pixels to write: 9 bytes are 3 RGB pixels. It
        // starts as zeros, so the expected 255s must come from CutRow.
        std::vector<uint8_t> out(k.want.size());
        CutRow(f, k.line, k.x0, out);
        EXPECT_EQ(out, k.want) << static_cast<int>(k.space) << "/" << k.bits;
    }
    // The colour order stays zero, which is CUPS_ORDER_CHUNKED, so the header passes the width and
    // order check and is refused for its colour space, as the message check confirms.
    cups_page_header2_t cmyk{};
    cmyk.cupsWidth = 4;
    cmyk.cupsColorSpace = CUPS_CSPACE_CMYK;
    cmyk.cupsBitsPerPixel = 32;
    RowFormat f;
    std::string error;
    EXPECT_FALSE(RowFormatOf(cmyk, f, error));
    EXPECT_NE(error.find("colour space"), std::string::npos);
}

}  // namespace
}  // namespace vxprinter
