/*
 * Reads a pixel's value from a packed plane, leftmost pixel in the highest bits: at depth 2, x = 5
 * is byte 1 shifted by 4.
 */
#include "plane_raster.h"

namespace vxhost {

unsigned PlaneRaster::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || y >= lines) return 0;
    const int perByte = 8 / format.depth;
    const int byte = x / perByte;
    if (byte >= bytesPerLine) return 0;
    const int shift = 8 - format.depth * (x % perByte + 1);
    return (static_cast<unsigned>(Line(y)[byte]) >> shift) & ((1u << format.depth) - 1u);
}

}  // namespace vxhost
