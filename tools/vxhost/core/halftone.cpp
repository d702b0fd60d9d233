#include "halftone.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vector_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
                // The lowest coordinate bits land in the highest threshold bits, which sets
                // neighbouring cells far apart: (0, 0) gives 0, (1, 0) gives 128, (1, 1) gives 64
                // and (0, 1) gives 192.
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
    // The last entry is 16 * 255 = 4080, exactly kCurveTop, so full coverage stays full ink.
    for (int i = 0; i < kCurveEntries; ++i) c[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
    return c;
}

// The masks wrap negative coordinates too: -1 & 15 is 15, the last cell.
uint8_t DitherThreshold(int x, int y) { return kBayer[static_cast<size_t>((y & 15) * 16 + (x & 15))]; }

int DotLevels(const PlaneFormat& f) {
    // A level limit from the mode wins over the conversion type; a limit of 0 leaves the single
    // level 0.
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
    // Rounds up to a whole byte: 5 pixels at depth 2 give (5 + 3) / 4 = 2 bytes.
    return (width + perByte - 1) / perByte;
}

double InkOfPixel(const PlaneFormat& f, unsigned v) {
    switch (f.conversionType) {
        // Only the number of set bits counts, not their places: 0101 and 0011 are both half ink.
        case 2: return std::popcount(v & 15u) / 4.0;
        // Each 2-bit half adds 0 to 3, so 1110 is (3 + 2) / 6 of full ink.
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
    // The thresholds, when the levels allow them and there are few enough levels.
    top_ = top;
    byThresholds_ = top >= 1 && top <= 15 && (format.depth == 1 || format.depth == 2 || format.depth == 4);
    for (int cell = 0; cell < 256 && byThresholds_; ++cell)
        for (int v = 1; v < 256; ++v)
            if (levels_[static_cast<size_t>(cell * 256 + v)] < levels_[static_cast<size_t>(cell * 256 + v - 1)])
                byThresholds_ = false;
    if (!byThresholds_) return;
    thresholds_.assign(static_cast<size_t>(top) * 256, 0);
    reached_.assign(static_cast<size_t>(top) * 256, 0);
    for (int k = 1; k <= top; ++k)
        for (int cell = 0; cell < 256; ++cell) {
            const uint8_t* lv = levels_.data() + static_cast<size_t>(cell) * 256;
            const uint8_t* first = std::find_if(lv, lv + 256, [k](uint8_t l) { return l >= k; });
            const auto at = static_cast<size_t>((k - 1) * 256 + cell);
            reached_[at] = first != lv + 256 ? 1 : 0;
            thresholds_[at] = first != lv + 256 ? static_cast<uint8_t>(first - lv) : 255;
        }
    above_.assign(static_cast<size_t>(top) * 256, 0x7F);
    base_.assign(256, 0);
    for (size_t at = 0; at < above_.size(); ++at) {
        if (reached_[at] == 0) continue;
        if (thresholds_[at] == 0)
            ++base_[at % 256];
        else
            above_[at] = static_cast<uint8_t>((thresholds_[at] - 1) ^ 0x80);
    }
}

uint8_t PlaneHalftoner::Level(int x, int y, uint8_t value) const {
    return levels_[static_cast<size_t>(((y & 15) * 16 + (x & 15)) * 256 + value)];
}

void PlaneHalftoner::Row(int y, std::span<const uint8_t> coverage, std::span<uint8_t> out) const {
    size_t done = 0;  // bytes made sixteen pixels at a time
    if (byThresholds_) {
        const size_t pixels = std::min(coverage.size(), out.size() * static_cast<size_t>(8 / format_.depth));
        done = RowVector(y, coverage.data(), pixels, out.data());
    }
    RowFromTable(y, coverage.data(), coverage.size(), done, out);
}

#if defined(__SSE2__)
namespace {
constexpr std::array<uint8_t, 256> MakeBitReversal() {
    std::array<uint8_t, 256> r{};
    for (int i = 0; i < 256; ++i) {
        int v = 0;
        for (int b = 0; b < 8; ++b) v |= ((i >> b) & 1) << (7 - b);
        r[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    return r;
}
constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();
}  // namespace

#if defined(VXHOST_AVX2_KERNELS)
namespace {
// Thirty-two pixels at a time: each half of a vector holds the row's sixteen
// matrix cells. A level is the base less a signed comparison's -1 for each
// threshold reached; the levels are packed with byte-pair and word-pair
// multiply-adds, the first pixel in the high bits. Answers the bytes made.
// kTop levels above 0 (0: `top`, read at run time), kDepth bits a pixel.
template <int kDepth, size_t kTop>
VXHOST_AVX2_TARGET size_t RowAvx2(const uint8_t* above, const uint8_t* base, size_t top, size_t cells,
                                  const uint8_t* cov, size_t width, uint8_t* out) {
    if (kTop != 0) top = kTop;
    __m256i t[15];
    for (size_t k = 0; k < top; ++k)
        t[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + k * 256 + cells)));
    const __m256i levelBase = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + cells)));
    const __m256i sign = _mm256_set1_epi8(static_cast<char>(0x80));
    const size_t groups = width / 32;
    // Pixel order reversed within each byte's eight, for the 1-bit mask.
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                             0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m256i quad = _mm256_setr_epi8(64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16,
                                          4, 1, 64, 16, 4, 1, 64, 16, 4, 1);
    const __m256i pair = _mm256_set1_epi16(0x0110);  // bytes 16, 1
    const __m256i ones = _mm256_set1_epi16(1);
    // The low byte of each 32-bit lane (2 bits), of each 16-bit lane (4 bits), to a lane's front.
    const __m256i dwordBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                                12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i wordBytes = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 4, 6, 8,
                                               10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const auto levels = [&](size_t g) VXHOST_AVX2_TARGET {
        const __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cov + 32 * g)), sign);
        __m256i level = levelBase;
        for (size_t k = 0; k < top; ++k) level = _mm256_sub_epi8(level, _mm256_cmpgt_epi8(v, t[k]));
        return level;
    };
    size_t g = 0;
    if constexpr (kDepth == 2) {
        // Two groups at once: their 32-bit lanes packed to bytes, the lanes put in order by one permutation.
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (; g + 2 <= groups; g += 2) {
            const __m256i a = _mm256_madd_epi16(_mm256_maddubs_epi16(levels(g), quad), ones);
            const __m256i b = _mm256_madd_epi16(_mm256_maddubs_epi16(levels(g + 1), quad), ones);
            const __m256i words = _mm256_packs_epi32(a, b);
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * g), _mm256_castsi256_si128(bytes));
        }
    }
    for (; g < groups; ++g) {
        const __m256i level = levels(g);
        if constexpr (kDepth == 1) {
            const auto mask =
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(_mm256_shuffle_epi8(level, reverse), 7)));
            std::memcpy(out + 4 * g, &mask, 4);
        } else if constexpr (kDepth == 2) {
            const __m256i bytes =
                _mm256_shuffle_epi8(_mm256_madd_epi16(_mm256_maddubs_epi16(level, quad), ones), dwordBytes);
            const auto lo = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
            const auto hi = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
            std::memcpy(out + 8 * g, &lo, 4);
            std::memcpy(out + 8 * g + 4, &hi, 4);
        } else {
            const __m256i bytes = _mm256_shuffle_epi8(_mm256_maddubs_epi16(level, pair), wordBytes);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16 * g), _mm256_castsi256_si128(bytes));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16 * g + 8), _mm256_extracti128_si256(bytes, 1));
        }
    }
    return groups * 4 * static_cast<size_t>(kDepth);
}

// The kernel for a plane's depth and levels: the usual level counts unrolled.
size_t RowAvx2For(int depth, size_t top, const uint8_t* above, const uint8_t* base, size_t cells, const uint8_t* cov,
                  size_t width, uint8_t* out) {
    if (depth == 1)
        return top == 1 ? RowAvx2<1, 1>(above, base, top, cells, cov, width, out)
                        : RowAvx2<1, 0>(above, base, top, cells, cov, width, out);
    if (depth == 2)
        return top == 3   ? RowAvx2<2, 3>(above, base, top, cells, cov, width, out)
               : top == 2 ? RowAvx2<2, 2>(above, base, top, cells, cov, width, out)
                          : RowAvx2<2, 0>(above, base, top, cells, cov, width, out);
    return RowAvx2<4, 0>(above, base, top, cells, cov, width, out);
}
}  // namespace
#endif

// Sixteen pixels at a time: the thresholds of the row's sixteen matrix cells
// are one vector per level, and pixel x of a group is cell x of the row.
size_t PlaneHalftoner::RowVector(int y, const uint8_t* cov, size_t width, uint8_t* out) const {
    const size_t cells = static_cast<size_t>((y & 15) * 16);
#if defined(VXHOST_AVX2_KERNELS)
    size_t made = 0;  // bytes, for pixels [0, 32 * made / (4 depth))
    if (ActiveVectorLevel() >= VectorLevel::kAvx2) {
        made = RowAvx2For(format_.depth, static_cast<size_t>(top_), above_.data(), base_.data(), cells, cov, width, out);
        const size_t pixels = made * static_cast<size_t>(8 / format_.depth);
        cov += pixels;
        width -= pixels;
        out += made;
    }
#else
    const size_t made = 0;
#endif
    __m128i t[15], r[15];
    const auto top = static_cast<size_t>(top_);
    for (size_t k = 0; k < top; ++k) {
        t[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds_.data() + k * 256 + cells));
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reached_.data() + k * 256 + cells));
    }
    const __m128i low8 = _mm_set1_epi16(0xFF), low16 = _mm_set1_epi32(0xFFFF);
    const size_t groups = width / 16;
    const int depth = format_.depth;
    for (size_t g = 0; g < groups; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + 16 * g));
        __m128i level = _mm_setzero_si128();
        for (size_t k = 0; k < top; ++k)  // v >= t: max(v, t) == v
            level = _mm_add_epi8(level, _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, t[k]), v), r[k]));
        if (depth == 1) {
            const int mask = _mm_movemask_epi8(_mm_slli_epi16(level, 7));
            out[2 * g] = kBitReversal[static_cast<size_t>(mask & 0xFF)];
            out[2 * g + 1] = kBitReversal[static_cast<size_t>((mask >> 8) & 0xFF)];
        } else if (depth == 2) {
            const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(level, low8), 2), _mm_srli_epi16(level, 8));
            const __m128i quads = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, low16), 4), _mm_srli_epi32(pairs, 16));
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(quads, quads), quads);
            const int word = _mm_cvtsi128_si32(packed);
            std::memcpy(out + 4 * g, &word, 4);
        } else {
            const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(level, low8), 4), _mm_srli_epi16(level, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * g), _mm_packus_epi16(pairs, pairs));
        }
    }
    return made + groups * 2 * static_cast<size_t>(depth);
}
#else
size_t PlaneHalftoner::RowVector(int, const uint8_t*, size_t, uint8_t*) const { return 0; }
#endif

void PlaneHalftoner::RowFromTable(int y, const uint8_t* cov, size_t width, size_t firstByte,
                                  std::span<uint8_t> out) const {
    const uint8_t* rowLevels = levels_.data() + static_cast<size_t>((y & 15) * 16) * 256;
    const int depth = format_.depth;
    const size_t perByte = static_cast<size_t>(8 / depth);
    // Runs to the end of the output, not of the coverage, so bytes beyond the last pixel are
    // written as zero.
    for (size_t byte = firstByte; byte < out.size(); ++byte) {
        unsigned packed = 0;
        const size_t x0 = byte * perByte;
        for (size_t k = 0; k < perByte; ++k) {
            const size_t x = x0 + k;
            // Pixels past the width count as no ink: with 5 pixels at depth 2, the second byte
            // holds one level in its top two bits and six zero bits.
            const unsigned level = x < width ? rowLevels[(x & 15) * 256 + cov[x]] : 0u;
            packed = (packed << depth) | level;
        }
        out[byte] = static_cast<uint8_t>(packed);
    }
}

}  // namespace vxhost
