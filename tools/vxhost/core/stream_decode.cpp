#include "stream_decode.h"

#include <algorithm>

#include "page_length.h"

namespace vxhost {

size_t DecodedStream::ErrorOffset() const {
    if (!framed.ok()) return framed.errorOffset;
    if (result.error) return framed.FileOffset(result.error->offset);
    return 0;
}

std::string DecodedStream::ErrorText() const {
    if (!framed.ok()) return framed.error;
    if (result.error) return result.error->message + " (" + vxdecode::ErrorName(result.error->code) + ")";
    return {};
}

int32_t DecodedStream::PageLines() const {
    if (framed.pageLength600 <= 0 || framed.dpi <= 0) return 0;
    return static_cast<int32_t>((int64_t{framed.pageLength600} * framed.dpi + 599) / 600);
}

PageRaster DecodedStream::Raster(size_t page, int width) const {
    PageRaster raster;
    if (page >= result.pages.size()) return raster;
    const int32_t rows = std::max(result.RowCount(page), PageLines());
    if (width <= 0) {
        if (framed.pageWidth600 > 0 && framed.dpi > 0)
            width = static_cast<int>((int64_t{framed.pageWidth600} * framed.dpi + 599) / 600);
        for (int p = 0; p < kPlaneCount; ++p) {
            const auto sp = static_cast<size_t>(p);
            width = std::max(width, static_cast<int>(result.layout.rowBytes[sp]) * (8 / formats[sp].depth));
        }
    }
    raster.widthPixels = std::max(width, 1);
    for (int p = 0; p < kPlaneCount; ++p) {
        const auto sp = static_cast<size_t>(p);
        PlaneRaster& plane = raster.planes[sp];
        plane.format = formats[sp];
        plane.Resize(PackedBytes(formats[sp], raster.widthPixels), std::max(rows, 1));
        for (const auto& [row, data] : result.pages[page].planes[sp]) {
            if (row < 0 || row >= plane.lines) continue;
            std::copy_n(data.begin(), std::min<size_t>(data.size(), static_cast<size_t>(plane.bytesPerLine)),
                        plane.Line(row));
        }
    }
    return raster;
}

DecodedStream DecodeHostStream(std::span<const uint8_t> bytes,
                               const std::optional<std::array<int32_t, kPlaneCount>>& depths) {
    DecodedStream d;
    d.framed = FrameStream(bytes);
    d.modeKnown = FindStreamMode(d.framed.printMode, d.mode);
    for (int p = 0; p < kPlaneCount; ++p) {
        const auto sp = static_cast<size_t>(p);
        d.formats[sp] = depths ? PlaneFormat{(*depths)[sp], 0, -1} : d.modeKnown ? d.mode.planes[sp] : PlaneFormat{};
    }
    vxdecode::DecodeOptions options;
    for (int p = 0; p < kPlaneCount; ++p) options.depth[static_cast<size_t>(p)] = d.formats[static_cast<size_t>(p)].depth;
    // The job header's lines per band tells the page mode: 8 is continuous.
    const std::vector<uint8_t>& out = d.framed.output;
    int32_t linesPerBand = 0;
    for (size_t i = 0; i + 11 < out.size(); ++i)
        if (out[i] == 0x1B && out[i + 1] == 0x28 && out[i + 2] == 'I') {
            linesPerBand = out[i + 11];
            break;
        }
    if (d.modeKnown && linesPerBand != 0) options.bandSlots = StreamBandSlots(d.mode, linesPerBand == 8);
    if (d.PageLines() > 0) options.pageLines = {ContinuousPageLines(d.PageLines())};
    options.maxDecodedBytes = size_t{512} << 20;
    if (!out.empty()) d.result = vxdecode::DecodeStream(out, options);
    return d;
}

}  // namespace vxhost
