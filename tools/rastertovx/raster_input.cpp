#include "raster_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace rastertovx {

bool IsMonochromeSpace(cups_cspace_t space) {
    return space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW || space == CUPS_CSPACE_K;
}

static bool IsRgbSpace(cups_cspace_t space) {
    return space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB || space == CUPS_CSPACE_ADOBERGB;
}

int HeaderChannels(const cups_page_header2_t& header) {
    return IsMonochromeSpace(header.cupsColorSpace) ? 1 : 3;
}

bool CheckHeader(const cups_page_header2_t& header, std::string& error) {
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
    if (header.cupsBytesPerLine != header.cupsWidth * channels) {
        error = std::to_string(header.cupsBytesPerLine) + " bytes per line do not match " +
                std::to_string(header.cupsWidth) + " pixels";
        return false;
    }
    if (header.HWResolution[0] == 0 || header.HWResolution[1] == 0) {
        error = "the page has no resolution";
        return false;
    }
    return true;
}

RasterInput::RasterInput(int fd) : raster_(cupsRasterOpen(fd, CUPS_RASTER_READ)) {}

RasterInput::~RasterInput() {
    if (raster_ != nullptr) cupsRasterClose(raster_);
}

bool RasterInput::NextHeader(cups_page_header2_t& header) {
    return raster_ != nullptr && cupsRasterReadHeader2(raster_, &header) != 0;
}

PagePlacement PlaceOnArea(const cups_page_header2_t& header, double areaLeft, double areaTop, int areaWidth,
                          int areaHeight) {
    // The float box is exact; the integer box is what older rasterizers give.
    double boxLeft = header.cupsImagingBBox[0], boxTop = header.cupsImagingBBox[3];
    double pageHeight = header.cupsPageSize[1];
    if (header.cupsImagingBBox[2] <= 0 || pageHeight <= 0) {
        boxLeft = header.ImagingBoundingBox[0];
        boxTop = header.ImagingBoundingBox[3];
        pageHeight = header.PageSize[1];
    }
    PagePlacement p;
    p.width = areaWidth;
    p.height = areaHeight;
    p.left = static_cast<int>(std::lround((boxLeft - areaLeft) * header.HWResolution[0] / 72.0));
    p.top = static_cast<int>(std::lround((pageHeight - boxTop - areaTop) * header.HWResolution[1] / 72.0));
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
    vxhost::Image canvas;
    int y = 0;
    const bool ok = ReadRows(
        header, placement,
        [&](std::span<const uint8_t> row) {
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
    if (!CheckHeader(header, error)) return false;
    if (placement.width <= 0 || placement.height <= 0 || placement.width > static_cast<int>(kMaxPagePixels) ||
        placement.height > static_cast<int>(kMaxPagePixels)) {
        error = "printable area of " + std::to_string(placement.width) + " x " + std::to_string(placement.height) +
                " pixels is empty or too large";
        return false;
    }
    const auto channels = static_cast<size_t>(HeaderChannels(header));
    const bool black = header.cupsColorSpace == CUPS_CSPACE_K;
    const int width = static_cast<int>(header.cupsWidth);
    // Columns of the raster that land on the canvas.
    const int first = std::max(0, -placement.left);
    const int last = std::min(width, placement.width - placement.left);
    std::vector<uint8_t> line(header.cupsBytesPerLine);
    std::vector<uint8_t> canvasRow(static_cast<size_t>(placement.width) * channels, 255);
    const std::vector<uint8_t> white(canvasRow.size(), 255);
    int next = 0;  // the next canvas row to hand on
    auto emitWhiteUntil = [&](int row) {
        for (; next < row; ++next)
            if (!sink(white)) return false;
        return true;
    };
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
        if (cupsRasterReadPixels(raster_, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) {
            error = "the raster ends in line " + std::to_string(y) + " of " + std::to_string(header.cupsHeight);
            return false;
        }
        // Every line is read, also those that fall off the canvas, so that the next page starts where it should.
        const int row = static_cast<int>(y) + placement.top;
        if (row < 0 || row >= placement.height) continue;
        if (!emitWhiteUntil(row)) return false;
        if (first < last) {
            uint8_t* out = canvasRow.data() + static_cast<size_t>(placement.left + first) * channels;
            const uint8_t* in = line.data() + static_cast<size_t>(first) * channels;
            const size_t bytes = static_cast<size_t>(last - first) * channels;
            if (black)
                for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(255 - in[i]);
            else
                std::memcpy(out, in, bytes);
        }
        if (!sink(canvasRow)) return false;
        ++next;
    }
    return emitWhiteUntil(placement.height);
}

}  // namespace rastertovx
