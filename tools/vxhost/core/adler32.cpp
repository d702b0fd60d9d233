#include "adler32.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "vector_level.h"

namespace vxhost {

namespace {

constexpr uint32_t kModulus = 65521;

#if VXHOST_AVX2_KERNELS
// The steps of 32 bytes between reductions: zlib's 5552 bytes, past which
// the sums could overflow their 32 bits.
constexpr size_t kStepsMax = 5552 / 32;

VXHOST_AVX2_TARGET inline uint64_t SumLanes(__m256i v) {
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
}

// Over 32 bytes b[0..31], s1 grows by their sum and s2 by 32 times s1
// before them plus the sum of (32 - i) * b[i]: the byte sums (sad), the
// s1 before each step, and the weighted sums (maddubs, madd) in lanes,
// added up and reduced once per kStepsMax steps.
VXHOST_AVX2_TARGET uint32_t Adler32Avx2(uint32_t adler, const uint8_t* p, size_t n) {
    uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                             14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
    while (n >= 32) {
        const size_t steps = std::min(n / 32, kStepsMax);
        __m256i sums = zero, weighted = zero, before = zero;
        for (size_t k = 0; k < steps; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
            before = _mm256_add_epi32(before, sums);
            sums = _mm256_add_epi32(sums, _mm256_sad_epu8(v, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
        }
        s2 = (s2 + 32 * steps * s1 + 32 * SumLanes(before) + SumLanes(weighted)) % kModulus;
        s1 = (s1 + SumLanes(sums)) % kModulus;
        p += 32 * steps;
        n -= 32 * steps;
    }
    for (; n > 0; --n) {
        s1 += *p++;
        s2 += s1;
    }
    return static_cast<uint32_t>((s2 % kModulus) << 16 | (s1 % kModulus));
}
#endif

}  // namespace

uint32_t Adler32(uint32_t adler, const uint8_t* p, size_t n) {
#if VXHOST_AVX2_KERNELS
    if (ActiveVectorLevel() == VectorLevel::kAvx2) return Adler32Avx2(adler, p, n);
#endif
    return isal_adler32(adler, p, n);
}

}  // namespace vxhost
