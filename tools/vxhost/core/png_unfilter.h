// Undoing a PNG row's filter (None, Sub, Up, Average, Paeth) in place, over
// a part of the row at a time, so that a row can be unfiltered while the row
// above it is still being unfiltered further right; and several consecutive
// rows at once, interleaved pixel by pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxhost {

inline constexpr int kPngFilterCount = 5;  // the filter types 0 to 4

// The consecutive rows UnfilterPngRows works on together: Sub, Average and
// Paeth make each pixel from the one to its left, a chain that runs at the
// latency of its steps; the chains of a few rows run side by side.
inline constexpr int kPngRowsTogether = 2;

// Whether a filter type reads the row above.
constexpr bool PngFilterReadsAbove(int filter) { return filter >= 2; }

// Unfilters bytes [begin, end) of `row` (its bytes, without the filter type
// byte), whose bytes before `begin` are unfiltered already; `above` is the
// unfiltered row above (zeros for the first row), read only before `end`.
// `bpp` is the bytes of a whole pixel (1 to 8); `begin` is a multiple of it.
// `filter` is below kPngFilterCount. Writes only bytes [begin, end) of `row`.
void UnfilterPngRow(int filter, uint8_t* row, const uint8_t* above, size_t begin, size_t end, size_t bpp);

// The same for `count` consecutive rows, `stride` bytes apart from `rows`,
// with the filter types `filters[0]` to `filters[count - 1]` (each below
// kPngFilterCount): the bytes are those UnfilterPngRow gives row after row,
// `above` being the first row's row above and each other row's the row
// before it. Rows whose filters chain run together, pixel by pixel.
void UnfilterPngRows(const uint8_t* filters, int count, uint8_t* rows, size_t stride, const uint8_t* above,
                     size_t begin, size_t end, size_t bpp);

}  // namespace vxhost
