// Undoing a PNG row's filter (None, Sub, Up, Average, Paeth) in place, over
// a part of the row at a time, so that a row can be unfiltered while the row
// above it is still being unfiltered further right.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxhost {

inline constexpr int kPngFilterCount = 5;  // the filter types 0 to 4

// Whether a filter type reads the row above.
constexpr bool PngFilterReadsAbove(int filter) { return filter >= 2; }

// Unfilters bytes [begin, end) of `row` (its bytes, without the filter type
// byte), whose bytes before `begin` are unfiltered already; `above` is the
// unfiltered row above (zeros for the first row), read only before `end`.
// `bpp` is the bytes of a whole pixel (1 to 8); `begin` is a multiple of it.
// `filter` is below kPngFilterCount.
void UnfilterPngRow(int filter, uint8_t* row, const uint8_t* above, size_t begin, size_t end, size_t bpp);

}  // namespace vxhost
