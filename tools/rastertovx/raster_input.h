// Pages of the printing system's raster, read with libcups: each page's
// header and its pixels as rows of 8-bit grey or RGB, one at a time.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "image.h"

namespace rastertovx {

// Largest page the filter takes, in pixels per side: far beyond any paper the
// model prints, small enough that a page's buffer size cannot overflow.
inline constexpr unsigned kMaxPagePixels = 60000;

// Where a raster page lands on the canvas the printer is given: the canvas
// size and the raster's top-left pixel on it (may lie outside; what falls
// outside the canvas is cut, what the raster leaves uncovered is white).
struct PagePlacement {
    int width = 0, height = 0;
    int left = 0, top = 0;
};

// The placement of a page on the printable area of a paper: `areaLeft` and
// `areaTop` are the area's margins in points from the paper's left and top
// edges, `areaWidth` and `areaHeight` its size in pixels at the page's
// resolution. The header's imaging box says where the raster lies.
PagePlacement PlaceOnArea(const cups_page_header2_t& header, double areaLeft, double areaTop, int areaWidth,
                          int areaHeight);

class RasterInput {
public:
    // Reads from an open file descriptor, which stays the caller's.
    explicit RasterInput(int fd);
    ~RasterInput();
    RasterInput(const RasterInput&) = delete;
    RasterInput& operator=(const RasterInput&) = delete;

    bool Opened() const { return raster_ != nullptr; }
    // Whether the input held any byte at all: an empty input is what a
    // failed earlier stage leaves.
    bool SawInput() const { return bytesRead_ > 0; }
    // The next page's header; false at the end of the raster.
    bool NextHeader(cups_page_header2_t& header);
    // The rows of the page whose header was read last, laid on a canvas as
    // `placement` says, handed to `row` top to bottom as they are read: all
    // placement.height of them, placement.width pixels each. Grey spaces give
    // one channel (black ink K is turned into grey), RGB spaces three. False
    // with `error` on a header this filter cannot take or a short page, and
    // when `row` answers false (it sets `error`, or leaves it empty).
    using RowSink = std::function<bool(std::span<const uint8_t> row)>;
    bool ReadRows(const cups_page_header2_t& header, const PagePlacement& placement, const RowSink& row,
                  std::string& error);
    // The page whole, laid on a canvas as `placement` says.
    bool ReadPixels(const cups_page_header2_t& header, const PagePlacement& placement, vxhost::Image& image,
                    std::string& error);
    // The page as it is, on a canvas of its own size.
    bool ReadPixels(const cups_page_header2_t& header, vxhost::Image& image, std::string& error);

private:
    static ssize_t Read(void* self, unsigned char* buffer, size_t bytes);
    int fd_ = -1;
    size_t bytesRead_ = 0;
    cups_raster_t* raster_ = nullptr;
};

// Whether a header describes a page the filter can read; `error` says why not.
bool CheckHeader(const cups_page_header2_t& header, std::string& error);
// Channels of a page in the image: 1 for grey and black, 3 for RGB.
int HeaderChannels(const cups_page_header2_t& header);
bool IsMonochromeSpace(cups_cspace_t space);

}  // namespace rastertovx
