/*
 * Checks a page header once and then converts that page's lines one at a time. RowFormatOf must
 * succeed first, because CutRow trusts the kind and width it stored and checks no header itself.
 * No state is kept between lines.
 */
#include "raster_row.h"

#include <algorithm>

namespace vxprinter {

// Packed lines round up to whole bytes: 9 pixels of Black1 take 2 bytes, 4 pixels take 1.
size_t RowFormat::LineBytes() const {
    const auto w = static_cast<size_t>(width);
    switch (kind) {
        case PixelKind::Black1: return (w + 7) / 8;
        case PixelKind::Rgb: return w * 3;
        default: return w;
    }
}

// The width is stored before the checks, so after a false return `format` may already be changed
// and must not be used.
bool RowFormatOf(const cups_page_header2_t& h, RowFormat& format, std::string& error) {
    format.width = static_cast<int>(h.cupsWidth);
    if (h.cupsWidth == 0 || h.cupsWidth > 100000 || h.cupsColorOrder != CUPS_ORDER_CHUNKED) {
        error = "the raster page has no width or is not chunked";
        return false;
    }
    const unsigned bits = h.cupsBitsPerPixel;
    switch (h.cupsColorSpace) {
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
            if (bits == 8) {
                format.kind = PixelKind::Grey;
                return true;
            }
            break;
        case CUPS_CSPACE_K:
            if (bits == 8 || bits == 1) {
                format.kind = bits == 8 ? PixelKind::Black8 : PixelKind::Black1;
                return true;
            }
            break;
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_ADOBERGB:
            if (bits == 24) {
                format.kind = PixelKind::Rgb;
                return true;
            }
            break;
        default: break;
    }
    error = "the raster's colour space " + std::to_string(static_cast<int>(h.cupsColorSpace)) + " at " +
            std::to_string(bits) + " bits per pixel is not one the printer prints (grey, black or RGB at 8 bits)";
    return false;
}

// A negative `x0` starts left of the raster. With width 4 and 3 pixels wanted, `x0` -1 copies into
// pixels 1 and 2, and `x0` 2 copies into 0 and 1; the rest keep the white filled in first.
void CutRow(const RowFormat& f, std::span<const uint8_t> line, int x0, std::span<uint8_t> out) {
    const int channels = f.Channels();
    const int count = static_cast<int>(out.size()) / channels;
    std::fill(out.begin(), out.end(), uint8_t{255});
    const int first = std::max(0, -x0);
    const int last = std::min(count, f.width - x0);  // one past the last pixel inside the raster
    // A line shorter than the format needs gives an all-white row instead of a read past its end.
    if (line.size() < f.LineBytes()) return;
    for (int i = first; i < last; ++i) {
        const auto src = static_cast<size_t>(x0 + i);
        const auto dst = static_cast<size_t>(i);
        switch (f.kind) {
            case PixelKind::Grey: out[dst] = line[src]; break;
            case PixelKind::Black8: out[dst] = static_cast<uint8_t>(255 - line[src]); break;
            case PixelKind::Black1:
                out[dst] = (line[src / 8] & (0x80u >> (src % 8))) != 0 ? 0 : 255;
                break;
            case PixelKind::Rgb:
                out[dst * 3] = line[src * 3];
                out[dst * 3 + 1] = line[src * 3 + 1];
                out[dst * 3 + 2] = line[src * 3 + 2];
                break;
        }
    }
}

}  // namespace vxprinter
