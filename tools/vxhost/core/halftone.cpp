#include "halftone.h"

#include <algorithm>
#include <bit>

namespace vxhost {

namespace {

// Bayer's recursive ordered-dither matrix, 16 x 16: the threshold of a cell
// is its bit-reversed interleave of (x ^ y, y).
constexpr std::array<uint8_t, 256> MakeBayer() {
    std::array<uint8_t, 256> m{};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int a = x ^ y, b = y;
            int v = 0;
            for (int bit = 0; bit < 4; ++bit) {
                v |= ((a >> bit) & 1) << (7 - 2 * bit);
                v |= ((b >> bit) & 1) << (6 - 2 * bit);
            }
            m[static_cast<size_t>(y * 16 + x)] = static_cast<uint8_t>(v);
        }
    }
    return m;
}
constexpr std::array<uint8_t, 256> kBayer = MakeBayer();

}  // namespace

ToneCurve IdentityCurve() {
    ToneCurve c{};
    for (int i = 0; i < kCurveEntries; ++i) c[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
    return c;
}

uint8_t DitherThreshold(int x, int y) { return kBayer[static_cast<size_t>((y & 15) * 16 + (x & 15))]; }

int DotLevels(const PlaneFormat& f) {
    if (f.maxLevel >= 0) return f.maxLevel + 1;
    switch (f.conversionType) {
        case 1: return 4;
        case 2: return 5;
        case 3: return 7;
        default: return 1 << f.depth;
    }
}

int PackedBytes(const PlaneFormat& f, int width) {
    const int perByte = 8 / f.depth;
    return (width + perByte - 1) / perByte;
}

double InkOfPixel(const PlaneFormat& f, unsigned v) {
    switch (f.conversionType) {
        case 2: return std::popcount(v & 15u) / 4.0;
        case 3: return (((v >> 2) & 3u) + (v & 3u)) / 6.0;
        default: return static_cast<double>(v) / ((1u << f.depth) - 1u);
    }
}

PlaneHalftoner::PlaneHalftoner(const PlaneFormat& format, const ToneCurve& curve)
    : format_(format), levels_(256 * 256) {
    const int top = DotLevels(format) - 1;
    for (int cell = 0; cell < 256; ++cell) {
        // Thresholds strictly inside (0, 1) so that no ink stays no ink and full stays full.
        const int threshold = 2 * kBayer[static_cast<size_t>(cell)] + 1;  // 1..511 of 512
        for (int v = 0; v < 256; ++v) {
            const int ink = std::min<int>(curve[static_cast<size_t>(v)], kCurveTop);
            // ink * top / 4080 = base + frac / 4080, compare frac with the threshold on a 512 scale.
            const int scaled = ink * top;
            const int base = scaled / kCurveTop;
            const int frac = scaled % kCurveTop;
            const int level = base + (frac * 512 > threshold * kCurveTop ? 1 : 0);
            levels_[static_cast<size_t>(cell * 256 + v)] = static_cast<uint8_t>(std::min(level, top));
        }
    }
}

uint8_t PlaneHalftoner::Level(int x, int y, uint8_t value) const {
    return levels_[static_cast<size_t>(((y & 15) * 16 + (x & 15)) * 256 + value)];
}

void PlaneHalftoner::Row(int y, std::span<const uint8_t> coverage, std::span<uint8_t> out) const {
    const uint8_t* rowLevels = levels_.data() + static_cast<size_t>((y & 15) * 16) * 256;
    const int depth = format_.depth;
    const size_t perByte = static_cast<size_t>(8 / depth);
    const size_t width = coverage.size();
    const uint8_t* cov = coverage.data();
    for (size_t byte = 0; byte < out.size(); ++byte) {
        unsigned packed = 0;
        const size_t x0 = byte * perByte;
        for (size_t k = 0; k < perByte; ++k) {
            const size_t x = x0 + k;
            const unsigned level = x < width ? rowLevels[(x & 15) * 256 + cov[x]] : 0u;
            packed = (packed << depth) | level;
        }
        out[byte] = static_cast<uint8_t>(packed);
    }
}

}  // namespace vxhost
