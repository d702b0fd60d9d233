#include "separation.h"

#include <algorithm>

namespace vxhost {

std::array<uint8_t, kPlaneCount> SeparateRgb(uint8_t r, uint8_t g, uint8_t b) {
    const int c = 255 - r, m = 255 - g, y = 255 - b;
    const int k = std::min({c, m, y});
    return {static_cast<uint8_t>(k), static_cast<uint8_t>(y - k), static_cast<uint8_t>(m - k),
            static_cast<uint8_t>(c - k)};
}

uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

void SeparateRow(std::span<const uint8_t> pixels, int channels, bool monochrome,
                 std::array<std::span<uint8_t>, kPlaneCount> planes) {
    const size_t width = planes[0].size();
    for (size_t x = 0; x < width; ++x) {
        std::array<uint8_t, kPlaneCount> ink{};
        if (channels == 1) {
            ink[kBlack] = static_cast<uint8_t>(255 - pixels[x]);
        } else {
            const uint8_t* p = &pixels[x * 3];
            if (monochrome) {
                ink[kBlack] = static_cast<uint8_t>(255 - Luminance(p[0], p[1], p[2]));
            } else {
                ink = SeparateRgb(p[0], p[1], p[2]);
            }
        }
        for (int pl = 0; pl < kPlaneCount; ++pl) planes[static_cast<size_t>(pl)][x] = ink[static_cast<size_t>(pl)];
    }
}

}  // namespace vxhost
