// The overrides job attribute as the driver reads it: which pages an override
// covers, what a page then prints with, and the overrides it refuses.
#include "page_overrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vxprinter {
namespace {

// Lets unique_ptr free a request with ippDelete, also when an ASSERT leaves the test early.
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// A request holding `overrides` with one collection per filler.
Ipp WithOverrides(const std::vector<std::function<void(ipp_t*)>>& fillers) {
    Ipp request(ippNew());
    std::vector<ipp_t*> cols;
    for (const auto& fill : fillers) {
        cols.push_back(ippNew());
        fill(cols.back());
    }
    ippAddCollections(request.get(), IPP_TAG_JOB, kOverridesAttr, static_cast<int>(cols.size()),
                      const_cast<const ipp_t**>(cols.data()));
    // ippAddCollections takes its own reference to each collection, so this drops just the local
    // one and the request keeps them alive.
    for (ipp_t* c : cols) ippDelete(c);
    return request;
}

// Members of a collection belong to no attribute group, hence IPP_TAG_ZERO. The range is not
// checked here, which lets the tests pass 0-2 or 3-2.
void Pages(ipp_t* col, int first, int last) { ippAddRange(col, IPP_TAG_ZERO, "pages", first, last); }

// IPP_TAG_ZERO matches any value type, so an attribute that is no collection also reaches Parse. A
// request without the attribute passes null.
bool Parse(const Ipp& request, PageOverrides& out, std::string& error) {
    return PageOverrides::Parse(ippFindAttribute(request.get(), kOverridesAttr, IPP_TAG_ZERO), out, error);
}

// Overrides combine attribute by attribute: a later one replaces what it names itself and leaves
// the rest of an earlier one in force.
TEST(PageOverrides, PagesGetTheirOverridesTheLastOneGivenWinning) {
    const Ipp request = WithOverrides({
        [](ipp_t* c) {
            Pages(c, 2, 3);
            ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, kColorModeAttr, nullptr, "monochrome");
            ippAddInteger(c, IPP_TAG_ZERO, IPP_TAG_INTEGER, "vx-adjust-cyan", 3);
        },
        [](ipp_t* c) {
            Pages(c, 3, 3);
            ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, kColorModeAttr, nullptr, "color");
            ippAddBoolean(c, IPP_TAG_ZERO, "vx-calibration", 0);
        },
        // Another document's pages: the job has one document.
        [](ipp_t* c) {
            ippAddRange(c, IPP_TAG_ZERO, "document-numbers", 2, 2);
            ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, kColorModeAttr, nullptr, "auto");
        },
    });
    PageOverrides o;
    std::string error;
    ASSERT_TRUE(Parse(request, o, error)) << error;
    // The colour comes from the second override; a job set to monochrome still needs to know that
    // one of its pages wants it.
    EXPECT_TRUE(o.AsksForColour());

    struct Case {
        int page;
        std::optional<pappl_color_mode_t> mode;
        bool calibrate;
        int cyan;
    };
    // Page 3 lies in both ranges: colour and calibration come from the second override, cyan 3
    // still from the first. Pages 1 and 4 lie in neither and keep the job's cyan of -3.
    for (const Case& c : {Case{1, std::nullopt, true, -3}, Case{2, PAPPL_COLOR_MODE_MONOCHROME, true, 3},
                          Case{3, PAPPL_COLOR_MODE_COLOR, false, 3}, Case{4, std::nullopt, true, -3}}) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(o.ColorMode(c.page), c.mode);
        VendorSettings v;
        v.adjust[0] = -3;  // the job's own
        ASSERT_TRUE(o.ApplyVendor(c.page, v, error)) << error;
        EXPECT_EQ(v.calibrate, c.calibrate);
        EXPECT_EQ(v.adjust[0], c.cyan);
    }

    // Monochrome overrides alone leave a job that prints black only as it is.
    const Ipp mono = WithOverrides({[](ipp_t* c) {
        // Document 1 is the job's own, and with no pages given the override covers all of them, so
        // page 7 is monochrome too.
        ippAddRange(c, IPP_TAG_ZERO, "document-number", 1, 1);
        ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, kColorModeAttr, nullptr, "monochrome");
    }});
    // `o` still holds the overrides parsed above; Parse has to replace them, or AsksForColour
    // would stay true.
    ASSERT_TRUE(Parse(mono, o, error)) << error;
    EXPECT_FALSE(o.AsksForColour());
    EXPECT_EQ(o.ColorMode(7), PAPPL_COLOR_MODE_MONOCHROME);

    // A null attribute means a job without overrides: that succeeds and leaves the result empty.
    ASSERT_TRUE(PageOverrides::Parse(nullptr, o, error));
    EXPECT_TRUE(o.Empty());
}

TEST(PageOverrides, RefusesWhatAPageCannotChangeAndBadRanges) {
    struct Case {
        const char* what;
        std::function<void(ipp_t*)> fill;
        const char* named;  // in the message
    };
    // "no pages" names neither pages nor a document, so nothing says what it covers. The text
    // cases carry a plausible value in the wrong IPP type and must be refused, not converted.
    const std::vector<Case> cases = {
        {"media", [](ipp_t* c) { Pages(c, 1, 1); ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media", nullptr, "iso_a5_148x210mm"); }, "'media' cannot change"},
        {"print-quality", [](ipp_t* c) { Pages(c, 1, 1); ippAddInteger(c, IPP_TAG_ZERO, IPP_TAG_ENUM, "print-quality", 5); }, "'print-quality'"},
        {"vx-quality", [](ipp_t* c) { Pages(c, 1, 1); ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "vx-quality", nullptr, "level-1"); }, "'vx-quality'"},
        {"page 0", [](ipp_t* c) { Pages(c, 0, 2); }, "0-2"},
        {"backwards", [](ipp_t* c) { Pages(c, 3, 2); }, "3-2"},
        {"pages as text", [](ipp_t* c) { ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "pages", nullptr, "2"); }, "'pages'"},
        {"no pages", [](ipp_t* c) { ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, kColorModeAttr, nullptr, "monochrome"); }, "neither pages"},
        {"bi-level", [](ipp_t* c) { Pages(c, 1, 1); ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, kColorModeAttr, nullptr, "bi-level"); }, "'print-color-mode'"},
        {"adjust 5", [](ipp_t* c) { Pages(c, 1, 1); ippAddInteger(c, IPP_TAG_ZERO, IPP_TAG_INTEGER, "vx-adjust-black", 5); }, "vx-adjust-black '5'"},
        {"calibration as text", [](ipp_t* c) { Pages(c, 1, 1); ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "vx-calibration", nullptr, "true"); }, "'vx-calibration'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A valid collection goes first, so the faulty one is number 2, counted from 1, in the
        // message. It also makes the Empty check meaningful: one bad collection discards the good
        // one as well.
        const Ipp request = WithOverrides({[](ipp_t* col) { Pages(col, 1, 1); }, c.fill});
        PageOverrides o;
        std::string error;
        EXPECT_FALSE(Parse(request, o, error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_NE(error.find("overrides 2"), std::string::npos) << error;  // which collection
        EXPECT_TRUE(o.Empty());
    }

    // Too many collections, and an attribute that is no collection.
    std::vector<std::function<void(ipp_t*)>> many(kMaxOverrides + 1, [](ipp_t* c) { Pages(c, 1, 1); });
    PageOverrides o;
    std::string error;
    // One collection more than kMaxOverrides; each is valid alone, so the count is the reason for
    // the refusal.
    EXPECT_FALSE(Parse(WithOverrides(many), o, error));
    Ipp text(ippNew());
    ippAddString(text.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, kOverridesAttr, nullptr, "pages");
    EXPECT_FALSE(Parse(text, o, error));
}

TEST(PageOverrides, SupportedListsTheSelectorsAndTheOverridableAttributes) {
    const std::vector<std::string> names = OverridesSupported();
    for (const char* n : {"pages", "document-numbers", "document-number", "print-color-mode", "vx-calibration",
                          "vx-adjust-cyan", "vx-adjust-magenta", "vx-adjust-yellow", "vx-adjust-black"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    // Together with the nine names found above, this count rules out any further name, such as
    // media, that a page cannot change.
    EXPECT_EQ(names.size(), 9u);
}

}  // namespace
}  // namespace vxprinter
