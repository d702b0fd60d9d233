/*
 * Turns bands of picture lines into packed, halftoned planes. A PagePlan fixes placement, scaling
 * taps and band height for a page, and its source-row queries tell which rows a Band must point
 * to. BandMaker::Make then scales, separates and halftones the band's lines and records where
 * their ink lies. Make only reads the plan but writes its own scratch, so threads working at once
 * need a BandMaker and a Band each.
 */
#include "page_bands.h"

#include <algorithm>
#include <bit>
#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxhost {

namespace {

// Output lines of a full band; a reduced picture gets shorter bands, so a
// band never reads many more source rows than this.
constexpr int kBandLines = 64;

// The first non-zero byte of [from, to), or `to`; sixteen bytes at a time.
const uint8_t* FirstNonZero(const uint8_t* from, const uint8_t* to) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; to - from >= 16; from += 16) {
        const auto zeros = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), zero)));
        // The mask has a 1 for each zero byte, the lowest address in bit 0, so trailing ones count
        // the zeros to skip: 0xFFF7 gives 3.
        if (zeros != 0xFFFFu) return from + std::countr_one(zeros);
    }
#endif
    return std::find_if(from, to, [](uint8_t b) { return b != 0; });
}

// The last non-zero byte of [from, to), which holds one.
const uint8_t* LastNonZero(const uint8_t* from, const uint8_t* to) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; to - from >= 16; to -= 16) {
        const auto zeros = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to - 16)), zero)));
        // With the mask at the top of the word, leading ones count the zero bytes at the end:
        // 0xEFFF gives 3, so to - 4.
        if (zeros != 0xFFFFu) return to - 1 - std::countl_one(zeros << 16);
    }
#endif
    // The loop has no lower bound of its own; it ends because InkOf passes a range that begins at
    // a non-zero byte.
    const uint8_t* last = to - 1;
    while (*last == 0) --last;
    return last;
}

// Where a packed line's ink lies: first and last non-zero byte.
PlaneInk InkOf(const uint8_t* packed, int bytes, int depth, int width) {
    PlaneInk ink;
    const uint8_t* end = packed + bytes;
    const uint8_t* first = FirstNonZero(packed, end);
    if (first == end) {
        ink.left = static_cast<int16_t>(width);
        return ink;
    }
    const uint8_t* last = LastNonZero(first, end);
    // Margins are counted in whole bytes, so they can be short of the blank run but do not cut
    // into ink. At depth 1 and width 100, first byte 2 and last byte 11 give left 16 and right 100
    // - 96 = 4; last byte 12 would give -4, hence the floor of 0.
    const int perByte = 8 / depth;
    ink.any = true;
    ink.left = static_cast<int16_t>((first - packed) * perByte);
    ink.right = static_cast<int16_t>(std::max<int64_t>(0, width - (last - packed + 1) * perByte));
    return ink;
}

}  // namespace

// The halftoners are kept by reference and must outlive the plan. The initialisers rely on the
// members' declared order: passThrough reads place, and x and y read passThrough.
PagePlan::PagePlan(const JobSettings& job, const std::array<PlaneHalftoner, kPlaneCount>& h, int srcWidth,
                   int srcHeight, int ch)
    : halftoners(h),
      place(FitInside(srcWidth, srcHeight, job.areaWidth, job.areaHeight)),
      channels(ch),
      areaWidth(job.areaWidth),
      grey(job.monochrome || job.bitsPerPixel == 8),
      passThrough(place.width == srcWidth && place.height == srcHeight),
      x(passThrough ? 1 : srcWidth, passThrough ? 1 : place.width),
      y(passThrough ? 1 : srcHeight, passThrough ? 1 : place.height) {
    for (size_t p = 0; p < kPlaneCount; ++p) {
        bytesPerLine[p] = PackedBytes(job.planes[p], job.areaWidth);
        depth[p] = job.planes[p].depth;
    }
    // Source rows per line, rounded up: 1000 rows onto 400 lines give 3, so a band has 64 / 3 = 21
    // lines. A reduction beyond 64 to 1 still gets one line.
    const int64_t perLine = passThrough ? 1 : std::max<int64_t>(1, (int64_t{srcHeight} + place.height - 1) / place.height);
    bandLines = static_cast<int>(std::max<int64_t>(1, kBandLines / perLine));
}

int PagePlan::FirstSource(int first) const { return passThrough ? first : y.FirstSource(first); }

int PagePlan::LastSource(int first, int lines) const {
    const int lastLine = first + lines - 1;
    return passThrough ? lastLine : y.LastSource(lastLine);
}

int PagePlan::LinesMadeFrom(int first, int lines, int rows) const {
    // `rows` counts from the top of the picture, not from `first`: unscaled, first 10 and rows 30
    // give at most 20 lines.
    int n = 0;
    while (n < lines && LastSource(first + n, 1) < rows) ++n;
    return n;
}

void BandMaker::Make(const PagePlan& plan, Band& band) {
    const auto start = std::chrono::steady_clock::now();
    const auto width = static_cast<size_t>(plan.place.width);
    const size_t rowBytes = width * static_cast<size_t>(plan.channels);
    scaled_.resize(2 * rowBytes);
    // Separation is given only the picture's columns, so the margins beside it keep this zero.
    for (auto& c : coverage_) c.assign(static_cast<size_t>(plan.areaWidth), 0);
    for (size_t p = 0; p < kPlaneCount; ++p)
        band.packed[p].resize(static_cast<size_t>(band.lines) * static_cast<size_t>(plan.bytesPerLine[p]));
    band.ink.resize(static_cast<size_t>(band.lines));
    if (!plan.passThrough) rows_.Bind(plan.x, plan.y, plan.channels);
    const auto sourceRow = [&](int i) { return band.sources[static_cast<size_t>(i - band.firstSource)]; };
    std::array<std::span<uint8_t>, kPlaneCount> spans;
    for (size_t p = 0; p < kPlaneCount; ++p)
        spans[p] = std::span<uint8_t>(coverage_[p]).subspan(static_cast<size_t>(plan.place.x), width);
    // Separates, halftones and packs line i of the band from its pixels.
    const auto finish = [&](int i, const uint8_t* pixels) {
        if (plan.passThrough)
            SeparateRow({pixels, rowBytes}, plan.channels, plan.grey, spans);
        else
            SeparatePlanes(pixels, plan.channels, plan.grey, spans);
        // Numbered within the printable area, not the band, so the halftoner gets the same number
        // wherever the bands are cut.
        const int line = plan.place.y + band.first + i;
        for (size_t p = 0; p < kPlaneCount; ++p) {
            uint8_t* out = band.Packed(i, static_cast<int>(p), plan);
            const auto bytes = static_cast<size_t>(plan.bytesPerLine[p]);
            plan.halftoners[p].Row(line, coverage_[p], {out, bytes});
            band.ink[static_cast<size_t>(i)][p] = InkOf(out, plan.bytesPerLine[p], plan.depth[p], plan.areaWidth);
        }
    };
    // The branches advance i by one or two; a line left without a partner in the band is made
    // singly.
    for (int i = 0; i < band.lines;) {
        const int sy = band.first + i;
        if (plan.passThrough) {
            finish(i++, sourceRow(sy));
        } else if (i + 1 < band.lines && rows_.SharesSources(sy)) {
            // Two lines from the same two source rows: they are read once.
            rows_.TwoPlanes(sy, sourceRow, scaled_.data());
            finish(i, scaled_.data());
            finish(i + 1, scaled_.data() + rowBytes);
            i += 2;
        } else {
            rows_.Planes(sy, sourceRow, scaled_.data());
            finish(i++, scaled_.data());
        }
    }
    band.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vxhost
