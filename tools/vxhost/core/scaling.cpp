#include "scaling.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "vector_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace vxhost {

Placement FitInside(int srcWidth, int srcHeight, int areaWidth, int areaHeight) {
    Placement p;
    // A size of zero or less answers an all-zero Placement, which also keeps the divisions below
    // from a zero divisor.
    if (srcWidth <= 0 || srcHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return p;
    // Compare aspect ratios in 64-bit integers: srcW/srcH against areaW/areaH.
    const int64_t lhs = int64_t{srcWidth} * areaHeight;
    const int64_t rhs = int64_t{areaWidth} * srcHeight;
    // A 3000 x 2000 picture in a 4800 x 6000 area compares 18,000,000 with 9,600,000, so the width
    // limits it and the result is 4800 x 3200.
    if (lhs >= rhs) {  // limited by the width
        p.width = areaWidth;
        // Adding half the divisor rounds to the nearest pixel. The lower bound of 1 keeps very
        // flat pictures visible: 10000 x 1 in 100 x 100 would otherwise get height 0.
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

// Builds the normalised weights of every output pixel, then the padded and quad tables derived
// from them. srcSize must be positive, as it is a divisor here and srcSize - 1 is the upper bound
// of the clamps below.
ScaleTaps::ScaleTaps(int srcSize, int outSize) : srcSize_(srcSize) {
    const double scale = static_cast<double>(outSize) / srcSize;
    constexpr double support = 1.0;  // half-width of the enlarging triangle, source pixels
    ranges_.resize(static_cast<size_t>(outSize));
    std::vector<double> w;
    for (int o = 0; o < outSize; ++o) {
        // Enlarging: a triangle one source pixel wide on each side (bilinear).
        // Reducing: each source pixel weighs by how much of it the output pixel covers.
        const double centre = (o + 0.5) / scale - 0.5;
        // Reducing 3 pixels to 2, output pixel 0 covers the source from 0 to 1.5: pixel 0 wholly
        // and pixel 1 by half. The weights 1 and 0.5 become 43691 and 21845 of 65536.
        const double from = o / scale, to = (o + 1) / scale;
        // Enlarging 2 pixels to 4, output pixel 1 has its centre at 1.5 / 2 - 0.5 = 0.25, so lo is
        // 0 and hi is 1. The weights 0.75 and 0.25 become 49152 and 16384.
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
        // The taps of one output pixel are contiguous in the pool. The range starts at the pool's
        // present end and grows as taps with a positive weight are added.
        Range t{static_cast<int>(pool_.size()), 0};
        int32_t given = 0;
        int last = -1;
        for (int s = lo, i = 0; s <= hi; ++s, ++i) {
            if (w[static_cast<size_t>(i)] <= 0.0) continue;
            // In the 2 to 4 example, output pixel 0 has its centre at -0.25 and weighs source
            // pixels -1 and 0. Both become index 0, so one output pixel can hold two taps with the
            // same index.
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
            // Rounding each weight alone can miss the unit sum: 3 pixels reduced to 1 give three
            // times 21845, which is 65535, so the last tap becomes 21846. Without this an even
            // tone could shift slightly when scaled.
            pool_[static_cast<size_t>(last)].weight += 65536 - given;  // exact unit sum
        }
        ranges_[static_cast<size_t>(o)] = t;
        // Taps are added in increasing source order, so the newest tap and the first of the range
        // bound the source pixels used. ScaledRows::Bind sizes its cache from this span.
        span_ = std::max(span_, pool_.back().index - pool_[static_cast<size_t>(t.first)].index + 1);
    }
    most_ = 2;  // the loops of two taps serve one-tap pixels too
    for (const Range& r : ranges_) most_ = std::max(most_, r.count);
    most_ = std::min(most_, static_cast<int>(kMostTaps));
    // The tables are flat, with the entries of output pixel o starting at o * most_. Padding
    // repeats the last real index, so a fixed-length loop still reads a valid source pixel, and
    // its zero weight adds nothing.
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
    MakeQuads();
}

void ScaleTaps::MakeQuads() {
    if (most_ > 2) return;
    const size_t quads = ranges_.size() / 4;
    quadBase_.resize(quads);
    quadShuffle1_.resize(quads * 16);
    quadShuffle3_.resize(quads * 16);
    quadHigh_.resize(quads * 8);
    quadLow_.resize(quads * 8);
    bool spread3 = false;
    for (size_t q = 0; q < quads; ++q) {
        const int base = paddedIndex_[8 * q];
        quadBase_[q] = base;
        for (size_t j = 0; j < 8; ++j) {  // pixel j / 2, tap j % 2
            const int offset = paddedIndex_[8 * q + j] - base;
            if (offset < 0 || offset > 15) return;
            spread3 = spread3 || offset > 5;
            quadShuffle1_[16 * q + 2 * j] = static_cast<uint8_t>(offset);
            quadShuffle3_[16 * q + 2 * j] = static_cast<uint8_t>(3 * offset);
            quadShuffle1_[16 * q + 2 * j + 1] = quadShuffle3_[16 * q + 2 * j + 1] = 0x80;  // a zero high byte
            const int32_t weight = paddedWeight_[8 * q + j];
            quadHigh_[8 * q + j] = static_cast<int16_t>(weight >> 8);
            quadLow_[8 * q + j] = static_cast<int16_t>(weight & 255);
        }
    }
    // Bases never decrease: the quads inside a row are the first ones.
    while (quadsInside1_ < quads && int64_t{quadBase_[quadsInside1_]} + 16 <= srcSize_) ++quadsInside1_;
    while (!spread3 && quadsInside3_ < quads && 3 * int64_t{quadBase_[quadsInside3_]} + 2 + 16 <= 3 * int64_t{srcSize_})
        ++quadsInside3_;
    MakeOctets();
}

void ScaleTaps::MakeOctets() {
    const size_t octets = quadBase_.size() / 2;
    octetShuffle1_.resize(octets * 32);
    octetShuffle3_.resize(octets * 32);
    bool spread1 = false, spread3 = false;
    for (size_t o = 0; o < octets; ++o) {
        const int base = quadBase_[2 * o];
        for (size_t j = 0; j < 16; ++j) {  // quad j / 8, pixel j / 2 % 4, tap j % 2
            const int offset = paddedIndex_[16 * o + j] - base;
            spread1 = spread1 || offset > 15;
            spread3 = spread3 || offset > 5;
            const size_t at = 32 * o + 16 * (j / 8) + 2 * (j % 8);
            octetShuffle1_[at] = static_cast<uint8_t>(std::min(offset, 15));
            octetShuffle3_[at] = static_cast<uint8_t>(3 * std::min(offset, 5));
            octetShuffle1_[at + 1] = octetShuffle3_[at + 1] = 0x80;  // a zero high byte
        }
    }
    // An octet's 16 bytes from its first pixel (and channel) lie inside the row.
    while (!spread1 && octetsInside1_ < octets && int64_t{quadBase_[2 * octetsInside1_]} + 16 <= srcSize_)
        ++octetsInside1_;
    while (!spread3 && octetsInside3_ < octets && 3 * int64_t{quadBase_[2 * octetsInside3_]} + 2 + 16 <= 3 * int64_t{srcSize_})
        ++octetsInside3_;
}

namespace {

// Two taps: out = w0 p[i0] + w1 p[i1] for output pixels [from, outWidth) of
// channel c of a row of `channels`-byte pixels.
void AcrossTwo(const uint8_t* __restrict row, size_t channels, size_t c, const ScaleTaps& taps, size_t from,
               int32_t* __restrict out) {
    // Entries 2x and 2x + 1 belong to output pixel x, a layout that holds only while MostTaps() is
    // 2. As the weights sum to 65536, results stay around 255 * 65536 at most, well within 32
    // bits.
    const auto n = static_cast<size_t>(taps.OutSize());
    const int* __restrict index = taps.PaddedIndex(0);
    const int32_t* __restrict weight = taps.PaddedWeight(0);
    for (size_t x = from; x < n; ++x)
        out[x] = weight[2 * x] * row[static_cast<size_t>(index[2 * x]) * channels + c] +
                 weight[2 * x + 1] * row[static_cast<size_t>(index[2 * x + 1]) * channels + c];
}

// The same for the three channels of RGB pixels at once, each index read once.
void AcrossTwoRgb(const uint8_t* __restrict row, const ScaleTaps& taps, size_t from, int32_t* __restrict out) {
    const auto n = static_cast<size_t>(taps.OutSize());
    const int* __restrict index = taps.PaddedIndex(0);
    const int32_t* __restrict weight = taps.PaddedWeight(0);
    // The output is three planes of n values in one buffer. Starting each of them at `from`
    // continues where the vector loop stopped in that plane.
    int32_t* __restrict r = out;
    int32_t* __restrict g = out + n;
    int32_t* __restrict b = out + 2 * n;
    for (size_t x = from; x < n; ++x) {
        const uint8_t* p = row + static_cast<size_t>(index[2 * x]) * 3;
        const uint8_t* q = row + static_cast<size_t>(index[2 * x + 1]) * 3;
        const int32_t wp = weight[2 * x], wq = weight[2 * x + 1];
        r[x] = wp * p[0] + wq * q[0];
        g[x] = wp * p[1] + wq * q[1];
        b[x] = wp * p[2] + wq * q[2];
    }
}

#if defined(VXHOST_AVX2_KERNELS)
#define VXHOST_AVX2_INLINE VXHOST_AVX2_TARGET __attribute__((always_inline)) inline

// w0 p0 + w1 p1 = 256 (h0 p0 + h1 p1) + (l0 p0 + l1 p1) for the pixels of
// `bytes` once shuffled into pairs of 16-bit lanes.
VXHOST_AVX2_INLINE __m256i AcrossEight(__m256i bytes, __m256i shuffle, __m256i high, __m256i low) {
    // The shuffle works within each 128-bit half, so each half picks from its own quad's window.
    // The multiply-add then joins the two taps of a pixel into one 32-bit lane: values 100 and 200
    // with high parts 192 and 64 give 32000, and the shift by 8 makes it 8,192,000, or 125 *
    // 65536.
    const __m256i pairs = _mm256_shuffle_epi8(bytes, shuffle);
    return _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(pairs, high), 8), _mm256_madd_epi16(pairs, low));
}

// Each pointer must have 16 readable bytes. AcrossQuadsAvx2 meets this by staying within the quad
// count that MakeQuads checked against the row's end.
VXHOST_AVX2_INLINE __m256i TwoWindows(const uint8_t* a, const uint8_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Eight output pixels of every channel at a time: each half of a vector
// takes the 16 source bytes of its quad in a channel. Answers the output
// pixels made of each channel.
template <size_t kChannels>
VXHOST_AVX2_TARGET size_t AcrossQuadsAvx2(const uint8_t* row, const ScaleTaps& taps, int32_t* out) {
    // Each pass takes two quads, so an odd last one is left to the scalar loop: 7 quads become 6
    // and the answer is 24 pixels.
    const size_t quads = taps.Quads(kChannels) & ~size_t{1};
    const auto outWidth = static_cast<size_t>(taps.OutSize());
    const int* base = taps.QuadBase();
    const uint8_t* shuffle = taps.QuadShuffle(kChannels);
    const int16_t *high = taps.QuadHigh(), *low = taps.QuadLow();
    for (size_t q = 0; q < quads; q += 2) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle + 16 * q));
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + 8 * q));
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + 8 * q));
        const uint8_t* a = row + static_cast<size_t>(base[q]) * kChannels;
        const uint8_t* b = row + static_cast<size_t>(base[q + 1]) * kChannels;
        // Moving both windows by c bytes lets the same shuffle and weights serve every channel.
        for (size_t c = 0; c < kChannels; ++c)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c * outWidth + 4 * q),
                                AcrossEight(TwoWindows(a + c, b + c), s, h, l));
    }
    return 4 * quads;
}

// The same by octets: both halves of a vector take the same 16 source
// bytes of a channel, one load.
template <size_t kChannels>
VXHOST_AVX2_TARGET size_t AcrossOctetsAvx2(const uint8_t* row, const ScaleTaps& taps, int32_t* out) {
    const size_t octets = taps.Octets(kChannels);
    const auto outWidth = static_cast<size_t>(taps.OutSize());
    const int* base = taps.QuadBase();
    const uint8_t* shuffle = taps.OctetShuffle(kChannels);
    const int16_t *high = taps.QuadHigh(), *low = taps.QuadLow();
    for (size_t o = 0; o < octets; ++o) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle + 32 * o));
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + 16 * o));
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + 16 * o));
        const uint8_t* a = row + static_cast<size_t>(base[2 * o]) * kChannels;
        for (size_t c = 0; c < kChannels; ++c)
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out + c * outWidth + 8 * o),
                AcrossEight(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c))), s, h, l));
    }
    return 8 * octets;
}

// Four values down from two rows: r0 a + r1 b + 1/2, the weights scaled by 2^-32, truncated.
VXHOST_AVX2_INLINE __m128i DownFour(const int32_t* r0, const int32_t* r1, __m256d a, __m256d b, __m256d half) {
    const __m256d v0 = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0)));
    const __m256d v1 = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1)));
    return _mm256_cvttpd_epi32(_mm256_fmadd_pd(v0, a, _mm256_fmadd_pd(v1, b, half)));
}

// The same for two pairs of weights, the rows read once.
VXHOST_AVX2_INLINE void DownFourTwice(const int32_t* r0, const int32_t* r1, __m256d a0, __m256d b0, __m256d a1,
                                      __m256d b1, __m256d half, __m128i& q, __m128i& p) {
    const __m256d v0 = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0)));
    const __m256d v1 = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1)));
    q = _mm256_cvttpd_epi32(_mm256_fmadd_pd(v0, a0, _mm256_fmadd_pd(v1, b0, half)));
    p = _mm256_cvttpd_epi32(_mm256_fmadd_pd(v0, a1, _mm256_fmadd_pd(v1, b1, half)));
}

// Two taps down, sixteen values at a time, in double precision, which holds
// every product and sum exactly: a value is below 2^25 and a weight below
// 2^17, so w0 r0 + w1 r1 + 2^31 needs 43 bits. Scaled by 2^-32 (exact too),
// truncation is the floor of the shift wherever the result is not clamped
// to 0. Answers the values made.
VXHOST_AVX2_TARGET size_t DownTwoAvx2(const int32_t* r0, const int32_t* r1, int32_t w0, int32_t w1, size_t n,
                                      uint8_t* dst) {
    const __m256d a = _mm256_set1_pd(static_cast<double>(w0) * 0x1p-32);
    const __m256d b = _mm256_set1_pd(static_cast<double>(w1) * 0x1p-32);
    const __m256d half = _mm256_set1_pd(0.5);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i words0 =
            _mm_packs_epi32(DownFour(r0 + i, r1 + i, a, b, half), DownFour(r0 + i + 4, r1 + i + 4, a, b, half));
        const __m128i words1 = _mm_packs_epi32(DownFour(r0 + i + 8, r1 + i + 8, a, b, half),
                                               DownFour(r0 + i + 12, r1 + i + 12, a, b, half));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(words0, words1));
    }
    return i;
}

// The same for two output rows from the same two source rows.
VXHOST_AVX2_TARGET size_t DownTwiceAvx2(const int32_t* r0, const int32_t* r1, std::array<int32_t, 4> w, size_t n,
                                        uint8_t* dst0, uint8_t* dst1) {
    const __m256d k0 = _mm256_set1_pd(static_cast<double>(w[0]) * 0x1p-32);
    const __m256d k1 = _mm256_set1_pd(static_cast<double>(w[1]) * 0x1p-32);
    const __m256d k2 = _mm256_set1_pd(static_cast<double>(w[2]) * 0x1p-32);
    const __m256d k3 = _mm256_set1_pd(static_cast<double>(w[3]) * 0x1p-32);
    const __m256d half = _mm256_set1_pd(0.5);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i q0, q1, q2, q3, p0, p1, p2, p3;
        DownFourTwice(r0 + i, r1 + i, k0, k1, k2, k3, half, q0, p0);
        DownFourTwice(r0 + i + 4, r1 + i + 4, k0, k1, k2, k3, half, q1, p1);
        DownFourTwice(r0 + i + 8, r1 + i + 8, k0, k1, k2, k3, half, q2, p2);
        DownFourTwice(r0 + i + 12, r1 + i + 12, k0, k1, k2, k3, half, q3, p3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst0 + i),
                         _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst1 + i),
                         _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3)));
    }
    return i;
}

// Two taps down in single precision, for rows and weights that are not
// negative, with the exact sum where the single precision could round the
// other way. A value v < 2^24 is exact as a float, and so is a weight scaled
// by 2^-16: with R = (w0 v0 + w1 v1) 2^-16 + 2^15 + 2, the output
// (w0 v0 + w1 v1 + 2^31) >> 32 is floor((R - 2) / 2^16). R lies below 2^24,
// where each of the two fused multiply-adds rounds by at most 1/2, so the
// truncated R, I, lies in [R - 2, R + 1], and its high 16 bits are the output
// unless its low 16 bits are below 3.
//
// Sixteen values of a row, 8 + j in the high half of 32-bit lane j: the
// output pairs (j, 8 + j) as 16-bit lanes, and their low bits' least in `least`.
VXHOST_AVX2_INLINE __m256i DownSixteenFloat(__m256 a0, __m256 b0, __m256 a1, __m256 b1, __m256 k0, __m256 k1,
                                            __m256 offset, __m256i& least) {
    const __m256i i0 = _mm256_cvttps_epi32(_mm256_fmadd_ps(a0, k0, _mm256_fmadd_ps(b0, k1, offset)));
    const __m256i i1 = _mm256_cvttps_epi32(_mm256_fmadd_ps(a1, k0, _mm256_fmadd_ps(b1, k1, offset)));
    least = _mm256_min_epu16(least, _mm256_blend_epi16(i0, _mm256_slli_epi32(i1, 16), 0xAA));
    return _mm256_blend_epi16(_mm256_srli_epi32(i0, 16), i1, 0xAA);
}

// Thirty-two outputs from two of DownSixteenFloat's results, in order: the
// bytes of the pairs to runs of four in each 128-bit lane, then the runs of
// the two lanes in turn.
VXHOST_AVX2_INLINE __m256i DownInOrder(__m256i first, __m256i second) {
    const __m256i runs = _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15, 0, 2, 4, 6, 1, 3, 5, 7,
                                          8, 10, 12, 14, 9, 11, 13, 15);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_packus_epi16(first, second), runs),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

VXHOST_AVX2_INLINE __m256 LoadFloats(const int32_t* p) {
    return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Thirty-two values of one or two output rows at a time; a block where the
// single precision cannot decide is made in double precision, exactly.
// Answers the values made.
// w: the weights of the first row's two taps, then the second's.
template <bool kTwo>
VXHOST_AVX2_TARGET size_t DownFloatAvx2(const int32_t* r0, const int32_t* r1, std::array<int32_t, 4> w, size_t n,
                                        uint8_t* dst0, uint8_t* dst1) {
    const __m256 k0 = _mm256_set1_ps(static_cast<float>(w[0]) * 0x1p-16f);
    const __m256 k1 = _mm256_set1_ps(static_cast<float>(w[1]) * 0x1p-16f);
    const __m256 k2 = _mm256_set1_ps(static_cast<float>(w[2]) * 0x1p-16f);
    const __m256 k3 = _mm256_set1_ps(static_cast<float>(w[3]) * 0x1p-16f);
    const __m256 offset = _mm256_set1_ps(32770.0f);
    const __m256d d[4] = {_mm256_set1_pd(static_cast<double>(w[0]) * 0x1p-32),
                          _mm256_set1_pd(static_cast<double>(w[1]) * 0x1p-32),
                          _mm256_set1_pd(static_cast<double>(w[2]) * 0x1p-32),
                          _mm256_set1_pd(static_cast<double>(w[3]) * 0x1p-32)};
    const __m256d half = _mm256_set1_pd(0.5);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i least = _mm256_set1_epi16(-1);
        __m256i p0, p1, q0, q1;
        {
            const __m256 a0 = LoadFloats(r0 + i), b0 = LoadFloats(r1 + i), a1 = LoadFloats(r0 + i + 8),
                         b1 = LoadFloats(r1 + i + 8);
            p0 = DownSixteenFloat(a0, b0, a1, b1, k0, k1, offset, least);
            if constexpr (kTwo) p1 = DownSixteenFloat(a0, b0, a1, b1, k2, k3, offset, least);
        }
        {
            const __m256 a0 = LoadFloats(r0 + i + 16), b0 = LoadFloats(r1 + i + 16), a1 = LoadFloats(r0 + i + 24),
                         b1 = LoadFloats(r1 + i + 24);
            q0 = DownSixteenFloat(a0, b0, a1, b1, k0, k1, offset, least);
            if constexpr (kTwo) q1 = DownSixteenFloat(a0, b0, a1, b1, k2, k3, offset, least);
        }
        // Some low bits below 3: the saturating subtraction of 2 leaves a zero.
        const __m256i undecided = _mm256_cmpeq_epi16(_mm256_subs_epu16(least, _mm256_set1_epi16(2)), _mm256_setzero_si256());
        if (_mm256_testz_si256(undecided, undecided) == 0) {  // in double precision, as DownTwiceAvx2 does
            for (size_t j = i; j < i + 32; j += 16) {
                __m128i q[4], p[4];
                for (size_t t = 0; t < 4; ++t) {
                    if constexpr (kTwo)
                        DownFourTwice(r0 + j + 4 * t, r1 + j + 4 * t, d[0], d[1], d[2], d[3], half, q[t], p[t]);
                    else
                        q[t] = DownFour(r0 + j + 4 * t, r1 + j + 4 * t, d[0], d[1], half);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst0 + j),
                                 _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])));
                if constexpr (kTwo)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst1 + j),
                                     _mm_packus_epi16(_mm_packs_epi32(p[0], p[1]), _mm_packs_epi32(p[2], p[3])));
            }
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst0 + i), DownInOrder(p0, q0));
        if constexpr (kTwo) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst1 + i), DownInOrder(p1, q1));
    }
    return i;
}

#endif

}  // namespace

void ResampleAcross(const uint8_t* row, int channels, const ScaleTaps& taps, int32_t* out) {
    const auto c = static_cast<size_t>(channels);
    const auto outWidth = static_cast<size_t>(taps.OutSize());
    if (taps.MostTaps() <= 2) {  // padding to two taps with a zero weight leaves every sum as it is
        size_t done = 0;
#if defined(VXHOST_AVX2_KERNELS)
        if (ActiveVectorLevel() >= VectorLevel::kAvx2) {
            if (c == 3) done = taps.Octets(3) > 0 ? AcrossOctetsAvx2<3>(row, taps, out) : AcrossQuadsAvx2<3>(row, taps, out);
            if (c == 1) done = taps.Octets(1) > 0 ? AcrossOctetsAvx2<1>(row, taps, out) : AcrossQuadsAvx2<1>(row, taps, out);
        }
#endif
        if (c == 3) return AcrossTwoRgb(row, taps, done, out);
        for (size_t ch = 0; ch < c; ++ch) AcrossTwo(row, c, ch, taps, done, out + ch * outWidth);
        return;
    }
    for (size_t ch = 0; ch < c; ++ch)
        for (size_t x = 0; x < outWidth; ++x) {
            int32_t h = 0;
            for (const ScaleTaps::Tap& vx : taps.Of(static_cast<int>(x)))
                h += vx.weight * row[static_cast<size_t>(vx.index) * c + ch];
            out[ch * outWidth + x] = h;
        }
}

void ResampleDown(std::span<const ScaleTaps::Tap> taps, const int32_t* const* rows, size_t n, bool rowsNonNegative,
                  uint8_t* dst) {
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
#if defined(VXHOST_AVX2_KERNELS)
        if (ActiveVectorLevel() >= VectorLevel::kAvx2) {
            if (rowsNonNegative && w0 >= 0 && w1 >= 0)
                i = DownFloatAvx2<false>(r0, r1, {taps[0].weight, taps[1].weight, 0, 0}, n, dst, nullptr);
            i += DownTwoAvx2(r0 + i, r1 + i, taps[0].weight, taps[1].weight, n - i, dst + i);
        }
#endif
#if defined(__SSE2__)
        // With weights and values not negative, (r0 w0 + r1 w1 + 2^31) >> 32 in
        // unsigned 64-bit lanes, two products at a time.
        if (w0 >= 0 && w1 >= 0 && i == 0) {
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

void ResampleDownTwice(std::span<const ScaleTaps::Tap> first, std::span<const ScaleTaps::Tap> second,
                       const int32_t* const* rows, size_t n, bool rowsNonNegative, uint8_t* out0, uint8_t* out1) {
    size_t done = 0;
#if defined(VXHOST_AVX2_KERNELS)
    const std::array<int32_t, 4> w{first[0].weight, first[1].weight, second[0].weight, second[1].weight};
    if (ActiveVectorLevel() >= VectorLevel::kAvx2) {
        const bool noneNegative = rowsNonNegative && std::ranges::all_of(w, [](int32_t v) { return v >= 0; });
        done = noneNegative ? DownFloatAvx2<true>(rows[0], rows[1], w, n, out0, out1)
                            : DownTwiceAvx2(rows[0], rows[1], w, n, out0, out1);
    }
#endif
    if (done == n) return;
    const std::array<const int32_t*, 2> rest{rows[0] + done, rows[1] + done};
    ResampleDown(first, rest.data(), n - done, rowsNonNegative, out0 + done);
    ResampleDown(second, rest.data(), n - done, rowsNonNegative, out1 + done);
}

// Only the addresses of x and y are kept, so both must outlive this object or its next Bind.
void ScaledRows::Bind(const ScaleTaps& x, const ScaleTaps& y, int channels) {
    x_ = &x;
    y_ = &y;
    channels_ = channels;
    width_ = static_cast<size_t>(x.OutSize()) * static_cast<size_t>(channels);
    // One slot more than the capped span: taps reaching over two source rows get three slots.
    // Across replaces slots in turn, so the rows gathered for one output row stay in place until
    // they are blended.
    cache_.resize(std::min(static_cast<size_t>(y.Span()), kMostTaps) + 1);
    // Clamped source indices are never negative, so -1 marks an empty slot. Rows left from earlier
    // taps would have been resampled with other weights and must not be found again.
    for (Cached& c : cache_) c.index = -1;
    next_ = 0;
}

// source_ is a reference, so the image must outlive the scaler. rows_ stores the addresses of x_
// and y_ and is declared after them, so they are built first.
RowScaler::RowScaler(const Image& source, int outWidth, int outHeight)
    : source_(source), x_(source.width, outWidth), y_(source.height, outHeight), rows_(x_, y_, source.channels) {}

// Although const, this call changes the mutable row cache, so one RowScaler must not be used from
// two threads at once. The size of `out` is not checked.
void RowScaler::Row(int y, std::span<uint8_t> out) const {
    rows_.Row(y, [this](int i) { return source_.Row(i); }, out.data());
}

}  // namespace vxhost
