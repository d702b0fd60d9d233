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
    uint8_t *k = planes[kBlack].data(), *y = planes[kYellow].data(), *m = planes[kMagenta].data(),
            *c = planes[kCyan].data();
    const uint8_t* px = pixels.data();
    if (channels == 1) {
        for (size_t x = 0; x < width; ++x) {
            k[x] = static_cast<uint8_t>(255 - px[x]);
            y[x] = m[x] = c[x] = 0;
        }
        return;
    }
    for (size_t x = 0; x < width; ++x) {
        const uint8_t r = px[3 * x], g = px[3 * x + 1], b = px[3 * x + 2];
        if (monochrome) {
            k[x] = static_cast<uint8_t>(255 - Luminance(r, g, b));
            y[x] = m[x] = c[x] = 0;
            continue;
        }
        // Full grey replacement: the ink the three colours share goes to black.
        const uint8_t lightest = std::max({r, g, b});
        k[x] = static_cast<uint8_t>(255 - lightest);
        c[x] = static_cast<uint8_t>(lightest - r);
        m[x] = static_cast<uint8_t>(lightest - g);
        y[x] = static_cast<uint8_t>(lightest - b);
    }
}

}  // namespace vxhost
