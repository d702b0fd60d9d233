#include "preview.h"

#include <gtest/gtest.h>

namespace vxhost {
namespace {

// A page of 4 x 2 pixels whose planes are all 2-bit, filled per plane by a callback.
PageRaster Page(unsigned (*value)(int plane, int x, int y)) {
    PageRaster page;
    page.widthPixels = 4;
    for (int p = 0; p < kPlaneCount; ++p) {
        PlaneRaster& r = page.planes[static_cast<size_t>(p)];
        r.format = {2, 0, -1};
        r.Resize(1, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                r.Line(y)[0] = static_cast<uint8_t>(r.Line(y)[0] | value(p, x, y) << (6 - 2 * x));
    }
    return page;
}

TEST(Preview, InksLayOverWhitePaper) {
    // Row 0: cyan, magenta, yellow, black at full; row 1: nothing, then cyan at 1/3, 2/3, full.
    const PageRaster page = Page([](int p, int x, int y) -> unsigned {
        if (y == 0) return (x == 0 && p == kCyan) || (x == 1 && p == kMagenta) || (x == 2 && p == kYellow) ||
                                   (x == 3 && p == kBlack)
                               ? 3u
                               : 0u;
        return p == kCyan ? static_cast<unsigned>(x) : 0u;
    });
    const Image img = RenderPreview(page, 1);
    ASSERT_EQ(img.width, 4);
    ASSERT_EQ(img.height, 2);
    const std::vector<uint8_t> row0 = {0, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0};
    const std::vector<uint8_t> row1 = {255, 255, 255, 170, 255, 255, 85, 255, 255, 0, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(img.Row(0), img.Row(0) + 12), row0);
    EXPECT_EQ(std::vector<uint8_t>(img.Row(1), img.Row(1) + 12), row1);

    const Image half = RenderPreview(page, 2);  // 2 x 2 blocks are averaged
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 1);
    // Left block: cyan 1 + 0 + 1/3 over 4 pixels, magenta 1 over 4.
    EXPECT_EQ(half.Row(0)[0], static_cast<uint8_t>(255 * (1 - (1 + 1.0 / 3) / 4) + 0.5));
    EXPECT_EQ(half.Row(0)[1], static_cast<uint8_t>(255 * 0.75 + 0.5));
    EXPECT_EQ(PreviewReduction(4800, 1200), 4);
    EXPECT_EQ(PreviewReduction(4801, 1200), 5);
    EXPECT_EQ(PreviewReduction(800, 1200), 1);
}

}  // namespace
}  // namespace vxhost
