// The project's own test chart: a grey wedge, colour wedges of the three
// inks and their mixes, fine lines in both directions, text-like strokes and a
// photo-like colour gradient, drawn at any size.
#pragma once

#include "image.h"

namespace vxhost {

inline constexpr int kChartWidth = 1200;
inline constexpr int kChartHeight = 1697;  // the proportions of A4

Image DrawTestChart(int width = kChartWidth, int height = kChartHeight);

}  // namespace vxhost
