// Raster files written with libcups, as a rasterizer writes them.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rastertovx_test {

// A header for a page of `width` x `height` pixels in `space` at 8 bits
// per colour, `dpi` in both directions, on an A4 page.
cups_page_header2_t MakeHeader(unsigned width, unsigned height, cups_cspace_t space, unsigned dpi);

struct FixturePage {
    cups_page_header2_t header;
    // Byte `i` of row `y`.
    std::function<uint8_t(unsigned y, unsigned i)> byte;
    unsigned rows = 0;  // rows written; fewer than the header's height makes a short page
};

// Writes the pages to `path`; false on a write failure.
bool WriteRaster(const std::string& path, const std::vector<FixturePage>& pages);

// A file name in the test's temporary directory.
std::string TempPath(const std::string& name);

}  // namespace rastertovx_test
