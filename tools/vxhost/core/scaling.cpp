#include "scaling.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace vxhost {

Placement FitInside(int srcWidth, int srcHeight, int areaWidth, int areaHeight) {
    Placement p;
    if (srcWidth <= 0 || srcHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return p;
    // Compare aspect ratios in 64-bit integers: srcW/srcH against areaW/areaH.
    const int64_t lhs = int64_t{srcWidth} * areaHeight;
    const int64_t rhs = int64_t{areaWidth} * srcHeight;
    if (lhs >= rhs) {  // limited by the width
        p.width = areaWidth;
        p.height = static_cast<int>(std::max<int64_t>(1, (int64_t{areaWidth} * srcHeight + srcWidth / 2) / srcWidth));
    } else {
        p.height = areaHeight;
        p.width = static_cast<int>(std::max<int64_t>(1, (int64_t{areaHeight} * srcWidth + srcHeight / 2) / srcHeight));
    }
    p.width = std::min(p.width, areaWidth);
    p.height = std::min(p.height, areaHeight);
    p.x = (areaWidth - p.width) / 2;
    p.y = 0;
    return p;
}

ScaleTaps::ScaleTaps(int srcSize, int outSize) {
    const double scale = static_cast<double>(outSize) / srcSize;
    constexpr double support = 1.0;  // half-width of the enlarging triangle, source pixels
    ranges_.resize(static_cast<size_t>(outSize));
    std::vector<double> w;
    for (int o = 0; o < outSize; ++o) {
        // Enlarging: a triangle one source pixel wide on each side (bilinear).
        // Reducing: each source pixel weighs by how much of it the output pixel covers.
        const double centre = (o + 0.5) / scale - 0.5;
        const double from = o / scale, to = (o + 1) / scale;
        const int lo = scale >= 1.0 ? static_cast<int>(std::floor(centre - support)) + 1 : static_cast<int>(std::floor(from));
        const int hi = scale >= 1.0 ? static_cast<int>(std::ceil(centre + support)) - 1 : static_cast<int>(std::ceil(to)) - 1;
        w.clear();
        double sum = 0;
        for (int s = lo; s <= hi; ++s) {
            double weight = 0;
            if (scale >= 1.0) {
                const double d = std::abs(s - centre) / support;
                weight = d < 1.0 ? 1.0 - d : 0.0;
            } else {
                weight = std::max(0.0, std::min<double>(s + 1, to) - std::max<double>(s, from));
            }
            w.push_back(weight);
            sum += weight;
        }
        Range t{static_cast<int>(pool_.size()), 0};
        int32_t given = 0;
        int last = -1;
        for (int s = lo, i = 0; s <= hi; ++s, ++i) {
            if (w[static_cast<size_t>(i)] <= 0.0) continue;
            const int index = std::clamp(s, 0, srcSize - 1);  // edges repeat the border pixel
            const auto weight = static_cast<int32_t>(std::lround(w[static_cast<size_t>(i)] / sum * 65536.0));
            pool_.push_back({index, weight});
            given += weight;
            last = static_cast<int>(pool_.size()) - 1;
            ++t.count;
        }
        if (last < 0) {  // the centre lies exactly on a pixel of a 1:1 grid
            pool_.push_back({std::clamp(static_cast<int>(std::lround(centre)), 0, srcSize - 1), 65536});
            t.count = 1;
        } else {
            pool_[static_cast<size_t>(last)].weight += 65536 - given;  // exact unit sum
        }
        ranges_[static_cast<size_t>(o)] = t;
        span_ = std::max(span_, pool_.back().index - pool_[static_cast<size_t>(t.first)].index + 1);
    }
    most_ = 2;  // the loops of two taps serve one-tap pixels too
    for (const Range& r : ranges_) most_ = std::max(most_, r.count);
    most_ = std::min(most_, static_cast<int>(kMostTaps));
    paddedIndex_.resize(ranges_.size() * static_cast<size_t>(most_));
    paddedWeight_.resize(ranges_.size() * static_cast<size_t>(most_));
    for (size_t o = 0; o < ranges_.size(); ++o) {
        const auto taps = Of(static_cast<int>(o));
        for (size_t j = 0; j < static_cast<size_t>(most_); ++j) {
            const bool real = j < taps.size();
            paddedIndex_[o * static_cast<size_t>(most_) + j] = real ? taps[j].index : taps.back().index;
            paddedWeight_[o * static_cast<size_t>(most_) + j] = real ? taps[j].weight : 0;
        }
        for (const Tap& t : taps) nonNegative_ = nonNegative_ && t.weight >= 0;
    }
}

namespace {

// A fixed number of taps K and of channels C: the loops the compiler unrolls.
// Two taps, three channels: an enlarged colour row.
void AcrossTwoRgb(const uint8_t* __restrict row, const ScaleTaps& taps, int32_t* __restrict out) {
    const auto n = static_cast<size_t>(taps.OutSize());
    const int* __restrict index = taps.PaddedIndex(0);
    const int32_t* __restrict weight = taps.PaddedWeight(0);
    for (size_t x = 0; x < n; ++x) {
        const uint8_t* a = row + static_cast<size_t>(index[2 * x]) * 3;
        const uint8_t* b = row + static_cast<size_t>(index[2 * x + 1]) * 3;
        const int32_t wa = weight[2 * x], wb = weight[2 * x + 1];
        const int32_t r = wa * a[0] + wb * b[0];
        const int32_t g = wa * a[1] + wb * b[1];
        const int32_t bl = wa * a[2] + wb * b[2];
        out[3 * x] = r;
        out[3 * x + 1] = g;
        out[3 * x + 2] = bl;
    }
}

}  // namespace

void ResampleAcross(const uint8_t* row, int channels, const ScaleTaps& taps, int32_t* out) {
    // Padding to two taps with a zero weight leaves every sum as it is.
    const int k = taps.MostTaps();
    if (channels == 3 && k <= 2) return AcrossTwoRgb(row, taps, out);
    const int c = channels;
    for (int x = 0; x < taps.OutSize(); ++x) {
        const auto tx = taps.Of(x);
        for (int ch = 0; ch < c; ++ch) {
            int32_t h = 0;
            for (const ScaleTaps::Tap& vx : tx) h += vx.weight * row[static_cast<size_t>(vx.index * c + ch)];
            out[static_cast<size_t>(x * c + ch)] = h;
        }
    }
}

void ResampleDown(std::span<const ScaleTaps::Tap> taps, const int32_t* const* rows, size_t n, uint8_t* dst) {
    const size_t count = std::min(taps.size(), kMostTaps);
    if (count == 1) {
        const int32_t* r0 = rows[0];
        size_t i = 0;
#if defined(__SSE2__)
        // clamp((v + 32768) >> 16, 0, 255), sixteen at a time: the saturating packs clamp.
        const __m128i half = _mm_set1_epi32(32768);
        for (; i + 16 <= n; i += 16) {
            __m128i q[4];
            for (size_t j = 0; j < 4; ++j)
                q[j] = _mm_srai_epi32(
                    _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i + 4 * j)), half), 16);
            const __m128i words = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), words);
        }
#endif
        for (; i < n; ++i) dst[i] = static_cast<uint8_t>(std::clamp((r0[i] + 32768) >> 16, 0, 255));
        return;
    }
    if (count == 2) {
        const int32_t *r0 = rows[0], *r1 = rows[1];
        const int64_t w0 = taps[0].weight, w1 = taps[1].weight;
        size_t i = 0;
#if defined(__SSE2__)
        // With weights and values not negative, (r0 w0 + r1 w1 + 2^31) >> 32 in
        // unsigned 64-bit lanes, two products at a time.
        if (w0 >= 0 && w1 >= 0) {
            const __m128i vw0 = _mm_set1_epi32(static_cast<int32_t>(w0)), vw1 = _mm_set1_epi32(static_cast<int32_t>(w1));
            const __m128i round = _mm_set1_epi64x(int64_t{1} << 31);
            const __m128i high = _mm_set_epi32(-1, 0, -1, 0);
            for (; i + 16 <= n; i += 16) {
                __m128i q[4];
                bool negative = false;
                for (size_t j = 0; j < 4; ++j) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i + 4 * j));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i + 4 * j));
                    negative = negative || _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(a, b))) != 0;
                    const __m128i even = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a, vw0), _mm_mul_epu32(b, vw1)), round);
                    const __m128i odd = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), vw0),
                                                                    _mm_mul_epu32(_mm_srli_epi64(b, 32), vw1)),
                                                      round);
                    q[j] = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, high));
                }
                if (negative) break;  // left to the exact loop below
                const __m128i words = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), words);
            }
        }
#endif
        for (; i < n; ++i) {
            const int64_t v = (r0[i] * w0 + r1[i] * w1 + (int64_t{1} << 31)) >> 32;
            dst[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        int64_t acc = 0;
        for (size_t j = 0; j < count; ++j) acc += rows[j][i] * int64_t{taps[j].weight};
        const int64_t v = (acc + (int64_t{1} << 31)) >> 32;
        dst[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
}

ScaledRows::ScaledRows(const ScaleTaps& x, const ScaleTaps& y, int channels)
    : x_(x), y_(y), channels_(channels),
      width_(static_cast<size_t>(x.OutSize()) * static_cast<size_t>(channels)),
      cache_(std::min(static_cast<size_t>(y.Span()), kMostTaps) + 1) {}

RowScaler::RowScaler(const Image& source, int outWidth, int outHeight)
    : source_(source), x_(source.width, outWidth), y_(source.height, outHeight), rows_(x_, y_, source.channels) {}

void RowScaler::Row(int y, std::span<uint8_t> out) const {
    rows_.Row(y, [this](int i) { return source_.Row(i); }, out.data());
}

}  // namespace vxhost
