#include "png_unfilter.h"

#include <cstdlib>
#include <cstring>

#include "vector_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxhost {

namespace {

void Sub(uint8_t* row, size_t begin, size_t end, size_t bpp) {
    for (size_t i = begin < bpp ? bpp : begin; i < end; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
}

void Up(uint8_t* row, const uint8_t* above, size_t begin, size_t end) {
    size_t i = begin;
#if defined(__SSE2__)
    for (; i + 16 <= end; i += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(r, a));
    }
#endif
    for (; i < end; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
}

void AverageScalar(uint8_t* row, const uint8_t* above, size_t begin, size_t end, size_t bpp) {
    size_t i = begin;
    for (; i < bpp && i < end; ++i) row[i] = static_cast<uint8_t>(row[i] + (above[i] >> 1));
    for (; i < end; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
}

uint8_t PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

void PaethScalar(uint8_t* row, const uint8_t* above, size_t begin, size_t end, size_t bpp) {
    size_t i = begin;
    for (; i < bpp && i < end; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);  // a = c = 0: the byte above
    for (; i < end; ++i) row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(row[i - bpp], above[i], above[i - bpp]));
}

#if defined(__SSE2__)
// Three bytes in and out exactly: the bytes beyond belong to the next pixel,
// which the row above may still be writing.
__m128i Load3(const uint8_t* p) {
    uint16_t low = 0;
    std::memcpy(&low, p, 2);
    return _mm_cvtsi32_si128(static_cast<int>(low | static_cast<uint32_t>(p[2]) << 16));
}
void Store3(uint8_t* p, __m128i v) {
    const uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    const uint16_t low = static_cast<uint16_t>(bits);
    std::memcpy(p, &low, 2);
    p[2] = static_cast<uint8_t>(bits >> 16);
}

// Average for three-byte pixels: each pixel depends on the one to its left,
// so the three bytes go together, with the floor of the mean as the rounded
// mean less the carried-out low bit.
void Average3(uint8_t* row, const uint8_t* above, size_t begin, size_t end) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = begin >= 3 ? Load3(row + begin - 3) : _mm_setzero_si128();
    size_t i = begin;
    for (; i + 3 <= end; i += 3) {
        const __m128i b = Load3(above + i);
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(Load3(row + i), mean);
        Store3(row + i, a);
    }
    if (i < end) AverageScalar(row, above, i, end, 3);
}

// Paeth for three-byte pixels in 16-bit lanes: the nearest of left (a),
// above (b) and upper left (c) to a + b - c, ties in that order.
void Paeth3(uint8_t* row, const uint8_t* above, size_t begin, size_t end) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    if (begin >= 3) {
        a = _mm_unpacklo_epi8(Load3(row + begin - 3), zero);
        c = _mm_unpacklo_epi8(Load3(above + begin - 3), zero);
    }
    auto abs16 = [&](__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(zero, x)); };
    auto choose = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    size_t i = begin;
    for (; i + 3 <= end; i += 3) {
        const __m128i b = _mm_unpacklo_epi8(Load3(above + i), zero);
        const __m128i x = _mm_unpacklo_epi8(Load3(row + i), zero);
        __m128i pa = _mm_sub_epi16(b, c);
        __m128i pb = _mm_sub_epi16(a, c);
        __m128i pc = _mm_add_epi16(pa, pb);
        pa = abs16(pa);
        pb = abs16(pb);
        pc = abs16(pc);
        const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i nearest = choose(_mm_cmpeq_epi16(pa, least), a, choose(_mm_cmpeq_epi16(pb, least), b, c));
        // The sum kept to eight bits in each lane: both parts are below 256.
        a = _mm_and_si128(_mm_add_epi16(x, nearest), _mm_set1_epi16(0xFF));
        Store3(row + i, _mm_packus_epi16(a, a));
        c = b;
    }
    if (i < end) PaethScalar(row, above, i, end, 3);
}

#define VXHOST_UNFILTER_KERNEL
#define VXHOST_UNFILTER_FN __attribute__((always_inline)) inline
#define VXHOST_UNFILTER_AVX2 0
namespace baseline {
#include "png_unfilter_blocks.inc"
}  // namespace baseline
#undef VXHOST_UNFILTER_KERNEL
#undef VXHOST_UNFILTER_FN
#undef VXHOST_UNFILTER_AVX2
#if defined(VXHOST_AVX2_KERNELS)
#define VXHOST_UNFILTER_KERNEL VXHOST_AVX2_TARGET
#define VXHOST_UNFILTER_FN VXHOST_AVX2_TARGET __attribute__((always_inline)) inline
#define VXHOST_UNFILTER_AVX2 1
namespace avx2 {
#include "png_unfilter_blocks.inc"
}  // namespace avx2
#undef VXHOST_UNFILTER_KERNEL
#undef VXHOST_UNFILTER_FN
#undef VXHOST_UNFILTER_AVX2
#endif

using BlocksFn = size_t (*)(uint8_t*, uint8_t*, const uint8_t*, size_t, size_t);

// The filters whose pixels chain from left to right: Sub, Average, Paeth.
constexpr int ChainIndex(int filter) { return filter == 1 ? 0 : filter == 3 ? 1 : filter == 4 ? 2 : -1; }

#define VXHOST_UNFILTER_TABLES(NAME, BLOCKS)                                                                       \
    template <size_t kBpp>                                                                                         \
    constexpr BlocksFn kOneRow##NAME[3] = {BLOCKS<kBpp, 1, 0>, BLOCKS<kBpp, 3, 0>, BLOCKS<kBpp, 4, 0>};             \
    template <size_t kBpp>                                                                                         \
    constexpr BlocksFn kTwoRows##NAME[3][3] = {                                                                    \
        {BLOCKS<kBpp, 1, 1>, BLOCKS<kBpp, 1, 3>, BLOCKS<kBpp, 1, 4>},                                              \
        {BLOCKS<kBpp, 3, 1>, BLOCKS<kBpp, 3, 3>, BLOCKS<kBpp, 3, 4>},                                              \
        {BLOCKS<kBpp, 4, 1>, BLOCKS<kBpp, 4, 3>, BLOCKS<kBpp, 4, 4>},                                              \
    };
VXHOST_UNFILTER_TABLES(, baseline::Blocks)
#if defined(VXHOST_AVX2_KERNELS)
VXHOST_UNFILTER_TABLES(Avx2, avx2::Blocks)
#endif
#undef VXHOST_UNFILTER_TABLES

// The blocks of one row of filter `chain` (its ChainIndex), of `bpp` 1 or 3.
BlocksFn OneRow(size_t bpp, int chain) {
#if defined(VXHOST_AVX2_KERNELS)
    if (ActiveVectorLevel() >= VectorLevel::kAvx2) return (bpp == 3 ? kOneRowAvx2<3> : kOneRowAvx2<1>)[chain];
#endif
    return (bpp == 3 ? kOneRow<3> : kOneRow<1>)[chain];
}
// Of two rows together.
BlocksFn TwoRows(size_t bpp, int first, int second) {
#if defined(VXHOST_AVX2_KERNELS)
    if (ActiveVectorLevel() >= VectorLevel::kAvx2) return (bpp == 3 ? kTwoRowsAvx2<3> : kTwoRowsAvx2<1>)[first][second];
#endif
    return (bpp == 3 ? kTwoRows<3> : kTwoRows<1>)[first][second];
}
#endif

// The bytes [begin, end) of one row, pixel by pixel.
void RowRest(int filter, uint8_t* row, const uint8_t* above, size_t begin, size_t end, size_t bpp) {
    switch (filter) {
        case 1: Sub(row, begin, end, bpp); break;
        case 2: Up(row, above, begin, end); break;
        case 3:
#if defined(__SSE2__)
            if (bpp == 3) return Average3(row, above, begin, end);
#endif
            AverageScalar(row, above, begin, end, bpp);
            break;
        case 4:
#if defined(__SSE2__)
            if (bpp == 3) return Paeth3(row, above, begin, end);
#endif
            PaethScalar(row, above, begin, end, bpp);
            break;
        default: break;  // None
    }
}

}  // namespace

void UnfilterPngRow(int filter, uint8_t* row, const uint8_t* above, size_t begin, size_t end, size_t bpp) {
#if defined(__SSE2__)
    if (const int chain = ChainIndex(filter); chain >= 0 && (bpp == 1 || bpp == 3))
        begin = OneRow(bpp, chain)(row, nullptr, above, begin, end);
#endif
    RowRest(filter, row, above, begin, end, bpp);
}

void UnfilterPngRows(const uint8_t* filters, int count, uint8_t* rows, size_t stride, const uint8_t* above,
                     size_t begin, size_t end, size_t bpp) {
    for (int k = 0; k < count;) {
        uint8_t* row = rows + static_cast<size_t>(k) * stride;
        const uint8_t* up = k == 0 ? above : row - stride;
#if defined(__SSE2__)
        // Two rows of chains together; the blocks' rest, and rows whose
        // filter is done a whole vector at a time, row after row.
        if (k + 1 < count && (bpp == 1 || bpp == 3)) {
            const int first = ChainIndex(filters[k]), second = ChainIndex(filters[k + 1]);
            if (first >= 0 && second >= 0) {
                uint8_t* below = row + stride;
                const size_t at = TwoRows(bpp, first, second)(row, below, up, begin, end);
                RowRest(filters[k], row, up, at, end, bpp);
                RowRest(filters[k + 1], below, row, at, end, bpp);
                k += 2;
                continue;
            }
        }
#endif
        UnfilterPngRow(filters[k], row, up, begin, end, bpp);
        ++k;
    }
}

}  // namespace vxhost
