// Decoding of a whole stream as vxhost writes it: the framing walk splits the
// database's commands from outmod's pieces, the print mode found in the
// database gives each plane's format, and the stream decoder rebuilds the
// pages from outmod's pieces.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "plane_raster.h"
#include "stream_decoder.h"
#include "stream_framing.h"
#include "stream_mode.h"

namespace vxhost {

struct DecodedStream {
    FramedStream framed;
    bool modeKnown = false;
    StreamMode mode;
    std::array<PlaneFormat, kPlaneCount> formats{};
    vxdecode::DecodeResult result;
    // The largest paper the database names, in 1/600 inch (0: unknown).
    int32_t largestWidth600 = 0;
    int32_t largestLength600 = 0;

    bool ok() const { return framed.ok() && result.ok(); }
    // The file offset and text of the first fault, when !ok().
    size_t ErrorOffset() const;
    std::string ErrorText() const;
    // Page lines from the page-format command, 0 when the stream has none.
    int32_t PageLines() const;
    // Why a page cannot be rebuilt, empty when it can: a page format larger
    // than the largest paper, a page larger than that paper at the stream's
    // resolution (or past kPicturePixelLimit when the stream names none), or
    // ink past the page's end (a raster skip beyond the page).
    std::string PageFault(size_t page) const;
    // The width in pixels of a page's raster, as the stream says, and its rows.
    int64_t RasterWidth() const;
    int64_t RasterRows(size_t page) const;
    // A page's planes at their formats, `width` pixels wide (0: as the stream
    // says); empty when PageFault(page) names a fault.
    PageRaster Raster(size_t page, int width = 0) const;
};

// `depths` overrides the planes' bits per pixel (formats without conversion).
DecodedStream DecodeHostStream(std::span<const uint8_t> bytes,
                               const std::optional<std::array<int32_t, kPlaneCount>>& depths = std::nullopt);

}  // namespace vxhost
