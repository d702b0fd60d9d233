// A raster line as PAPPL hands it to the driver (the page's colour space and
// depth), cut to the printable area and turned into a picture row of 8-bit
// grey or RGB, white where the area reaches past the raster.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <span>
#include <string>

namespace vxprinter {

enum class PixelKind {
    Grey,       // 8-bit, 255 white
    Black8,     // 8-bit device black, 0 white
    Black1,     // 1 bit per pixel, set bits are black, first pixel in the high bit
    Rgb,        // 8 bits per colour, chunked
};

struct RowFormat {
    PixelKind kind = PixelKind::Grey;
    int width = 0;  // pixels of the raster line
    int Channels() const { return kind == PixelKind::Rgb ? 3 : 1; }
    size_t LineBytes() const;
};

// The format of a page's lines; false with `error` for a colour space or depth
// the printer does not print.
bool RowFormatOf(const cups_page_header2_t& header, RowFormat& format, std::string& error);

// Writes the `out.size() / Channels()` pixels from column `x0` of `line`.
void CutRow(const RowFormat& format, std::span<const uint8_t> line, int x0, std::span<uint8_t> out);

}  // namespace vxprinter
