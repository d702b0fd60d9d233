#include "png_unfilter.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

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

// Several pixels at a time, for one row or two: a block of 16 bytes of each
// row is loaded at once and its pixels taken from it one by one, so that the
// chain from pixel to pixel (each needs its left neighbour, unfiltered) runs
// in registers; the second row takes the first's pixels as they are made, so
// that the two chains run side by side. A block is five three-byte pixels or
// sixteen one-byte ones, and is taken only when its 16 bytes of the row and
// of the row above lie before `end`.

// What a row hands the row below for one pixel: its unfiltered bytes in the
// low lanes, and their complements; the other lanes are of no account.
// The steps of the blocks are compiled into each level's functions.
#define VXHOST_UNFILTER_INLINE __attribute__((always_inline)) inline

struct PixelUp {
    __m128i plain, inverse;
};

__m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i Ones() { return _mm_set1_epi8(-1); }

// The pixel's bytes in the low lanes, or its left neighbour's before `begin`.
template <size_t kBpp>
__m128i LoadPixel(const uint8_t* p) {
    if constexpr (kBpp == 3) return Load3(p);
    return _mm_cvtsi32_si128(p[0]);
}

// Writes a pixel made in the low lanes. A three-byte pixel is written with
// the next byte after it, which is overwritten with the next pixel's, or
// put back after the last block.
template <size_t kBpp>
void StorePixel(uint8_t* p, __m128i v) {
    const uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    if constexpr (kBpp == 3) {
        std::memcpy(p, &bits, 4);
    } else {
        p[0] = static_cast<uint8_t>(bits);
    }
}

template <size_t kBpp, size_t J>
__m128i Pixel(__m128i v) {
    return _mm_srli_si128(v, static_cast<int>(kBpp * J));
}

// A row's chain through the blocks: its state from pixel to pixel, started
// from its unfiltered pixel before `begin`, if any; Start takes each block's
// filtered bytes, Step makes pixel J of the block from the pixel above it.
template <size_t kBpp, int kFilter>
struct Chain;

// Sub: the byte plus its left neighbour.
template <size_t kBpp>
struct Chain<kBpp, 1> {
    __m128i x, a;
    Chain(const uint8_t* row, const uint8_t*, size_t begin)
        : x(_mm_setzero_si128()), a(begin >= kBpp ? LoadPixel<kBpp>(row + begin - kBpp) : _mm_setzero_si128()) {}
    void Start(__m128i bytes) { x = bytes; }
    template <size_t J>
    VXHOST_UNFILTER_INLINE PixelUp Step(uint8_t* at, const PixelUp&) {
        a = _mm_add_epi8(a, Pixel<kBpp, J>(x));
        StorePixel<kBpp>(at + kBpp * J, a);
        return {a, _mm_xor_si128(a, Ones())};
    }
};

// Average: the byte plus the floor of the mean of left (a) and above (b),
// kept as complements: the floor of the mean is the complement of the
// rounded-up mean of the complements, so that the chain from pixel to pixel
// is two steps, the mean of the complements and a subtraction.
template <size_t kBpp>
struct Chain<kBpp, 3> {
    __m128i x, xLess1, na;
    Chain(const uint8_t* row, const uint8_t*, size_t begin)
        : x(_mm_setzero_si128()),
          xLess1(_mm_setzero_si128()),
          na(begin >= kBpp ? _mm_xor_si128(LoadPixel<kBpp>(row + begin - kBpp), Ones()) : Ones()) {}
    void Start(__m128i bytes) {
        x = bytes;
        xLess1 = _mm_add_epi8(bytes, Ones());
    }
    template <size_t J>
    VXHOST_UNFILTER_INLINE PixelUp Step(uint8_t* at, const PixelUp& up) {
        const __m128i notMean = _mm_avg_epu8(na, up.inverse);
        na = _mm_sub_epi8(notMean, Pixel<kBpp, J>(x));                      // ~(x + mean)
        const __m128i a = _mm_sub_epi8(Pixel<kBpp, J>(xLess1), notMean);  // x + mean
        StorePixel<kBpp>(at + kBpp * J, a);
        return {a, na};
    }
};

// Paeth in 16-bit lanes: of left (a), above (b) and upper left (c), the
// nearest to a + b - c, ties in that order: a when its distance is at most
// the least of the other two, else b when its distance is at most c's.
template <size_t kBpp>
struct Chain<kBpp, 4> {
    __m128i x, a, c;
    Chain(const uint8_t* row, const uint8_t* above, size_t begin)
        : x(_mm_setzero_si128()), a(_mm_setzero_si128()), c(_mm_setzero_si128()) {
        if (begin >= kBpp) {
            a = _mm_unpacklo_epi8(LoadPixel<kBpp>(row + begin - kBpp), _mm_setzero_si128());
            c = _mm_unpacklo_epi8(LoadPixel<kBpp>(above + begin - kBpp), _mm_setzero_si128());
        }
    }
    void Start(__m128i bytes) { x = bytes; }
    VXHOST_UNFILTER_INLINE static __m128i Abs(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
    VXHOST_UNFILTER_INLINE static __m128i Choose(__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    }
    template <size_t J>
    VXHOST_UNFILTER_INLINE PixelUp Step(uint8_t* at, const PixelUp& up) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i b = _mm_unpacklo_epi8(up.plain, zero);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = Abs(bc), pb = Abs(ac), pc = Abs(_mm_add_epi16(bc, ac));
        const __m128i bOrC = Choose(_mm_cmpgt_epi16(pb, pc), c, b);
        const __m128i nearest = Choose(_mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), bOrC, a);
        // The sum kept to eight bits in each lane: both parts are below 256.
        a = _mm_and_si128(_mm_add_epi16(_mm_unpacklo_epi8(Pixel<kBpp, J>(x), zero), nearest), _mm_set1_epi16(0xFF));
        c = b;
        const __m128i bytes = _mm_packus_epi16(a, a);
        StorePixel<kBpp>(at + kBpp * J, bytes);
        return {bytes, _mm_xor_si128(bytes, Ones())};
    }
};

template <typename Body, size_t... J>
VXHOST_UNFILTER_INLINE void EachPixel(std::index_sequence<J...>, Body&& body) {
    (body(std::integral_constant<size_t, J>{}), ...);
}

// Unfilters the blocks of `row0` (filter kFirst) from `begin`, and of the
// row below it, `row1` (filter kSecond; 0 for none), interleaved; answers
// where the blocks end, the rest of the part left to the rows' own loops.
template <size_t kBpp, int kFirst, int kSecond>
VXHOST_UNFILTER_INLINE size_t BlocksBody(uint8_t* row0, uint8_t* row1, const uint8_t* above, size_t begin,
                                                        size_t end) {
    constexpr bool kTwo = kSecond != 0;
    constexpr size_t kPixels = kBpp == 3 ? 5 : 16, kStep = kPixels * kBpp;
    size_t i = begin;
    if (i + 16 > end) return i;
    Chain<kBpp, kFirst> first(row0, above, begin);
    Chain<kBpp, kTwo ? kSecond : kFirst> second(kTwo ? row1 : row0, kTwo ? row0 : above, begin);
    __m128i x0 = Load16(row0 + i), x1 = kTwo ? Load16(row1 + i) : _mm_setzero_si128();
    uint8_t keep0 = 0, keep1 = 0;
    for (;;) {
        // The next block's bytes are read before this block's last pixel
        // writes over the first of them.
        const bool more = i + kStep + 16 <= end;
        const size_t next = more ? i + kStep : i;
        const __m128i next0 = Load16(row0 + next), next1 = kTwo ? Load16(row1 + next) : _mm_setzero_si128();
        if constexpr (kBpp == 3) {
            keep0 = row0[i + kStep];
            if constexpr (kTwo) keep1 = row1[i + kStep];
        }
        __m128i b = _mm_setzero_si128();
        if constexpr (PngFilterReadsAbove(kFirst)) b = Load16(above + i);
        const __m128i nb = _mm_xor_si128(b, Ones());
        first.Start(x0);
        if constexpr (kTwo) second.Start(x1);
        EachPixel(std::make_index_sequence<kPixels>{}, [&](auto j) __attribute__((always_inline)) {
            constexpr size_t J = decltype(j)::value;
            const PixelUp made = first.template Step<J>(row0 + i, {Pixel<kBpp, J>(b), Pixel<kBpp, J>(nb)});
            if constexpr (kTwo) second.template Step<J>(row1 + i, made);
        });
        i += kStep;
        if (!more) break;
        x0 = next0;
        x1 = next1;
    }
    if constexpr (kBpp == 3) {
        row0[i] = keep0;
        if constexpr (kTwo) row1[i] = keep1;
    }
    return i;
}

// The blocks at each vector level: the same steps, with the AVX2 level's
// encodings of them (three operands, no copies between registers).
template <size_t kBpp, int kFirst, int kSecond>
__attribute__((flatten)) size_t Blocks(uint8_t* row0, uint8_t* row1, const uint8_t* above, size_t begin, size_t end) {
    return BlocksBody<kBpp, kFirst, kSecond>(row0, row1, above, begin, end);
}
#if defined(VXHOST_AVX2_KERNELS)
template <size_t kBpp, int kFirst, int kSecond>
VXHOST_AVX2_TARGET __attribute__((flatten)) size_t BlocksAvx2(uint8_t* row0, uint8_t* row1, const uint8_t* above,
                                                              size_t begin, size_t end) {
    return BlocksBody<kBpp, kFirst, kSecond>(row0, row1, above, begin, end);
}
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
VXHOST_UNFILTER_TABLES(, Blocks)
#if defined(VXHOST_AVX2_KERNELS)
VXHOST_UNFILTER_TABLES(Avx2, BlocksAvx2)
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

}  // namespace

namespace {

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
