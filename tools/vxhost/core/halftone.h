// Halftoning of one plane's coverage row into the packed dot levels that
// outmod takes. A plane's format comes from the mode table: its depth (1, 2 or
// 4 bits per pixel) and its dot conversion type, which together fix how many
// dot levels a pixel may carry. The tone curve maps coverage to ink amount on
// the 0..4080 scale of the table file's curves before the levels are chosen
// with a 16 x 16 ordered-dither threshold matrix.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vxhost {

inline constexpr int kCurveEntries = 256;
inline constexpr int kCurveTop = 4080;  // 255 x 16: full ink
using ToneCurve = std::array<uint16_t, kCurveEntries>;
ToneCurve IdentityCurve();

struct PlaneFormat {
    int depth = 1;           // bits per pixel: 1, 2 or 4
    int conversionType = 0;  // 0 none, 1..3 dot-pattern conversion in outmod
    int maxLevel = -1;       // highest pixel value the mode allows; -1: follows from the above
};

// Dot levels a pixel may carry: maxLevel + 1 when the mode gives it, else 2,
// 4 or 16 without conversion, 4 for type 1 (2-bit pixels), 5 for type 2 and 7
// for type 3 (one 4-bit nibble per pixel).
int DotLevels(const PlaneFormat& format);
// Bytes of a packed line of `width` pixels.
int PackedBytes(const PlaneFormat& format, int width);
// Ink fraction, 0..1, of a pixel value as the printer lays it down after the
// conversion (a type 2 pattern by its dot count, type 3 by its two halves).
double InkOfPixel(const PlaneFormat& format, unsigned value);

class PlaneHalftoner {
public:
    PlaneHalftoner(const PlaneFormat& format, const ToneCurve& curve);
    // Packs the halftoned row y (pixels left to right, the first pixel in the
    // high bits of byte 0) into `out`, which holds PackedBytes(width) bytes.
    void Row(int y, std::span<const uint8_t> coverage, std::span<uint8_t> out) const;
    const PlaneFormat& Format() const { return format_; }
    // Level chosen for coverage `value` at matrix cell (x, y); for tests.
    uint8_t Level(int x, int y, uint8_t value) const;

private:
    void RowFromTable(int y, const uint8_t* coverage, size_t width, size_t firstByte, std::span<uint8_t> out) const;
    size_t RowVector(int y, const uint8_t* coverage, size_t width, uint8_t* out) const;

    PlaneFormat format_;
    std::vector<uint8_t> levels_;  // [cell 0..255][coverage 0..255]
    // When every cell's level grows with the coverage, a level is the number
    // of its thresholds the coverage reaches: for level k (1..top), the least
    // coverage that gives it and whether any does, [k - 1][cell].
    int top_ = 0;
    bool byThresholds_ = false;
    std::vector<uint8_t> thresholds_, reached_;
    // The same as signed comparisons: level = base[cell] - the count of k with
    // (coverage ^ 0x80) > above[k - 1][cell] as signed bytes; base counts the
    // levels every coverage reaches, whose `above` no coverage exceeds (0x7F).
    std::vector<uint8_t> above_, base_;
};

// The threshold of matrix cell (x mod 16, y mod 16), 0..255, each value once.
uint8_t DitherThreshold(int x, int y);

}  // namespace vxhost
