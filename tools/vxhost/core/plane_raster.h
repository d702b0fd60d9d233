// A page as four packed planes: what the host feeds outmod line by line, and
// what the stream decoder reconstructs from the printer's command stream.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "halftone.h"
#include "separation.h"

namespace vxhost {

struct PlaneRaster {
    PlaneFormat format;
    int bytesPerLine = 0;
    int lines = 0;
    std::vector<uint8_t> data;  // lines * bytesPerLine bytes

    void Resize(int bytes, int lineCount) {
        bytesPerLine = bytes;
        lines = lineCount;
        data.assign(static_cast<size_t>(bytes) * static_cast<size_t>(lineCount), 0);
    }
    uint8_t* Line(int y) { return data.data() + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine); }
    const uint8_t* Line(int y) const {
        return data.data() + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
    }
    // The pixel value at (x, y), 0 outside the raster.
    unsigned Pixel(int x, int y) const;
};

struct PageRaster {
    int widthPixels = 0;
    std::array<PlaneRaster, kPlaneCount> planes;
};

}  // namespace vxhost
