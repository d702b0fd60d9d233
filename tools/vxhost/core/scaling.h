// Resampling of an image to the size it is printed at. Each output pixel is a
// weighted mean of the source pixels under a triangle filter whose width
// follows the scale: bilinear interpolation when enlarging, area averaging
// when reducing. Rows are produced one at a time, top to bottom, so a page is
// never held whole at print resolution.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image.h"

namespace vxhost {

struct Placement {
    int x = 0, y = 0;           // top-left corner of the picture in the area, pixels
    int width = 0, height = 0;  // size of the picture in the area, pixels
};

// The largest size with the source's aspect ratio that fits the area, centred
// horizontally and placed at the top.
Placement FitInside(int srcWidth, int srcHeight, int areaWidth, int areaHeight);

class RowScaler {
public:
    RowScaler(const Image& source, int outWidth, int outHeight);
    // Fills `out` (outWidth * channels bytes) with output row y.
    void Row(int y, std::span<uint8_t> out) const;
    int Channels() const { return source_.channels; }

private:
    struct Tap {
        int index;
        int32_t weight;  // 16.16 fixed point, the taps of one pixel sum to 65536
    };
    struct Taps {
        int first;  // first tap in the pool
        int count;
    };
    static void Build(int srcSize, int outSize, std::vector<Tap>& pool, std::vector<Taps>& taps);

    // Horizontally resampled source rows, kept while consecutive output rows share them.
    struct CachedRow {
        int index = -1;
        std::vector<int32_t> values;  // outWidth * channels, scaled by 65536
    };
    const std::vector<int32_t>& Horizontal(int sourceRow) const;

    const Image& source_;
    int outWidth_;
    mutable std::vector<CachedRow> cache_;
    mutable size_t nextSlot_ = 0;
    std::vector<Tap> xPool_, yPool_;
    std::vector<Taps> xTaps_, yTaps_;
};

}  // namespace vxhost
