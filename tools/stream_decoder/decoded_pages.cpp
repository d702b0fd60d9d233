// Reading the rebuilt pages: rows padded to the plane's width, and per-plane
// summaries for listings.
#include <algorithm>
#include <bit>
#include <string>

#include "stream_decoder.h"

namespace vxdecode {
namespace {

// Null for a page or plane out of range. Callers test for it before they use the plane as an index
// into the layout's arrays.
const PlaneRows* Plane(const DecodeResult& r, size_t page, int plane) {
    if (page >= r.pages.size() || plane < 0 || plane > 3) return nullptr;
    return &r.pages[page].planes[static_cast<size_t>(plane)];
}

// Pixels of value other than 0 in one byte at `depth` bits per pixel.
int InkPixels(uint8_t b, int32_t depth) {
    if (depth == 1) return std::popcount(b);
    int n = 0;
    const unsigned mask = (1u << depth) - 1;
    // At depth 2 the mask is 3, and 0x31 splits into 1, 0, 3, 0 from the low end: two ink pixels.
    // The depth is the loop's step, so it must be above 0.
    for (int shift = 0; shift < 8; shift += depth) n += ((static_cast<unsigned>(b) >> shift) & mask) != 0;
    return n;
}

}  // namespace

// Stored rows have lost their trailing zero bytes, so they are copied over a zeroed row of full
// width. A row that was not stored comes back all zero; a bad page or plane gives an empty vector.
std::vector<uint8_t> DecodeResult::Row(size_t page, int plane, int32_t row) const {
    const PlaneRows* rows = Plane(*this, page, plane);
    if (rows == nullptr) return {};
    std::vector<uint8_t> out(layout.rowBytes[static_cast<size_t>(plane)], 0);
    if (const auto it = rows->find(row); it != rows->end())
        std::copy_n(it->second.begin(), std::min(it->second.size(), out.size()), out.begin());
    return out;
}

PlaneSummary DecodeResult::Summary(size_t page, int plane) const {
    PlaneSummary s;
    const PlaneRows* rows = Plane(*this, page, plane);
    if (rows == nullptr) return s;
    const int32_t depth = layout.depth[static_cast<size_t>(plane)];
    for (const auto& [row, bytes] : *rows) {
        int64_t pixels = 0;
        for (uint8_t b : bytes) pixels += InkPixels(b, depth);
        if (pixels == 0) continue;
        ++s.rowsWithInk;
        s.inkPixels += pixels;
        // First and last are taken from the order of the walk, which relies on the rows coming in
        // ascending order.
        if (s.firstInkRow < 0) s.firstInkRow = row;
        s.lastInkRow = row;
    }
    return s;
}

// Rows up to the lowest ink of the four planes: last ink rows 99 and 120 give 121. Blank rows
// below that are not counted.
int32_t DecodeResult::RowCount(size_t page) const {
    int32_t count = 0;
    for (int plane = 0; plane < 4; ++plane) count = std::max(count, Summary(page, plane).lastInkRow + 1);
    return count;
}

std::string DescribePage(const DecodeResult& result, size_t page) {
    if (page >= result.pages.size()) return {};
    static constexpr const char* kPlanes[] = {"K", "Y", "M", "C"};
    std::string line = "page " + std::to_string(page + 1) + " at " + std::to_string(result.pages[page].offset) + ", " +
                       std::to_string(result.RowCount(page)) + " rows";
    for (int plane = 0; plane < 4; ++plane) {
        const PlaneSummary s = result.Summary(page, plane);
        line += std::string("; ") + kPlanes[plane] + ": " + std::to_string(s.rowsWithInk) + " rows with ink, " +
                std::to_string(s.inkPixels) + " ink pixels";
    }
    return line;
}

}  // namespace vxdecode
