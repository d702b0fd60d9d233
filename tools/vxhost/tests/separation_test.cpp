/*
 * Checks the splitting of red, green and blue pixels, or grey ones, into black, yellow, magenta
 * and cyan ink planes. Single pixels with hand-worked results pin down SeparateRgb, which then
 * serves as the reference for whole rows through SeparateRow. SeparateRow in turn is the reference
 * for SeparatePlanes, whose input holds each channel in a run of its own. Generated pixels come
 * from a fixed seed, so a failure repeats.
 */
#include "separation.h"

#include <gtest/gtest.h>

#include <vector>

#include "vector_levels.h"

namespace vxhost {
namespace {

TEST(Separation, RgbToKymc) {
    struct Case {
        uint8_t r, g, b;
        std::array<uint8_t, kPlaneCount> kymc;
    };
    // Black takes what the brightest channel lacks, and each colour takes how far its channel
    // falls below that brightest one. For 10, 100, 200 the brightest is 200, so black is 255 - 200
    // = 55, yellow 0, magenta 100 and cyan 190.
    const Case cases[] = {
        {255, 255, 255, {0, 0, 0, 0}},     {0, 0, 0, {255, 0, 0, 0}},       {128, 128, 128, {127, 0, 0, 0}},
        {0, 255, 255, {0, 0, 0, 255}},     {255, 0, 255, {0, 0, 255, 0}},   {255, 255, 0, {0, 255, 0, 0}},
        {255, 0, 0, {0, 255, 255, 0}},     {10, 100, 200, {55, 0, 100, 190}},
    };
    for (const Case& c : cases) EXPECT_EQ(SeparateRgb(c.r, c.g, c.b), c.kymc) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(Separation, RowsInColourMonochromeAndGrey) {
    const std::vector<uint8_t> rgb = {0, 255, 255, 255, 255, 255, 0, 0, 0};
    std::array<std::vector<uint8_t>, kPlaneCount> store;
    // The 0xEE filling differs from every expected value, so a plane that a call leaves unwritten
    // shows up.
    for (auto& p : store) p.assign(3, 0xEE);
    auto spans = [&] {
        return std::array<std::span<uint8_t>, kPlaneCount>{store[0], store[1], store[2], store[3]};
    };
    SeparateRow(rgb, 3, false, spans());
    EXPECT_EQ(store[kCyan], (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(store[kBlack], (std::vector<uint8_t>{0, 0, 255}));

    SeparateRow(rgb, 3, true, spans());  // monochrome: black from the luminance only
    EXPECT_EQ(store[kBlack], (std::vector<uint8_t>{static_cast<uint8_t>(255 - Luminance(0, 255, 255)), 0, 255}));
    // The colour planes must be written as zeros, not skipped, since cyan still holds 255 from the
    // colour call before.
    for (int p : {kYellow, kMagenta, kCyan}) EXPECT_EQ(store[static_cast<size_t>(p)], (std::vector<uint8_t>{0, 0, 0}));

    const std::vector<uint8_t> grey = {0, 100, 255};
    // One channel per pixel means the row is already grey, so black is its complement: 100 gives
    // 155.
    SeparateRow(grey, 1, false, spans());
    EXPECT_EQ(store[kBlack], (std::vector<uint8_t>{255, 155, 0}));
    EXPECT_EQ(store[kMagenta], (std::vector<uint8_t>{0, 0, 0}));
}

}  // namespace
// Whole rows of every width, sixteen pixels at a time and the rest one by
// one, separate each pixel as SeparateRgb does.
TEST(Separation, RowsEqualEachPixelSeparated) {
    uint32_t seed = 3;
    // Width 15 never fills a group of sixteen, 16 and 48 leave no rest, 17 leaves one pixel and
    // 100 leaves four.
    for (size_t width : {1u, 15u, 16u, 17u, 48u, 100u, 4800u}) {
        std::vector<uint8_t> rgb(3 * width);
        for (uint8_t& v : rgb) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        std::array<std::vector<uint8_t>, kPlaneCount> store;
        for (auto& p : store) p.assign(width, 0xEE);
        SeparateRow(rgb, 3, false, {store[0], store[1], store[2], store[3]});
        for (size_t x = 0; x < width; ++x) {
            const auto want = SeparateRgb(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
            for (size_t p = 0; p < kPlaneCount; ++p) ASSERT_EQ(store[p][x], want[p]) << width << " " << x << " " << p;
        }
    }
}

// The same pixels as planes separate as they do as pixels: colour,
// monochrome and grey, at every vector level.
TEST(Separation, PlanesSeparateAsPixels) {
    uint32_t seed = 5;
    for (VectorLevel level : LevelsToTest())
        for (size_t width : {1u, 17u, 50u, 4800u})
            for (int channels : {1, 3})
                for (bool mono : {false, true}) {
                    const size_t c = static_cast<size_t>(channels);
                    std::vector<uint8_t> px(c * width), planes(c * width);
                    for (uint8_t& v : px) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
                    // Pixel x, channel ch moves from x * c + ch to ch * width + x; with one
                    // channel both layouts are the same.
                    for (size_t x = 0; x < width; ++x)
                        for (size_t ch = 0; ch < c; ++ch) planes[ch * width + x] = px[x * c + ch];
                    // Both calls below run under this limit, which is lifted at the end of each
                    // iteration.
                    const LevelScope scope(level);
                    std::array<std::vector<uint8_t>, kPlaneCount> want, got;
                    for (auto& p : want) p.assign(width, 0xEE);
                    for (auto& p : got) p.assign(width, 0xEE);
                    SeparateRow(px, channels, mono, {want[0], want[1], want[2], want[3]});
                    SeparatePlanes(planes.data(), channels, mono, {got[0], got[1], got[2], got[3]});
                    ASSERT_EQ(got, want) << width << " pixels of " << channels << (mono ? ", monochrome" : "") << " "
                                         << LevelName(level);
                }
}

}  // namespace vxhost
