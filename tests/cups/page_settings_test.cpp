// The filter's reading of a page's size against the generated PPD: a page of
// any size the PPD offers is the database paper that size names.
#include <cups/ppd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database.h"
#include "page_settings.h"
#include "ppd_names.h"

namespace {

// The database paper a PPD size name (without its full-area suffix) names; 0 when none.
int32_t PaperNamed(const ppdgen::ModelSettings& model, std::string name) {
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    for (const ppdgen::Paper& p : model.papers)
        if (ppdgen::PaperForPpd(p.code, p.width, p.height).name.keyword == name) return p.code;
    return 0;
}

// A header of a page of `width` x `height` points on plain paper at 600 dpi.
cups_page_header2_t PageOf(float width, float height) {
    cups_page_header2_t h{};
    h.cupsMediaType = 1;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.cupsPageSize[0] = width;
    h.cupsPageSize[1] = height;
    return h;
}

}  // namespace

TEST(PageSize, IsThePaperThePpdSizeNames) {
    ppdgen::ModelSettings model;
    std::string error;
    ASSERT_TRUE(ppdgen::CollectModelSettings(model, error)) << error;
    ppd_file_t* ppd = ppdOpenFile(VX_BUILD_PPD_FILE);
    ASSERT_NE(ppd, nullptr);
    int checked = 0;
    for (int i = 0; i < ppd->num_sizes; ++i) {
        const ppd_size_t& size = ppd->sizes[i];
        if (std::strcmp(size.name, "Custom") == 0) continue;
        const int32_t paper = PaperNamed(model, size.name);
        EXPECT_NE(paper, 0) << size.name;
        rastertovx::PageSettings settings;
        ASSERT_TRUE(rastertovx::MapPage(PageOf(size.width, size.length), model, settings, error)) << size.name << ": " << error;
        EXPECT_EQ(settings.paper, paper) << size.name << " (" << size.width << " x " << size.length << " pt)";
        ++checked;
    }
    ppdClose(ppd);
    EXPECT_GT(checked, 0);
}

// The family's card (119.6 x 215.9 mm, paper 275) is offered as 120 x 216 mm:
// a page of either size, or the offered one rounded to whole points, is the
// card; a page clearly wider is a custom size.
TEST(PageSize, TakesTheCardAtItsOwnAndItsOfferedSize) {
    ppdgen::ModelSettings model;
    std::string error;
    ASSERT_TRUE(ppdgen::CollectModelSettings(model, error)) << error;
    const struct {
        float width, height;  // points
        int32_t paper;
    } cases[] = {
        {339.02f, 612.0f, 275},
        {340.16f, 612.28f, 275},
        {340.0f, 612.0f, 275},
        {345.0f, 612.0f, vxhost::kCustomPaper},
    };
    for (const auto& c : cases) {
        rastertovx::PageSettings settings;
        ASSERT_TRUE(rastertovx::MapPage(PageOf(c.width, c.height), model, settings, error)) << error;
        EXPECT_EQ(settings.paper, c.paper) << c.width << " x " << c.height << " pt";
    }
}
