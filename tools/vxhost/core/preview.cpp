/*
 * Shrinks the planes to an RGB picture one output row at a time: a single row of ink sums is
 * cleared, filled from up to `reduce` raster lines and turned into colour before the next row
 * begins. The ink of each pixel value comes from a table built once from the planes' formats.
 * PreviewReduction gives a block size that a caller can pass on as `reduce`.
 */
#include "preview.h"

#include <algorithm>
#include <cmath>

namespace vxhost {

// Rounds up so that the limit holds: 1000 pixels into 300 give (1000 + 299) / 300 = 4 and a
// preview 250 wide, where 3 would give 334. A limit of zero or less means no reduction.
int PreviewReduction(int widthPixels, int maxWidth) {
    if (maxWidth <= 0 || widthPixels <= maxWidth) return 1;
    return (widthPixels + maxWidth - 1) / maxWidth;
}

Image RenderPreview(const PageRaster& page, int reduce) {
    reduce = std::max(reduce, 1);
    int lines = 0;
    for (const PlaneRaster& p : page.planes) lines = std::max(lines, p.lines);
    const int w = std::max(1, (page.widthPixels + reduce - 1) / reduce);
    const int h = std::max(1, (lines + reduce - 1) / reduce);
    Image out(w, h, 3);
    std::vector<double> ink(static_cast<size_t>(w) * kPlaneCount);
    std::array<std::array<double, 16>, kPlaneCount> inkOf{};
    for (int p = 0; p < kPlaneCount; ++p)
        for (unsigned v = 0; v < 16; ++v)
            inkOf[static_cast<size_t>(p)][v] = InkOfPixel(page.planes[static_cast<size_t>(p)].format, v);
    for (int oy = 0; oy < h; ++oy) {
        std::fill(ink.begin(), ink.end(), 0.0);
        int rows = 0;
        for (int y = oy * reduce; y < std::min(lines, (oy + 1) * reduce); ++y, ++rows) {
            for (int p = 0; p < kPlaneCount; ++p) {
                const PlaneRaster& plane = page.planes[static_cast<size_t>(p)];
                // A plane shorter than the longest adds no ink past its end, though `rows` still
                // counts the line.
                if (y >= plane.lines) continue;
                for (int x = 0; x < page.widthPixels; ++x) {
                    const unsigned v = plane.Pixel(x, y);
                    if (v != 0)
                        ink[static_cast<size_t>((x / reduce) * kPlaneCount + p)] += inkOf[static_cast<size_t>(p)][v];
                }
            }
        }
        uint8_t* row = out.Row(oy);
        for (int ox = 0; ox < w; ++ox) {
            // Blocks at the right and bottom edges can be smaller, so the mean is over the pixels
            // they really hold: 10 pixels by fours leave 2 columns in the last block.
            const int cols = std::min(reduce, page.widthPixels - ox * reduce);
            const double area = std::max(1, rows * cols);
            auto f = [&](int p) { return std::clamp(ink[static_cast<size_t>(ox * kPlaneCount + p)] / area, 0.0, 1.0); };
            // Black dims what the other inks leave: cyan 0.5 and black 0.5 give red 0.25, stored
            // as 64.
            const double k = 1.0 - f(kBlack);
            const double r = (1.0 - f(kCyan)) * k, g = (1.0 - f(kMagenta)) * k, b = (1.0 - f(kYellow)) * k;
            row[ox * 3 + 0] = static_cast<uint8_t>(std::lround(r * 255.0));
            row[ox * 3 + 1] = static_cast<uint8_t>(std::lround(g * 255.0));
            row[ox * 3 + 2] = static_cast<uint8_t>(std::lround(b * 255.0));
        }
    }
    return out;
}

}  // namespace vxhost
