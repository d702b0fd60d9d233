#include "scaling.h"

#include <gtest/gtest.h>

#include <vector>

#include "vector_levels.h"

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

// Output row `out` as planes, from the filter's taps by the definition: the
// weighted sums across and then down in 64 bits, rounded once at the end.
std::vector<uint8_t> ExactPlanes(const Image& src, const ScaleTaps& x, const ScaleTaps& y, int out) {
    const auto c = static_cast<size_t>(src.channels), w = static_cast<size_t>(x.OutSize());
    std::vector<uint8_t> planes(c * w);
    const auto ty = y.Of(out);
    for (size_t ch = 0; ch < c; ++ch)
        for (size_t o = 0; o < w; ++o) {
            int64_t sum = 0;
            for (size_t j = 0; j < std::min(ty.size(), kMostTaps); ++j) {
                int64_t across = 0;
                for (const ScaleTaps::Tap& tx : x.Of(static_cast<int>(o)))
                    across += int64_t{tx.weight} * src.Row(ty[j].index)[static_cast<size_t>(tx.index) * c + ch];
                sum += across * ty[j].weight;
            }
            const int64_t v = (sum + (int64_t{1} << 31)) >> 32;
            planes[ch * w + o] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
    return planes;
}

// Every vector level gives the exact sums, one output row at a time and two
// from the same source rows at once: scales like the print's (about 1.94
// both ways), reductions of two taps and of many, widths that leave a part
// quad and an odd quad, pixels at the extremes that test the clamping, and
// doublings whose sums often lie exactly half-way between two outputs, where
// the single-precision kernel must fall back to the exact sum.
TEST(Scaling, EveryVectorLevelGivesTheExactSums) {
    struct Case {
        int sw, sh, ow, oh, channels;
    };
    const Case cases[] = {
        {200, 31, 387, 60, 3},  // enlarged as the photo is
        {200, 31, 387, 60, 1},
        {651, 9, 1259, 17, 3},  // an odd number of quads and a part quad
        {100, 20, 97, 19, 3},   // reduced a little: two taps
        {97, 40, 10, 7, 3},     // reduced by ~10: many taps
        {33, 5, 33, 11, 1},     // taller only: one tap across
        {75, 12, 150, 24, 3},   // doubled: weights of 1/4 and 3/4, many sums exactly half-way
        {37, 9, 74, 18, 1},
    };
    uint32_t seed = 11;
    for (const Case& c : cases) {
        Image src(c.sw, c.sh, c.channels);
        for (uint8_t& v : src.pixels) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t r = seed >> 24;
            v = r < 40 ? 0 : r > 215 ? 255 : static_cast<uint8_t>(r);
        }
        const ScaleTaps x(c.sw, c.ow), y(c.sh, c.oh);
        const size_t rowBytes = static_cast<size_t>(c.ow * c.channels);
        const auto source = [&](int i) { return src.Row(i); };
        for (VectorLevel level : LevelsToTest()) {
            const LevelScope scope(level);
            ScaledRows one(x, y, c.channels), two(x, y, c.channels);
            std::vector<uint8_t> got(2 * rowBytes);
            for (int out = 0; out < c.oh; ++out) {
                const auto want = ExactPlanes(src, x, y, out);
                one.Planes(out, source, got.data());
                ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                    << c.sw << "x" << c.sh << " to " << c.ow << "x" << c.oh << " row " << out << " " << LevelName(level);
                if (!two.SharesSources(out)) continue;
                two.TwoPlanes(out, source, got.data());
                const auto next = ExactPlanes(src, x, y, out + 1);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin()) &&
                            std::equal(next.begin(), next.end(), got.begin() + static_cast<std::ptrdiff_t>(rowBytes)))
                    << c.sw << "x" << c.sh << " rows " << out << " and " << out + 1 << " " << LevelName(level);
            }
        }
    }
}

}  // namespace
}  // namespace vxhost
