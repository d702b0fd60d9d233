// Colour preview of a page raster: every plane's dots become ink fractions,
// averaged over blocks of `reduce` x `reduce` pixels, and the four inks are
// laid over white paper.
#pragma once

#include "image.h"
#include "plane_raster.h"

namespace vxhost {

// A reduction that keeps the preview at most `maxWidth` pixels wide.
int PreviewReduction(int widthPixels, int maxWidth);
Image RenderPreview(const PageRaster& page, int reduce);

}  // namespace vxhost
