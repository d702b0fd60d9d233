// The unfiltering kernels against a plain byte-by-byte unfiltering: one row
// at a time and several at once, whole rows and parts of rows, for every
// pair of filter types on consecutive rows, at every vector level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "png_unfilter.h"
#include "vector_levels.h"

namespace vxhost {
namespace {

using Bytes = std::vector<uint8_t>;

// The unfiltered rows of a picture stored as rows of `rowBytes` bytes, each
// after its filter type byte, byte by byte as the format defines them.
Bytes Reference(const Bytes& stored, size_t rowBytes, size_t bpp) {
    const size_t stride = rowBytes + 1, height = stored.size() / stride;
    Bytes out(height * rowBytes);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = &stored[y * stride + 1];
        uint8_t* row = &out[y * rowBytes];
        const uint8_t* above = y > 0 ? row - rowBytes : nullptr;
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = above ? above[i] : 0, c = above && i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (stored[y * stride]) {
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: break;
            }
            row[i] = static_cast<uint8_t>(in[i] + predicted);
        }
    }
    return out;
}

// Every ordered pair of the five filter types, each on two consecutive rows
// that start at an even row.
Bytes EveryPairOfFilters() {
    Bytes filters;
    for (int f = 0; f < kPngFilterCount; ++f)
        for (int g = 0; g < kPngFilterCount; ++g) filters.insert(filters.end(), {static_cast<uint8_t>(f), static_cast<uint8_t>(g)});
    return filters;
}

// Rows with those filter types: bytes of full range, and in some rows small
// ones, which make the Paeth ties and the Average carries.
Bytes Stored(const Bytes& filters, size_t rowBytes, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes stored;
    for (size_t y = 0; y < filters.size(); ++y) {
        stored.push_back(filters[y]);
        const int mask = y % 3 == 1 ? 3 : 255;
        for (size_t i = 0; i < rowBytes; ++i) stored.push_back(static_cast<uint8_t>(random() & static_cast<unsigned>(mask)));
    }
    return stored;
}

Bytes Unfiltered(const Bytes& rows, size_t rowBytes) {
    const size_t stride = rowBytes + 1;
    Bytes out;
    for (size_t at = 0; at < rows.size(); at += stride) out.insert(out.end(), rows.begin() + static_cast<long>(at + 1), rows.begin() + static_cast<long>(at + stride));
    return out;
}

// Unfilters `stored` in place as a decoder does: `together` rows at a time
// (0 for UnfilterPngRow, one row at a time; the first group `lead` rows),
// each group a part of `segment` bytes at a time, left to right. Checks that
// each call leaves the bytes after its part as they were.
void Decode(Bytes& rows, size_t rowBytes, size_t bpp, int together, int lead, size_t segment) {
    const size_t stride = rowBytes + 1, height = rows.size() / stride;
    const Bytes zeros(rowBytes, 0);
    for (size_t y = 0; y < height;) {
        const int count = together == 0 ? 1 : static_cast<int>(std::min<size_t>(static_cast<size_t>(y == 0 && lead > 0 ? lead : together), height - y));
        Bytes filters;
        for (int k = 0; k < count; ++k) filters.push_back(rows[(y + static_cast<size_t>(k)) * stride]);
        uint8_t* first = &rows[y * stride + 1];
        const uint8_t* above = y > 0 ? first - stride : zeros.data();
        for (size_t begin = 0; begin < rowBytes; begin += segment) {
            const size_t end = std::min(rowBytes, begin + segment);
            const Bytes before(rows.begin() + static_cast<long>(y * stride), rows.begin() + static_cast<long>((y + static_cast<size_t>(count)) * stride));
            if (together == 0) {
                UnfilterPngRow(filters[0], first, above, begin, end, bpp);
            } else {
                UnfilterPngRows(filters.data(), count, first, stride, above, begin, end, bpp);
            }
            for (int k = 0; k < count; ++k)
                for (size_t i = end; i < rowBytes; ++i)
                    ASSERT_EQ(rows[(y + static_cast<size_t>(k)) * stride + 1 + i], before[static_cast<size_t>(k) * stride + 1 + i])
                        << "row " << y + static_cast<size_t>(k) << " byte " << i << " written past " << end;
        }
        y += static_cast<size_t>(count);
    }
}

TEST(PngUnfilter, EveryPairOfFiltersOneRowAndSeveralAtOnceGiveTheFormatsBytes) {
    const Bytes filters = EveryPairOfFilters();
    struct Way {
        int together, lead;
    };
    // One row at a time; pairs from the first row (each pair of filters taken
    // together) and from the second; three at a time; all the rows at once.
    const Way ways[] = {{0, 0}, {2, 0}, {2, 1}, {3, 0}, {1000, 0}};
    for (VectorLevel level : LevelsToTest()) {
        LevelScope scope(level);
        for (size_t bpp : {size_t{1}, size_t{3}})
            // Widths about the blocks' sizes (16 bytes; five pixels of three)
            // and the wavefront's part of a row, and one pixel.
            for (size_t width : {1u, 2u, 5u, 6u, 7u, 11u, 15u, 16u, 17u, 31u, 33u, 101u, 256u, 257u, 300u}) {
                const size_t rowBytes = width * bpp;
                const Bytes stored = Stored(filters, rowBytes, static_cast<uint32_t>(width * 7 + bpp));
                const Bytes want = Reference(stored, rowBytes, bpp);
                for (const Way& way : ways)
                    for (size_t segment : {rowBytes, 768 / bpp * bpp, 7 * bpp, 18 * bpp}) {
                        Bytes rows = stored;
                        Decode(rows, rowBytes, bpp, way.together, way.lead, segment);
                        ASSERT_EQ(Unfiltered(rows, rowBytes), want)
                            << LevelName(level) << " bpp " << bpp << " width " << width << " rows together " << way.together
                            << " first " << way.lead << " part " << segment;
                    }
            }
    }
}

// A picture of one row, above it zeros, with each filter type.
TEST(PngUnfilter, OneRowPictures) {
    for (VectorLevel level : LevelsToTest()) {
        LevelScope scope(level);
        for (size_t bpp : {size_t{1}, size_t{3}})
            for (int f = 0; f < kPngFilterCount; ++f) {
                const size_t rowBytes = 40 * bpp;
                const Bytes stored = Stored({static_cast<uint8_t>(f)}, rowBytes, static_cast<uint32_t>(f));
                for (int together : {0, 2}) {
                    Bytes rows = stored;
                    Decode(rows, rowBytes, bpp, together, 0, rowBytes);
                    EXPECT_EQ(Unfiltered(rows, rowBytes), Reference(stored, rowBytes, bpp)) << "filter " << f << " bpp " << bpp;
                }
            }
    }
}

}  // namespace
}  // namespace vxhost
