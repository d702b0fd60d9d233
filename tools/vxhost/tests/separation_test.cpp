#include "separation.h"

#include <gtest/gtest.h>

#include <vector>

namespace vxhost {
namespace {

TEST(Separation, RgbToKymc) {
    struct Case {
        uint8_t r, g, b;
        std::array<uint8_t, kPlaneCount> kymc;
    };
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
    for (auto& p : store) p.assign(3, 0xEE);
    auto spans = [&] {
        return std::array<std::span<uint8_t>, kPlaneCount>{store[0], store[1], store[2], store[3]};
    };
    SeparateRow(rgb, 3, false, spans());
    EXPECT_EQ(store[kCyan], (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(store[kBlack], (std::vector<uint8_t>{0, 0, 255}));

    SeparateRow(rgb, 3, true, spans());  // monochrome: black from the luminance only
    EXPECT_EQ(store[kBlack], (std::vector<uint8_t>{static_cast<uint8_t>(255 - Luminance(0, 255, 255)), 0, 255}));
    for (int p : {kYellow, kMagenta, kCyan}) EXPECT_EQ(store[static_cast<size_t>(p)], (std::vector<uint8_t>{0, 0, 0}));

    const std::vector<uint8_t> grey = {0, 100, 255};
    SeparateRow(grey, 1, false, spans());
    EXPECT_EQ(store[kBlack], (std::vector<uint8_t>{255, 155, 0}));
    EXPECT_EQ(store[kMagenta], (std::vector<uint8_t>{0, 0, 0}));
}

}  // namespace
}  // namespace vxhost
