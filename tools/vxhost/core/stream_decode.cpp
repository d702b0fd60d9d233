/*
 * Takes a print stream apart and rebuilds its pages as ink rasters. Decoding runs in a fixed
 * order: framing yields the mode bytes, the mode yields the plane formats, and the formats set up
 * the decoder. The methods then work from the stored results without touching the input again.
 * Raster asks PageFault before it sizes a plane, so the paper and pixel limits apply before that
 * memory is taken.
 */
#include "stream_decode.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "band_layout.h"
#include "database.h"
#include "image.h"
#include "page_length.h"

namespace vxhost {

// A framing fault takes precedence over a decoder fault. The value 0 can mean no fault or a fault
// at the first byte, so ok() has to be asked first.
size_t DecodedStream::ErrorOffset() const {
    if (!framed.ok()) return framed.errorOffset;
    // The decoder counts in the extracted bytes, so its offset has to be mapped back to the file.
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
    // Rounds up so that a partial line still counts: 6601 units at 300 dpi are 3300.5 lines and
    // give 3301. The product is formed in 64 bits and capped before it is narrowed.
    return static_cast<int32_t>(std::min<int64_t>((int64_t{framed.pageLength600} * framed.dpi + 599) / 600, INT32_MAX));
}

int64_t DecodedStream::RasterWidth() const {
    int64_t width = 0;
    if (framed.pageWidth600 > 0 && framed.dpi > 0) width = (int64_t{framed.pageWidth600} * framed.dpi + 599) / 600;
    for (int p = 0; p < kPlaneCount; ++p) {
        const auto sp = static_cast<size_t>(p);
        // A plane's row may be wider than the printable area, so the widest one wins. At depth 2 a
        // byte holds 4 pixels, so 100 bytes make 400. The depth must not be zero.
        width = std::max(width, static_cast<int64_t>(result.layout.rowBytes[sp]) * (8 / formats[sp].depth));
    }
    return std::max<int64_t>(width, 1);
}

int64_t DecodedStream::RasterRows(size_t page) const {
    return std::max<int64_t>({result.RowCount(page), PageLines(), 1});
}

std::string DecodedStream::PageFault(size_t page) const {
    const auto text = [](int64_t a, int64_t b) { return std::to_string(a) + " x " + std::to_string(b); };
    if (largestWidth600 > 0 && (framed.pageWidth600 > largestWidth600 || framed.pageLength600 > largestLength600))
        return "the page format claims a printable area of " + text(framed.pageWidth600, framed.pageLength600) +
               " (1/600 in), larger than the largest paper the printer takes (" +
               text(largestWidth600, largestLength600) + ")";
    // A normal page's last band may reach past its printable length up to a whole band.
    const int64_t lpb = std::max(result.layout.linesPerBand, 1);
    // Rounds the page up to whole bands: 3301 lines with 128 to a band allow 3328 rows. The lower
    // bound of 1 on lpb prevents a division by zero when the layout has no band height.
    const int64_t pageRows = (int64_t{PageLines()} + lpb - 1) / lpb * lpb;
    if (PageLines() > 0 && result.RowCount(page) > pageRows)
        return "page " + std::to_string(page + 1) + " has ink at row " + std::to_string(result.RowCount(page) - 1) +
               ", past its " + std::to_string(PageLines()) + " rows (a raster skip beyond the page)";
    const int64_t width = RasterWidth(), rows = RasterRows(page);
    // With both paper size and resolution known, each side may exceed the paper by one band. If
    // either is missing, the total pixel count is checked instead.
    if (framed.dpi > 0 && largestWidth600 > 0) {
        const int64_t maxWidth = (int64_t{largestWidth600} * framed.dpi + 599) / 600 + lpb;
        const int64_t maxRows = (int64_t{largestLength600} * framed.dpi + 599) / 600 + lpb;
        if (width > maxWidth || rows > maxRows)
            return "page " + std::to_string(page + 1) + " is " + text(width, rows) +
                   " pixels, larger than the largest paper at " + std::to_string(framed.dpi) + " dpi (" +
                   text(maxWidth, maxRows) + ")";
    } else if (width * rows > kPicturePixelLimit) {
        return "page " + std::to_string(page + 1) + " is " + text(width, rows) +
               " pixels, and the stream names no resolution to check it by";
    }
    return {};
}

PageRaster DecodedStream::Raster(size_t page, int width) const {
    PageRaster raster;
    // An unknown page and a faulty page both give the same empty raster; PageFault tells why in
    // the second case.
    if (page >= result.pages.size() || !PageFault(page).empty()) return raster;
    const auto rows = static_cast<int32_t>(RasterRows(page));
    if (width <= 0) width = static_cast<int>(RasterWidth());
    raster.widthPixels = std::max(width, 1);
    for (int p = 0; p < kPlaneCount; ++p) {
        const auto sp = static_cast<size_t>(p);
        PlaneRaster& plane = raster.planes[sp];
        plane.format = formats[sp];
        plane.Resize(PackedBytes(formats[sp], raster.widthPixels), std::max(rows, 1));
        for (const auto& [row, data] : result.pages[page].planes[sp]) {
            // Rows outside the raster are skipped, and a row longer than the plane's line is cut,
            // as happens when the caller asks for a narrower width. Rows absent from the decoded
            // page stay as Resize left them.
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
        // The caller's depths win over the stream's mode, and the default format is used when
        // there is neither.
        d.formats[sp] = depths ? PlaneFormat{(*depths)[sp], 0, -1} : d.modeKnown ? d.mode.planes[sp] : PlaneFormat{};
    }
    Database db;
    std::vector<int32_t> largest;
    // Both sides must be positive, otherwise the limits stay 0 and PageFault skips the paper
    // checks. A side of 21000 becomes 4961 units.
    if (db.Numbers(key::kLargestPaper, largest) && largest.size() == 2 && largest[0] > 0 && largest[1] > 0) {
        // 1/100 mm to 1/600 inch, rounded up.
        d.largestWidth600 = static_cast<int32_t>((int64_t{largest[0]} * 600 + 2539) / 2540);
        d.largestLength600 = static_cast<int32_t>((int64_t{largest[1]} * 600 + 2539) / 2540);
    }
    vxdecode::DecodeOptions options;
    for (int p = 0; p < kPlaneCount; ++p) options.depth[static_cast<size_t>(p)] = d.formats[static_cast<size_t>(p)].depth;
    // The job header's lines per band tells the page mode: 8 is continuous.
    const std::vector<uint8_t>& out = d.framed.output;
    int32_t linesPerBand = 0;
    // Looks for the first job header and takes its seventh parameter byte, which follows five
    // bytes of command header. Writing the bound as i + 11 also keeps streams shorter than that
    // from wrapping the unsigned size.
    for (size_t i = 0; i + 11 < out.size(); ++i)
        if (out[i] == 0x1B && out[i + 1] == 0x28 && out[i + 2] == 'I') {
            linesPerBand = out[i + 11];
            break;
        }
    // Without a known mode or a job header, bandSlots keeps the decoder's default.
    if (d.modeKnown && linesPerBand != 0) options.bandSlots = StreamBandSlots(d.mode, linesPerBand == vxo::kContinuousLinesPerBand);
    if (d.PageLines() > 0) options.pageLines = {ContinuousPageLines(d.PageLines())};
    options.maxDecodedBytes = size_t{512} << 20;
    // A framing fault does not stop decoding: the bytes extracted before it are still decoded, so
    // result may hold pages even when framed is not ok.
    if (!out.empty()) d.result = vxdecode::DecodeStream(out, options);
    return d;
}

}  // namespace vxhost
