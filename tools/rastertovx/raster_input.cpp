/*
 * Reads raster pages from a descriptor and lays each one on a canvas the size of the printable
 * area. The caller takes a header, may work out a placement from it, and then reads that page's
 * pixels before asking for the next header. ReadRows does the work: it checks the header and
 * placement, clips each line, and hands canvas rows to a sink from top to bottom. ReadPixels is a
 * sink that gathers those rows into an image.
 */
#include "raster_input.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rastertovx {

bool IsMonochromeSpace(cups_cspace_t space) {
    return space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW || space == CUPS_CSPACE_K;
}

static bool IsRgbSpace(cups_cspace_t space) {
    return space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB || space == CUPS_CSPACE_ADOBERGB;
}

// Whatever is not monochrome counts as three channels, so the answer holds only for a colour space
// that CheckHeader accepts.
int HeaderChannels(const cups_page_header2_t& header) {
    return IsMonochromeSpace(header.cupsColorSpace) ? 1 : 3;
}

namespace {

// The imaging box's left and top edges and the page height, in points, as
// the placement uses them. The float box is exact; the integer box is what
// older rasterizers give.
struct BoxCorner {
    double left = 0, top = 0, pageWidth = 0, pageHeight = 0;
};

BoxCorner ImagingBoxCorner(const cups_page_header2_t& header) {
    // The box runs left, bottom, right, top, so index 3 is the top edge, measured up from the foot
    // of the page.
    BoxCorner c{header.cupsImagingBBox[0], header.cupsImagingBBox[3], header.cupsPageSize[0], header.cupsPageSize[1]};
    // A float box without a right edge, or a page without a height, counts as not given. All four
    // values are then replaced together, so the two boxes are never mixed.
    if (header.cupsImagingBBox[2] <= 0 || c.pageHeight <= 0) {
        c.left = header.ImagingBoundingBox[0];
        c.top = header.ImagingBoundingBox[3];
        c.pageWidth = header.PageSize[0];
        c.pageHeight = header.PageSize[1];
    }
    return c;
}

// Points at `dpi` to pixels, held to a range in which the placement
// arithmetic cannot overflow (far beyond any canvas).
int PointsToPixels(double points, double dpi) {
    constexpr double kLimit = double{1 << 30};
    // For example, 18 pt at 600 dpi is 150 pixels.
    const double pixels = std::round(points * dpi / 72.0);
    // Written as a negated comparison so that a NaN, which fails every comparison, is caught here
    // and not cast to int.
    if (!(pixels > -kLimit)) return -(1 << 30);
    if (!(pixels < kLimit)) return 1 << 30;
    return static_cast<int>(pixels);
}

bool CheckImagingBox(const cups_page_header2_t& header, std::string& error) {
    // A rasterizer's box may pass the page edge by rounding; a point is allowed.
    constexpr double kSlack = 1.0;
    const BoxCorner c = ImagingBoxCorner(header);
    // Infinite and NaN corners fail as well. Only the left top corner is tested, as it alone sets
    // the placement; the extent comes from the pixel counts.
    const bool inside = std::isfinite(c.left) && std::isfinite(c.top) && c.left >= -kSlack &&
                        c.left <= c.pageWidth + kSlack && c.top >= -kSlack && c.top <= c.pageHeight + kSlack;
    if (!inside) {
        char text[160];
        std::snprintf(text, sizeof text, "the imaging box's corner (%.6g, %.6g pt) lies outside the page of %.6g x %.6g pt",
                      c.left, c.top, c.pageWidth, c.pageHeight);
        error = text;
        return false;
    }
    return true;
}

}  // namespace

bool CheckHeader(const cups_page_header2_t& header, std::string& error) {
    // This comes first because the channel count used by the later checks is meaningful only for
    // these spaces.
    if (!IsMonochromeSpace(header.cupsColorSpace) && !IsRgbSpace(header.cupsColorSpace)) {
        error = "colour space " + std::to_string(header.cupsColorSpace) +
                " is not supported; the page must be grey (W, sW, K) or RGB (RGB, sRGB, AdobeRGB)";
        return false;
    }
    if (header.cupsBitsPerColor != 8) {
        error = std::to_string(header.cupsBitsPerColor) + " bits per colour are not supported; the page must have 8";
        return false;
    }
    const unsigned channels = static_cast<unsigned>(HeaderChannels(header));
    // With a single channel the colour orders lay the bytes out alike, so the order matters only
    // for RGB.
    if (header.cupsColorOrder != CUPS_ORDER_CHUNKED && channels > 1) {
        error = "colour order " + std::to_string(header.cupsColorOrder) + " is not supported; the page must be chunked";
        return false;
    }
    if (header.cupsBitsPerPixel != 8 * channels) {
        error = std::to_string(header.cupsBitsPerPixel) + " bits per pixel do not match the colour space";
        return false;
    }
    if (header.cupsWidth == 0 || header.cupsHeight == 0 || header.cupsWidth > kMaxPagePixels ||
        header.cupsHeight > kMaxPagePixels) {
        error = "page of " + std::to_string(header.cupsWidth) + " x " + std::to_string(header.cupsHeight) +
                " pixels is empty or too large";
        return false;
    }
    // Lines must be packed without padding: 100 RGB pixels take exactly 300 bytes. ReadRows finds
    // columns by that rule.
    if (header.cupsBytesPerLine != header.cupsWidth * channels) {
        error = std::to_string(header.cupsBytesPerLine) + " bytes per line do not match " +
                std::to_string(header.cupsWidth) + " pixels";
        return false;
    }
    // A zero resolution would turn every offset into pixel 0 and lose the placement.
    if (header.HWResolution[0] == 0 || header.HWResolution[1] == 0) {
        error = "the page has no resolution";
        return false;
    }
    return true;
}

// Opening already reads from the stream through Read, so `fd_` must be set before `raster_`. A
// failed open leaves `raster_` null, which NextHeader and the destructor allow for.
RasterInput::RasterInput(int fd) : fd_(fd), raster_(cupsRasterOpenIO(&RasterInput::Read, this, CUPS_RASTER_READ)) {}

ssize_t RasterInput::Read(void* self, unsigned char* buffer, size_t bytes) {
    auto* in = static_cast<RasterInput*>(self);
    ssize_t n;
    do {
        // An interrupted read is tried again. End of input (0) and other errors (-1) go back to
        // the raster library, and neither adds to the byte count.
        n = ::read(in->fd_, buffer, bytes);
    } while (n < 0 && errno == EINTR);
    if (n > 0) in->bytesRead_ += static_cast<size_t>(n);
    return n;
}

RasterInput::~RasterInput() {
    // Closes the raster stream only; the descriptor stays open and remains the caller's to close.
    if (raster_ != nullptr) cupsRasterClose(raster_);
}

bool RasterInput::NextHeader(cups_page_header2_t& header) {
    // The end of the input and an unreadable header both answer false.
    return raster_ != nullptr && cupsRasterReadHeader2(raster_, &header) != 0;
}

PagePlacement PlaceOnArea(const cups_page_header2_t& header, double areaLeft, double areaTop, int areaWidth,
                          int areaHeight) {
    const BoxCorner c = ImagingBoxCorner(header);
    PagePlacement p;
    p.width = areaWidth;
    p.height = areaHeight;
    p.left = PointsToPixels(c.left - areaLeft, header.HWResolution[0]);
    // The box is measured from the foot of the page and the canvas from its top, hence the
    // subtraction. With a page of 792 pt, a box top at 780 and an area top of 10, 2 pt remain: 8
    // pixels at 300 dpi. A negative result means the raster starts above the canvas.
    p.top = PointsToPixels(c.pageHeight - c.top - areaTop, header.HWResolution[1]);
    return p;
}

bool RasterInput::ReadPixels(const cups_page_header2_t& header, vxhost::Image& image, std::string& error) {
    PagePlacement same;
    same.width = static_cast<int>(header.cupsWidth);
    same.height = static_cast<int>(header.cupsHeight);
    return ReadPixels(header, same, image, error);
}

bool RasterInput::ReadPixels(const cups_page_header2_t& header, const PagePlacement& placement,
                             vxhost::Image& image, std::string& error) {
    if (!CheckHeader(header, error)) return false;
    // Filled apart from `image`, which therefore keeps its old content when the page fails midway.
    vxhost::Image canvas;
    int y = 0;
    const bool ok = ReadRows(
        header, placement,
        [&](std::span<const uint8_t> row) {
            // The canvas is allocated at the first row, by which time ReadRows has checked the
            // placement's size.
            if (y == 0) canvas = vxhost::Image(placement.width, placement.height, HeaderChannels(header));
            std::memcpy(canvas.Row(y++), row.data(), row.size());
            return true;
        },
        error);
    if (ok) image = std::move(canvas);
    return ok;
}

bool RasterInput::ReadRows(const cups_page_header2_t& header, const PagePlacement& placement, const RowSink& sink,
                           std::string& error) {
    if (!CheckHeader(header, error) || !CheckImagingBox(header, error)) return false;
    if (placement.width <= 0 || placement.height <= 0 || placement.width > static_cast<int>(kMaxPagePixels) ||
        placement.height > static_cast<int>(kMaxPagePixels)) {
        error = "printable area of " + std::to_string(placement.width) + " x " + std::to_string(placement.height) +
                " pixels is empty or too large";
        return false;
    }
    const auto channels = static_cast<size_t>(HeaderChannels(header));
    const bool black = header.cupsColorSpace == CUPS_CSPACE_K;
    // Placement arithmetic in 64 bits: a placement may lie far off the canvas.
    const int64_t width = header.cupsWidth, left = placement.left, top = placement.top;
    // Columns of the raster that land on the canvas.
    const int64_t first = std::max<int64_t>(0, -left);
    // Columns first up to, but not including, last are kept. A raster 100 wide at left -10 on a
    // canvas of 80 keeps 10 to 89; at left 30 it keeps 0 to 49 and starts at canvas column 30.
    const int64_t last = std::min<int64_t>(width, int64_t{placement.width} - left);
    std::vector<uint8_t> line(header.cupsBytesPerLine);
    // Starts white and is reused for each line. The same columns are overwritten every time, so
    // the margins stay white.
    std::vector<uint8_t> canvasRow(static_cast<size_t>(placement.width) * channels, 255);
    const std::vector<uint8_t> white(canvasRow.size(), 255);
    int next = 0;  // the next canvas row to hand on
    // Does nothing when `next` has already reached `row`. A false answer means the sink refused a
    // row.
    auto emitWhiteUntil = [&](int row) {
        for (; next < row; ++next)
            if (!sink(white)) return false;
        return true;
    };
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
        // A short line fails the page, though rows handed to the sink before it are not taken
        // back.
        if (cupsRasterReadPixels(raster_, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) {
            error = "the raster ends in line " + std::to_string(y) + " of " + std::to_string(header.cupsHeight);
            return false;
        }
        // Every line is read, also those that fall off the canvas, so that the next page starts where it should.
        const int64_t row = int64_t{y} + top;
        if (row < 0 || row >= placement.height) continue;
        if (!emitWhiteUntil(static_cast<int>(row))) return false;
        // A raster wholly to the left or right of the canvas has no columns to copy, and its rows
        // go out white.
        if (first < last) {
            uint8_t* out = canvasRow.data() + static_cast<size_t>(left + first) * channels;
            const uint8_t* in = line.data() + static_cast<size_t>(first) * channels;
            const size_t bytes = static_cast<size_t>(last - first) * channels;
            // In K, 255 is full black, while the canvas has 255 as white, so each byte is
            // inverted: 0 becomes 255.
            if (black)
                for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(255 - in[i]);
            else
                std::memcpy(out, in, bytes);
        }
        // A refusal by the sink ends the read without setting `error`, and leaves the rest of the
        // page unread.
        if (!sink(canvasRow)) return false;
        ++next;
    }
    // White rows complete the canvas below the raster, so a successful read hands on exactly
    // `placement.height` rows, even if no line landed.
    return emitWhiteUntil(placement.height);
}

}  // namespace rastertovx
