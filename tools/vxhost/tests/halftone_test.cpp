/*
 * Checks how the halftoner turns coverage into dot levels and packs them into bytes. Level, the
 * answer for one pixel, is first summed over the 16 by 16 matrix and held against the coverage and
 * the tone curve. Row, which packs a whole line, is then held against Level, so an error in Level
 * would mislead the row tests too. One table of formats drives the average and packing tests; the
 * last test has its own list and repeats it at each vector level.
 */
#include "halftone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "vector_levels.h"

namespace vxhost {
namespace {

TEST(DitherMatrix, HoldsEveryThresholdOnce) {
    std::array<int, 256> seen{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ++seen[DitherThreshold(x, y)];
    // There are 256 cells and 256 counters, so a count of one everywhere means that each value
    // from 0 to 255 occurs and none is repeated.
    for (int v : seen) EXPECT_EQ(v, 1);
    // The matrix repeats every 16 pixels both ways: (19, 37) falls on (3, 5).
    EXPECT_EQ(DitherThreshold(3, 5), DitherThreshold(3 + 16, 5 + 32));
}

struct FormatCase {
    PlaneFormat format;
    int levels;
    uint8_t fullByte;  // a packed byte of full coverage
};
// The full byte holds the top level, one less than the number of levels, in every pixel: five
// levels at depth 4 give 4 and 4, or 0x44, and seven give 0x66.
const FormatCase kFormats[] = {
    {{1, 0}, 2, 0xFF}, {{2, 0}, 4, 0xFF}, {{2, 1}, 4, 0xFF}, {{4, 2}, 5, 0x44}, {{4, 3}, 7, 0x66}, {{4, 0}, 16, 0xFF},
};

TEST(Halftone, LevelsMatchCoverageOnAverage) {
    for (const FormatCase& fc : kFormats) {
        EXPECT_EQ(DotLevels(fc.format), fc.levels);
        PlaneHalftoner h(fc.format, IdentityCurve());
        for (int v : {0, 1, 37, 128, 200, 254, 255}) {
            long sum = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) sum += h.Level(x, y, static_cast<uint8_t>(v));
            const double mean = static_cast<double>(sum) / 256.0;
            const double want = v / 255.0 * (fc.levels - 1);
            // The slack is one step of coverage plus one cell of the matrix. With five levels,
            // coverage 128 wants a mean of 2.008, give or take 0.0196.
            EXPECT_NEAR(mean, want, 1.0 / 255.0 * (fc.levels - 1) + 1.0 / 256.0)
                << "depth " << fc.format.depth << " type " << fc.format.conversionType << " coverage " << v;
            // Blank and solid must be exact, since the slack above would let a stray dot through.
            if (v == 0) { EXPECT_EQ(sum, 0); }
            if (v == 255) { EXPECT_EQ(sum, 256L * (fc.levels - 1)); }
        }
    }
}

TEST(Halftone, PacksPixelsHighBitsFirstAndLeavesTailClear) {
    for (const FormatCase& fc : kFormats) {
        PlaneHalftoner h(fc.format, IdentityCurve());
        const int perByte = 8 / fc.format.depth;
        const int width = 2 * perByte + 1;  // two full bytes and one pixel
        std::vector<uint8_t> coverage(static_cast<size_t>(width), 255);
        // The 0xAA filling shows whether Row clears the unused bits of the last byte or merely
        // leaves them.
        std::vector<uint8_t> out(static_cast<size_t>(PackedBytes(fc.format, width)), 0xAA);
        ASSERT_EQ(out.size(), 3u);
        h.Row(0, coverage, out);
        EXPECT_EQ(out[0], fc.fullByte);
        EXPECT_EQ(out[1], fc.fullByte);
        // Keeps only the first pixel's bits: at depth 4, 0x44 & 0xF0 is 0x40.
        const uint8_t firstPixelOnly = static_cast<uint8_t>(fc.fullByte & ~(0xFF >> fc.format.depth));
        EXPECT_EQ(out[2], firstPixelOnly) << "depth " << fc.format.depth;
    }
}

TEST(Halftone, RowUsesTheMatrixRowAndColumn) {
    PlaneHalftoner h({1, 0}, IdentityCurve());
    std::vector<uint8_t> coverage(16, 128), out(2);
    // Row 21 lies past the matrix and has to wrap to row 5.
    for (int y : {0, 7, 21}) {
        h.Row(y, coverage, out);
        for (int x = 0; x < 16; ++x) {
            // The leftmost pixel is the highest bit: pixel 10 is bit 5 of the second byte.
            const unsigned bit = (static_cast<unsigned>(out[static_cast<size_t>(x / 8)]) >> (7 - x % 8)) & 1u;
            EXPECT_EQ(bit, h.Level(x, y, 128)) << x << "," << y;
        }
    }
}

TEST(Halftone, ToneCurveDecidesTheInk) {
    ToneCurve none{};  // no ink at any coverage
    ToneCurve half = IdentityCurve();
    for (auto& e : half) e = static_cast<uint16_t>(e / 2);
    PlaneHalftoner off({2, 0}, none), halfInk({2, 0}, half), full({2, 0}, IdentityCurve());
    long offSum = 0, halfSum = 0, fullSum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            offSum += off.Level(x, y, 255);
            halfSum += halfInk.Level(x, y, 255);
            fullSum += full.Level(x, y, 255);
        }
    EXPECT_EQ(offSum, 0);
    EXPECT_EQ(fullSum, 256 * 3);
    // The top level is 3 here, so half the ink averages 1.5.
    EXPECT_NEAR(static_cast<double>(halfSum) / 256.0, 1.5, 0.01);
}

TEST(Halftone, InkOfConvertedPatterns) {
    // With conversion type 2 a single set bit is a quarter of the ink; plain formats divide the
    // value by the top level, so 2 of 3 is two thirds.
    EXPECT_DOUBLE_EQ(InkOfPixel({4, 2}, 0x8), 0.25);
    EXPECT_DOUBLE_EQ(InkOfPixel({4, 2}, 0xF), 1.0);
    EXPECT_DOUBLE_EQ(InkOfPixel({4, 3}, 0xE), 5.0 / 6.0);  // 3 + 2
    EXPECT_DOUBLE_EQ(InkOfPixel({2, 0}, 2), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(InkOfPixel({1, 0}, 1), 1.0);
}

// Whole rows, sixteen or thirty-two pixels at a time where the levels allow
// it, equal the level of every pixel packed one by one: each format, rising
// and falling tone curves, widths that end inside a group and inside a byte,
// at every vector level.
TEST(Halftone, RowsEqualTheLevelOfEachPixel) {
    ToneCurve rising = IdentityCurve(), falling{}, flat{};
    for (int i = 0; i < kCurveEntries; ++i) {
        rising[static_cast<size_t>(i)] = static_cast<uint16_t>(std::min(kCurveTop, 8 + i * 19));
        falling[static_cast<size_t>(i)] = static_cast<uint16_t>(kCurveTop - 16 * i);  // levels fall as coverage grows
        flat[static_cast<size_t>(i)] = 2000;
    }
    const PlaneFormat formats[] = {{1, 0, -1}, {2, 0, -1}, {2, 1, -1}, {4, 0, -1}, {4, 2, -1}, {4, 3, -1}, {2, 0, 2}};
    // A fixed seed gives the same coverage on each run, so a failure can be repeated.
    uint32_t seed = 7;
    for (VectorLevel level : LevelsToTest()) {
        // It needs a name to live until the end of the loop body; an unnamed temporary would be
        // gone before the first row.
        const LevelScope scope(level);
        for (const PlaneFormat& f : formats)
            for (const ToneCurve* curve : {&rising, &falling, &flat})
                for (int width : {16, 37, 80, 203, 4800}) {
                    const PlaneHalftoner h(f, *curve);
                    std::vector<uint8_t> coverage(static_cast<size_t>(width));
                    // Takes the top byte because the low bits of such a generator repeat after a
                    // short period; the unsigned product wraps by design.
                    for (uint8_t& c : coverage) c = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
                    for (int y : {0, 5, 31}) {
                        // Bytes that Row fails to write keep 0xA5 and so differ from the expected
                        // row, which starts at zero.
                        std::vector<uint8_t> row(static_cast<size_t>(PackedBytes(f, width)), 0xA5);
                        h.Row(y, coverage, row);
                        std::vector<uint8_t> want(row.size(), 0);
                        for (int x = 0; x < width; ++x) {
                            // At depth 2, pixel 5 is the second in its byte: 8 - 2 * 2 shifts it
                            // by 4.
                            const int shift = 8 - f.depth * (x % (8 / f.depth) + 1);
                            want[static_cast<size_t>(x / (8 / f.depth))] |=
                                static_cast<uint8_t>(h.Level(x, y, coverage[static_cast<size_t>(x)]) << shift);
                        }
                        ASSERT_EQ(row, want) << "depth " << f.depth << " type " << f.conversionType << " width " << width
                                             << " row " << y << " " << LevelName(level);
                    }
                }
    }
}

}  // namespace
}  // namespace vxhost
