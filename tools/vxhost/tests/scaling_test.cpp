#include "scaling.h"

#include <gtest/gtest.h>

#include <vector>

namespace vxhost {
namespace {

std::vector<uint8_t> ScaledRow(const RowScaler& s, int width, int channels, int y) {
    std::vector<uint8_t> row(static_cast<size_t>(width * channels));
    s.Row(y, row);
    return row;
}

TEST(Scaling, FitKeepsTheAspectRatio) {
    struct Case {
        int sw, sh, aw, ah;
        Placement want;
    };
    const Case cases[] = {
        {100, 100, 400, 200, {100, 0, 200, 200}},  // limited by the height, centred
        {200, 100, 400, 400, {0, 0, 400, 200}},    // limited by the width
        {1200, 1697, 4800, 6828, {0, 0, 4800, 6788}},
        {1, 1000, 10, 10, {4, 0, 1, 10}},          // never narrower than a pixel
    };
    for (const Case& c : cases) {
        const Placement p = FitInside(c.sw, c.sh, c.aw, c.ah);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
        EXPECT_EQ(p.width, c.want.width) << c.sw << "x" << c.sh;
        EXPECT_EQ(p.height, c.want.height) << c.sw << "x" << c.sh;
    }
}

TEST(Scaling, SameSizeIsAnExactCopy) {
    Image src(7, 5, 3);
    for (size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = static_cast<uint8_t>(i * 37);
    RowScaler s(src, 7, 5);
    for (int y = 0; y < 5; ++y) {
        const auto row = ScaledRow(s, 7, 3, y);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), src.Row(y))) << "row " << y;
    }
}

TEST(Scaling, FlatStaysFlatAtAnyScale) {
    Image src(13, 9, 1);
    std::fill(src.pixels.begin(), src.pixels.end(), uint8_t{77});
    for (auto [w, h] : {std::pair{40, 27}, std::pair{5, 3}, std::pair{1, 1}, std::pair{13, 100}}) {
        RowScaler s(src, w, h);
        for (int y = 0; y < h; ++y)
            for (uint8_t v : ScaledRow(s, w, 1, y)) ASSERT_EQ(v, 77) << w << "x" << h;
    }
}

TEST(Scaling, ReducingAveragesAndEnlargingInterpolates) {
    Image stripes(8, 2, 1);  // 0, 255, 0, 255, ...
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) stripes.Row(y)[x] = x % 2 ? 255 : 0;
    RowScaler half(stripes, 4, 1);
    for (uint8_t v : ScaledRow(half, 4, 1, 0)) EXPECT_NEAR(v, 128, 1);

    Image edge(2, 1, 1);
    edge.pixels = {0, 255};
    RowScaler wide(edge, 8, 1);
    const auto row = ScaledRow(wide, 8, 1, 0);
    EXPECT_EQ(row.front(), 0);
    EXPECT_EQ(row.back(), 255);
    for (size_t i = 1; i < row.size(); ++i) EXPECT_GE(row[i], row[i - 1]) << "not monotonic at " << i;
    EXPECT_GT(row[4], 0);
    EXPECT_LT(row[3], 255);
}

// An output row reads only the source rows from FirstSource to LastSource,
// which is what a band of the stream holds: fed nothing else, every kind of
// scale gives the rows of the whole-image scaler.
TEST(Scaling, OutputRowsReadOnlyTheirSourceRange) {
    struct Case {
        int sw, sh, ow, oh, channels;
    };
    const Case cases[] = {
        {7, 5, 7, 11, 1},      // taller only
        {13, 9, 40, 31, 3},    // enlarged
        {97, 83, 10, 7, 3},    // reduced by ~9
        {400, 300, 41, 3, 1},  // reduced by ~100 down: many rows per output row
        {5, 1, 12, 9, 3},      // one source row
        {31, 29, 31, 8, 3},    // reduced down only
    };
    for (const Case& c : cases) {
        Image src(c.sw, c.sh, c.channels);
        for (size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
        const RowScaler whole(src, c.ow, c.oh);
        const ScaleTaps x(c.sw, c.ow), y(c.sh, c.oh);
        const std::vector<uint8_t> poison(src.RowBytes(), 0x5A);
        std::vector<uint8_t> row(static_cast<size_t>(c.ow * c.channels));
        for (int out = 0; out < c.oh; ++out) {
            ScaledRows rows(x, y, c.channels);  // a fresh cache, as a band starts with
            const int first = rows.FirstSource(out), last = rows.LastSource(out);
            ASSERT_LE(first, last);
            rows.Row(out, [&](int i) { return i >= first && i <= last ? src.Row(i) : poison.data(); }, row.data());
            ASSERT_EQ(row, ScaledRow(whole, c.ow, c.channels, out)) << c.sw << "x" << c.sh << " row " << out;
            if (out > 0) {
                EXPECT_GE(first, rows.FirstSource(out - 1));
            }
        }
    }
}

}  // namespace
}  // namespace vxhost
