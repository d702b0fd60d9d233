// The page length a host gives outmod's form feed in continuous mode.
#pragma once

#include <cstdint>

#include "band_layout.h"

namespace vxhost {

// outmod places a continuous page's bands by whole bands of the page length it
// is given, so a printable height that ends inside a band would lose that last,
// partial band. The host therefore gives the printable height rounded up to
// whole bands; the printer's page length itself comes from the page-format
// command, not from this value.
inline int32_t ContinuousPageLines(int32_t printableLines) {
    if (printableLines <= 0) return printableLines;
    constexpr int64_t kBand = vxo::kContinuousLinesPerBand;
    const int64_t lines = (printableLines + kBand - 1) / kBand * kBand;
    return lines > INT32_MAX ? printableLines : static_cast<int32_t>(lines);
}

}  // namespace vxhost
